// Pixel formats as FOURCCs and the static table of format pairs.
#ifndef KESTRIUM_ENCODER_CONVERTER_FORMAT_TABLE_H_
#define KESTRIUM_ENCODER_CONVERTER_FORMAT_TABLE_H_

#include <cstdint>

namespace colorconv {

// Four ASCII characters in reading order as one little-endian value.
constexpr uint32_t Fourcc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

constexpr uint32_t kFourccRg32 = Fourcc("RG32");
constexpr uint32_t kFourccArgb = Fourcc("ARGB");
constexpr uint32_t kFourccRg24 = Fourcc("RG24");
constexpr uint32_t kFourccRg16 = Fourcc("RG16");
constexpr uint32_t kFourccRg15 = Fourcc("RG15");
constexpr uint32_t kFourccYuy2 = Fourcc("YUY2");
constexpr uint32_t kFourccYuyv = Fourcc("YUYV");
constexpr uint32_t kFourccYvyu = Fourcc("YVYU");
constexpr uint32_t kFourccUyvy = Fourcc("UYVY");
constexpr uint32_t kFourccVyuy = Fourcc("VYUY");
constexpr uint32_t kFourccYv12 = Fourcc("YV12");
constexpr uint32_t kFourccI420 = Fourcc("I420");
constexpr uint32_t kFourccIyuv = Fourcc("IYUV");
constexpr uint32_t kFourccNv12 = Fourcc("NV12");
constexpr uint32_t kFourccGray = Fourcc("GRAY");
constexpr uint32_t kFourccUnknown = Fourcc("UNKN");

// ColorFormatCode 1..8 to its FOURCC; any other value is "UNKN".
uint32_t FourccFromColorCode(uint32_t code);

// A per-pair entry: turns buffer geometry into plane references and runs
// one conversion. Arguments as ConvertColorSpace takes them. Returns 1.
using PairConvertFn = int (*)(const uint8_t* src, int srcStride, int srcWidth,
                              int srcHeight, int srcX, int srcY, uint8_t* dst,
                              int dstStride, int dstWidth, int dstHeight,
                              int dstX, int dstY, int width, int height,
                              int flags);

// The ordered destination list of a source format and the parallel entries.
// Returns 0 for a format that has no list.
int GetConversionTable(uint32_t sourceFourcc, uint32_t* count,
                       const uint32_t** destinations,
                       const PairConvertFn** entries);

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_FORMAT_TABLE_H_
