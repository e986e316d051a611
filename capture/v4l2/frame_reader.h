// How one filled driver buffer becomes the frame handed to the callback.
// Raw YUV is handed over where it lies, with the driver's line pitch as
// the stride; RGB is turned bottom-up (the library's rule for RGB);
// Motion-JPEG is decoded with libjpeg-turbo to YUYV, I420 or NV12. Every
// buffer's byte count is checked against the format before a byte of it is
// read: a short or corrupt buffer is refused, never read past.
#ifndef KESTRIUM_CAPTURE_V4L2_FRAME_READER_H_
#define KESTRIUM_CAPTURE_V4L2_FRAME_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/pixel_format.h"
#include "video_device.h"

namespace vqs {
namespace v4l2 {

class FrameReader {
 public:
  FrameReader() = default;
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // f: what is delivered; pixelFormat and bytesPerLine: what the driver
  // fills (VIDIOC_G_FMT); decode: Motion-JPEG to f's code. False when the
  // pair cannot work (a line pitch too small for the width).
  bool Configure(const VideoFormat& f, uint32_t pixelFormat,
                 uint32_t bytesPerLine, bool decode);
  // Reads a buffer whose first `used` bytes the driver filled. True with
  // *frame and *stride (in pixels) set to the frame to deliver, which lies
  // in data or in the reader's own memory until the next Read; false for a
  // buffer too short for the format or a picture that does not decode.
  bool Read(const uint8_t* data, size_t used, const uint8_t** frame,
            int* stride);
  // Copies a frame of fmt whose rows are stride pixels apart (as Read
  // gives them) into out, packed (stride = width).
  static void Pack(const FrameFormat& fmt, const uint8_t* frame, int stride,
                   std::vector<uint8_t>* out);
  const FrameFormat& format() const { return fmt_; }

 private:
  bool ReadJpeg(const uint8_t* data, size_t used);
  void PlanesToTarget(int subsamp);

  FrameFormat fmt_;
  uint32_t pixelFormat_ = 0;
  size_t bytesPerLine_ = 0;
  bool decode_ = false;
  int bytesPerPixel_ = 1;  // of plane 0
  std::vector<uint8_t> own_;
  std::vector<uint8_t> planes_;
  void* tj_ = nullptr;
};

}  // namespace v4l2
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_V4L2_FRAME_READER_H_
