// Video encoder exports. The back ends arrive with their modules.
#include "libvqencoder.h"

#include "h264_module_base.h"

extern "C" {

VQE_API int VQE_GetSupportedH264Encoders(void) { return kH264EncoderSoftware; }

VQE_API H264EncoderHandle VQE_CreateH264Encoder(int, int,
                                                const H264EncoderParams*,
                                                EncodedDataCallback, void*) {
  return nullptr;
}

VQE_API H264EncoderHandle VQE_CreateH262Encoder(int, const H264EncoderParams*,
                                                EncodedDataCallback, void*) {
  return nullptr;
}

VQE_API int VQE_H264EncoderPutFrame(H264EncoderHandle h,
                                    const unsigned char* frame, int stride) {
  return reinterpret_cast<IH264EncoderBaseModule*>(h)->PutFrame(frame, stride);
}

VQE_API int VQE_H262EncoderPutFrame(H264EncoderHandle h,
                                    const unsigned char* frame, int stride) {
  return VQE_H264EncoderPutFrame(h, frame, stride);
}

VQE_API void VQE_DestroyH264Encoder(H264EncoderHandle h) {
  reinterpret_cast<IH264EncoderBaseModule*>(h)->Destroy();
}

VQE_API void VQE_DestroyH262Encoder(H264EncoderHandle h) {
  VQE_DestroyH264Encoder(h);
}

}  // extern "C"
