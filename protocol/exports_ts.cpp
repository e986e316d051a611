// MPEG-TS sender exports. The sender arrives with its own module; until
// then creating a sender fails and every other call does nothing.
#include "libvqprotocol.h"

extern "C" {

VQL_API void* VQL_CreateTSSender(const char*, int32_t) { return nullptr; }
VQL_API int VQL_WriteTSData(void*, int, const unsigned char*, int,
                            const void*, int) {
  return 0;
}
VQL_API void VQL_DestroyTSSender(void*) {}

}  // extern "C"
