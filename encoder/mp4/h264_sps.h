// Reads the frame timing that an H.264 sequence parameter set may carry in
// its video usability information. Bounded: the input is journal bytes the
// repair does not trust.
#ifndef KESTRIUM_ENCODER_MP4_H264_SPS_H_
#define KESTRIUM_ENCODER_MP4_H264_SPS_H_

#include <cstddef>
#include <cstdint>

namespace mp4 {

// The frame duration in 100 ns units (2 x num_units_in_tick / time_scale
// seconds, truncated) from the SPS (without start code, NAL header first).
// 0 when the SPS carries no timing or cannot be read.
int64_t SpsFrameDuration(const uint8_t* sps, size_t bytes);

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_H264_SPS_H_
