// Small helpers of the Intel back end: sizes the SDK wants aligned, the
// frame rate as the SDK's fraction, and a bitstream that grows.
#ifndef KESTRIUM_ENCODER_MFX_MFX_UTILS_H_
#define KESTRIUM_ENCODER_MFX_MFX_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <mfxvideo.h>

namespace mfx {

// Surfaces of the SDK are whole macroblocks wide and high.
inline mfxU16 Align16(int value) {
  return static_cast<mfxU16>((value + 15) & ~15);
}

// The frame rate 10,000,000 / frameDuration (100 ns units) as numerator and
// denominator. Durations are whole 100 ns units, so 30 frames/s arrives as
// 333333 and 29.97 as 333667: a duration that is the rounded duration of a
// whole rate N gives N/1, of a rate N x 1000/1001 gives N x 1000/1001, and
// any other gives the exact fraction, reduced. frameDuration > 0.
void FrameRateFromDuration(int frameDuration, mfxU32* numerator,
                           mfxU32* denominator);

// Makes room for at least bytes in bs, whose memory is storage, keeping
// the bytes it holds (DataOffset is moved to 0). false when bytes is beyond
// what a bitstream can describe.
bool GrowBitstream(mfxBitstream* bs, std::vector<mfxU8>* storage, size_t bytes);

// The status as the SDK names it, for diagnostics.
const char* StatusName(mfxStatus status);

}  // namespace mfx

#endif  // KESTRIUM_ENCODER_MFX_MFX_UTILS_H_
