// Library lifetime exports.
#include "libvqstream2.h"
#include "library.h"

using vqs::CLibrary;

extern "C" {

VQS_API int VQS_Initialize(void) { return CLibrary::Get().Initialize() ? 1 : 0; }

VQS_API int VQS_Uninitialize(void) { return CLibrary::Get().Uninitialize() ? 1 : 0; }

}  // extern "C"
