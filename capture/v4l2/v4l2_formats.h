// What a V4L2 device offers, from VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES
// and VIDIOC_ENUM_FRAMEINTERVALS (discrete, stepwise and continuous sizes
// and intervals), and how a colour code, size and frame duration is
// captured from it: raw in the driver's matching layout, or, for YUYV, I420
// and NV12 at a size and rate the device gives only as Motion-JPEG,
// decoded from that.
#ifndef KESTRIUM_CAPTURE_V4L2_V4L2_FORMATS_H_
#define KESTRIUM_CAPTURE_V4L2_V4L2_FORMATS_H_

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "video_device.h"

namespace vqs {
namespace v4l2 {

// The colour code a driver layout is delivered as raw; 0 for none.
int CodeOfPixelFormat(uint32_t pixelFormat);
// Motion-JPEG (or plain JPEG) frames.
bool IsJpegPixelFormat(uint32_t pixelFormat);
// The duration in 100 ns of a frame interval (seconds as a fraction).
double DurationOf(uint32_t numerator, uint32_t denominator);

// How to capture one format.
struct Choice {
  uint32_t pixelFormat = 0;
  bool decode = false;  // Motion-JPEG decoded to the colour code
  uint32_t numerator = 0, denominator = 0;  // 0/0: the driver's own rate
};

class FormatTable {
 public:
  // Reads the layouts and sizes of the open node.
  void Load(int fd);
  // False when the device does not offer f in any way. Interval lists are
  // asked for (and kept) as sizes are tested.
  bool Find(int fd, const VideoFormat& f, Choice* out);
  // Every format a person may choose, in the device's order.
  std::vector<VideoFormat> Choices(int fd);

 private:
  struct Layout {
    uint32_t pixelFormat = 0;
    bool ranged = false;  // stepwise or continuous sizes
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    uint32_t minW = 0, maxW = 0, stepW = 1, minH = 0, maxH = 0, stepH = 1;
  };
  struct Intervals {
    bool any = false;  // the driver lists none: any rate is asked for
    bool ranged = false;
    std::vector<std::pair<uint32_t, uint32_t>> discrete;
    double min = 0, max = 0, step = 0;  // in 100 ns, ranged only
  };
  static bool HasSize(const Layout& l, int w, int h);
  const Intervals& IntervalsOf(int fd, uint32_t pixelFormat, int w, int h);
  bool Offers(int fd, const Layout& l, const VideoFormat& f, Choice* out);
  std::vector<std::pair<int, int>> SizesOf(const Layout& l) const;
  std::vector<int> DurationsOf(int fd, const Layout& l, int w, int h);

  std::vector<Layout> layouts_;
  std::map<std::tuple<uint32_t, int, int>, Intervals> intervals_;
};

}  // namespace v4l2
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_V4L2_V4L2_FORMATS_H_
