#include "aac/mp3_encoder_module.h"

#include <lame/lame.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "port/log.h"

namespace {

lame_global_flags* Lame(void* p) { return static_cast<lame_global_flags*>(p); }

// The layer-3 bit rates (kbit/s) of each MPEG version as LAME writes them
// at constant bit rate. LAME moves any other value to a neighbour without
// saying so, and caps the 8 to 12 kHz rates at 64.
constexpr int kMpeg1Bitrates[] = {32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Bitrates[] = {8,  16, 24, 32,  40,  48,  56,
                                  64, 80, 96, 112, 128, 144, 160};

bool Contains(const int* begin, const int* end, int value) {
  for (const int* p = begin; p != end; ++p) {
    if (*p == value) return true;
  }
  return false;
}

}  // namespace

bool CMP3EncoderModule::IsSupported(int outSampleRate, int bitrate) {
  switch (outSampleRate) {
    case 32000:
    case 44100:
    case 48000:
      return Contains(std::begin(kMpeg1Bitrates), std::end(kMpeg1Bitrates),
                      bitrate);
    case 16000:
    case 22050:
    case 24000:
      return Contains(std::begin(kMpeg2Bitrates), std::end(kMpeg2Bitrates),
                      bitrate);
    case 8000:
    case 11025:
    case 12000:
      return bitrate <= 64 && Contains(std::begin(kMpeg2Bitrates),
                                       std::end(kMpeg2Bitrates), bitrate);
    default:
      // 0 would let LAME pick a rate of its own; anything else is no MP3
      // sampling rate.
      return false;
  }
}

CMP3EncoderModule::~CMP3EncoderModule() { Close(); }

int CMP3EncoderModule::Open(int outSampleRate, const MP3EncoderParams* params) {
  CAutoLock lock(lock_);
  Close();
  if (!params || !IsSupported(outSampleRate, params->bitrate)) {
    port::LogError("CMP3EncoderModule: %d Hz at %d kbit/s is no MP3 setting\n",
                   outSampleRate, params ? params->bitrate : 0);
    return 0;
  }
  lame_global_flags* gf = lame_init();
  if (!gf) return 0;
  lame_ = gf;
  int quality = params->quality < 0   ? 0
                : params->quality > 9 ? 9
                                      : params->quality;
  bool ok =
      lame_set_in_samplerate(gf, 48000) == 0 &&
      lame_set_num_channels(gf, 2) == 0 &&
      lame_set_out_samplerate(gf, outSampleRate) == 0 &&
      lame_set_quality(gf, quality) == 0 && lame_set_bWriteVbrTag(gf, 0) == 0 &&
      lame_set_mode(gf, STEREO) == 0 &&
      // Gives back the preset number on success, not 0.
      lame_set_preset(gf, params->bitrate) == params->bitrate &&
      lame_set_VBR(gf, vbr_off) == 0 &&
      lame_set_brate(gf, params->bitrate) == 0 &&
      lame_set_error_protection(gf, 1) == 0 && lame_init_params(gf) >= 0 &&
      // What the stream will say, checked as well: a LAME that moves
      // a setting the table above lets through is refused too.
      lame_get_out_samplerate(gf) == outSampleRate &&
      lame_get_brate(gf) == params->bitrate;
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
