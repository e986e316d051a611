// Version-query exports. The client arrives with its own module; until then
// creating a client fails and every other call does nothing.
#include "libvqprotocol.h"

extern "C" {

VQL_API void* VQL_CreateUpgradeClient(const char*, uint32_t,
                                      VQL_EVENT_CALLBACK, void*) {
  return nullptr;
}
VQL_API int VQL_SendUpgradeData(void*, const tag_VQL_UPGRADE_SEND_INFO*,
                                VQL_UPGRADE_RECEIVE_CALLBACK, void*) {
  return 0;
}
VQL_API void VQL_DestroyUpgradeClient(void*) {}

}  // extern "C"
