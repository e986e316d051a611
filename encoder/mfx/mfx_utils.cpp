/*
 * Converts a frame duration in 100 ns units into the SDK's frame-rate fraction, grows a bitstream
 * buffer while keeping its data, and names statuses for logs. FrameRateFromDuration first tries a
 * whole rate, then an N x 1000/1001 rate, accepting each only if it rounds back to the same
 * duration. Otherwise it falls back to the exact fraction, reduced.
 */
#include "mfx/mfx_utils.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace mfx {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units

// The duration of one frame at num/den frames per second, rounded to whole
// 100 ns units.
int64_t RoundedDuration(int64_t num, int64_t den) {
  // Adding half the divisor rounds to nearest: RoundedDuration(30, 1) = (10000000 + 15) / 30 =
  // 333333.
  return (kTicksPerSecond * den + num / 2) / num;
}

}  // namespace

void FrameRateFromDuration(int frameDuration, mfxU32* numerator,
                           mfxU32* denominator) {
  const int64_t d = frameDuration;
  // For d = 333333, whole = (10000000 + 166666) / 333333 = 30 and RoundedDuration(30, 1) = 333333
  // matches, giving 30/1.
  const int64_t whole = (kTicksPerSecond + d / 2) / d;
  if (whole > 0 && RoundedDuration(whole, 1) == d) {
    *numerator = static_cast<mfxU32>(whole);
    *denominator = 1;
    return;
  }
  // N x 1000/1001: 29.97, 59.94, 23.976 and their kin.
  const int64_t ntsc = (kTicksPerSecond * 1001 / 1000 + d / 2) / d;
  if (ntsc > 0 && RoundedDuration(ntsc * 1000, 1001) == d) {
    *numerator = static_cast<mfxU32>(ntsc * 1000);
    *denominator = 1001;
    return;
  }
  // For d = 123456, neither 81/1 nor 81000/1001 rounds back, so gcd 64 gives 156250/1929.
  const int64_t g = std::gcd(kTicksPerSecond, d);
  *numerator = static_cast<mfxU32>(kTicksPerSecond / g);
  *denominator = static_cast<mfxU32>(d / g);
}

bool GrowBitstream(mfxBitstream* bs, std::vector<mfxU8>* storage,
                   size_t bytes) {
  if (bytes > std::numeric_limits<mfxU32>::max()) return false;
  // When the buffer is already large enough, nothing is copied or moved.
  if (bytes <= bs->MaxLength) return true;
  std::vector<mfxU8> grown(bytes);
  if (bs->DataLength > 0 && bs->Data) {
    // Only the live bytes from DataOffset on are copied, so they start at offset 0 in the new
    // buffer.
    std::memcpy(grown.data(), bs->Data + bs->DataOffset, bs->DataLength);
  }
  // After the swap, storage owns the new buffer and the old one is freed when grown goes out of
  // scope.
  storage->swap(grown);
  bs->Data = storage->data();
  bs->DataOffset = 0;
  bs->MaxLength = static_cast<mfxU32>(bytes);
  return true;
}

const char* StatusName(mfxStatus status) {
  switch (status) {
    case MFX_ERR_NONE: return "MFX_ERR_NONE";
    case MFX_ERR_UNKNOWN: return "MFX_ERR_UNKNOWN";
    case MFX_ERR_NULL_PTR: return "MFX_ERR_NULL_PTR";
    case MFX_ERR_UNSUPPORTED: return "MFX_ERR_UNSUPPORTED";
    case MFX_ERR_MEMORY_ALLOC: return "MFX_ERR_MEMORY_ALLOC";
    case MFX_ERR_NOT_ENOUGH_BUFFER: return "MFX_ERR_NOT_ENOUGH_BUFFER";
    case MFX_ERR_INVALID_HANDLE: return "MFX_ERR_INVALID_HANDLE";
    case MFX_ERR_LOCK_MEMORY: return "MFX_ERR_LOCK_MEMORY";
    case MFX_ERR_NOT_INITIALIZED: return "MFX_ERR_NOT_INITIALIZED";
    case MFX_ERR_NOT_FOUND: return "MFX_ERR_NOT_FOUND";
    case MFX_ERR_MORE_DATA: return "MFX_ERR_MORE_DATA";
    case MFX_ERR_MORE_SURFACE: return "MFX_ERR_MORE_SURFACE";
    case MFX_ERR_ABORTED: return "MFX_ERR_ABORTED";
    case MFX_ERR_DEVICE_LOST: return "MFX_ERR_DEVICE_LOST";
    case MFX_ERR_INCOMPATIBLE_VIDEO_PARAM:
      return "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM";
    case MFX_ERR_INVALID_VIDEO_PARAM: return "MFX_ERR_INVALID_VIDEO_PARAM";
    case MFX_ERR_UNDEFINED_BEHAVIOR: return "MFX_ERR_UNDEFINED_BEHAVIOR";
    case MFX_ERR_DEVICE_FAILED: return "MFX_ERR_DEVICE_FAILED";
    case MFX_ERR_MORE_BITSTREAM: return "MFX_ERR_MORE_BITSTREAM";
    case MFX_ERR_GPU_HANG: return "MFX_ERR_GPU_HANG";
    case MFX_WRN_IN_EXECUTION: return "MFX_WRN_IN_EXECUTION";
    case MFX_WRN_DEVICE_BUSY: return "MFX_WRN_DEVICE_BUSY";
    case MFX_WRN_VIDEO_PARAM_CHANGED: return "MFX_WRN_VIDEO_PARAM_CHANGED";
    case MFX_WRN_PARTIAL_ACCELERATION: return "MFX_WRN_PARTIAL_ACCELERATION";
    case MFX_WRN_INCOMPATIBLE_VIDEO_PARAM:
      return "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM";
    case MFX_WRN_VALUE_NOT_CHANGED: return "MFX_WRN_VALUE_NOT_CHANGED";
    case MFX_WRN_OUT_OF_RANGE: return "MFX_WRN_OUT_OF_RANGE";
    // Statuses not listed get a generic name.
    default: return "status";
  }
}

}  // namespace mfx
