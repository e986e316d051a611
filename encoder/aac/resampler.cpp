/*
 * Converts interleaved 16-bit PCM between sample rates and between 1 and 2 channels. Init checks
 * the formats, opens one libresample handle per input channel and the float scratch buffers only
 * when the rates differ, and sizes a ring of input-channel frames. Write converts into that ring
 * through Process, and Read takes frames out, duplicating mono to stereo or averaging stereo to
 * mono when the channel counts differ. Close releases everything, and Init calls it first.
 */
#include "aac/resampler.h"

#include <libresample.h>

#include <cmath>
#include <cstring>

#include "port/log.h"

CResampler::~CResampler() { Close(); }

int CResampler::Init(int inRate, int inChannels, int outRate, int outChannels,
                     int maxInFrames, int ringFrames, int highQuality) {
  Close();
  if (inChannels < 1 || inChannels > 2 || outChannels < 1 || outChannels > 2)
    return 0;
  if (inRate <= 0 || outRate <= 0 || maxInFrames <= 0 || ringFrames < 0)
    return 0;
  inRate_ = inRate;
  inChannels_ = inChannels;
  outRate_ = outRate;
  outChannels_ = outChannels;
  maxInFrames_ = maxInFrames;
  factor_ = static_cast<double>(outRate) / inRate;
  // Most output frames one full input block can give, plus one for rounding; e.g. 1000 frames from
  // 44100 to 48000 Hz: 1000 x 1.0884 = 1088.4, cast to 1088, plus 1 gives 1089.
  outLen_ = static_cast<int>(maxInFrames * factor_) + 1;
  if (inRate != outRate) {
    for (int c = 0; c < inChannels; ++c) {
      handles_[c] = resample_open(highQuality, factor_, factor_);
      if (!handles_[c]) {
        Close();
        return 0;
      }
    }
    if (!inFloat_.Alloc(maxInFrames) || !outFloat_.Alloc(outLen_)) {
      Close();
      return 0;
    }
  }
  int ring = ringFrames > outLen_ ? ringFrames : outLen_;
  // Twice the larger size, so one block's converted output still fits while the ring is up to half
  // full.
  if (!ring_.Alloc(inChannels, 2 * ring)) {
    Close();
    return 0;
  }
  return 1;
}

void CResampler::Close() {
  for (void*& h : handles_) {
    if (h) resample_close(h);
    h = nullptr;
  }
  inFloat_.Free();
  outFloat_.Free();
  ring_.Free();
  outLen_ = 0;
}

short CResampler::FloatToSample(float value) {
  // Scaling to the 32-bit range first lets the clamps test full scale: 1.0 becomes 2147483648 and
  // clamps to 32767; 0.5 becomes 1073741824, which shifted right by 16 gives 16384.
  float x = value * 2147483648.0f;
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0f) return 32767;
  if (x <= -2147483648.0f) return -32768;
  return static_cast<short>(static_cast<int>(std::lrintf(x)) >> 16);
}

void CResampler::Process(const short* in, int* inFrames, short* out,
                         int* outFrames) {
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in);
  // Equal rates: a straight copy of as many frames as both sides allow.
  if (inRate_ == outRate_) {
    int n = *inFrames < *outFrames ? *inFrames : *outFrames;
    std::memcpy(out, src, sizeof(short) * inChannels_ * n);
    *inFrames = *outFrames = n;
    return;
  }
  // Input is capped at the scratch size and output at outLen_ as well as the caller's room, so the
  // float buffers are never overrun.
  int given = *inFrames < maxInFrames_ ? *inFrames : maxInFrames_;
  int room = *outFrames < outLen_ ? *outFrames : outLen_;
  int used = 0, produced = 0;
  for (int c = 0; c < inChannels_; ++c) {
    float* f = inFloat_.data();
    for (int i = 0; i < given; ++i) {
      short s;  // the caller's block may be unaligned
      std::memcpy(&s, src + sizeof(short) * (i * inChannels_ + c), sizeof s);
      f[i] = s / 32768.0f;
    }
    // Each channel runs through its own handle on the same input; the counts returned are those of
    // the last channel processed.
    used = 0;
    produced = resample_process(handles_[c], factor_, f, given, 0, &used,
                                outFloat_.data(), room);
    if (produced < 0) produced = 0;
    for (int i = 0; i < produced; ++i)
      out[i * inChannels_ + c] = FloatToSample(outFloat_.data()[i]);
  }
  *inFrames = used;
  *outFrames = produced;
}

int CResampler::Write(const short* pcm, int frames) {
  if (frames <= 0) return 1;
  if (inRate_ == outRate_) return ring_.Write(pcm, frames);
  if (!handles_[0]) return 0;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(pcm);
  while (frames > 0) {
    // Room is asked for the converted size of all remaining input plus one. Only the first region
    // goes to Process, so near the end of storage fewer frames are converted in a pass and the
    // loop goes round again.
    int need =
        static_cast<int>(static_cast<long long>(frames) * outRate_ / inRate_) +
        1;
    short* first;
    short* second;
    int firstCount, secondCount;
    if (!ring_.PeekWrite(need, &first, &firstCount, &second, &secondCount))
      return 0;
    int in = frames;
    int out = firstCount;
    Process(reinterpret_cast<const short*>(src), &in, first, &out);
    if (in <= 0 && out <= 0) {
      // A converter that neither takes nor gives would spin here forever.
      port::LogWarning("CResampler: no progress, %d frames dropped\n", frames);
      return 0;
    }
    ring_.CommitWrite(out);
    src += sizeof(short) * inChannels_ * in;
    frames -= in;
  }
  return 1;
}

int CResampler::Read(short* dst, int frames) {
  // Same channel count: the frames leave the ring as stored.
  if (inChannels_ == outChannels_) return ring_.Read(dst, frames);
  const short* a;
  const short* b;
  int na, nb;
  if (!ring_.PeekRead(frames, &a, &na, &b, &nb)) return 0;
  for (int i = 0; i < frames; ++i) {
    // Frame i lies in the first region, or past na frames in the second.
    const short* f = i < na ? a + i * inChannels_ : b + (i - na) * inChannels_;
    if (inChannels_ == 1) {
      dst[2 * i] = dst[2 * i + 1] = f[0];
    } else {
      // Stereo to mono takes the integer average of left and right, e.g. 100 and -51 give 49 / 2 =
      // 24.
      dst[i] = static_cast<short>((f[0] + f[1]) / 2);
    }
  }
  return ring_.CommitRead(frames);
}
