// Frame layouts of the colour codes: where each plane lies in a packed
// frame, how a line of RGB pixels becomes a row of a plane, and how any
// frame turns back into BGRX for the renderer and the snapshot writer.
#ifndef KESTRIUM_CAPTURE_RENDER_PIXEL_FORMAT_H_
#define KESTRIUM_CAPTURE_RENDER_PIXEL_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace vqs {

struct Rgb {
  uint8_t r, g, b;
};

// BT.601, luma 16..235, chroma centred on 128.
void RgbToYuv(const Rgb& c, uint8_t* y, uint8_t* u, uint8_t* v);

bool IsValidColorCode(int code);
bool IsRgbCode(int code);

// The layout of one packed frame (stride = width) of a colour code.
// Planes: RGB and packed 4:2:2 have one plane; I420 three (Y, U, V); NV12
// two (Y, UV). Display row y is stored at plane row PlaneRow(p, y).
class FrameFormat {
 public:
  FrameFormat() = default;
  FrameFormat(int code, int width, int height);

  int code() const { return code_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t FrameBytes() const { return frameBytes_; }
  int PlaneCount() const { return planeCount_; }
  size_t PlaneOffset(int p) const { return planeOffset_[p]; }
  // Bytes of a row of plane p that holds `pixels` pixels (pixels even).
  size_t RowBytes(int p, int pixels) const;
  // True for the layouts captured bottom-up (RGB24, RGB32).
  bool NativeBottomUp() const { return IsRgbCode(code_); }
  // The stored row of plane p that display row y writes, or -1 when the
  // display row has no row of its own in that plane (odd rows of 4:2:0
  // chroma). bottomUp stores the rows of every plane last row first.
  int PlaneRow(int p, int y, bool bottomUp) const;

  // Writes `pixels` (even) RGB pixels as one row of plane p.
  void ConvertLine(int p, const Rgb* line, int pixels, uint8_t* out) const;

  // Converts the pixels columns[0..count) of display row y of frame (laid
  // out as this format, its rows stored bottom-up when bottomUp) to BGRX:
  // a scaled picture costs what the window shows, not what the frame
  // holds. Columns 0..width-1 give the whole row.
  void ScaledRowToBgrx(const uint8_t* frame, int y, bool bottomUp,
                       const int* columns, int count, uint32_t* out) const;

 private:
  int code_ = 0;
  int width_ = 0;
  int height_ = 0;
  int planeCount_ = 0;
  size_t planeOffset_[3] = {0, 0, 0};
  size_t frameBytes_ = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_RENDER_PIXEL_FORMAT_H_
