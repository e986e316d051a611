// The copy the Intel back end makes of each captured 1080p frame into its
// system-memory surface, for every surface layout it loads: the CPU cost the
// back end adds on the capture thread before the hardware takes over.
#include <vector>

#include <benchmark/benchmark.h>

#include "mfx/mfx_surfaces.h"
#include "mfx/mfx_utils.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Bytes of one packed frame of the FourCC.
size_t FrameBytes(mfxU32 fourcc) {
  const size_t pixels = size_t(kWidth) * kHeight;
  switch (fourcc) {
    case MFX_FOURCC_YUY2: return pixels * 2;
    case MFX_FOURCC_RGB4: return pixels * 4;
    default: return pixels * 3 / 2;
  }
}

void BM_LoadFrame(benchmark::State& state, mfxU32 fourcc) {
  mfxFrameInfo info{};
  info.FourCC = fourcc;
  info.Width = mfx::Align16(kWidth);
  info.Height = mfx::Align16(kHeight);
  info.CropW = kWidth;
  info.CropH = kHeight;
  mfx::SurfacePool pool;
  if (!pool.Allocate(info, 1)) {
    state.SkipWithError("no surface");
    return;
  }
  mfxFrameSurface1* surface = pool.FindFree();
  std::vector<unsigned char> frame(FrameBytes(fourcc), 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mfx::LoadFrame(surface, frame.data(), kWidth));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

BENCHMARK_CAPTURE(BM_LoadFrame, NV12, mfxU32(MFX_FOURCC_NV12))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadFrame, I420_to_YV12, mfxU32(MFX_FOURCC_YV12))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadFrame, YUY2, mfxU32(MFX_FOURCC_YUY2))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadFrame, RGB32_flipped, mfxU32(MFX_FOURCC_RGB4))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
