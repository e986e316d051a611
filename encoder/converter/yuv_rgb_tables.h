// The lookup tables of the scalar YUV-to-RGB kernels: the BT.601 inverse
// for luma in 16..235 in fixed point with 6 fraction bits, one product per
// sample value. They are constants of the library, made by the compiler, so
// no kernel can ever read them before they are filled.
#ifndef KESTRIUM_ENCODER_CONVERTER_YUV_RGB_TABLES_H_
#define KESTRIUM_ENCODER_CONVERTER_YUV_RGB_TABLES_H_

#include <array>
#include <cstdint>

namespace colorconv {

using YuvToRgbTable = std::array<int32_t, 256>;

// Entry i = coefficient x (i - offset).
constexpr YuvToRgbTable MakeYuvToRgbTable(int32_t coefficient, int32_t offset) {
  YuvToRgbTable t{};
  for (int i = 0; i < 256; ++i) t[i] = coefficient * (i - offset);
  return t;
}

inline constexpr YuvToRgbTable TableY = MakeYuvToRgbTable(74, 16);
inline constexpr YuvToRgbTable TableUB = MakeYuvToRgbTable(129, 128);  // blue
inline constexpr YuvToRgbTable TableUG = MakeYuvToRgbTable(25, 128);   // green
inline constexpr YuvToRgbTable TableVG = MakeYuvToRgbTable(52, 128);   // green
inline constexpr YuvToRgbTable TableVR = MakeYuvToRgbTable(102, 128);  // red

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_YUV_RGB_TABLES_H_
