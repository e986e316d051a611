// The fake CUDA driver library: one device, contexts that are plain
// objects. Built twice: FAKE_CUDA_WITHOUT_CONTEXTS leaves out
// cuCtxCreate_v2, as a driver the back end cannot use.
#include <atomic>

#include <ffnvcodec/dynlink_cuda.h>

// Exports each function under its plain C name, so the loader finds it by the driver's name even
// when the library is built with hidden visibility.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The driver's codes the headers do not name.
constexpr CUresult kInvalidValue = static_cast<CUresult>(1);
// Device and context calls answer this until cuInit(0) has succeeded; initialised is never cleared
// again afterwards.
constexpr CUresult kNotInitialized = static_cast<CUresult>(3);
constexpr CUresult kInvalidDevice = static_cast<CUresult>(101);
constexpr CUresult kInvalidContext = static_cast<CUresult>(201);

struct Context {
  // cuCtxDestroy_v2 takes a context only while this marker holds, and zeroes it just before the
  // delete.
  int magic = 0x43554441;
};

// Contexts created and not yet destroyed; FakeCudaContextsOpen reads it for the tests.
std::atomic<int> contextsOpen{0};
std::atomic<bool> initialised{false};

}  // namespace

FAKE_EXPORT int FakeCudaContextsOpen() { return contextsOpen.load(); }

FAKE_EXPORT CUresult cuInit(unsigned int flags) {
  if (flags != 0) return kInvalidValue;
  initialised = true;
  return CUDA_SUCCESS;
}

FAKE_EXPORT CUresult cuDeviceGetCount(int* count) {
  if (!initialised) return kNotInitialized;
  *count = 1;
  return CUDA_SUCCESS;
}

FAKE_EXPORT CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  if (!initialised) return kNotInitialized;
  if (ordinal != 0) return kInvalidDevice;
  *device = 0;
  return CUDA_SUCCESS;
}

#ifndef FAKE_CUDA_WITHOUT_CONTEXTS
FAKE_EXPORT CUresult cuCtxCreate_v2(CUcontext* context, unsigned int,
                                    CUdevice device) {
  if (!initialised) return kNotInitialized;
  if (device != 0) return kInvalidDevice;
  *context = reinterpret_cast<CUcontext>(new Context);
  ++contextsOpen;
  return CUDA_SUCCESS;
}
#endif

FAKE_EXPORT CUresult cuCtxPopCurrent_v2(CUcontext* context) {
  // No context is ever made current here, so popping always reports none.
  if (context) *context = nullptr;
  return CUDA_SUCCESS;
}

FAKE_EXPORT CUresult cuCtxDestroy_v2(CUcontext context) {
  auto* c = reinterpret_cast<Context*>(context);
  if (!c || c->magic != 0x43554441) return kInvalidContext;
  c->magic = 0;
  delete c;
  --contextsOpen;
  return CUDA_SUCCESS;
}
