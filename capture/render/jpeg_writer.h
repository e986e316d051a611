// JPEG snapshots of a frame of any colour code.
#ifndef KESTRIUM_CAPTURE_RENDER_JPEG_WRITER_H_
#define KESTRIUM_CAPTURE_RENDER_JPEG_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "render/pixel_format.h"

namespace vqs {

// Compresses the frame (laid out as fmt, rows bottom-up when bottomUp) to a
// JPEG of the given quality (1..100, 4:2:0). False on failure or for a
// quality outside 1..100.
bool EncodeJpeg(const FrameFormat& fmt, const uint8_t* frame, bool bottomUp,
                int quality, std::vector<uint8_t>* jpeg);

// EncodeJpeg, then the file appears at path complete or not at all.
bool WriteJpegFile(const FrameFormat& fmt, const uint8_t* frame, bool bottomUp,
                   int quality, const std::string& path);

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_RENDER_JPEG_WRITER_H_
