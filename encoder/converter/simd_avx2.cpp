// The AVX2 variants: the register traits of 32-byte registers for the
// shared cores of vector_family_yuv.inc and vector_family_rgb.inc. This
// file alone is compiled with -mavx2 and runs only where the feature word
// has CPU_AVX2. It includes nothing but intrinsics and declarations and
// keeps every helper in an unnamed namespace: an inline function emitted
// here with AVX2 code could otherwise be picked by the linker for callers
// on processors without it (the build checks this object for weak symbols).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/simd_cores.h"

namespace colorconv {
namespace avx2core {
namespace {

#define KV_AI static inline __attribute__((always_inline))

struct V {
  using R = __m256i;
  static constexpr int kBytes = 32;

  template <bool kAligned>
  KV_AI R Load(const uint8_t* p) {
    return kAligned ? _mm256_load_si256(reinterpret_cast<const R*>(p))
                    : _mm256_loadu_si256(reinterpret_cast<const R*>(p));
  }
  template <bool kAligned>
  KV_AI void Store(uint8_t* p, R x) {
    if (kAligned)
      _mm256_store_si256(reinterpret_cast<R*>(p), x);
    else
      _mm256_storeu_si256(reinterpret_cast<R*>(p), x);
  }
  KV_AI __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  KV_AI void Store16(uint8_t* p, __m128i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
  }
  KV_AI void StoreLowHalf(uint8_t* p, R x) {
    Store16(p, _mm256_castsi256_si128(x));
  }
  KV_AI void StoreHighHalf(uint8_t* p, R x) {
    Store16(p, _mm256_extracti128_si256(x, 1));
  }
  // The RGB cores' quads: register j holds quads 2j (lane 0) and 2j + 1
  // (lane 1), so lane 0 works on quads 0, 2, 4, 6 and lane 1 on 1, 3, 5, 7.
  // Luma: each 32-bit unit holds a quad's four bytes.
  KV_AI void StoreLuma(uint8_t* p, R x) {
    Store<false>(p, _mm256_permutevar8x32_epi32(
                        x, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  // Lane 0 holds the U of pairs 0, 1, 4, 5, 8, 9, 12, 13 then their V,
  // lane 1 those of pairs 2, 3, 6, 7, ...: the U halves come together, then
  // the 16-bit units of the two lanes interleave.
  KV_AI void StoreUVLanes(uint8_t* u, uint8_t* v, R x) {
    const R halves = _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 1, 2, 0));
    const R units =
        _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const R q = _mm256_shuffle_epi8(halves, units);
    StoreLowHalf(u, q);
    StoreHighHalf(v, q);
  }
  // Packed pixels: every 64-bit unit holds a quad's 8 bytes; lo has quads
  // 0, 2 | 1, 3 and hi quads 4, 6 | 5, 7.
  KV_AI void StoreLanePair(uint8_t* p, R lo, R hi) {
    Store<false>(p, _mm256_permute4x64_epi64(lo, _MM_SHUFFLE(3, 1, 2, 0)));
    Store<false>(p + 32, _mm256_permute4x64_epi64(hi, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // Sixteen RG16 or RG15 words as pixels 0..3, 8..11 | 4..7, 12..15, so
  // that the 16-bit unpacks make quads 0 | 1 and 2 | 3.
  KV_AI R LoadWords(const uint8_t* p) {
    return _mm256_permute4x64_epi64(Load<false>(p), _MM_SHUFFLE(3, 1, 2, 0));
  }
  // The samples of the 4:2:0 to RG32 core, placed so that its lane-wise
  // unpacks end with pixels 0..7, 8..15, 16..23, 24..31 in its four
  // registers: the luma in groups of four pixels 0, 2, 4, 6 | 1, 3, 5, 7,
  // the chroma (pairs serving four pixels) likewise, as 16-bit words.
  KV_AI R LoadLumaBytes(const uint8_t* p) {
    return _mm256_permutevar8x32_epi32(
        Load<false>(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  }
  KV_AI R LoadChromaWords(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(
        Load16(p),
        _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15)));
  }

  // Asks for the cache lines of the kBytes bytes at p (a block of a later
  // row), so that a frame streams in from memory while the rows before are
  // converted. Never faults, also past the end of a buffer.
  template <int kBytes>
  KV_AI void Prefetch(const uint8_t* p) {
    for (int o = 0; o < kBytes; o += 64) __builtin_prefetch(p + o, 0, 3);
  }

  KV_AI R Zero() { return _mm256_setzero_si256(); }
  KV_AI R Set8(char x) { return _mm256_set1_epi8(x); }
  KV_AI R Set16(short x) { return _mm256_set1_epi16(x); }
  KV_AI R Set32(int x) { return _mm256_set1_epi32(x); }
  KV_AI R And(R a, R b) { return _mm256_and_si256(a, b); }
  KV_AI R Or(R a, R b) { return _mm256_or_si256(a, b); }
  KV_AI R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
  KV_AI R Add8(R a, R b) { return _mm256_add_epi8(a, b); }
  KV_AI R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
  KV_AI R Add32(R a, R b) { return _mm256_add_epi32(a, b); }
  KV_AI R Avg8(R a, R b) { return _mm256_avg_epu8(a, b); }
  KV_AI R Madd16(R a, R b) { return _mm256_madd_epi16(a, b); }
  KV_AI R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  KV_AI R AddSat16(R a, R b) { return _mm256_adds_epi16(a, b); }
  KV_AI R Mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  template <int n>
  KV_AI R Srai16(R x) {
    return _mm256_srai_epi16(x, n);
  }
  template <int n>
  KV_AI R Srli16(R x) {
    return _mm256_srli_epi16(x, n);
  }
  template <int n>
  KV_AI R Slli16(R x) {
    return _mm256_slli_epi16(x, n);
  }
  template <int n>
  KV_AI R Srli32(R x) {
    return _mm256_srli_epi32(x, n);
  }
  template <int n>
  KV_AI R Srai32(R x) {
    return _mm256_srai_epi32(x, n);
  }

  // Lane-wise: AVX2's packs, unpacks and byte shifts work in each 16-byte
  // lane, as their SSE2 forms do in the one lane.
  KV_AI R PacksEpi32Lane(R a, R b) { return _mm256_packs_epi32(a, b); }
  KV_AI R PacksEpi16Lane(R a, R b) { return _mm256_packs_epi16(a, b); }
  KV_AI R PackUs16Lane(R a, R b) { return _mm256_packus_epi16(a, b); }
  KV_AI R UnpackLo8Lane(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
  KV_AI R UnpackHi8Lane(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
  KV_AI R UnpackLo16Lane(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
  KV_AI R UnpackHi16Lane(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
  template <int n>
  KV_AI R SrliBytesLane(R x) {
    return _mm256_srli_si256(x, n);
  }
  KV_AI R Evens32Lane(R a, R b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a),
                                                 _mm256_castsi256_ps(b),
                                                 _MM_SHUFFLE(2, 0, 2, 0)));
  }
  KV_AI R Odds32Lane(R a, R b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a),
                                                 _mm256_castsi256_ps(b),
                                                 _MM_SHUFFLE(3, 1, 3, 1)));
  }

  // Ordered across the register: the lane-wise result with its middle
  // 64-bit quarters exchanged.
  KV_AI R PackUs16(R a, R b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b),
                                    _MM_SHUFFLE(3, 1, 2, 0));
  }
  KV_AI void Interleave8(R a, R b, R& lo, R& hi) {
    const R l = _mm256_unpacklo_epi8(a, b), h = _mm256_unpackhi_epi8(a, b);
    lo = _mm256_permute2x128_si256(l, h, 0x20);
    hi = _mm256_permute2x128_si256(l, h, 0x31);
  }
  KV_AI R LoadInterleaved(const uint8_t* u, const uint8_t* v) {
    const __m128i a = Load16(u), b = Load16(v);
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_unpacklo_epi8(a, b)),
        _mm_unpackhi_epi8(a, b), 1);
  }

  // Quads 2j and 2j + 1 of 32 RG24 pixels at p (24 bytes from byte 24j)
  // as [B, R] and [G, 0] words: a dword permute gives each lane its quad's
  // 12 bytes, a byte shuffle each word. The last pair is read from byte 64
  // so that nothing past the block's 96 bytes is read.
  template <int j>
  KV_AI void Rgb24Quads(const uint8_t* p, R& br, R& gx) {
    const R spread = j < 3 ? _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6)
                           : _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);
    const R raw = _mm256_permutevar8x32_epi32(
        Load<false>(p + (j < 3 ? 24 * j : 64)), spread);
    constexpr char z = -128;
    const R toBr =
        _mm256_setr_epi8(0, z, 2, z, 3, z, 5, z, 6, z, 8, z, 9, z, 11, z, 0, z,
                         2, z, 3, z, 5, z, 6, z, 8, z, 9, z, 11, z);
    const R toGx =
        _mm256_setr_epi8(1, z, z, z, 4, z, z, z, 7, z, z, z, 10, z, z, z, 1, z,
                         z, z, 4, z, z, z, 7, z, z, z, 10, z, z, z);
    br = _mm256_shuffle_epi8(raw, toBr);
    gx = _mm256_shuffle_epi8(raw, toGx);
  }
  // Bits 8..15 of every 32-bit lane of a, then of b, as 16-bit words, in
  // each 16-byte lane (the lanes hold values below 65536).
  KV_AI R HighBytesOf32Lane(R a, R b) {
    return _mm256_srli_epi16(_mm256_packus_epi32(a, b), 8);
  }
};

#undef KV_AI

}  // namespace
}  // namespace avx2core
}  // namespace colorconv

#define KV_NS avx2core
#define KV_OWN_RGB32_RGB24_PLANES
#include "converter/vector_family_rgb.inc"
#include "converter/vector_family_yuv.inc"
#include "converter/vector_family_yuv_rgb.inc"
#undef KV_OWN_RGB32_RGB24_PLANES
#undef KV_NS

// RG32 and RG24 to 4:2:0 on byte multiply-adds (unsigned bytes times
// signed bytes, pairs added into 16-bit words), 32 pixels of a row pair a
// block. The pixels are held as B, G, R, X bytes, eight a register, each
// 16-byte lane four of them; every step up to the stores works lane-wise.
//
// Luma: 66 R + 129 G + 25 B does not fit signed byte coefficients (129),
// so the coefficients are the unsigned side and the pixels, less 128, the
// signed one: 25 (B - 128) + 129 (G - 128) and 66 (R - 128) stay within
// signed 16 bits, their sum is the luma sum less 28160 (220 x 128), and
// adding 28160 + 16 x 256 back (modulo 65536) leaves the sum plus 4096,
// below 65536, whose high byte is the luma with 16 added.
//
// Chroma: a byte shuffle puts each component of a pixel pair side by side,
// a multiply-add by ones gives the pair's sums, the two rows are added and
// shifted right by 2: the truncated averages of the 2 x 2 blocks, packed
// back to B, G, R, X bytes. 112 aB - 74 aG and -38 aR (U), -18 aB - 94 aG
// and 112 aR (V) then stay within signed 16 bits, and their sum is the
// chroma sum of the averaged formula exactly.
namespace colorconv {
namespace avx2core {
namespace {

#define KV_AI inline __attribute__((always_inline))

// Pixels 8j .. 8j + 7 of a block at p as B, G, R, X bytes (X is 0 for RG24).
// RG24: a dword permute gives each lane its four pixels' 12 bytes, as in
// V::Rgb24Quads; the last register is read from byte 64 so that nothing
// past the block's 96 bytes is read.
template <int kFormat, int j>
KV_AI __m256i LoadBgrx(const uint8_t* p) {
  if constexpr (kFormat == 32) {
    return V::Load<false>(p + 32 * j);
  } else {
    const __m256i spread = j < 3 ? _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6)
                                 : _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);
    const __m256i raw = _mm256_permutevar8x32_epi32(
        V::Load<false>(p + (j < 3 ? 24 * j : 64)), spread);
    constexpr char z = -128;
    return _mm256_shuffle_epi8(
        raw,
        _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z, 0, 1,
                         2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z));
  }
}

// Bytes c0, c1, c2, c3 in every 32-bit unit.
KV_AI __m256i Bytes4(int c0, int c1, int c2, int c3) {
  return _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint8_t>(c0)) |
      static_cast<uint32_t>(static_cast<uint8_t>(c1)) << 8 |
      static_cast<uint32_t>(static_cast<uint8_t>(c2)) << 16 |
      static_cast<uint32_t>(static_cast<uint8_t>(c3)) << 24));
}

// The 32 luma bytes of one row's block, in the lanes' order (V::StoreLuma
// puts them in pixel order).
KV_AI __m256i BgrxLuma(const __m256i (&px)[4]) {
  const __m256i coef = Bytes4(25, 129, 66, 0);
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i m[4];
  for (int j = 0; j < 4; ++j)
    m[j] = _mm256_maddubs_epi16(coef, _mm256_xor_si256(px[j], flip));
  const __m256i back = _mm256_set1_epi16(28160 + 16 * 256);
  const __m256i lo = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_hadd_epi16(m[0], m[1]), back), 8);
  const __m256i hi = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_hadd_epi16(m[2], m[3]), back), 8);
  return _mm256_packus_epi16(lo, hi);
}

// The sums of each component over the pixel pairs of register a and of b
// (pixels 2i and 2i + 1 of both rows): B, G, R, X words.
KV_AI __m256i BlockSums(__m256i a, __m256i b) {
  const __m256i pairs =
      _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
                       4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  return _mm256_add_epi16(
      _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, pairs), ones),
      _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, pairs), ones));
}

// U or V of the 2 x 2 blocks whose averages p0 and p1 hold (B, G, R, X
// bytes), from the coefficients of B, G and R, shifted right by 8.
KV_AI __m256i BlockChroma(__m256i p0, __m256i p1, __m256i coef) {
  return _mm256_srai_epi16(_mm256_hadd_epi16(_mm256_maddubs_epi16(p0, coef),
                                             _mm256_maddubs_epi16(p1, coef)),
                           8);
}

template <int kFormat>
KV_AI void BgrxRowPairBlock(const uint8_t* s0, const uint8_t* s1, uint8_t* y0,
                            uint8_t* y1, uint8_t* u, uint8_t* v) {
  const __m256i a[4] = {LoadBgrx<kFormat, 0>(s0), LoadBgrx<kFormat, 1>(s0),
                        LoadBgrx<kFormat, 2>(s0), LoadBgrx<kFormat, 3>(s0)};
  const __m256i b[4] = {LoadBgrx<kFormat, 0>(s1), LoadBgrx<kFormat, 1>(s1),
                        LoadBgrx<kFormat, 2>(s1), LoadBgrx<kFormat, 3>(s1)};
  V::StoreLuma(y0, BgrxLuma(a));
  V::StoreLuma(y1, BgrxLuma(b));
  __m256i avg[4];
  for (int j = 0; j < 4; ++j)
    avg[j] = _mm256_srli_epi16(BlockSums(a[j], b[j]), 2);
  const __m256i p0 = _mm256_packus_epi16(avg[0], avg[1]);
  const __m256i p1 = _mm256_packus_epi16(avg[2], avg[3]);
  const __m256i cu = BlockChroma(p0, p1, Bytes4(112, -74, -38, 0));
  const __m256i cv = BlockChroma(p0, p1, Bytes4(-18, -94, 112, 0));
  V::StoreUVLanes(u, v,
                  _mm256_xor_si256(_mm256_packs_epi16(cu, cv),
                                   _mm256_set1_epi8(static_cast<char>(0x80))));
}

// The rows are read once, each block for luma and chroma together. The
// same columns of the next row pair are prefetched, source and
// destination, as in the shared core: from memory the processor's own
// prefetch alone leaves this core waiting (measured beside it).
template <int kFormat>
void BgrxRowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                          int yStride, uint8_t* u, int uStride, uint8_t* v,
                          int vStride, int rowPairs, int blocks) {
  constexpr int kBlockBytes = 32 * kFormat / 8;
  const ptrdiff_t ss = srcStride;
  for (int r = 0; r < rowPairs; ++r) {
    const uint8_t* s0 = src + 2 * r * ss;
    const uint8_t* s1 = s0 + ss;
    uint8_t* y0 = y + static_cast<ptrdiff_t>(2 * r) * yStride;
    uint8_t* y1 = y0 + yStride;
    uint8_t* cu = u + static_cast<ptrdiff_t>(r) * uStride;
    uint8_t* cv = v + static_cast<ptrdiff_t>(r) * vStride;
    for (int k = 0; k < blocks; ++k) {
      V::Prefetch<kBlockBytes>(s0 + 2 * ss + kBlockBytes * k);
      V::Prefetch<kBlockBytes>(s1 + 2 * ss + kBlockBytes * k);
      // The destination rows take 32 bytes a block, the chroma rows 16: one
      // prefetch per cache line.
      if ((k & 1) == 0) {
        V::Prefetch<32>(y0 + 2 * ptrdiff_t{yStride} + 32 * k);
        V::Prefetch<32>(y1 + 2 * ptrdiff_t{yStride} + 32 * k);
        if ((k & 3) == 0) {
          V::Prefetch<16>(cu + uStride + 16 * k);
          V::Prefetch<16>(cv + vStride + 16 * k);
        }
      }
      BgrxRowPairBlock<kFormat>(s0 + kBlockBytes * k, s1 + kBlockBytes * k,
                                y0 + 32 * k, y1 + 32 * k, cu + 16 * k,
                                cv + 16 * k);
    }
  }
}

#undef KV_AI

}  // namespace

void Rgb32RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                           int yStride, uint8_t* u, int uStride, uint8_t* v,
                           int vStride, int rowPairs, int blocks) {
  BgrxRowPairsToPlanes<32>(src, srcStride, y, yStride, u, uStride, v, vStride,
                           rowPairs, blocks);
}

void Rgb24RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                           int yStride, uint8_t* u, int uStride, uint8_t* v,
                           int vStride, int rowPairs, int blocks) {
  BgrxRowPairsToPlanes<24>(src, srcStride, y, yStride, u, uStride, v, vStride,
                           rowPairs, blocks);
}

}  // namespace avx2core
}  // namespace colorconv

// RG32 to RG24, RG16 and RG15 by rows: unaligned loads and stores (the
// AVX2 forms cost the same on aligned addresses).
namespace colorconv {
namespace avx2core {
namespace {

#define KV_AI inline __attribute__((always_inline))

// 32 pixels (128 bytes) to 96 RG24 bytes: a byte shuffle packs each lane's
// four pixels into its first twelve bytes (dwords 0-2 and 4-6 of the
// register hold a register's 24 bytes), then dword permutes move each
// register's six dwords to where they go in the three 32-byte stores and
// blends join neighbours.
KV_AI void Rgb32ToRgb24Block(const uint8_t* s, uint8_t* d) {
  const __m256i bytes =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m256i r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = _mm256_shuffle_epi8(V::Load<false>(s + 32 * j), bytes);
  // Output dwords 0-7: r0's six, r1's first two; 8-15: r1's last four,
  // r2's first four; 16-23: r2's last two, r3's six.
  auto at = [](__m256i x, __m256i where) {
    return _mm256_permutevar8x32_epi32(x, where);
  };
  const __m256i out0 = _mm256_blend_epi32(
      at(r[0], _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0)),
      at(r[1], _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1)), 0xC0);
  const __m256i out1 = _mm256_blend_epi32(
      at(r[1], _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0)),
      at(r[2], _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4)), 0xF0);
  const __m256i out2 = _mm256_blend_epi32(
      at(r[2], _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0)),
      at(r[3], _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6)), 0xFC);
  V::Store<false>(d, out0);
  V::Store<false>(d + 32, out1);
  V::Store<false>(d + 64, out2);
}

// 8 RG32 pixels to RG16 (k565) or RG15 words in the low halves of their
// dwords.
template <bool k565>
KV_AI __m256i DwordsToWords(__m256i q) {
  const __m256i b =
      _mm256_and_si256(_mm256_srli_epi32(q, 3), _mm256_set1_epi32(0x1F));
  if (k565)
    return _mm256_or_si256(
        b, _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(q, 5),
                                            _mm256_set1_epi32(0x7E0)),
                           _mm256_and_si256(_mm256_srli_epi32(q, 8),
                                            _mm256_set1_epi32(0xF800))));
  return _mm256_or_si256(
      b, _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(q, 6),
                                          _mm256_set1_epi32(0x3E0)),
                         _mm256_and_si256(_mm256_srli_epi32(q, 9),
                                          _mm256_set1_epi32(0x7C00))));
}

// 16 pixels: the unsigned pack keeps every word (all below 65536) and
// works per lane, so the permute puts the four groups of four in order.
template <bool k565>
KV_AI void Rgb32ToWordsBlock(const uint8_t* s, uint8_t* d) {
  const __m256i w =
      _mm256_packus_epi32(DwordsToWords<k565>(V::Load<false>(s)),
                          DwordsToWords<k565>(V::Load<false>(s + 32)));
  V::Store<false>(d, _mm256_permute4x64_epi64(w, _MM_SHUFFLE(3, 1, 2, 0)));
}

template <int kIn, int kOut, void (*Block)(const uint8_t*, uint8_t*)>
void Rows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
          int rows, int blocks) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int k = 0; k < blocks; ++k) Block(s + kIn * k, d + kOut * k);
  }
}

#undef KV_AI

}  // namespace

void Rgb32ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<128, 96, Rgb32ToRgb24Block>(src, srcStride, dst, dstStride, rows,
                                   blocks);
}

void Rgb32ToRgb16Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<64, 32, Rgb32ToWordsBlock<true>>(src, srcStride, dst, dstStride, rows,
                                        blocks);
}

void Rgb32ToRgb15Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<64, 32, Rgb32ToWordsBlock<false>>(src, srcStride, dst, dstStride, rows,
                                         blocks);
}

}  // namespace avx2core
}  // namespace colorconv
