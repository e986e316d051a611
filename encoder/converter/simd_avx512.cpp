// The AVX-512 variants: the byte permutes of AVX-512 VBMI, in 32-byte
// registers for RG32 to RG24 and in 64-byte ones for RG24, RG32 and packed
// 4:2:2 to 4:2:0; 4:2:0 to RG32 is the shared core of vector_family_yuv_rgb.inc
// in 64-byte registers. This file alone is compiled with -mavx512f
// -mavx512vl -mavx512bw -mavx512vbmi and runs only where the feature word
// has CPU_AVX512VBMI. As in simd_avx2.cpp it includes nothing but
// intrinsics, declarations and the shared cores, and keeps every helper in
// an unnamed namespace (the build checks this object for weak symbols).
// GCC 12 warns of the undefined vectors its AVX-512 intrinsics start from
// as if they were read uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/simd_cores.h"

// The helpers of every core here are inlined into their row loops.
#define KV_AI inline __attribute__((always_inline))

namespace colorconv {
namespace avx512core {
namespace {

// The source byte of RG24 byte o: pixel o / 3, component o % 3.
constexpr char SourceByte(int o) {
  return static_cast<char>(4 * (o / 3) + o % 3);
}

// The permute indices of output register k: its 32 bytes come from input
// registers k and k + 1 (indices 0..31 and 32..63 of the permute).
#define KV_OUT(k, i) static_cast<char>(SourceByte(32 * (k) + (i)) - 32 * (k))
#define KV_OUT_REG(k)                                                          \
  _mm256_setr_epi8(KV_OUT(k, 0), KV_OUT(k, 1), KV_OUT(k, 2), KV_OUT(k, 3),     \
                   KV_OUT(k, 4), KV_OUT(k, 5), KV_OUT(k, 6), KV_OUT(k, 7),     \
                   KV_OUT(k, 8), KV_OUT(k, 9), KV_OUT(k, 10), KV_OUT(k, 11),   \
                   KV_OUT(k, 12), KV_OUT(k, 13), KV_OUT(k, 14), KV_OUT(k, 15), \
                   KV_OUT(k, 16), KV_OUT(k, 17), KV_OUT(k, 18), KV_OUT(k, 19), \
                   KV_OUT(k, 20), KV_OUT(k, 21), KV_OUT(k, 22), KV_OUT(k, 23), \
                   KV_OUT(k, 24), KV_OUT(k, 25), KV_OUT(k, 26), KV_OUT(k, 27), \
                   KV_OUT(k, 28), KV_OUT(k, 29), KV_OUT(k, 30), KV_OUT(k, 31))

// 32 pixels (128 bytes, four registers) to 96 RG24 bytes: output register
// k takes its bytes from input registers k and k + 1 in one permute, so a
// block is four loads, three permutes and three stores.
KV_AI void Rgb32ToRgb24Block(const uint8_t* s, uint8_t* d, __m256i i0,
                             __m256i i1, __m256i i2) {
  __m256i r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * j));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                      _mm256_permutex2var_epi8(r[0], i0, r[1]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                      _mm256_permutex2var_epi8(r[1], i1, r[2]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64),
                      _mm256_permutex2var_epi8(r[2], i2, r[3]));
}

}  // namespace

void Rgb32ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  const __m256i i0 = KV_OUT_REG(0), i1 = KV_OUT_REG(1), i2 = KV_OUT_REG(2);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int k = 0; k < blocks; ++k)
      Rgb32ToRgb24Block(s + 128 * k, d + 96 * k, i0, i1, i2);
  }
}

#undef KV_OUT
#undef KV_OUT_REG

// RG24 and RG32 to 4:2:0 in 64-byte registers, 64 pixels of a row pair a
// block, with the arithmetic of the AVX2 core (vector_family_rgb.inc): a
// pixel is a 32-bit lane of the words [B, R] and [G, x] (x is 0 for RG24,
// the fourth byte for RG32, and is multiplied by 0), one multiply-add of
// each gives 66 R + 129 G + 25 B, and U and V come from the truncated
// averages of the 2 x 2 blocks. For RG24 the byte permutes of VBMI take
// the pixels apart (one load and two zero-masking permutes for 16 pixels);
// an RG32 load already holds 16 pixels in their lanes and a mask and a
// shift split it. One permute each puts the luma and chroma bytes back in
// order.
namespace {

// The permute indices, worked out once at compile time.
struct Rgb24Indices {
  // Group k of 16 pixels: [B, R] and [G, 0] bytes of pixel j in dword j,
  // from the 64 bytes loaded at 48 k (at 128 for the last group, whose
  // bytes then begin at 16, so that nothing past the block is read).
  char br[4][64] = {}, gx[4][64] = {};
  // The luma bytes of 64 pixels from the words of two unsigned 32-bit
  // packs (groups 0 and 1, then 2 and 3): the high byte of each word.
  char luma[64] = {};
  // 32 U bytes then 32 V bytes from the signed packs of the chroma, whose
  // lane i holds the U of pairs 2i, 2i + 1, 8 + 2i, 9 + 2i, 16 + 2i,
  // 17 + 2i, 24 + 2i, 25 + 2i and then their V.
  char uv[64] = {};

  constexpr Rgb24Indices() {
    for (int k = 0; k < 4; ++k) {
      const int base = k < 3 ? 0 : 16;
      for (int j = 0; j < 16; ++j) {
        br[k][4 * j] = static_cast<char>(base + 3 * j);
        br[k][4 * j + 2] = static_cast<char>(base + 3 * j + 2);
        gx[k][4 * j] = static_cast<char>(base + 3 * j + 1);
      }
    }
    for (int x = 0; x < 64; ++x) {
      const int k = x / 16, j = x % 16;
      const int word = 8 * (j / 4) + 4 * (k % 2) + j % 4;
      luma[x] = static_cast<char>((k >= 2 ? 64 : 0) + 2 * word + 1);
    }
    for (int x = 0; x < 64; ++x) {
      const int pair = x % 32, group = pair / 8, r = pair % 8;
      uv[x] = static_cast<char>(16 * (r / 2) + (x >= 32 ? 8 : 0) + 2 * group +
                                r % 2);
    }
  }
};

alignas(64) constexpr Rgb24Indices kRgb24{};

KV_AI __m512i Load64(const char* p) {
  return _mm512_load_si512(reinterpret_cast<const void*>(p));
}

// Words [lo, hi] in every 32-bit lane.
KV_AI __m512i Coef(int lo, int hi) {
  return _mm512_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(hi) << 16) | static_cast<uint16_t>(lo)));
}

// The pixels of one row's block: [B, R] and [G, x] of group k.
struct RgbPixels {
  __m512i br[4], gx[4];
};

KV_AI RgbPixels Rgb24Split(const uint8_t* p) {
  constexpr __mmask64 kBrBytes = 0x5555555555555555ull;
  constexpr __mmask64 kGBytes = 0x1111111111111111ull;
  RgbPixels q;
  for (int k = 0; k < 4; ++k) {
    const __m512i raw = _mm512_loadu_si512(p + (k < 3 ? 48 * k : 128));
    q.br[k] =
        _mm512_maskz_permutexvar_epi8(kBrBytes, Load64(kRgb24.br[k]), raw);
    q.gx[k] = _mm512_maskz_permutexvar_epi8(kGBytes, Load64(kRgb24.gx[k]), raw);
  }
  return q;
}

KV_AI RgbPixels Rgb32Split(const uint8_t* p) {
  RgbPixels q;
  for (int k = 0; k < 4; ++k) {
    const __m512i raw = _mm512_loadu_si512(p + 64 * k);
    q.br[k] = _mm512_and_si512(raw, _mm512_set1_epi16(0xFF));
    q.gx[k] = _mm512_srli_epi16(raw, 8);
  }
  return q;
}

// The 64 luma bytes of a row's block, 16 added.
KV_AI __m512i RgbLuma(const RgbPixels& q) {
  __m512i l[4];
  for (int k = 0; k < 4; ++k)
    l[k] = _mm512_add_epi32(_mm512_madd_epi16(q.br[k], Coef(25, 66)),
                            _mm512_madd_epi16(q.gx[k], Coef(129, 0)));
  const __m512i bytes = _mm512_permutex2var_epi8(
      _mm512_packus_epi32(l[0], l[1]), Load64(kRgb24.luma),
      _mm512_packus_epi32(l[2], l[3]));
  return _mm512_add_epi8(bytes, _mm512_set1_epi8(16));
}

// Sums of horizontal neighbours, as PairSums of vector_family_rgb.inc.
KV_AI __m512i RgbPairSums(__m512i a, __m512i b) {
  const __m512 fa = _mm512_castsi512_ps(a), fb = _mm512_castsi512_ps(b);
  return _mm512_add_epi16(
      _mm512_castps_si512(_mm512_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
      _mm512_castps_si512(_mm512_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// U and V of the 2 x 2 blocks of groups k and k + 1 as 32-bit lanes.
KV_AI void RgbChroma(const RgbPixels& a, const RgbPixels& b, int k, __m512i& u,
                     __m512i& v) {
  const __m512i br =
      _mm512_srli_epi16(RgbPairSums(_mm512_add_epi16(a.br[k], b.br[k]),
                                    _mm512_add_epi16(a.br[k + 1], b.br[k + 1])),
                        2);
  const __m512i gx =
      _mm512_srli_epi16(RgbPairSums(_mm512_add_epi16(a.gx[k], b.gx[k]),
                                    _mm512_add_epi16(a.gx[k + 1], b.gx[k + 1])),
                        2);
  u = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(br, Coef(112, -38)),
                                         _mm512_madd_epi16(gx, Coef(-74, 0))),
                        8);
  v = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(br, Coef(-18, 112)),
                                         _mm512_madd_epi16(gx, Coef(-94, 0))),
                        8);
}

template <int kFormat>  // 24 or 32
KV_AI void RgbRowPairBlock(const uint8_t* s0, const uint8_t* s1, uint8_t* y0,
                           uint8_t* y1, uint8_t* u, uint8_t* v) {
  const RgbPixels a = kFormat == 24 ? Rgb24Split(s0) : Rgb32Split(s0);
  const RgbPixels b = kFormat == 24 ? Rgb24Split(s1) : Rgb32Split(s1);
  _mm512_storeu_si512(y0, RgbLuma(a));
  _mm512_storeu_si512(y1, RgbLuma(b));
  __m512i u0, v0, u1, v1;
  RgbChroma(a, b, 0, u0, v0);
  RgbChroma(a, b, 2, u1, v1);
  const __m512i packed =
      _mm512_xor_si512(_mm512_packs_epi16(_mm512_packs_epi32(u0, u1),
                                          _mm512_packs_epi32(v0, v1)),
                       _mm512_set1_epi8(static_cast<char>(0x80)));
  const __m512i uv = _mm512_permutexvar_epi8(Load64(kRgb24.uv), packed);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(u),
                      _mm512_castsi512_si256(uv));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v),
                      _mm512_extracti64x4_epi64(uv, 1));
}

template <int kFormat>
void RgbRowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                         int yStride, uint8_t* u, int uStride, uint8_t* v,
                         int vStride, int rowPairs, int blocks) {
  constexpr int kBlockBytes = 64 * kFormat / 8;
  const ptrdiff_t ss = srcStride;
  for (int r = 0; r < rowPairs; ++r) {
    const uint8_t* s0 = src + 2 * r * ss;
    const uint8_t* s1 = s0 + ss;
    uint8_t* y0 = y + static_cast<ptrdiff_t>(2 * r) * yStride;
    uint8_t* y1 = y0 + yStride;
    uint8_t* cu = u + static_cast<ptrdiff_t>(r) * uStride;
    uint8_t* cv = v + static_cast<ptrdiff_t>(r) * vStride;
    for (int k = 0; k < blocks; ++k) {
      // The same columns of the next row pair, source and destination, one
      // prefetch per cache line.
      for (int o = 0; o < kBlockBytes; o += 64) {
        __builtin_prefetch(s0 + 2 * ss + kBlockBytes * k + o, 0, 3);
        __builtin_prefetch(s1 + 2 * ss + kBlockBytes * k + o, 0, 3);
      }
      __builtin_prefetch(y0 + 2 * ptrdiff_t{yStride} + 64 * k, 0, 3);
      __builtin_prefetch(y1 + 2 * ptrdiff_t{yStride} + 64 * k, 0, 3);
      if ((k & 1) == 0) {
        __builtin_prefetch(cu + uStride + 32 * k, 0, 3);
        __builtin_prefetch(cv + vStride + 32 * k, 0, 3);
      }
      RgbRowPairBlock<kFormat>(s0 + kBlockBytes * k, s1 + kBlockBytes * k,
                               y0 + 64 * k, y1 + 64 * k, cu + 32 * k,
                               cv + 32 * k);
    }
  }
}

}  // namespace

void Rgb24RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                           int yStride, uint8_t* u, int uStride, uint8_t* v,
                           int vStride, int rowPairs, int blocks) {
  RgbRowPairsToPlanes<24>(src, srcStride, y, yStride, u, uStride, v, vStride,
                          rowPairs, blocks);
}

void Rgb32RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                           int yStride, uint8_t* u, int uStride, uint8_t* v,
                           int vStride, int rowPairs, int blocks) {
  RgbRowPairsToPlanes<32>(src, srcStride, y, yStride, u, uStride, v, vStride,
                          rowPairs, blocks);
}

// Packed 4:2:2 to 4:2:0 and NV12, 64 pixels of a row pair a block: the
// 128 bytes of a row are two 64-byte registers, one two-source byte
// permute takes their 64 luma bytes out in order, and one more takes the
// chroma bytes out of the byte averages of the two rows (rounding as
// (a + b + 1) >> 1, as every other variant): U, V pairs for NV12, or 32 U
// bytes then 32 V bytes for the planes. A row pair takes three passes, as
// in the AVX2 core: the luma of each row (one sequential read each), then
// the chroma of both rows from the first-level cache. Fewer streams at once
// keep pace with memory better on a busy machine than one pass over both
// rows does, and the processor's own prefetch follows a row read from
// start to end better than prefetch instructions (measured beside them).
// NV12 rows that start on cache lines are written with non-temporal
// stores: the picture goes to the encoder's upload rather than back
// through this core, and without the reads for ownership of its lines a
// frame from memory moves a third fewer bytes (measured faster from memory
// and in cache alike, beside libyuv and beside the ordinary stores).
namespace {

// The permute indices, worked out once at compile time; row 0 of each
// array is for YUY2 byte order (luma in the even bytes), row 1 for UYVY
// (luma in the odd ones).
struct PackedIndices {
  char luma[2][64] = {};
  char nv12[2][64] = {};    // U0 V0 U1 V1 ...
  char planes[2][64] = {};  // U0 .. U31 V0 .. V31

  constexpr PackedIndices() {
    for (int high = 0; high < 2; ++high) {
      for (int i = 0; i < 64; ++i) {
        luma[high][i] = static_cast<char>(2 * i + high);
        nv12[high][i] = static_cast<char>(2 * i + 1 - high);
        planes[high][i] =
            static_cast<char>(4 * (i % 32) + (i >= 32 ? 2 : 0) + 1 - high);
      }
    }
  }
};

alignas(64) constexpr PackedIndices kPacked{};

// A block's 64 bytes at p: non-temporal with kStream (p 64-byte aligned).
template <bool kStream>
KV_AI void Store64(uint8_t* p, __m512i x) {
  if (kStream)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p), x);
  else
    _mm512_storeu_si512(p, x);
}

// The luma of one row, 64 pixels a block.
template <bool kStream>
KV_AI void PackedLumaRow(const uint8_t* s, uint8_t* y, int blocks,
                         __m512i luma) {
  for (int k = 0; k < blocks; ++k) {
    Store64<kStream>(y + 64 * k, _mm512_permutex2var_epi8(
                                     _mm512_loadu_si512(s + 128 * k), luma,
                                     _mm512_loadu_si512(s + 128 * k + 64)));
  }
}

template <bool kNv12, bool kStream>
KV_AI void PackedChromaBlock(const uint8_t* s0, const uint8_t* s1, uint8_t* u,
                             uint8_t* v, __m512i chroma) {
  const __m512i c = _mm512_permutex2var_epi8(
      _mm512_avg_epu8(_mm512_loadu_si512(s0), _mm512_loadu_si512(s1)), chroma,
      _mm512_avg_epu8(_mm512_loadu_si512(s0 + 64),
                      _mm512_loadu_si512(s1 + 64)));
  if (kNv12) {
    Store64<kStream>(u, c);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u),
                        _mm512_castsi512_si256(c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v),
                        _mm512_extracti64x4_epi64(c, 1));
  }
}

// kLumaHigh: UYVY byte order; kNv12: u is the UV plane, v unused; kStream:
// NV12 only, every destination row 64-byte aligned.
template <bool kLumaHigh, bool kNv12, bool kStream = false>
void PackedRowPairsTo420(const uint8_t* src, int srcStride, uint8_t* y,
                         int yStride, uint8_t* u, int uStride, uint8_t* v,
                         int vStride, int rowPairs, int blocks) {
  const __m512i luma = Load64(kPacked.luma[kLumaHigh]);
  const __m512i chroma =
      Load64(kNv12 ? kPacked.nv12[kLumaHigh] : kPacked.planes[kLumaHigh]);
  // Chroma bytes a block: 64 in the UV plane, 32 in each of U and V.
  constexpr int kC = kNv12 ? 64 : 32;
  const ptrdiff_t ss = srcStride;
  for (int r = 0; r < rowPairs; ++r) {
    const uint8_t* s0 = src + 2 * r * ss;
    const uint8_t* s1 = s0 + ss;
    uint8_t* y0 = y + static_cast<ptrdiff_t>(2 * r) * yStride;
    uint8_t* y1 = y0 + yStride;
    uint8_t* cu = u + static_cast<ptrdiff_t>(r) * uStride;
    uint8_t* cv = kNv12 ? nullptr : v + static_cast<ptrdiff_t>(r) * vStride;
    PackedLumaRow<kStream>(s0, y0, blocks, luma);
    PackedLumaRow<kStream>(s1, y1, blocks, luma);
    for (int k = 0; k < blocks; ++k) {
      PackedChromaBlock<kNv12, kStream>(s0 + 128 * k, s1 + 128 * k, cu + kC * k,
                                        kNv12 ? nullptr : cv + 32 * k, chroma);
    }
  }
  if (kStream) _mm_sfence();
}

// NV12 with non-temporal stores where every destination row starts on a
// cache line.
template <bool kLumaHigh>
void PackedRowPairsToNv12(const uint8_t* src, int srcStride, uint8_t* y,
                          int yStride, uint8_t* uv, int uvStride, int rowPairs,
                          int blocks) {
  const bool lines =
      ((reinterpret_cast<uintptr_t>(y) | reinterpret_cast<uintptr_t>(uv) |
        static_cast<uintptr_t>(yStride) | static_cast<uintptr_t>(uvStride)) &
       63) == 0;
  if (lines)
    PackedRowPairsTo420<kLumaHigh, true, true>(
        src, srcStride, y, yStride, uv, uvStride, nullptr, 0, rowPairs, blocks);
  else
    PackedRowPairsTo420<kLumaHigh, true>(
        src, srcStride, y, yStride, uv, uvStride, nullptr, 0, rowPairs, blocks);
}

}  // namespace

void Yuy2RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                          int yStride, uint8_t* u, int uStride, uint8_t* v,
                          int vStride, int rowPairs, int blocks) {
  PackedRowPairsTo420<false, false>(src, srcStride, y, yStride, u, uStride, v,
                                    vStride, rowPairs, blocks);
}

void Yuy2RowPairsToNv12(const uint8_t* src, int srcStride, uint8_t* y,
                        int yStride, uint8_t* uv, int uvStride, int rowPairs,
                        int blocks) {
  PackedRowPairsToNv12<false>(src, srcStride, y, yStride, uv, uvStride,
                              rowPairs, blocks);
}

void UyvyRowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                          int yStride, uint8_t* u, int uStride, uint8_t* v,
                          int vStride, int rowPairs, int blocks) {
  PackedRowPairsTo420<true, false>(src, srcStride, y, yStride, u, uStride, v,
                                   vStride, rowPairs, blocks);
}

void UyvyRowPairsToNv12(const uint8_t* src, int srcStride, uint8_t* y,
                        int yStride, uint8_t* uv, int uvStride, int rowPairs,
                        int blocks) {
  PackedRowPairsToNv12<true>(src, srcStride, y, yStride, uv, uvStride, rowPairs,
                             blocks);
}

}  // namespace avx512core
}  // namespace colorconv

// 4:2:0 to RG32: the core of vector_family_yuv_rgb.inc in 64-byte
// registers, its lane-wise unpacks and packs those of AVX-512 BW. The
// traits name only what that core uses.
namespace colorconv {
namespace avx512core {
namespace {

// The byte permutes that place the samples for the core's unpacks, worked
// out once at compile time: its four stores take 16 pixels each, 4 from
// each 16-byte lane, so lane j of the luma holds pixels 4j .. 4j + 3,
// 16 + 4j .., 32 + 4j .. and 48 + 4j ..; its chroma words (zero-extended,
// the odd bytes masked to 0) the chroma bytes serving those pixels.
struct ToRgbIndices {
  char luma[64] = {};
  char chroma[64] = {};

  constexpr ToRgbIndices() {
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 16; ++i) {
        luma[16 * j + i] = static_cast<char>(16 * (i / 4) + 4 * j + i % 4);
        if (i < 8)
          chroma[16 * j + 2 * i] =
              static_cast<char>(8 * (i / 2) + 2 * j + i % 2);
      }
    }
  }
};

alignas(64) constexpr ToRgbIndices kToRgb{};

struct V {
  using R = __m512i;
  static constexpr int kBytes = 64;

  template <bool kAligned>
  static KV_AI void Store(uint8_t* p, R x) {
    if (kAligned)
      _mm512_store_si512(p, x);
    else
      _mm512_storeu_si512(p, x);
  }
  static KV_AI R LoadLumaBytes(const uint8_t* p) {
    return _mm512_permutexvar_epi8(_mm512_load_si512(kToRgb.luma),
                                   _mm512_loadu_si512(p));
  }
  static KV_AI R LoadChromaWords(const uint8_t* p) {
    constexpr __mmask64 kLowBytes = 0x5555555555555555ull;
    return _mm512_maskz_permutexvar_epi8(
        kLowBytes, _mm512_load_si512(kToRgb.chroma),
        _mm512_castsi256_si512(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
  }
  template <int kBytes>
  static KV_AI void Prefetch(const uint8_t* p) {
    for (int o = 0; o < kBytes; o += 64) __builtin_prefetch(p + o, 0, 3);
  }

  static KV_AI R Zero() { return _mm512_setzero_si512(); }
  static KV_AI R Set16(short x) { return _mm512_set1_epi16(x); }
  static KV_AI R Add16(R a, R b) { return _mm512_add_epi16(a, b); }
  static KV_AI R Sub16(R a, R b) { return _mm512_sub_epi16(a, b); }
  static KV_AI R AddSat16(R a, R b) { return _mm512_adds_epi16(a, b); }
  static KV_AI R Mullo16(R a, R b) { return _mm512_mullo_epi16(a, b); }
  template <int kN>
  static KV_AI R Srai16(R x) {
    return _mm512_srai_epi16(x, kN);
  }
  static KV_AI R PackUs16Lane(R a, R b) { return _mm512_packus_epi16(a, b); }
  static KV_AI R UnpackLo8Lane(R a, R b) { return _mm512_unpacklo_epi8(a, b); }
  static KV_AI R UnpackHi8Lane(R a, R b) { return _mm512_unpackhi_epi8(a, b); }
  static KV_AI R UnpackLo16Lane(R a, R b) {
    return _mm512_unpacklo_epi16(a, b);
  }
  static KV_AI R UnpackHi16Lane(R a, R b) {
    return _mm512_unpackhi_epi16(a, b);
  }
};

#undef KV_AI

}  // namespace
}  // namespace avx512core
}  // namespace colorconv

#define KV_NS avx512core
#include "converter/vector_family_yuv_rgb.inc"
#undef KV_NS
