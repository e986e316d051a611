// What the variant wrappers of yuv_kernels.cpp and rgb_yuv_kernels.cpp
// share: the byte layout of a packed 4:2:2 pixel pair, the walk over a
// side's rows that honours flip, and the frame of the row kernels.
#ifndef KESTRIUM_ENCODER_CONVERTER_KERNEL_ROWS_H_
#define KESTRIUM_ENCODER_CONVERTER_KERNEL_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace colorconv {

// Byte positions inside one 4-byte pixel pair.
struct Yuy2Pos {
  static constexpr int kY0 = 0, kU = 1, kY1 = 2, kV = 3;
};
struct UyvyPos {
  static constexpr int kY0 = 1, kU = 0, kY1 = 3, kV = 2;
};

// The core of a scalar variant: none, the scalar rows do every column.
constexpr std::nullptr_t kNoCore = nullptr;

// How the kernel files' variant macros name a core of each family.
#define COLORCONV_NO_CORE(name) kNoCore
#define COLORCONV_MMX_CORE(name) &mmxcore::name
#define COLORCONV_MMXEXT_CORE(name) &mmxextcore::name
#define COLORCONV_3DNOW_CORE(name) &amd3dnowcore::name
#define COLORCONV_SSE2_CORE(name) &sse2core::name
#define COLORCONV_AVX2_CORE(name) &avx2core::name
#define COLORCONV_AVX512_CORE(name) &avx512core::name

// The stride to walk the height rows of a region at p with: with flip
// (bit 0) p moves to the region's last row and the stride is negated, so
// the rows are walked from the last one up.
template <class T>
inline ptrdiff_t WalkRows(T*& p, int stride, int height, int flip) {
  ptrdiff_t s = stride;
  if (flip & 1) {
    p += s * (height - 1);
    s = -s;
  }
  return s;
}

// A kernel that makes one destination row from each source row (GRAY, the
// byte swap). Core converts the whole blocks of kBlock pixels of every row
// (no core when kBlock is 0); row(s, d, x0) converts the columns from x0 to
// the width of one row. A width or height of 0 or less writes nothing; flip
// walks the source from its last row up.
template <auto Core, int kBlock, class RowFn>
inline void RowKernel(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int width, int height, int flip,
                      RowFn row) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ss = WalkRows(src, srcStride, height, flip);
  int x0 = 0;
  if constexpr (kBlock > 0) {
    const int blocks = width / kBlock;
    if (blocks > 0) {
      Core(src, static_cast<int>(ss), dst, dstStride, height, blocks);
      x0 = blocks * kBlock;
    }
  }
  if (x0 < width) {
    for (int i = 0; i < height; ++i)
      row(src + ss * i, dst + static_cast<ptrdiff_t>(dstStride) * i, x0);
  }
}

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_KERNEL_ROWS_H_
