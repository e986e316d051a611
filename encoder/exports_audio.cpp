// AAC and MP3 encoder exports. The encoders arrive with their modules.
#include "libvqencoder.h"

extern "C" {

VQE_API AACEncoderHandle VQE_CreateAACEncoder(int, const AACEncoderParams*,
                                              EncodedDataCallback, void*) {
  return nullptr;
}
VQE_API void VQE_AACEncoderPutFrame(AACEncoderHandle, const unsigned char*,
                                    int) {}
VQE_API void VQE_DestroyAACEncoder(AACEncoderHandle) {}

VQE_API MP3EncoderHandle VQE_CreateMP3Encoder(int, const MP3EncoderParams*,
                                              EncodedDataCallback, void*) {
  return nullptr;
}
VQE_API void VQE_MP3EncoderPutFrame(MP3EncoderHandle, const unsigned char*,
                                    int) {}
VQE_API void VQE_DestroyMP3Encoder(MP3EncoderHandle) {}

}  // extern "C"
