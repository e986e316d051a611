/*
 * Reset sets the colour code and height and forgets the kept picture, Keep then copies as many
 * bytes as Bytes works out from those and the stride, and Bytes turns pixel count into bytes per
 * colour code.
 */
#include "kept_picture.h"

#include <cstring>

#include "libvqencoder.h"

void KeptPicture::Reset(int colorCode, int height) {
  colorCode_ = colorCode;
  height_ = height;
  stride_ = 0;
}

void KeptPicture::Keep(const unsigned char* frame, int stride) {
  const size_t bytes = Bytes(colorCode_, stride, height_);
  // A null frame or an unknown code leaves nothing kept, so Empty is true.
  if (!frame || bytes == 0) {
    stride_ = 0;
    return;
  }
  // assign reuses the buffer: a steady stream allocates once.
  bytes_.assign(frame, frame + bytes);
  stride_ = stride;
}

size_t KeptPicture::Bytes(int colorCode, int stride, int height) {
  if (stride <= 0 || height <= 0) return 0;
  const size_t pixels = static_cast<size_t>(stride) * height;
  switch (colorCode) {
    case kColorRGB24: return pixels * 3;
    case kColorRGB32: return pixels * 4;
    case kColorYUYV:
    case kColorYVYU:
    case kColorUYVY:
    case kColorVYUY: return pixels * 2;
    case kColorI420:
    // Twelve bits a pixel: stride 640, height 480 gives 307200 pixels, 460800 bytes.
    case kColorNV12: return pixels * 3 / 2;
    default: return 0;
  }
}
