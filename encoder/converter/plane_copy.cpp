/*
 * Copies pixel data without converting it. Each same-layout entry point turns its region into
 * bytes per row and a row count and passes them to CopyPlane. CopyPlane copies the whole region as
 * one block or goes row by row. Every block goes through CopyWith, which takes its path from
 * ChooseCopyPath for that block's addresses and length, runs a SIMD loop over whole 128- or
 * 64-byte blocks, and lets memcpy finish the rest.
 */
#include "converter/plane_copy.h"

#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

#include "converter/cpu_features.h"
#include "converter/kernel_rows.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace {

bool Aligned16(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// Both pointers must be 16-byte aligned for the aligned loads and stores; ChooseCopyPath picks
// this path only when they are. All eight loads of a block come before its stores.
void CopySse128(uint8_t* dst, const uint8_t* src, uint32_t blocks) {
  for (uint32_t b = 0; b < blocks; ++b, src += 128, dst += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(src + 128), _MM_HINT_NTA);
    const float* s = reinterpret_cast<const float*>(src);
    float* d = reinterpret_cast<float*>(dst);
    const __m128 q0 = _mm_load_ps(s), q1 = _mm_load_ps(s + 4),
                 q2 = _mm_load_ps(s + 8), q3 = _mm_load_ps(s + 12),
                 q4 = _mm_load_ps(s + 16), q5 = _mm_load_ps(s + 20),
                 q6 = _mm_load_ps(s + 24), q7 = _mm_load_ps(s + 28);
    _mm_store_ps(d, q0);
    _mm_store_ps(d + 4, q1);
    _mm_store_ps(d + 8, q2);
    _mm_store_ps(d + 12, q3);
    _mm_store_ps(d + 16, q4);
    _mm_store_ps(d + 20, q5);
    _mm_store_ps(d + 24, q6);
    _mm_store_ps(d + 28, q7);
  }
}

void CopyWith(uint32_t features, uint8_t* dst, const uint8_t* src, uint32_t n) {
  switch (ChooseCopyPath(features, dst, src, n)) {
    case CopyPath::kSse128: {
      // body is the part covered by whole 128-byte blocks: n = 300 gives two blocks, body 256, and
      // memcpy moves the last 44 bytes.
      const uint32_t body = n & ~127u;
      CopySse128(dst, src, n / 128);
      std::memcpy(dst + body, src + body, n - body);
      break;
    }
    case CopyPath::kMmx64: {
      // The same split at 64 bytes: n = 100 copies one block, and memcpy moves the last 36 bytes.
      const uint32_t body = n & ~63u;
      mmxcore::CopyBlocks64(dst, src, n / 64);
      std::memcpy(dst + body, src + body, n - body);
      break;
    }
    case CopyPath::kLibrary: std::memcpy(dst, src, n); break;
  }
}

}  // namespace

CopyPath ChooseCopyPath(uint32_t features, const void* dst, const void* src,
                        uint32_t n) {
  // SSE needs at least one whole 128-byte block and both addresses on 16-byte boundaries. MMX
  // takes any length of 64 or more whatever the alignment, and shorter copies go to memcpy.
  if ((features & CPU_SSE) && n >= 128 && Aligned16(dst) && Aligned16(src))
    return CopyPath::kSse128;
  if ((features & CPU_MMX) && n >= 64) return CopyPath::kMmx64;
  return CopyPath::kLibrary;
}

void CopyBlock(uint8_t* dst, const uint8_t* src, uint32_t n) {
  CopyWith(GetCpuFeatureFlags(), dst, src, n);
}

void CopyPlane(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
               uint32_t rowBytes, int rows, uint8_t flip) {
  if (rows <= 0 || rowBytes == 0) return;
  const uint32_t features = GetCpuFeatureFlags();
  // One block copy needs rows back to back on both sides and no flip. The 64-bit signed comparison
  // means a negative stride never equals rowBytes.
  if (srcStride == dstStride && static_cast<int64_t>(srcStride) == rowBytes &&
      flip == 0) {
    CopyWith(features, dst, src, rowBytes * static_cast<uint32_t>(rows));
    return;
  }
  // Each row is a separate block copy and picks its path from its own start addresses, so with a
  // stride that is not a multiple of 16 some rows may take the SSE path and others not.
  const ptrdiff_t ss = WalkRows(src, srcStride, rows, flip != 0);
  for (int i = 0; i < rows; ++i)
    CopyWith(features, dst + static_cast<ptrdiff_t>(dstStride) * i,
             src + ss * i, rowBytes);
}

void CopyPixels32(const uint8_t* src, int srcStride, uint8_t* dst,
                  int dstStride, int width, int height, int flip) {
  if (width <= 0 || height <= 0) return;
  // Only bit 0 of flip is passed on; rowBytes is width times bytes per pixel, so width 640 gives
  // 2560.
  CopyPlane(dst, src, dstStride, srcStride, static_cast<uint32_t>(width) * 4,
            height, flip & 1);
}

void CopyPixels24(const uint8_t* src, int srcStride, uint8_t* dst,
                  int dstStride, int width, int height, int flip) {
  if (width <= 0 || height <= 0) return;
  CopyPlane(dst, src, dstStride, srcStride, static_cast<uint32_t>(width) * 3,
            height, flip & 1);
}

void CopyPixels16(const uint8_t* src, int srcStride, uint8_t* dst,
                  int dstStride, int width, int height, int flip) {
  if (width <= 0 || height <= 0) return;
  CopyPlane(dst, src, dstStride, srcStride, static_cast<uint32_t>(width) * 2,
            height, flip & 1);
}

void CopyYuvPlanes(const YuvPlanes* src, const YuvPlanes* dst, int width,
                   int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const uint8_t f = flip & 1;
  CopyPlane(dst->y.data, src->y.data, dst->y.stride, src->y.stride,
            static_cast<uint32_t>(width), height, f);
  // Chroma is half size rounded down: a 7 x 5 region copies Y 7 x 5 and U and V 3 x 2 each.
  CopyPlane(dst->u.data, src->u.data, dst->u.stride, src->u.stride,
            static_cast<uint32_t>(width >> 1), height >> 1, f);
  CopyPlane(dst->v.data, src->v.data, dst->v.stride, src->v.stride,
            static_cast<uint32_t>(width >> 1), height >> 1, f);
}

void CopyNv12Planes(const Nv12Planes* src, const Nv12Planes* dst, int width,
                    int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const uint8_t f = flip & 1;
  CopyPlane(dst->y.data, src->y.data, dst->y.stride, src->y.stride,
            static_cast<uint32_t>(width), height, f);
  // width & ~1 keeps whole U-V byte pairs: width 7 copies 6 bytes, three pairs, on each of height
  // >> 1 rows.
  CopyPlane(dst->uv.data, src->uv.data, dst->uv.stride, src->uv.stride,
            static_cast<uint32_t>(width & ~1), height >> 1, f);
}

void CopyLumaPlane(const PlaneRef* srcY, uint8_t* dst, int dstStride, int width,
                   int height, int flip) {
  if (width <= 0 || height <= 0) return;
  CopyPlane(dst, srcY->data, dstStride, srcY->stride,
            static_cast<uint32_t>(width), height, flip & 1);
}

}  // namespace colorconv
