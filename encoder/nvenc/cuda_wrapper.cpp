/*
 * Loads the CUDA driver library on demand and shares its function table by a reference count under
 * one mutex, opened by the first Acquire and closed by the last Release. CudaContext takes one
 * reference, creates a context on device 0 and pops it off the calling thread; its Destroy drops
 * both.
 */
#include "nvenc/cuda_wrapper.h"

#include "port/log.h"

namespace {

constexpr char kCudaLibrary[] = "libcuda.so.1";

template <typename Fn>
bool Find(const port::DynLib& lib, const char* name, Fn** out) {
  *out = reinterpret_cast<Fn*>(lib.Symbol(name));
  if (!*out) port::LogInfo("nvenc: %s has no %s\n", kCudaLibrary, name);
  return *out != nullptr;
}

}  // namespace

CCudaWrapper& CCudaWrapper::Instance() {
  // Never destroyed: a user may release its reference while static
  // objects are being torn down.
  static CCudaWrapper* instance = new CCudaWrapper;
  return *instance;
}

bool CCudaWrapper::LoadLocked() {
  if (!library_.Open(kCudaLibrary)) {
    port::LogInfo("nvenc: Load library %s fail: %s\n", kCudaLibrary,
                  library_.Error().c_str());
    return false;
  }
  // Filled in a local so functions_ changes only when all six are found; on failure the library
  // closes and users_ stays 0, so the next Acquire tries again.
  Functions f{};
  if (!Find(library_, "cuInit", &f.cuInit) ||
      !Find(library_, "cuDeviceGetCount", &f.cuDeviceGetCount) ||
      !Find(library_, "cuDeviceGet", &f.cuDeviceGet) ||
      !Find(library_, "cuCtxCreate_v2", &f.cuCtxCreate) ||
      !Find(library_, "cuCtxPopCurrent_v2", &f.cuCtxPopCurrent) ||
      !Find(library_, "cuCtxDestroy_v2", &f.cuCtxDestroy)) {
    library_.Close();
    return false;
  }
  functions_ = f;
  return true;
}

const CCudaWrapper::Functions* CCudaWrapper::Acquire() {
  CCudaWrapper& w = Instance();
  port::MutexLock lock(w.lock_);
  if (w.users_ == 0 && !w.LoadLocked()) return nullptr;
  ++w.users_;
  return &w.functions_;
}

void CCudaWrapper::Release() {
  CCudaWrapper& w = Instance();
  port::MutexLock lock(w.lock_);
  // A Release with no matching Acquire is ignored, so the count never goes below zero.
  if (w.users_ <= 0) return;
  if (--w.users_ > 0) return;
  w.functions_ = Functions{};
  w.library_.Close();
}

bool CudaContext::Create() {
  // A second Create first drops the old context and reference.
  Destroy();
  cuda_ = CCudaWrapper::Acquire();
  if (!cuda_) return false;
  int devices = 0;
  CUdevice device = 0;
  CUresult r = cuda_->cuInit(0);
  if (r == CUDA_SUCCESS) r = cuda_->cuDeviceGetCount(&devices);
  if (r == CUDA_SUCCESS && devices < 1) r = CUDA_ERROR_UNKNOWN;  // no device
  if (r == CUDA_SUCCESS) r = cuda_->cuDeviceGet(&device, 0);
  if (r == CUDA_SUCCESS) r = cuda_->cuCtxCreate(&context_, 0, device);
  if (r != CUDA_SUCCESS) {
    port::LogInfo("nvenc: no CUDA context (%d)\n", static_cast<int>(r));
    // Cleared so Destroy releases only the reference and never passes a context no call created.
    context_ = nullptr;
    Destroy();
    return false;
  }
  // The new context is current on this thread; the session takes it by
  // handle, so the capture thread is left as it was.
  CUcontext popped = nullptr;
  cuda_->cuCtxPopCurrent(&popped);
  return true;
}

void CudaContext::Destroy() {
  if (!cuda_) return;
  if (context_) cuda_->cuCtxDestroy(context_);
  context_ = nullptr;
  cuda_ = nullptr;
  CCudaWrapper::Release();
}
