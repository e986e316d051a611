// The CUDA driver library, shared by every NVENC encoder and probe of the
// process, and the CUDA context that is an encode session's device.
#ifndef KESTRIUM_ENCODER_NVENC_CUDA_WRAPPER_H_
#define KESTRIUM_ENCODER_NVENC_CUDA_WRAPPER_H_

#include <ffnvcodec/dynlink_cuda.h>

#include "port/dynlib.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

// libcuda.so.1, loaded for the first user and unloaded by the last: each
// user holds a reference for as long as it may call into the library, so
// one that finishes never pulls the library from under another.
class CCudaWrapper {
 public:
  struct Functions {
    tcuInit* cuInit;
    tcuDeviceGetCount* cuDeviceGetCount;
    tcuDeviceGet* cuDeviceGet;
    tcuCtxCreate_v2* cuCtxCreate;
    tcuCtxPopCurrent_v2* cuCtxPopCurrent;
    tcuCtxDestroy_v2* cuCtxDestroy;
  };

  // Takes a reference, loading the library for the first one. NULL (and no
  // reference) when the library or one of its functions is missing. The
  // functions stay valid until the matching Release.
  static const Functions* Acquire();
  static void Release();

 private:
  CCudaWrapper() = default;
  static CCudaWrapper& Instance();
  bool LoadLocked() REQUIRES(lock_);

  // Guards the reference count and the library. Taken alone, or after an
  // encoder module's lock (never the other way round); nothing calls out
  // of the wrapper while it is held except the loader.
  port::Mutex lock_;
  int users_ GUARDED_BY(lock_) = 0;
  port::DynLib library_ GUARDED_BY(lock_);
  Functions functions_ GUARDED_BY(lock_){};
};

// A CUDA context on the first device, holding a reference to the library
// for its life. Not current on any thread: the encode session takes it by
// handle.
class CudaContext {
 public:
  CudaContext() = default;
  ~CudaContext() { Destroy(); }
  CudaContext(const CudaContext&) = delete;
  CudaContext& operator=(const CudaContext&) = delete;

  // false when the library, a device or the context is missing.
  bool Create();
  void Destroy();
  CUcontext get() const { return context_; }

 private:
  const CCudaWrapper::Functions* cuda_ = nullptr;
  CUcontext context_ = nullptr;
};

#endif  // KESTRIUM_ENCODER_NVENC_CUDA_WRAPPER_H_
