#include "mp4/h264_sps.h"

#include <vector>

namespace mp4 {
namespace {

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& b) : b_(b) {}
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Bit() {
    if (pos_ >= b_.size() * 8) {
      ok_ = false;
      return 0;
    }
    uint32_t v = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (ok_ && Bit() == 0) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    if (!ok_) return 0;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  int32_t Se() {
    uint32_t v = Ue();
    return (v & 1) ? static_cast<int32_t>((v + 1) / 2)
                   : -static_cast<int32_t>(v / 2);
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void SkipScalingList(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && r.ok(); ++j) {
    if (next != 0) {
      // A delta outside a signed byte is a damaged parameter set, not
      // something to wrap: stop reading rather than overflow.
      int32_t delta = r.Se();
      if (delta < -128 || delta > 127) {
        r.Fail();
        return;
      }
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

// The SPS payload after its NAL header byte, without emulation prevention
// bytes (00 00 03).
std::vector<uint8_t> Rbsp(const uint8_t* sps, size_t bytes) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(bytes);
  int zeros = 0;
  for (size_t i = 1; i < bytes; ++i) {
    if (zeros >= 2 && sps[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = sps[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(sps[i]);
  }
  return rbsp;
}

// The profiles whose SPS carries chroma format, bit depths and scaling
// matrices after its id.
bool HasChromaFields(uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
  }
}

void SkipChromaFields(BitReader& r) {
  uint32_t chroma = r.Ue();
  if (chroma == 3) r.Bit();  // separate_colour_plane_flag
  r.Ue();                    // bit_depth_luma_minus8
  r.Ue();                    // bit_depth_chroma_minus8
  r.Bit();                   // qpprime_y_zero_transform_bypass_flag
  if (!r.Bit()) return;      // seq_scaling_matrix_present_flag
  for (int i = 0; i < (chroma != 3 ? 8 : 12) && r.ok(); ++i) {
    if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
  }
}

// From log2_max_frame_num_minus4 to vui_parameters_present_flag, which is
// read. False when the SPS is damaged or has no VUI.
bool SkipToVui(BitReader& r) {
  r.Ue();  // log2_max_frame_num_minus4
  uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.Bit();
    r.Se();
    r.Se();
    uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.Se();
  }
  r.Ue();                 // max_num_ref_frames
  r.Bit();                // gaps allowed
  r.Ue();                 // width in macroblocks
  r.Ue();                 // height in map units
  if (!r.Bit()) r.Bit();  // frame_mbs_only, mb_adaptive_frame_field
  r.Bit();                // direct_8x8_inference
  if (r.Bit()) {
    for (int i = 0; i < 4; ++i) r.Ue();
  }
  return r.ok() && r.Bit();
}

// The VUI up to its timing: the frame duration in 100 ns, 0 without it.
int64_t VuiFrameDuration(BitReader& r) {
  if (r.Bit()) {  // aspect ratio
    if (r.Bits(8) == 255) r.Bits(32);
  }
  if (r.Bit()) r.Bit();  // overscan
  if (r.Bit()) {         // video signal type
    r.Bits(4);
    if (r.Bit()) r.Bits(24);
  }
  if (r.Bit()) {  // chroma location
    r.Ue();
    r.Ue();
  }
  if (!r.Bit()) return 0;  // no timing
  uint32_t unitsInTick = r.Bits(32);
  uint32_t timeScale = r.Bits(32);
  if (!r.ok() || unitsInTick == 0 || timeScale == 0) return 0;
  return static_cast<int64_t>(20000000ull * unitsInTick / timeScale);
}

}  // namespace

int64_t SpsFrameDuration(const uint8_t* sps, size_t bytes) {
  if (!sps || bytes < 4) return 0;
  const std::vector<uint8_t> rbsp = Rbsp(sps, bytes);
  BitReader r(rbsp);
  uint32_t profile = r.Bits(8);
  r.Bits(16);  // constraint flags, level
  r.Ue();      // seq_parameter_set_id
  if (HasChromaFields(profile)) SkipChromaFields(r);
  if (!SkipToVui(r)) return 0;
  return VuiFrameDuration(r);
}

}  // namespace mp4
