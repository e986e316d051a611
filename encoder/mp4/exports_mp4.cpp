// MP4 muxer and repair exports. The writer arrives with its module.
#include "libvqencoder.h"

extern "C" {

VQE_API Mp4MuxerHandle VQE_CreateMp4Muxer(const wchar_t*, H264EncoderHandle,
                                          AACEncoderHandle, int,
                                          MuxerErrorCallback, void*) {
  return nullptr;
}
VQE_API int VQE_DestroyMp4Muxer(Mp4MuxerHandle) { return 0; }
VQE_API void VQE_RecloseBadMP4(const wchar_t*, const wchar_t*) {}

}  // extern "C"
