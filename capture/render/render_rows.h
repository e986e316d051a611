// Whole-row conversion of the subsampled colour codes (packed 4:2:2, NV12
// and I420) to BGRX with SSE2 or AVX2, chosen at run time, for the
// renderer's draw thread. The scalar
// FrameFormat::ScaledRowToBgrx stays the reference: every kernel here gives
// the same bytes.
//
// The one note on why the preview's colours are not the converter's: the
// renderer (these rows and the scalar path, which JPEG snapshots use too)
// uses BT.601 in 8 fraction bits, 298 (Y - 16) with 516, 100, 208 and 409
// for the chroma terms, rounded to nearest; the encoder's YUV-to-RGB
// converter uses 6 fraction bits, 74 (Y - 16) with 129, 25, 52 and 102,
// rounded down, numbers its callers rely on and that stay. The two differ
// by up to 3 per channel (most inputs in at least one channel). The
// renderer keeps its own: its colours are those the preview has always
// shown, and sharing the converter's would change them. The capture
// library may not see the converter's tables either, so each keeps its
// constants beside its arithmetic.
#ifndef KESTRIUM_CAPTURE_RENDER_RENDER_ROWS_H_
#define KESTRIUM_CAPTURE_RENDER_RENDER_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "render/pixel_format.h"
#include "render/render_row_kernels.h"

namespace vqs {

enum class RowKernel { kScalar, kSse2, kAvx2 };

// The best kernel this processor and system can run, less what text (a
// value of port::kCpuDisableEnv, may be null) removes: "sse2" (or "sse")
// takes SSE2 and AVX2, "avx2" AVX2 alone, "all" both.
RowKernel BestRowKernel(const char* disable);
// BestRowKernel of the environment, worked out once per process.
RowKernel SelectedRowKernel();
// True when this processor and system can run k (AVX2 needs the system to
// save the YMM state, as XGETBV tells).
bool RowKernelRuns(RowKernel k);

// The scratch, in pixels, that ScaledRowToBgrxSimd needs for frames of the
// given width: one row, as the kernels write nothing past the pixels asked.
inline size_t RowScratchPixels(int width) { return static_cast<size_t>(width); }

// The same pixels as format.ScaledRowToBgrx (columns ascending, as the
// renderer's column map is): converts the source pixels between the first
// and last shown column into scratch with kernel k, then picks the shown
// ones. Returns false, writing nothing, when k is kScalar or does not
// handle the format's code; the caller then uses the scalar path.
bool ScaledRowToBgrxSimd(RowKernel k, const FrameFormat& format,
                         const uint8_t* frame, int y, bool bottomUp,
                         const int* columns, int count, uint32_t* scratch,
                         uint32_t* out);

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_RENDER_RENDER_ROWS_H_
