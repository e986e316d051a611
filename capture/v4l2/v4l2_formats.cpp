/*
 * Reads the capture layouts of an open node once in Load, then answers in Find whether a colour
 * code, size and duration can be captured. Find matches a raw layout first and, for codes 3, 7 and
 * 8, a JPEG layout to decode. Durations are in 100 ns units. Interval lists are fetched per pixel
 * format and size only when first needed, and kept until the next Load. Choices crosses each
 * layout's sizes, durations and codes, and keeps only the formats that Find would capture with
 * that same layout.
 */
#include "v4l2/v4l2_formats.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "v4l2/v4l2_system.h"

namespace vqs {
namespace v4l2 {

namespace {

// The same bounds are checked in Find before any ioctl is made.
constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 2160;
// A duration matches an interval within one 100 ns unit: the engine asks
// with 10,000,000 / fps truncated, the device speaks in fractions.
constexpr double kDurationTolerance = 1.0;

// The sizes offered for a device that takes a range of them.
const std::pair<int, int> kUsualSizes[] = {
    {640, 480},  {720, 480},   {720, 576},   {800, 600},   {1024, 768},
    {1280, 720}, {1280, 1024}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
// The durations offered for a device that takes a range of rates.
const int kUsualDurations[] = {166666, 333333, 400000};

}  // namespace

// The codes run from 1 to 8, which are the bounds Find accepts. Two 32-bit layouts both map to
// code 2.
int CodeOfPixelFormat(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_BGR24: return 1;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32: return 2;
    case V4L2_PIX_FMT_YUYV: return 3;
    case V4L2_PIX_FMT_YVYU: return 4;
    case V4L2_PIX_FMT_UYVY: return 5;
    case V4L2_PIX_FMT_VYUY: return 6;
    case V4L2_PIX_FMT_YUV420: return 7;
    case V4L2_PIX_FMT_NV12: return 8;
    default: return 0;
  }
}

bool IsJpegPixelFormat(uint32_t pixelFormat) {
  return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

double DurationOf(uint32_t numerator, uint32_t denominator) {
  // A zero denominator gives 0 rather than a division by zero. For example, 1/30 s gives
  // 333333.33.
  return denominator ? 1e7 * numerator / denominator : 0;
}

// Both tables are cleared, so intervals kept for an earlier load are never reused. The index
// limits of 256 and 1024 end the loops even if a driver never reports an error. Layouts with an
// unknown pixel format are skipped, but a kept layout may end up with no sizes.
void FormatTable::Load(int fd) {
  layouts_.clear();
  intervals_.clear();
  for (uint32_t i = 0; i < 256; ++i) {
    v4l2_fmtdesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
    if (!CodeOfPixelFormat(desc.pixelformat) &&
        !IsJpegPixelFormat(desc.pixelformat))
      continue;
    Layout l;
    l.pixelFormat = desc.pixelformat;
    for (uint32_t k = 0; k < 1024; ++k) {
      v4l2_frmsizeenum size;
      std::memset(&size, 0, sizeof size);
      size.index = k;
      size.pixel_format = desc.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        l.sizes.emplace_back(size.discrete.width, size.discrete.height);
        continue;
      }
      // Stepwise and continuous come as the only entry.
      l.ranged = true;
      l.minW = size.stepwise.min_width;
      l.maxW = size.stepwise.max_width;
      // A continuous range gets step 1, so every size in range passes. A stepwise step of 0 is
      // raised to 1, which keeps the modulo in HasSize from dividing by zero.
      l.stepW = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS
                    ? 1
                    : std::max(1u, size.stepwise.step_width);
      l.minH = size.stepwise.min_height;
      l.maxH = size.stepwise.max_height;
      l.stepH = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS
                    ? 1
                    : std::max(1u, size.stepwise.step_height);
      break;
    }
    layouts_.push_back(std::move(l));
  }
}

// Example: with a range of 160 to 1920 in steps of 16, a width of 1280 passes because (1280 - 160)
// % 16 == 0, while 1282 fails.
bool FormatTable::HasSize(const Layout& l, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
  if (!l.ranged)
    return std::find(l.sizes.begin(), l.sizes.end(), std::make_pair(uw, uh)) !=
           l.sizes.end();
  return uw >= l.minW && uw <= l.maxW && (uw - l.minW) % l.stepW == 0 &&
         uh >= l.minH && uh <= l.maxH && (uh - l.minH) % l.stepH == 0;
}

const FormatTable::Intervals& FormatTable::IntervalsOf(int fd,
                                                       uint32_t pixelFormat,
                                                       int w, int h) {
  const auto key = std::make_tuple(pixelFormat, w, h);
  auto it = intervals_.find(key);
  if (it != intervals_.end()) return it->second;
  Intervals iv;
  for (uint32_t k = 0; k < 256; ++k) {
    v4l2_frmivalenum e;
    std::memset(&e, 0, sizeof e);
    e.index = k;
    e.pixel_format = pixelFormat;
    e.width = static_cast<uint32_t>(w);
    e.height = static_cast<uint32_t>(h);
    if (Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      // A discrete interval with a zero denominator is dropped.
      if (e.discrete.denominator)
        iv.discrete.emplace_back(e.discrete.numerator, e.discrete.denominator);
      continue;
    }
    iv.ranged = true;
    iv.min = DurationOf(e.stepwise.min.numerator, e.stepwise.min.denominator);
    iv.max = DurationOf(e.stepwise.max.numerator, e.stepwise.max.denominator);
    // A continuous range gets step 0, which makes Offers skip the grid test and take any duration
    // between min and max.
    iv.step = e.type == V4L2_FRMIVAL_TYPE_CONTINUOUS
                  ? 0
                  : DurationOf(e.stepwise.step.numerator,
                               e.stepwise.step.denominator);
    break;
  }
  // any is set when neither list came back, including when the very first ioctl fails.
  iv.any = !iv.ranged && iv.discrete.empty();
  return intervals_.emplace(key, std::move(iv)).first->second;
}

bool FormatTable::Offers(int fd, const Layout& l, const VideoFormat& f,
                         Choice* out) {
  if (!HasSize(l, f.width, f.height)) return false;
  const Intervals& iv = IntervalsOf(fd, l.pixelFormat, f.width, f.height);
  out->pixelFormat = l.pixelFormat;
  // With no list from the driver, the asked duration is passed as a fraction of 10,000,000. For
  // example, 333333 becomes 333333/10000000.
  if (iv.any) {
    out->numerator = static_cast<uint32_t>(f.duration);
    out->denominator = 10000000;
    return true;
  }
  for (const auto& d : iv.discrete) {
    // Example: 1/30 is 333333.33, and an asked 333333 differs by 0.33, so the driver's exact 1/30
    // is used.
    if (std::fabs(DurationOf(d.first, d.second) - f.duration) <
        kDurationTolerance) {
      out->numerator = d.first;
      out->denominator = d.second;
      return true;
    }
  }
  // Each end of the range is widened by the tolerance before testing.
  if (!iv.ranged || f.duration + kDurationTolerance < iv.min ||
      f.duration - kDurationTolerance > iv.max)
    return false;
  if (iv.step > 0) {
    // Example: with min 166666.67 and step 166666.67, an asked 333333 gives k = 1. min + step is
    // 333333.33, which is 0.33 away, so the duration is accepted.
    const double k = std::round((f.duration - iv.min) / iv.step);
    if (std::fabs(iv.min + k * iv.step - f.duration) >= kDurationTolerance)
      return false;
  }
  out->numerator = static_cast<uint32_t>(f.duration);
  out->denominator = 10000000;
  return true;
}

bool FormatTable::Find(int fd, const VideoFormat& f, Choice* out) {
  // Bad codes, non-positive durations and odd, too-small or too-large sizes are rejected before
  // any ioctl.
  if (f.code < 1 || f.code > 8 || f.duration <= 0 || f.width < 2 ||
      f.height < 2 || f.width > kMaxWidth || f.height > kMaxHeight ||
      (f.width & 1) || (f.height & 1))
    return false;
  // Raw layouts are tried first in the device's order, and the first one that offers the format
  // wins. On false, out may still hold a tried layout's pixel format.
  for (const Layout& l : layouts_) {
    if (CodeOfPixelFormat(l.pixelFormat) == f.code && Offers(fd, l, f, out)) {
      out->decode = false;
      return true;
    }
  }
  // Only codes 3, 7 and 8 may come from decoded JPEG.
  if (f.code != 3 && f.code != 7 && f.code != 8) return false;
  for (const Layout& l : layouts_) {
    if (IsJpegPixelFormat(l.pixelFormat) && Offers(fd, l, f, out)) {
      out->decode = true;
      return true;
    }
  }
  return false;
}

// A ranged layout offers only those usual sizes that fall inside its range and on its step.
std::vector<std::pair<int, int>> FormatTable::SizesOf(const Layout& l) const {
  std::vector<std::pair<int, int>> out;
  if (!l.ranged) {
    for (const auto& s : l.sizes)
      out.emplace_back(static_cast<int>(s.first), static_cast<int>(s.second));
    return out;
  }
  for (const auto& s : kUsualSizes) {
    if (HasSize(l, s.first, s.second)) out.push_back(s);
  }
  return out;
}

std::vector<int> FormatTable::DurationsOf(int fd, const Layout& l, int w,
                                          int h) {
  const Intervals& iv = IntervalsOf(fd, l.pixelFormat, w, h);
  std::vector<int> out;
  for (const auto& d : iv.discrete)
    out.push_back(static_cast<int>(DurationOf(d.first, d.second)));
  // The usual durations are added for a ranged or unlisted rate. With any set, all three are added
  // without a range test. Duplicates with the discrete list are removed in Choices.
  if (iv.ranged || iv.any) {
    for (int d : kUsualDurations) {
      if (iv.any || (d + kDurationTolerance >= iv.min &&
                     d - kDurationTolerance <= iv.max))
        out.push_back(d);
    }
  }
  return out;
}

std::vector<VideoFormat> FormatTable::Choices(int fd) {
  std::vector<VideoFormat> out;
  for (const Layout& l : layouts_) {
    std::vector<int> codes;
    if (const int code = CodeOfPixelFormat(l.pixelFormat))
      codes.push_back(code);
    // A JPEG layout is offered under the three decodable codes instead.
    if (IsJpegPixelFormat(l.pixelFormat)) codes = {3, 7, 8};
    for (const auto& size : SizesOf(l)) {
      for (int duration : DurationsOf(fd, l, size.first, size.second)) {
        for (int code : codes) {
          const VideoFormat f{code, size.first, size.second, duration};
          Choice c;
          // Listed once, and only as the way Find captures it.
          if (std::find(out.begin(), out.end(), f) == out.end() &&
              Find(fd, f, &c) && c.pixelFormat == l.pixelFormat)
            out.push_back(f);
        }
      }
    }
  }
  return out;
}

}  // namespace v4l2
}  // namespace vqs
