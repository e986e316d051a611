/*
 * Picks a SIMD row kernel from the processor's feature word and converts one display row of a
 * subsampled frame with it. The detected feature word is read once per process. BestOf maps any
 * feature word to a kernel. ScaledRowToBgrxSimd converts the whole pairs between the first and
 * last shown columns into scratch, then gathers the shown columns into out.
 */
#include "render/render_rows.h"

#include "port/cpu_features.h"

namespace vqs {

namespace {

// The best of the renderer's kernels a feature word allows; AVX2 counts
// only beside SSE2.
RowKernel BestOf(uint32_t features) {
  // AVX2 without SSE2 gives kScalar, because the AVX2 kernels finish their tails with the SSE2
  // ones.
  const bool sse2 = (features & port::CPU_SSE2) != 0;
  if (sse2 && (features & port::CPU_AVX2)) return RowKernel::kAvx2;
  if (sse2) return RowKernel::kSse2;
  return RowKernel::kScalar;
}

// What this processor and system offer, before any override.
uint32_t Detected() {
  // This is a function-local static, so detection runs only on the first call.
  static const uint32_t features = port::DetectCpuFeatures();
  return features;
}

bool IsPacked422(int code) { return code >= 3 && code <= 6; }

// lumaFirst means luma sits in the even bytes. YUYV has Y at byte 0, so both flags are true. UYVY
// starts with U, so luma is odd and U comes first.
render_rows::PackedLayout LayoutOf(int code) {
  switch (code) {
    case 3: return {true, true};     // YUYV
    case 4: return {true, false};    // YVYU
    case 5: return {false, true};    // UYVY
    default: return {false, false};  // VYUY
  }
}

}  // namespace

bool RowKernelRuns(RowKernel k) {
  const RowKernel best = BestOf(Detected());
  switch (k) {
    case RowKernel::kScalar: return true;
    // SSE2 runs whenever the best kernel is kSse2 or kAvx2.
    case RowKernel::kSse2: return best != RowKernel::kScalar;
    case RowKernel::kAvx2: return best == RowKernel::kAvx2;
  }
  return false;
}

RowKernel BestRowKernel(const char* disable) {
  // This is recomputed on every call, unlike SelectedRowKernel, so different disable texts can be
  // tried in one process.
  return BestOf(port::RemoveCpuFeatures(Detected(), disable));
}

RowKernel SelectedRowKernel() {
  // This is worked out on the first call, and the kernel it picks holds for the rest of the
  // process.
  static const RowKernel kernel = BestOf(port::GetCpuFeatureFlags());
  return kernel;
}

bool ScaledRowToBgrxSimd(RowKernel k, const FrameFormat& format,
                         const uint8_t* frame, int y, bool bottomUp,
                         const int* columns, int count, uint32_t* scratch,
                         uint32_t* out) {
  const int code = format.code();
  // Returns false, writing nothing, for kScalar, for the RGB codes 1 and 2, and for an empty
  // column list.
  if (k == RowKernel::kScalar ||
      !(IsPacked422(code) || code == 7 || code == 8) || count <= 0)
    return false;
  // Only the pairs from the first shown column to the last are converted:
  // a cropped source costs what it shows.
  const int first = columns[0] & ~1;
  // Widens the span to whole pairs. Columns 3..6 give first = 2 and pixels = (6|1) + 1 - 2 = 6,
  // covering pixels 2..7. The count stays even, as the kernels require.
  const int pixels = (columns[count - 1] | 1) + 1 - first;
  const bool avx2 = k == RowKernel::kAvx2;
  const size_t w = static_cast<size_t>(format.width());
  const size_t row = static_cast<size_t>(format.PlaneRow(0, y, bottomUp));
  if (IsPacked422(code)) {
    const uint8_t* src = frame + row * w * 2 + static_cast<size_t>(first) * 2;
    const render_rows::PackedLayout layout = LayoutOf(code);
    (avx2 ? render_rows::Packed422RowAvx2 : render_rows::Packed422RowSse2)(
        src, pixels, layout, scratch);
  } else {
    const uint8_t* ys = frame + row * w + static_cast<size_t>(first);
    const size_t crow =
        static_cast<size_t>(format.PlaneRow(1, y & ~1, bottomUp));
    if (code == 8) {
      // An NV12 chroma row is w bytes of U,V per pair, so an even pixel offset is also its pair's
      // byte offset.
      const uint8_t* uv =
          frame + format.PlaneOffset(1) + crow * w + static_cast<size_t>(first);
      (avx2 ? render_rows::SemiPlanarRowAvx2 : render_rows::SemiPlanarRowSse2)(
          ys, uv, pixels, scratch);
    } else {
      // first is even, so first / 2 is the pair index into the half-width U and V rows.
      const size_t pair = static_cast<size_t>(first / 2);
      const uint8_t* us = frame + format.PlaneOffset(1) + crow * (w / 2) + pair;
      const uint8_t* vs = frame + format.PlaneOffset(2) + crow * (w / 2) + pair;
      (avx2 ? render_rows::PlanarRowAvx2 : render_rows::PlanarRowSse2)(
          ys, us, vs, pixels, scratch);
    }
  }
  // scratch holds pixel `first` at index 0, so this base lets a source column index it directly.
  // For example, column 5 with first = 2 reads scratch[3].
  const uint32_t* shown = scratch - first;
  for (int i = 0; i < count; ++i) out[i] = shown[columns[i]];
  return true;
}

}  // namespace vqs
