// The block loops of the SIMD variants. Each core converts whole blocks only
// and leaves row remainders, odd last rows and flipping to the variant
// wrappers of yuv_kernels.cpp and rgb_yuv_kernels.cpp, which are the same
// for every instruction set. Strides may be negative. Every core that uses
// MMX registers ends with EMMS (FEMMS in 3DNow! code) and every core that
// stores non-temporally ends with SFENCE.
//
// Row-pair cores read rows 2r and 2r + 1 (r < rowPairs) and write luma rows
// 2r and 2r + 1 and chroma row r; blocks counts blocks of kBlock pixels
// from column 0. NV12 cores write U, V byte pairs through uv.
#ifndef KESTRIUM_ENCODER_CONVERTER_SIMD_CORES_H_
#define KESTRIUM_ENCODER_CONVERTER_SIMD_CORES_H_

#include <cstdint>

namespace colorconv {

#define COLORCONV_PACKED_TO_420_CORES                                         \
  void Yuy2RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,    \
                            int yStride, uint8_t* u, int uStride, uint8_t* v, \
                            int vStride, int rowPairs, int blocks);           \
  void Yuy2RowPairsToNv12(const uint8_t* src, int srcStride, uint8_t* y,      \
                          int yStride, uint8_t* uv, int uvStride,             \
                          int rowPairs, int blocks);

#define COLORCONV_UYVY_TO_420_CORES                                           \
  void UyvyRowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,    \
                            int yStride, uint8_t* u, int uStride, uint8_t* v, \
                            int vStride, int rowPairs, int blocks);           \
  void UyvyRowPairsToNv12(const uint8_t* src, int srcStride, uint8_t* y,      \
                          int yStride, uint8_t* uv, int uvStride,             \
                          int rowPairs, int blocks);

// rows: every row (luma, the byte swap); blocks as above.
#define COLORCONV_PACKED_ROW_CORES                                       \
  void Yuy2ToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,   \
                      int dstStride, int rows, int blocks);              \
  void UyvyToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,   \
                      int dstStride, int rows, int blocks);              \
  void SwapYuy2UyvyRows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);

// Planar or NV12 to packed: rows is even; row i takes chroma row i / 2.
#define COLORCONV_TO_PACKED_CORES                                           \
  void PlanesToYuy2Rows(const uint8_t* y, int yStride, const uint8_t* u,    \
                        int uStride, const uint8_t* v, int vStride,         \
                        uint8_t* dst, int dstStride, int rows, int blocks); \
  void PlanesToUyvyRows(const uint8_t* y, int yStride, const uint8_t* u,    \
                        int uStride, const uint8_t* v, int vStride,         \
                        uint8_t* dst, int dstStride, int rows, int blocks); \
  void Nv12ToYuy2Rows(const uint8_t* y, int yStride, const uint8_t* uv,     \
                      int uvStride, uint8_t* dst, int dstStride, int rows,  \
                      int blocks);                                          \
  void Nv12ToUyvyRows(const uint8_t* y, int yStride, const uint8_t* uv,     \
                      int uvStride, uint8_t* dst, int dstStride, int rows,  \
                      int blocks);

// RGB to 4:2:0 by row pairs and to GRAY by rows, 8 pixels per block; the
// chroma is the average-first form of the SIMD variants.
#define COLORCONV_RGB_CORES(F)                                               \
  void F##RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,    \
                           int yStride, uint8_t* u, int uStride, uint8_t* v, \
                           int vStride, int rowPairs, int blocks);           \
  void F##ToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,        \
                     int dstStride, int rows, int blocks);

#define COLORCONV_ALL_RGB_CORES \
  COLORCONV_RGB_CORES(Rgb32)    \
  COLORCONV_RGB_CORES(Rgb24)    \
  COLORCONV_RGB_CORES(Rgb16)    \
  COLORCONV_RGB_CORES(Rgb15)

// RG32 and RG24 to packed 4:2:2 by rows, chroma from each pixel pair's sums
// with the scalar formula.
#define COLORCONV_RGB_PACKED_CORES(F)                                 \
  void F##ToYuy2Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                     int dstStride, int rows, int blocks);            \
  void F##ToUyvyRows(const uint8_t* src, int srcStride, uint8_t* dst, \
                     int dstStride, int rows, int blocks);

// RGB among RGB by rows, in the groups of kernels.h.
#define COLORCONV_RGB_BYTES_CORES                                        \
  void Rgb24ToRgb32Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb32ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb24ToRgb16Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb24ToRgb15Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb16ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb15ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);
#define COLORCONV_RGB_WORDS_CORES                                        \
  void Rgb15ToRgb16Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb16ToRgb15Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb16ToRgb32Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb15ToRgb32Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);
#define COLORCONV_RGB32_TO_WORDS_CORES                                   \
  void Rgb32ToRgb16Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);            \
  void Rgb32ToRgb15Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);

// 4:2:0 to RGB by row pairs: RGB rows 2r and 2r + 1 (dstStride apart, may
// be negative) from luma rows 2r and 2r + 1 and chroma row r.
#define COLORCONV_PLANES_TO_RGB_CORES                                         \
  void PlanesToRgb32RowPairs(const uint8_t* y, int yStride, const uint8_t* u, \
                             int uStride, const uint8_t* v, int vStride,      \
                             uint8_t* dst, int dstStride, int rowPairs,       \
                             int blocks);                                     \
  void PlanesToRgb24RowPairs(const uint8_t* y, int yStride, const uint8_t* u, \
                             int uStride, const uint8_t* v, int vStride,      \
                             uint8_t* dst, int dstStride, int rowPairs,       \
                             int blocks);                                     \
  void PlanesToRgb16RowPairs(const uint8_t* y, int yStride, const uint8_t* u, \
                             int uStride, const uint8_t* v, int vStride,      \
                             uint8_t* dst, int dstStride, int rowPairs,       \
                             int blocks);                                     \
  void PlanesToRgb15RowPairs(const uint8_t* y, int yStride, const uint8_t* u, \
                             int uStride, const uint8_t* v, int vStride,      \
                             uint8_t* dst, int dstStride, int rowPairs,       \
                             int blocks);

// The RG32 destinations that the SSE2, AVX2 (and for 4:2:0 to RG32
// AVX-512) variants have alone.
#define COLORCONV_RGB32_TO_RGB24_CORE                                    \
  void Rgb32ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst, \
                        int dstStride, int rows, int blocks);
#define COLORCONV_PLANES_TO_RGB32_CORE                                        \
  void PlanesToRgb32RowPairs(const uint8_t* y, int yStride, const uint8_t* u, \
                             int uStride, const uint8_t* v, int vStride,      \
                             uint8_t* dst, int dstStride, int rowPairs,       \
                             int blocks);

namespace mmxcore {
constexpr int kYuvBlock = 8;        // pixels per block of the 4:2:0 cores
constexpr int kToPackedBlock = 16;  // planar to packed
constexpr int kNv12ToPackedBlock = 8;
constexpr int kGrayBlock = 16;
constexpr int kSwapBlock = 4;
constexpr int kRgbBlock = 8;
// RGB among RGB (the MMXEXT cores take the same blocks).
constexpr int kRgb24ToRgb32Block = 4;
constexpr int kRgb32ToRgb24Block = 8;
constexpr int kRgbWordsBlock = 8;    // RG15 <-> RG16
constexpr int kRgbToWordsBlock = 4;  // RG32 or RG24 to RG16 or RG15
constexpr int kWordsToRgb32Block = 8;
constexpr int kWordsToRgb24Block = 4;
constexpr int kPlanesToRgbBlock = 8;
COLORCONV_PACKED_TO_420_CORES
COLORCONV_UYVY_TO_420_CORES
COLORCONV_PACKED_ROW_CORES
COLORCONV_TO_PACKED_CORES
COLORCONV_ALL_RGB_CORES
COLORCONV_RGB_BYTES_CORES
COLORCONV_RGB_WORDS_CORES
COLORCONV_RGB32_TO_WORDS_CORES
COLORCONV_PLANES_TO_RGB_CORES
// n / 64 blocks of 64 bytes, eight 8-byte loads then eight stores each.
void CopyBlocks64(uint8_t* dst, const uint8_t* src, uint32_t blocks);
}  // namespace mmxcore

namespace mmxextcore {
COLORCONV_PACKED_TO_420_CORES
COLORCONV_UYVY_TO_420_CORES
COLORCONV_ALL_RGB_CORES
COLORCONV_RGB_BYTES_CORES
COLORCONV_RGB32_TO_WORDS_CORES
COLORCONV_PLANES_TO_RGB_CORES
}  // namespace mmxextcore

namespace amd3dnowcore {
COLORCONV_PACKED_TO_420_CORES
COLORCONV_UYVY_TO_420_CORES
COLORCONV_ALL_RGB_CORES
COLORCONV_PLANES_TO_RGB_CORES
}  // namespace amd3dnowcore

// The SSE2 and AVX2 cores share their code (vector_family_*.inc); the
// blocks follow the register width. RGB cores work lane-wise on 16 pixels
// per 16-byte lane.
namespace sse2core {
constexpr int kYuvBlock = 16;
constexpr int kToPackedBlock = 16;
constexpr int kNv12ToPackedBlock = 16;
constexpr int kGrayBlock = 32;
constexpr int kSwapBlock = 8;
constexpr int kRgbBlock = 16;
constexpr int kRgbWordsBlock = 16;  // RG15 <-> RG16
constexpr int kRgbToWordsBlock = 8;
constexpr int kWordsToRgb32Block = 8;
constexpr int kRgb32ToRgb24Block = 16;
constexpr int kPlanesToRgbBlock = 16;
COLORCONV_PACKED_TO_420_CORES
COLORCONV_UYVY_TO_420_CORES
COLORCONV_PACKED_ROW_CORES
COLORCONV_TO_PACKED_CORES
COLORCONV_ALL_RGB_CORES
COLORCONV_RGB_PACKED_CORES(Rgb32)
COLORCONV_RGB_PACKED_CORES(Rgb24)
COLORCONV_RGB_WORDS_CORES
COLORCONV_RGB32_TO_WORDS_CORES
COLORCONV_RGB32_TO_RGB24_CORE
COLORCONV_PLANES_TO_RGB32_CORE
}  // namespace sse2core

namespace avx2core {
constexpr int kYuvBlock = 32;
constexpr int kToPackedBlock = 32;
constexpr int kNv12ToPackedBlock = 32;
constexpr int kGrayBlock = 64;
constexpr int kSwapBlock = 16;
constexpr int kRgbBlock = 32;
constexpr int kRgbToWordsBlock = 16;
constexpr int kRgb32ToRgb24Block = 32;
constexpr int kPlanesToRgbBlock = 32;
COLORCONV_PACKED_TO_420_CORES
COLORCONV_UYVY_TO_420_CORES
COLORCONV_PACKED_ROW_CORES
COLORCONV_TO_PACKED_CORES
COLORCONV_ALL_RGB_CORES
COLORCONV_RGB_PACKED_CORES(Rgb32)
COLORCONV_RGB_PACKED_CORES(Rgb24)
COLORCONV_RGB32_TO_WORDS_CORES
COLORCONV_RGB32_TO_RGB24_CORE
COLORCONV_PLANES_TO_RGB32_CORE
}  // namespace avx2core

// AVX-512 (F, VL, BW, VBMI): RG32 to RG24 in 32-byte registers, RG24, RG32
// and packed 4:2:2 to 4:2:0 in 64-byte ones, 64 pixels per block.
namespace avx512core {
constexpr int kRgb32ToRgb24Block = 32;
constexpr int kRgbBlock = 64;
constexpr int kYuvBlock = 64;
constexpr int kPlanesToRgbBlock = 64;
COLORCONV_PLANES_TO_RGB32_CORE
COLORCONV_PACKED_TO_420_CORES
COLORCONV_UYVY_TO_420_CORES
COLORCONV_RGB32_TO_RGB24_CORE
void Rgb24RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                           int yStride, uint8_t* u, int uStride, uint8_t* v,
                           int vStride, int rowPairs, int blocks);
void Rgb32RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                           int yStride, uint8_t* u, int uStride, uint8_t* v,
                           int vStride, int rowPairs, int blocks);
}  // namespace avx512core

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_SIMD_CORES_H_
