// AAC and MP3 encoder exports: thin wrappers over the modules.
#include <new>

#include "aac/aac_encoder_module.h"
#include "aac/mp3_encoder_module.h"
#include "libvqencoder.h"

extern "C" {

// nothrow new gives a null pointer on allocation failure instead of throwing, so the C caller gets
// a null handle and no exception leaves the extern "C" function.
VQE_API AACEncoderHandle VQE_CreateAACEncoder(int outSampleRate,
                                              const AACEncoderParams* params,
                                              EncodedDataCallback cb,
                                              void* user) {
  CAACEncoderModule* m = new (std::nothrow) CAACEncoderModule;
  if (!m) return nullptr;
  // The callback is set only after Open succeeds; a module whose Open failed is freed with plain
  // delete here, and no handle to it escapes.
  if (!m->Open(outSampleRate, params)) {
    delete m;
    return nullptr;
  }
  m->SetCallback(cb, user);
  return CAACEncoderModule::ToHandle(m);
}

VQE_API void VQE_AACEncoderPutFrame(AACEncoderHandle h,
                                    const unsigned char* pcm, int bytes) {
  // The PCM bytes and their count are forwarded unchanged; the last two PutFrame arguments are
  // always 0 from this export.
  CAACEncoderModule::FromHandle(h)->PutFrame(pcm, bytes, 0, 0);
}

VQE_API void VQE_DestroyAACEncoder(AACEncoderHandle h) {
  CAACEncoderModule::FromHandle(h)->Destroy();
}

VQE_API MP3EncoderHandle VQE_CreateMP3Encoder(int outSampleRate,
                                              const MP3EncoderParams* params,
                                              EncodedDataCallback cb,
                                              void* user) {
  CMP3EncoderModule* m = new (std::nothrow) CMP3EncoderModule;
  if (!m) return nullptr;
  // Unlike the AAC path, a failed Open releases the module through its own Destroy rather than
  // delete.
  if (!m->Open(outSampleRate, params)) {
    m->Destroy();
    return nullptr;
  }
  m->SetCallback(cb, user);
  // The MP3 handle is the module pointer itself; the PutFrame and Destroy exports below cast it
  // back the same way.
  return reinterpret_cast<MP3EncoderHandle>(m);
}

VQE_API void VQE_MP3EncoderPutFrame(MP3EncoderHandle h,
                                    const unsigned char* pcm, int bytes) {
  reinterpret_cast<CMP3EncoderModule*>(h)->PutFrame(pcm, bytes, 0, 0);
}

VQE_API void VQE_DestroyMP3Encoder(MP3EncoderHandle h) {
  reinterpret_cast<CMP3EncoderModule*>(h)->Destroy();
}

}  // extern "C"
