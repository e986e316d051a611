// The four RGB layouts pixel by pixel, for the scalar kernels: 8-bit
// components read from a pixel and written to one. Reading RG16 and RG15
// widens each field by shifting only (the new low bits are 0); writing
// keeps the top bits of each component (truncation). RG32's fourth byte is
// ignored when read and written as 0; RG15's bit 15 likewise.
#ifndef KESTRIUM_ENCODER_CONVERTER_RGB_PIXELS_H_
#define KESTRIUM_ENCODER_CONVERTER_RGB_PIXELS_H_

#include <cstdint>

namespace colorconv {

template <int kBytesPerPixel>
struct BgrFmt {
  static constexpr int kBpp = kBytesPerPixel;
  static void Read(const uint8_t* p, int& r, int& g, int& b) {
    b = p[0];
    g = p[1];
    r = p[2];
  }
  static void Write(uint8_t* p, int r, int g, int b) {
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
    if (kBytesPerPixel == 4) p[3] = 0;
  }
};
using Rgb32Fmt = BgrFmt<4>;
using Rgb24Fmt = BgrFmt<3>;

// A 16-bit word of kRedShift-kGreenBits-5 layout: R at kRedShift, G above
// the five bits of B.
template <int kGreenBits>
struct WordFmt {
  static constexpr int kBpp = 2;
  static constexpr int kRedShift = 5 + kGreenBits;
  static void Read(const uint8_t* p, int& r, int& g, int& b) {
    const int w = p[0] | (p[1] << 8);
    r = ((w >> kRedShift) & 0x1F) << 3;
    g = ((w >> 5) & ((1 << kGreenBits) - 1)) << (8 - kGreenBits);
    b = (w & 0x1F) << 3;
  }
  static void Write(uint8_t* p, int r, int g, int b) {
    const int w =
        ((r >> 3) << kRedShift) | ((g >> (8 - kGreenBits)) << 5) | (b >> 3);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
  }
};
using Rgb16Fmt = WordFmt<6>;
using Rgb15Fmt = WordFmt<5>;

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_RGB_PIXELS_H_
