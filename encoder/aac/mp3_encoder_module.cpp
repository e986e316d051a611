#include "aac/mp3_encoder_module.h"

#include <lame/lame.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "port/log.h"

namespace {
lame_global_flags* Lame(void* p) { return static_cast<lame_global_flags*>(p); }
}  // namespace

CMP3EncoderModule::~CMP3EncoderModule() { Close(); }

int CMP3EncoderModule::Open(int outSampleRate, const MP3EncoderParams* params) {
  CAutoLock lock(lock_);
  Close();
  if (!params) return 0;
  lame_global_flags* gf = lame_init();
  if (!gf) return 0;
  lame_ = gf;
  int quality = params->quality < 0 ? 0 : params->quality > 9 ? 9 : params->quality;
  bool ok = lame_set_in_samplerate(gf, 48000) == 0 &&
            lame_set_num_channels(gf, 2) == 0 &&
            lame_set_out_samplerate(gf, outSampleRate) == 0 &&
            lame_set_quality(gf, quality) == 0 &&
            lame_set_bWriteVbrTag(gf, 0) == 0 &&
            lame_set_mode(gf, STEREO) == 0 &&
            // Gives back the preset number on success, not 0.
            lame_set_preset(gf, params->bitrate) == params->bitrate &&
            lame_set_VBR(gf, vbr_off) == 0 &&
            lame_set_brate(gf, params->bitrate) == 0 &&
            lame_set_error_protection(gf, 1) == 0 &&
            lame_init_params(gf) >= 0;
  if (!ok) {
    port::LogError("CMP3EncoderModule: LAME refused the settings\n");
    Close();
    return 0;
  }
  out_ = static_cast<unsigned char*>(std::malloc(kOutputBytes));
  if (!out_) {
    Close();
    return 0;
  }
  outSampleRate_ = outSampleRate;
  return 1;
}

void CMP3EncoderModule::Close() {
  if (lame_) lame_close(Lame(lame_));
  lame_ = nullptr;
  std::free(out_);
  out_ = nullptr;
}

void CMP3EncoderModule::SetCallback(EncodedDataCallback cb, void* user) {
  CAutoLock lock(lock_);
  callback_ = cb;
  user_ = user;
}

void CMP3EncoderModule::PutFrame(const unsigned char* pcm, int bytes, int,
                                 int) {
  CAutoLock lock(lock_);
  if (!lame_ || !out_ || !pcm || bytes <= 0) return;
  int frames = bytes / 4;
  // LAME reads the block as shorts; copy a piece at a time when the
  // caller's block is not aligned for that.
  short aligned[2 * kPieceFrames];
  const bool unaligned = reinterpret_cast<uintptr_t>(pcm) % alignof(short) != 0;
  while (frames > 0) {
    int n = frames < kPieceFrames ? frames : kPieceFrames;
    const short* piece = reinterpret_cast<const short*>(pcm);
    if (unaligned) {
      std::memcpy(aligned, pcm, static_cast<size_t>(n) * 4);
      piece = aligned;
    }
    int got = lame_encode_buffer_interleaved(
        Lame(lame_), const_cast<short*>(piece), n, out_, kOutputBytes);
    if (got < 0) port::LogError("CMP3EncoderModule: LAME error %d\n", got);
    if (got > 0 && callback_) callback_(out_, got, &info_, sizeof info_, user_);
    pcm += static_cast<size_t>(n) * 4;
    frames -= n;
  }
}

void CMP3EncoderModule::Destroy() {
  {
    CAutoLock lock(lock_);
    callback_ = nullptr;
    user_ = nullptr;
    if (lame_ && out_) lame_encode_flush(Lame(lame_), out_, kOutputBytes);
    Close();
  }
  delete this;
}
