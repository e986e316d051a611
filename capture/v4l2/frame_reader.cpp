/*
 * Turns one filled driver buffer into the frame that is delivered, and turns a delivered frame
 * back into a packed one. Configure fixes the format, the driver's pitch and whether Motion-JPEG
 * is decoded. It sizes own_ only when the frame must be copied or decoded, and Read later takes an
 * empty own_ to mean the driver's buffer is handed over where it lies. Read checks the byte count
 * before touching pixels. It then points into data, copies rows (flipping RGB), or goes through
 * ReadJpeg, which decodes into planes_ and lets PlanesToTarget arrange them into own_. Pack
 * removes a wide stride again.
 */
#include "v4l2/frame_reader.h"

#include <turbojpeg.h>

#include <cstring>

#include "v4l2/v4l2_formats.h"

namespace vqs {
namespace v4l2 {

namespace {

// Bytes of a frame whose plane-0 rows are pitch bytes apart, up to the end
// of its last pixel.
size_t NeededBytes(const FrameFormat& f, size_t pitch) {
  const size_t h = static_cast<size_t>(f.height());
  switch (f.code()) {
    // Two chroma planes follow the luma, each of h/2 rows pitch/2 bytes apart; e.g. pitch 1280, h
    // 720: 921600 + 2 * 640 * 360 = 1382400.
    case 7: return pitch * h + 2 * (pitch / 2) * (h / 2);
    // One chroma plane of h/2 rows follows the luma, at the full pitch.
    case 8: return pitch * h + pitch * (h / 2);
    // One plane: the last row needs only its pixel bytes, not the padding after them.
    default: return pitch * (h - 1) + f.RowBytes(0, f.width());
  }
}

// A JPEG ends with its end-of-image marker (drivers may pad after it); a
// buffer without one was cut short.
bool HasEndOfImage(const uint8_t* data, size_t used) {
  // Scans backwards from the end, so padding after the marker costs only its own length; a buffer
  // under two bytes has no marker.
  for (size_t i = used; i >= 2; --i) {
    if (data[i - 2] == 0xFF && data[i - 1] == 0xD9) return true;
  }
  return false;
}

}  // namespace

FrameReader::~FrameReader() {
  // tj_ exists only once Configure has asked for decoding.
  if (tj_) tjDestroy(static_cast<tjhandle>(tj_));
}

bool FrameReader::Configure(const VideoFormat& f, uint32_t pixelFormat,
                            uint32_t bytesPerLine, bool decode) {
  fmt_ = FrameFormat(f.code, f.width, f.height);
  pixelFormat_ = pixelFormat;
  decode_ = decode;
  // Taken over two pixels so that a format storing pixels in pairs still gives a whole number of
  // bytes per pixel.
  bytesPerPixel_ = static_cast<int>(fmt_.RowBytes(0, 2) / 2);
  bytesPerLine_ = bytesPerLine;
  // Emptied first: its size after Configure is what tells Read whether to copy.
  own_.clear();
  if (decode) {
    // The decompressor is made once and kept across reconfigurations.
    if (!tj_) tj_ = tjInitDecompress();
    own_.resize(fmt_.FrameBytes());
    // A decoded picture always lands in own_, sized for one packed frame of the target format.
    return tj_ != nullptr;
  }
  const size_t minimum = fmt_.RowBytes(0, f.width);
  if (bytesPerLine_ == 0)
    bytesPerLine_ = minimum;  // a driver that leaves it to us
  if (bytesPerLine_ < minimum) return false;
  // RGB is turned over, and a pitch that is no whole number of pixels
  // cannot be told as a stride: both are copied.
  if (IsRgbCode(f.code) ||
      bytesPerLine_ % static_cast<size_t>(bytesPerPixel_) != 0 ||
      (fmt_.PlaneCount() > 1 && (bytesPerLine_ & 1)))
    own_.resize(fmt_.FrameBytes());
  // own_ stays empty unless one of those held. A multi-plane format with an odd pitch is also
  // copied, since its chroma rows, bytesPerLine_/2 apart, would lose a byte.
  return true;
}

bool FrameReader::Read(const uint8_t* data, size_t used, const uint8_t** frame,
                       int* stride) {
  // With no buffer or a zero format code there is nothing to read.
  if (!data || fmt_.code() == 0) return false;
  if (decode_) {
    // A decoded frame is always packed in own_, so its stride is the width.
    if (!ReadJpeg(data, used)) return false;
    *frame = own_.data();
    *stride = fmt_.width();
    return true;
  }
  // Checked with the driver's pitch before any byte is read.
  if (used < NeededBytes(fmt_, bytesPerLine_)) return false;
  // The buffer itself is the frame, and its stride is the pitch in pixels; e.g. 2560 bytes at 2
  // bytes per pixel gives stride 1280.
  if (own_.empty()) {
    *frame = data;
    *stride =
        static_cast<int>(bytesPerLine_ / static_cast<size_t>(bytesPerPixel_));
    return true;
  }
  // Row by row into a packed frame; RGB rows land bottom-up.
  const int h = fmt_.height();
  for (int p = 0; p < fmt_.PlaneCount(); ++p) {
    const size_t rowBytes = fmt_.RowBytes(p, fmt_.width());
    // The chroma of code 7 sits at half pitch, while code 8 keeps the full pitch.
    const size_t srcPitch =
        p == 0 || fmt_.code() == 8 ? bytesPerLine_ : bytesPerLine_ / 2;
    // Source planes follow the luma in order; the second chroma plane comes after h/2 rows of the
    // first.
    const size_t srcOffset =
        p == 0 ? 0 : bytesPerLine_ * h + (p == 2 ? srcPitch * (h / 2) : 0);
    const int rows = p == 0 ? h : h / 2;
    for (int y = 0; y < rows; ++y) {
      // RGB rows are written in reverse, so the output is bottom-up; other rows keep their order.
      const int out = IsRgbCode(fmt_.code()) ? rows - 1 - y : y;
      std::memcpy(own_.data() + fmt_.PlaneOffset(p) +
                      static_cast<size_t>(out) * rowBytes,
                  data + srcOffset + static_cast<size_t>(y) * srcPitch,
                  rowBytes);
    }
  }
  *frame = own_.data();
  *stride = fmt_.width();
  return true;
}

bool FrameReader::ReadJpeg(const uint8_t* data, size_t used) {
  // Needs the JPEG start-of-image marker at the front and an end marker somewhere, so a truncated
  // transfer is refused before the decoder sees it.
  if (used < 4 || data[0] != 0xFF || data[1] != 0xD8 ||
      !HasEndOfImage(data, used))
    return false;
  auto tj = static_cast<tjhandle>(tj_);
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(used), &w, &h,
                          &subsamp, &colorspace) != 0)
    return false;
  // A picture of any other size would not match own_, which is sized for the configured format.
  if (w != fmt_.width() || h != fmt_.height()) return false;
  // planes_ follows the picture's own subsampling with unpadded rows (alignment 1), which may
  // differ from the target's layout.
  const unsigned long bytes = tjBufSizeYUV2(w, 1, h, subsamp);
  // tjBufSizeYUV2 reports failure as -1.
  if (bytes == static_cast<unsigned long>(-1)) return false;
  planes_.resize(bytes);
  unsigned char* planes[3] = {planes_.data(), nullptr, nullptr};
  const size_t ySize = tjPlaneSizeYUV(0, w, 0, h, subsamp);
  // A grayscale picture has only the luma plane; the chroma pointers stay null and PlanesToTarget
  // writes neutral chroma.
  if (subsamp != TJSAMP_GRAY) {
    const size_t cSize = tjPlaneSizeYUV(1, w, 0, h, subsamp);
    planes[1] = planes_.data() + ySize;
    planes[2] = planes[1] + cSize;
  }
  // A warning (say, bytes after the end marker) still gives the picture;
  // only an error refuses it.
  if (tjDecompressToYUVPlanes(tj, data, static_cast<unsigned long>(used),
                              planes, w, nullptr, h, 0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING)
    return false;
  PlanesToTarget(subsamp);
  return true;
}

void FrameReader::PlanesToTarget(int subsamp) {
  const int w = fmt_.width(), h = fmt_.height();
  const uint8_t* ys = planes_.data();
  const bool gray = subsamp == TJSAMP_GRAY;
  // For grayscale, cw and ch are never read: chroma() returns before using them.
  const int cw = gray ? 1 : tjPlaneWidth(1, w, subsamp);
  const int ch = gray ? 1 : tjPlaneHeight(1, h, subsamp);
  const uint8_t* us = gray ? nullptr : ys + tjPlaneSizeYUV(0, w, 0, h, subsamp);
  const uint8_t* vs = gray ? nullptr : us + tjPlaneSizeYUV(1, w, 0, h, subsamp);
  // The nearest source chroma sample of target chroma column x (of
  // pairs), row y of rows.
  auto chroma = [&](const uint8_t* plane, int x, int y, int rows) -> uint8_t {
    // 128 is neutral chroma, so a grayscale picture stays gray.
    if (!plane) return 128;
    // Nearest sample, computed with a 64-bit product; e.g. a full-resolution chroma source with w
    // 1280 has cw 1280, so pair 10 reads column 10 * 1280 / 640 = 20.
    const int sx = static_cast<int>(static_cast<int64_t>(x) * cw / (w / 2));
    const int sy = static_cast<int>(static_cast<int64_t>(y) * ch / rows);
    return plane[static_cast<size_t>(sy) * cw + sx];
  };
  uint8_t* out = own_.data();
  // Code 3 is one packed plane, each pixel pair written as Y0 U Y1 V, with chroma sampled for
  // every full-height row.
  if (fmt_.code() == 3) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* yr = ys + static_cast<size_t>(y) * w;
      uint8_t* o = out + static_cast<size_t>(y) * w * 2;
      for (int x = 0; x < w / 2; ++x, o += 4) {
        o[0] = yr[2 * x];
        o[1] = chroma(us, x, y, h);
        o[2] = yr[2 * x + 1];
        o[3] = chroma(vs, x, y, h);
      }
    }
    return;
  }
  // Otherwise the luma is copied whole, then chroma is written for h/2 rows of w/2 pairs.
  std::memcpy(out, ys, static_cast<size_t>(w) * h);
  uint8_t* c = out + static_cast<size_t>(w) * h;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const uint8_t u = chroma(us, x, y, h / 2), v = chroma(vs, x, y, h / 2);
      // Code 8: one chroma plane with U and V interleaved per pair, rows w bytes apart.
      if (fmt_.code() == 8) {
        c[static_cast<size_t>(y) * w + 2 * x] = u;
        c[static_cast<size_t>(y) * w + 2 * x + 1] = v;
      } else {
        // Otherwise separate U and V planes, each (w/2)*(h/2) bytes, V after U.
        c[static_cast<size_t>(y) * (w / 2) + x] = u;
        c[static_cast<size_t>(w / 2) * (h / 2) +
          static_cast<size_t>(y) * (w / 2) + x] = v;
      }
    }
  }
}

void FrameReader::Pack(const FrameFormat& fmt, const uint8_t* frame, int stride,
                       std::vector<uint8_t>* out) {
  out->resize(fmt.FrameBytes());
  const int w = fmt.width(), h = fmt.height();
  // A stride equal to the width means the frame is already packed.
  if (stride == w) {
    std::memcpy(out->data(), frame, fmt.FrameBytes());
    return;
  }
  // A driver pitch: the planes of a frame with stride-pixel rows.
  const FrameFormat wide(fmt.code(), stride, h);
  for (int p = 0; p < fmt.PlaneCount(); ++p) {
    const size_t rowBytes = fmt.RowBytes(p, w);
    const size_t srcPitch = wide.RowBytes(p, stride);
    // Chroma planes, where present, have h/2 rows.
    const int rows = (p > 0) ? h / 2 : h;
    for (int y = 0; y < rows; ++y) {
      std::memcpy(
          out->data() + fmt.PlaneOffset(p) + static_cast<size_t>(y) * rowBytes,
          frame + wide.PlaneOffset(p) + static_cast<size_t>(y) * srcPitch,
          rowBytes);
    }
  }
}

}  // namespace v4l2
}  // namespace vqs
