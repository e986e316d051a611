// A driver's filled buffer is bytes from outside the library: a short,
// padded or corrupt raw frame, or a Motion-JPEG picture cut off or of
// another size. Whatever it holds, the reader refuses it or gives a frame
// that lies wholly in the buffer or in its own memory, and the frame packs
// into exactly one frame of the format.
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "v4l2/frame_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Layout {
  int code;
  uint32_t pixelFormat;
  bool decode;
};

// Every raw layout the back end captures, and Motion-JPEG decoded to the
// three codes it is offered as.
const Layout kLayouts[] = {
    {1, V4L2_PIX_FMT_BGR24, false},  {2, V4L2_PIX_FMT_BGR32, false},
    {3, V4L2_PIX_FMT_YUYV, false},   {4, V4L2_PIX_FMT_YVYU, false},
    {5, V4L2_PIX_FMT_UYVY, false},   {6, V4L2_PIX_FMT_VYUY, false},
    {7, V4L2_PIX_FMT_YUV420, false}, {8, V4L2_PIX_FMT_NV12, false},
    {3, V4L2_PIX_FMT_MJPEG, true},   {7, V4L2_PIX_FMT_MJPEG, true},
    {8, V4L2_PIX_FMT_MJPEG, true},
};

}  // namespace

// Bytes 0..3: layout, width and height (in pairs of pixels, small), and the
// padding of the driver's line pitch; the rest is the filled buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const Layout& l = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
  const int width = 2 * (1 + data[1] % 32), height = 2 * (1 + data[2] % 32);
  const vqs::FrameFormat fmt(l.code, width, height);
  const uint32_t pitch =
      static_cast<uint32_t>(fmt.RowBytes(0, width)) + data[3] % 8;
  // The buffer in memory of its own, so ASan sees a read past it.
  const std::vector<uint8_t> buffer(data + 4, data + size);
  vqs::v4l2::FrameReader reader;
  if (!reader.Configure({l.code, width, height, 333333}, l.pixelFormat, pitch,
                        l.decode))
    return 0;
  const uint8_t* frame = nullptr;
  int stride = 0;
  if (!reader.Read(buffer.empty() ? nullptr : buffer.data(), buffer.size(),
                   &frame, &stride))
    return 0;
  Check(frame != nullptr && stride >= width);
  std::vector<uint8_t> packed;
  vqs::v4l2::FrameReader::Pack(reader.format(), frame, stride, &packed);
  Check(packed.size() == fmt.FrameBytes());
  return 0;
}
