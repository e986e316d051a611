// The connection test export.
#include "libvqprotocol.h"

extern "C" {

VQL_API int VQL_TestConnect(const char*, uint32_t) { return 0; }

}  // extern "C"
