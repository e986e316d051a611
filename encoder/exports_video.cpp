// Video encoder exports: the flat C layer over the video modules.
#include <new>

#include "h262_encoder_module.h"
#include "h264_encoder_module.h"
#include "h264_module_base.h"
#include "libvqencoder.h"
#include "mfx/mfx_encoder_module.h"
#include "nvenc/nv_encoder_module.h"

namespace {

// Every handle here, H.262 included, is an IH264EncoderBaseModule pointer reinterpreted; Handle
// receives the concrete module already converted to that base, so the round trip always goes
// through the base pointer.
IH264EncoderBaseModule* Module(H264EncoderHandle h) {
  return reinterpret_cast<IH264EncoderBaseModule*>(h);
}

H264EncoderHandle Handle(IH264EncoderBaseModule* m) {
  return reinterpret_cast<H264EncoderHandle>(m);
}

// Init, then the callback; a module whose Init failed is released.
template <class Module>
H264EncoderHandle CreateModule(int colorFormat, const H264EncoderParams* params,
                               EncodedDataCallback cb, void* user) {
  // A null params is rejected before anything is allocated.
  if (!params) return nullptr;
  Module* m = new (std::nothrow) Module;
  if (!m) return nullptr;
  if (!m->Init(colorFormat, params)) {
    // A module whose Init failed goes through Destroy, and its callback is never set.
    m->Destroy();
    return nullptr;
  }
  m->SetCallback(cb, user);
  return Handle(m);
}

}  // namespace

extern "C" {

VQE_API int VQE_GetSupportedH264Encoders(void) {
  // The software bit is always set; the Intel and NVIDIA bits are added only when their
  // availability checks return true.
  int mask = kH264EncoderSoftware;
  if (IsMfxEncoderAvailable()) mask |= kH264EncoderIntel;
  if (IsNvEncoderAvailable()) mask |= kH264EncoderNvidia;
  return mask;
}

VQE_API H264EncoderHandle VQE_CreateH264Encoder(int type, int colorFormat,
                                                const H264EncoderParams* params,
                                                EncodedDataCallback cb,
                                                void* user) {
  // type must be exactly one of the mask bits; a combined mask or any other value falls to default
  // and yields a null handle.
  switch (type) {
    case kH264EncoderSoftware:
      return CreateModule<CH264EncoderModule>(colorFormat, params, cb, user);
    case kH264EncoderIntel:
      return CreateModule<CMfxEncoderModule>(colorFormat, params, cb, user);
    case kH264EncoderNvidia:
      return CreateModule<CNvEncoderModule>(colorFormat, params, cb, user);
    default: return nullptr;
  }
}

VQE_API H264EncoderHandle VQE_CreateH262Encoder(int colorFormat,
                                                const H264EncoderParams* params,
                                                EncodedDataCallback cb,
                                                void* user) {
  // H.262 shares the H.264 parameter struct and handle type, so the same PutFrame and Destroy path
  // serves both.
  return CreateModule<CH262EncoderModule>(colorFormat, params, cb, user);
}

VQE_API int VQE_H264EncoderPutFrame(H264EncoderHandle h,
                                    const unsigned char* frame, int stride) {
  // h must come from one of the create calls; the module's PutFrame result is returned unchanged.
  return Module(h)->PutFrame(frame, stride);
}

VQE_API int VQE_H262EncoderPutFrame(H264EncoderHandle h,
                                    const unsigned char* frame, int stride) {
  // The call dispatches through the base interface, so it reaches whichever module the handle was
  // created as.
  return Module(h)->PutFrame(frame, stride);
}

VQE_API void VQE_DestroyH264Encoder(H264EncoderHandle h) {
  Module(h)->Destroy();
}

VQE_API void VQE_DestroyH262Encoder(H264EncoderHandle h) {
  Module(h)->Destroy();
}

}  // extern "C"
