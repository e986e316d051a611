// RTMP client exports. The publisher arrives with its own module; until
// then creating a client fails and every other call does nothing.
#include "libvqprotocol.h"

extern "C" {

VQL_API void* VQL_CreateRTMPClient(const char*, const char*, const char*,
                                   uint32_t, VQL_EVENT_CALLBACK, void*) {
  return nullptr;
}
VQL_API void VQL_DestroyRTMPClient(void*) {}
VQL_API int VQL_SetRTMPVideoFormat(void*, int32_t, int32_t, int32_t,
                                   int32_t) {
  return 0;
}
VQL_API int VQL_SetRTMPAudioFormat(void*, int32_t, int32_t, int32_t) {
  return 0;
}
VQL_API void VQL_SetRTMPAutoReconnect(void*, int32_t) {}
VQL_API int VQL_SetRTMPMetaData(void*, const char*, const char*) { return 1; }
VQL_API int VQL_WriteRTMPData(void*, int, const unsigned char*, int,
                              const void*, int) {
  return 0;
}

}  // extern "C"
