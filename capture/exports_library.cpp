// Library lifetime exports.
#include "capture_time.h"
#include "library.h"
#include "libvqstream2.h"

using vqs::Library;

extern "C" {

VQS_API int VQS_Initialize(void) { return Library::Get().Initialize() ? 1 : 0; }

VQS_API int VQS_Uninitialize(void) {
  return Library::Get().Uninitialize() ? 1 : 0;
}

// Returns CaptureTimeScope::Current unchanged. The two calls above map the Library's bool results
// to 1 or 0.
VQS_API uint64_t VQS_GetCallbackCaptureTime(void) {
  return vqs::CaptureTimeScope::Current();
}

}  // extern "C"
