// The SIMD row kernels behind render_rows.h. The AVX2 file includes only
// this header, so that nothing inline from elsewhere gets compiled for AVX2
// and picked by the linker for processors without it.
#ifndef KESTRIUM_CAPTURE_RENDER_RENDER_ROW_KERNELS_H_
#define KESTRIUM_CAPTURE_RENDER_RENDER_ROW_KERNELS_H_

#include <cstdint>

namespace vqs {
namespace render_rows {

// Where a packed 4:2:2 code keeps its bytes: luma in the even bytes or the
// odd ones, and U before V or after it.
struct PackedLayout {
  bool lumaFirst;
  bool uFirst;
};

// pixels (even, > 0) pixels of a packed 4:2:2 row to BGRX, with the scalar
// path's arithmetic: B = (298(Y-16) + 516(U-128) + 128) >> 8, G = (298(Y-16)
// - 100(U-128) - 208(V-128) + 128) >> 8, R = (298(Y-16) + 409(V-128) + 128)
// >> 8, each saturated to 0..255. The AVX2 kernel runs only where
// RowKernelRuns(RowKernel::kAvx2).
void Packed422RowSse2(const uint8_t* src, int pixels, PackedLayout layout,
                      uint32_t* out);
void Packed422RowAvx2(const uint8_t* src, int pixels, PackedLayout layout,
                      uint32_t* out);

// pixels (even, > 0) pixels of a 4:2:0 row to BGRX, same arithmetic: luma
// from ys, the pairs' chroma interleaved U, V in uv (NV12) or from the
// planes us and vs (I420).
void SemiPlanarRowSse2(const uint8_t* ys, const uint8_t* uv, int pixels,
                       uint32_t* out);
void SemiPlanarRowAvx2(const uint8_t* ys, const uint8_t* uv, int pixels,
                       uint32_t* out);
void PlanarRowSse2(const uint8_t* ys, const uint8_t* us, const uint8_t* vs,
                   int pixels, uint32_t* out);
void PlanarRowAvx2(const uint8_t* ys, const uint8_t* us, const uint8_t* vs,
                   int pixels, uint32_t* out);

}  // namespace render_rows
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_RENDER_RENDER_ROW_KERNELS_H_
