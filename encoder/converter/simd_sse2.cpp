// The SSE2 variants: the register traits of 16-byte registers for the
// shared cores of vector_family_yuv.inc and vector_family_rgb.inc. SSE2 only
// (every x86-64 processor has it); loads and stores are aligned where the
// cores ask for it.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/simd_cores.h"

namespace colorconv {
namespace sse2core {
namespace {

#define KV_AI static inline __attribute__((always_inline))

struct V {
  using R = __m128i;
  static constexpr int kBytes = 16;

  template <bool kAligned>
  KV_AI R Load(const uint8_t* p) {
    return kAligned ? _mm_load_si128(reinterpret_cast<const R*>(p))
                    : _mm_loadu_si128(reinterpret_cast<const R*>(p));
  }
  template <bool kAligned>
  KV_AI void Store(uint8_t* p, R x) {
    if (kAligned)
      _mm_store_si128(reinterpret_cast<R*>(p), x);
    else
      _mm_storeu_si128(reinterpret_cast<R*>(p), x);
  }
  KV_AI void StoreLowHalf(uint8_t* p, R x) {
    _mm_storel_epi64(reinterpret_cast<R*>(p), x);
  }
  // MOVHPS: the double-typed store would claim 8-byte alignment.
  KV_AI void StoreHighHalf(uint8_t* p, R x) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(x));
  }
  // The RGB cores' quads are in pixel order here: the luma bytes, U0..U7
  // V0..V7 and the 32 bytes of two registers of packed pixels are stored
  // as they are.
  KV_AI void StoreLuma(uint8_t* p, R x) { Store<false>(p, x); }
  KV_AI void StoreUVLanes(uint8_t* u, uint8_t* v, R x) {
    StoreLowHalf(u, x);
    StoreHighHalf(v, x);
  }
  KV_AI void StoreLanePair(uint8_t* p, R lo, R hi) {
    Store<false>(p, lo);
    Store<false>(p + 16, hi);
  }
  // Eight RG16 or RG15 words.
  KV_AI R LoadWords(const uint8_t* p) { return Load<false>(p); }
  // The samples of the 4:2:0 to RG32 core: kBytes luma bytes, and kBytes
  // / 2 chroma bytes as 16-bit words, both in order.
  KV_AI R LoadLumaBytes(const uint8_t* p) { return Load<false>(p); }
  KV_AI R LoadChromaWords(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const R*>(p)),
                             _mm_setzero_si128());
  }

  // Asks for the cache lines of the kBytes bytes at p (a block of a later
  // row), so that a frame streams in from memory while the rows before are
  // converted. Never faults, also past the end of a buffer.
  template <int kBytes>
  KV_AI void Prefetch(const uint8_t* p) {
    for (int o = 0; o < kBytes; o += 64) __builtin_prefetch(p + o, 0, 3);
  }

  KV_AI R Zero() { return _mm_setzero_si128(); }
  KV_AI R Set8(char x) { return _mm_set1_epi8(x); }
  KV_AI R Set16(short x) { return _mm_set1_epi16(x); }
  KV_AI R Set32(int x) { return _mm_set1_epi32(x); }
  KV_AI R And(R a, R b) { return _mm_and_si128(a, b); }
  KV_AI R Or(R a, R b) { return _mm_or_si128(a, b); }
  KV_AI R Xor(R a, R b) { return _mm_xor_si128(a, b); }
  KV_AI R Add8(R a, R b) { return _mm_add_epi8(a, b); }
  KV_AI R Add16(R a, R b) { return _mm_add_epi16(a, b); }
  KV_AI R Add32(R a, R b) { return _mm_add_epi32(a, b); }
  KV_AI R Avg8(R a, R b) { return _mm_avg_epu8(a, b); }
  KV_AI R Madd16(R a, R b) { return _mm_madd_epi16(a, b); }
  KV_AI R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  KV_AI R AddSat16(R a, R b) { return _mm_adds_epi16(a, b); }
  KV_AI R Mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  template <int n>
  KV_AI R Srai16(R x) {
    return _mm_srai_epi16(x, n);
  }
  template <int n>
  KV_AI R Srli16(R x) {
    return _mm_srli_epi16(x, n);
  }
  template <int n>
  KV_AI R Slli16(R x) {
    return _mm_slli_epi16(x, n);
  }
  template <int n>
  KV_AI R Srli32(R x) {
    return _mm_srli_epi32(x, n);
  }
  template <int n>
  KV_AI R Srai32(R x) {
    return _mm_srai_epi32(x, n);
  }

  // Lane-wise: what the instruction does in each 16-byte lane.
  KV_AI R PacksEpi32Lane(R a, R b) { return _mm_packs_epi32(a, b); }
  KV_AI R PacksEpi16Lane(R a, R b) { return _mm_packs_epi16(a, b); }
  KV_AI R PackUs16Lane(R a, R b) { return _mm_packus_epi16(a, b); }
  KV_AI R UnpackLo8Lane(R a, R b) { return _mm_unpacklo_epi8(a, b); }
  KV_AI R UnpackHi8Lane(R a, R b) { return _mm_unpackhi_epi8(a, b); }
  KV_AI R UnpackLo16Lane(R a, R b) { return _mm_unpacklo_epi16(a, b); }
  KV_AI R UnpackHi16Lane(R a, R b) { return _mm_unpackhi_epi16(a, b); }
  template <int n>
  KV_AI R SrliBytesLane(R x) {
    return _mm_srli_si128(x, n);
  }
  // The even and the odd 32-bit lanes of a, then of b.
  KV_AI R Evens32Lane(R a, R b) {
    return _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  KV_AI R Odds32Lane(R a, R b) {
    return _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }

  // Ordered across the register (the same as lane-wise here).
  KV_AI R PackUs16(R a, R b) { return _mm_packus_epi16(a, b); }
  // Bytes of a and b interleaved: a0 b0 a1 b1 ... into lo, then hi.
  KV_AI void Interleave8(R a, R b, R& lo, R& hi) {
    lo = _mm_unpacklo_epi8(a, b);
    hi = _mm_unpackhi_epi8(a, b);
  }
  // kBytes / 2 bytes of u and of v interleaved: u0 v0 u1 v1 ...
  KV_AI R LoadInterleaved(const uint8_t* u, const uint8_t* v) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const R*>(u)),
                             _mm_loadl_epi64(reinterpret_cast<const R*>(v)));
  }

  // Quad j (pixels 4j .. 4j + 3) of 16 RG24 pixels at p as [B, R] and
  // [G, x] words. The last quad is read from byte 32 and shifted, so that
  // no byte past the 48 of the block is read.
  template <int j>
  KV_AI void Rgb24Quads(const uint8_t* p, R& br, R& gx) {
    const R x = j < 3 ? Load<false>(p + 12 * j)
                      : _mm_srli_si128(Load<false>(p + 32), 4);
    const R lo = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const R hi = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    const R q = _mm_unpacklo_epi64(lo, hi);  // B, G, R, x per pixel
    br = _mm_and_si128(q, _mm_set1_epi16(0xFF));
    gx = _mm_srli_epi16(q, 8);
  }
  // Bits 8..15 of every 32-bit lane of a, then of b, as 16-bit words (the
  // lanes hold values below 65536).
  KV_AI R HighBytesOf32Lane(R a, R b) {
    return _mm_packs_epi32(_mm_srli_epi32(a, 8), _mm_srli_epi32(b, 8));
  }
};

#undef KV_AI

}  // namespace
}  // namespace sse2core
}  // namespace colorconv

#define KV_NS sse2core
#include "converter/vector_family_rgb.inc"
#include "converter/vector_family_yuv.inc"
#include "converter/vector_family_yuv_rgb.inc"
#undef KV_NS

// RGB among RGB from and to 16-bit words. Loads are aligned where the
// source row is, stores aligned (RG15 <-> RG16) or non-temporal (to and
// from RG32, with a store fence at the end) where the destination row is,
// each judged for every row.
namespace colorconv {
namespace sse2core {
namespace {

#define KV_AI inline __attribute__((always_inline))

enum class StoreKind { kUnaligned, kAligned, kStream };

template <StoreKind kKind>
KV_AI void Put16(uint8_t* p, __m128i x) {
  if (kKind == StoreKind::kStream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), x);
  else
    V::Store<kKind == StoreKind::kAligned>(p, x);
}

// The frame of the cores: per row, blocks of kIn source and kOut
// destination bytes converted by Block::Run<kLoadAligned, kStore>(s, d).
// kFast is the store kind of an aligned destination row.
template <class Block, int kIn, int kOut, StoreKind kFast>
void Rows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
          int rows, int blocks) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    const bool la = Aligned(s, 0), sa = Aligned(d, 0);
    for (int k = 0; k < blocks; ++k) {
      const uint8_t* bs = s + kIn * k;
      uint8_t* bd = d + kOut * k;
      if (la && sa)
        Block::template Run<true, kFast>(bs, bd);
      else if (la)
        Block::template Run<true, StoreKind::kUnaligned>(bs, bd);
      else if (sa)
        Block::template Run<false, kFast>(bs, bd);
      else
        Block::template Run<false, StoreKind::kUnaligned>(bs, bd);
    }
  }
  if (kFast == StoreKind::kStream) _mm_sfence();
}

// 16 pixels: RG15 to RG16 is word + (word AND 0xFFE0); RG16 to RG15 drops
// the lowest green bit and clears bit 15.
template <bool kTo565>
struct WordsBlock {
  template <bool kLoadAligned, StoreKind kStore>
  static KV_AI void Run(const uint8_t* s, uint8_t* d) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFFE0));
    for (int h = 0; h < 32; h += 16) {
      const __m128i w = V::Load<kLoadAligned>(s + h);
      const __m128i out =
          kTo565 ? _mm_add_epi16(w, _mm_and_si128(w, high))
                 : _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, 1),
                                              _mm_set1_epi16(0x7FE0)),
                                _mm_and_si128(w, _mm_set1_epi16(0x1F)));
      Put16<kStore>(d + h, out);
    }
  }
};

// 8 RG32 pixels to RG16 (k565) or RG15 words.
template <bool k565>
KV_AI __m128i DwordsToWords(__m128i q) {
  const __m128i b = _mm_and_si128(_mm_srli_epi32(q, 3), _mm_set1_epi32(0x1F));
  if (k565)
    return _mm_or_si128(
        b, _mm_or_si128(
               _mm_and_si128(_mm_srli_epi32(q, 5), _mm_set1_epi32(0x7E0)),
               _mm_and_si128(_mm_srli_epi32(q, 8), _mm_set1_epi32(0xF800))));
  return _mm_or_si128(
      b, _mm_or_si128(
             _mm_and_si128(_mm_srli_epi32(q, 6), _mm_set1_epi32(0x3E0)),
             _mm_and_si128(_mm_srli_epi32(q, 9), _mm_set1_epi32(0x7C00))));
}

// The low words of the dwords, sign-extended first so that the signed
// saturation of the pack keeps every bit.
KV_AI __m128i PackLowWords(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

template <bool k565>
struct Rgb32ToWordsBlock {
  template <bool kLoadAligned, StoreKind kStore>
  static KV_AI void Run(const uint8_t* s, uint8_t* d) {
    Put16<kStore>(
        d, PackLowWords(DwordsToWords<k565>(V::Load<kLoadAligned>(s)),
                        DwordsToWords<k565>(V::Load<kLoadAligned>(s + 16))));
  }
};

// 8 RG16 (k565) or RG15 words to B, G, R, 0 pixels, widened by shifting.
template <bool k565>
struct WordsToRgb32Block {
  template <bool kLoadAligned, StoreKind kStore>
  static KV_AI void Run(const uint8_t* s, uint8_t* d) {
    const __m128i w = V::Load<kLoadAligned>(s);
    const __m128i b = _mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0x1F)), 3);
    const __m128i g =
        k565 ? _mm_and_si128(_mm_srli_epi16(w, 3), _mm_set1_epi16(0xFC))
             : _mm_and_si128(_mm_srli_epi16(w, 2), _mm_set1_epi16(0xF8));
    const __m128i r =
        k565 ? _mm_and_si128(_mm_srli_epi16(w, 8), _mm_set1_epi16(0xF8))
             : _mm_and_si128(_mm_srli_epi16(w, 7), _mm_set1_epi16(0xF8));
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    Put16<kStore>(d, _mm_unpacklo_epi16(bg, r));
    Put16<kStore>(d + 16, _mm_unpackhi_epi16(bg, r));
  }
};

// 16 RG32 pixels to 48 RG24 bytes with SSE2's shifts and masks: in each
// 64-bit unit the second pixel's B, G, R move down next to the first's
// (six bytes), the two units of a register join into twelve bytes, and
// four registers of twelve into three stores.
KV_AI __m128i TwelveBytes(__m128i x) {
  const __m128i first =
      _mm_and_si128(x, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF));
  const __m128i second =
      _mm_and_si128(_mm_srli_epi64(x, 8),
                    _mm_set_epi32(0xFFFF, static_cast<int>(0xFF000000), 0xFFFF,
                                  static_cast<int>(0xFF000000)));
  const __m128i units = _mm_or_si128(first, second);  // bytes 0-5, 8-13
  return _mm_or_si128(
      _mm_move_epi64(units),
      _mm_and_si128(_mm_srli_si128(units, 2),
                    _mm_set_epi32(-1, -1, static_cast<int>(0xFFFF0000), 0)));
}

struct Rgb32ToRgb24Block {
  template <bool kLoadAligned, StoreKind kStore>
  static KV_AI void Run(const uint8_t* s, uint8_t* d) {
    const __m128i r0 = TwelveBytes(V::Load<kLoadAligned>(s));
    const __m128i r1 = TwelveBytes(V::Load<kLoadAligned>(s + 16));
    const __m128i r2 = TwelveBytes(V::Load<kLoadAligned>(s + 32));
    const __m128i r3 = TwelveBytes(V::Load<kLoadAligned>(s + 48));
    Put16<kStore>(d, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
    Put16<kStore>(d + 16,
                  _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
    Put16<kStore>(d + 32,
                  _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
  }
};

#undef KV_AI

}  // namespace

void Rgb32ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<Rgb32ToRgb24Block, 64, 48, StoreKind::kAligned>(src, srcStride, dst,
                                                       dstStride, rows, blocks);
}

void Rgb15ToRgb16Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<WordsBlock<true>, 32, 32, StoreKind::kAligned>(src, srcStride, dst,
                                                      dstStride, rows, blocks);
}

void Rgb16ToRgb15Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<WordsBlock<false>, 32, 32, StoreKind::kAligned>(src, srcStride, dst,
                                                       dstStride, rows, blocks);
}

void Rgb32ToRgb16Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<Rgb32ToWordsBlock<true>, 32, 16, StoreKind::kStream>(
      src, srcStride, dst, dstStride, rows, blocks);
}

void Rgb32ToRgb15Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<Rgb32ToWordsBlock<false>, 32, 16, StoreKind::kStream>(
      src, srcStride, dst, dstStride, rows, blocks);
}

void Rgb16ToRgb32Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<WordsToRgb32Block<true>, 16, 32, StoreKind::kStream>(
      src, srcStride, dst, dstStride, rows, blocks);
}

void Rgb15ToRgb32Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  Rows<WordsToRgb32Block<false>, 16, 32, StoreKind::kStream>(
      src, srcStride, dst, dstStride, rows, blocks);
}

}  // namespace sse2core
}  // namespace colorconv
