/*
 * Encodes a frame as JPEG: each row is converted to BGRX through the format's row converter, then
 * compressed with libjpeg-turbo. The result can also be written to a file atomically.
 */
#include "render/jpeg_writer.h"

#include <turbojpeg.h>

#include <numeric>

#include "port/atomic_file.h"

namespace vqs {

bool EncodeJpeg(const FrameFormat& fmt, const uint8_t* frame, bool bottomUp,
                int quality, std::vector<uint8_t>* jpeg) {
  // Fails for an unknown format (code 0), a missing frame, or a quality outside 1 to 100.
  if (fmt.code() == 0 || !frame || quality < 1 || quality > 100) return false;
  const int w = fmt.width(), h = fmt.height();
  // An identity column map makes the scaling row converter copy every pixel at full size; w=3
  // gives {0,1,2}.
  std::vector<int> columns(static_cast<size_t>(w));
  std::iota(columns.begin(), columns.end(), 0);
  std::vector<uint32_t> bgrx(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    fmt.ScaledRowToBgrx(frame, y, bottomUp, columns.data(), w,
                        bgrx.data() + static_cast<size_t>(y) * w);

  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Pitch is w*4 bytes, one 32-bit BGRX pixel each, with 4:2:0 chroma subsampling; the buffer
  // tjCompress2 allocates is freed below whether or not it succeeded.
  const int rc =
      tjCompress2(tj, reinterpret_cast<const unsigned char*>(bgrx.data()), w,
                  w * 4, h, TJPF_BGRX, &out, &size, TJSAMP_420, quality, 0);
  if (rc == 0) jpeg->assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return rc == 0;
}

bool WriteJpegFile(const FrameFormat& fmt, const uint8_t* frame, bool bottomUp,
                   int quality, const std::string& path) {
  std::vector<uint8_t> jpeg;
  return EncodeJpeg(fmt, frame, bottomUp, quality, &jpeg) &&
         port::WriteFileAtomically(path, jpeg.data(), jpeg.size());
}

}  // namespace vqs
