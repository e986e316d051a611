// Capture-thread cost per frame of the synthetic device: the generator
// alone, and the generator plus the renderer's conversion and scaling to
// BGRX (what the preview adds before the image goes to the X server), for
// every colour code at 1080p and 4K. The share of a core is the time per
// frame times the frame rate (60 at 1080p, 30 at 4K).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/pixel_format.h"
#include "synthetic/pattern_generator.h"

namespace {

void Generate(benchmark::State& state) {
  const int code = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)),
            h = static_cast<int>(state.range(2));
  vqs::PatternGenerator generator(code, w, h);
  std::vector<uint8_t> frame(generator.format().FrameBytes());
  uint32_t n = 0;
  for (auto _ : state) {
    generator.Render(n, n % 60 == 0, frame.data());
    ++n;
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The generator plus what the renderer does per frame before the image
// goes to the X server: convert and scale to a window of dw x dh.
void GenerateAndDraw(benchmark::State& state) {
  const int code = static_cast<int>(state.range(0));
  const int w = static_cast<int>(state.range(1)),
            h = static_cast<int>(state.range(2));
  const int dw = static_cast<int>(state.range(3)),
            dh = static_cast<int>(state.range(4));
  vqs::PatternGenerator generator(code, w, h);
  const vqs::FrameFormat& fmt = generator.format();
  std::vector<uint8_t> frame(fmt.FrameBytes());
  std::vector<uint32_t> window(static_cast<size_t>(dw) * dh);
  std::vector<int> columns(dw);
  for (int x = 0; x < dw; ++x)
    columns[x] = static_cast<int>(static_cast<int64_t>(x) * w / dw);
  uint32_t n = 0;
  for (auto _ : state) {
    generator.Render(n++, false, frame.data());
    for (int y = 0; y < dh; ++y) {
      fmt.ScaledRowToBgrx(frame.data(),
                          static_cast<int>(static_cast<int64_t>(y) * h / dh),
                          fmt.NativeBottomUp(), columns.data(), dw,
                          window.data() + static_cast<size_t>(y) * dw);
    }
    benchmark::DoNotOptimize(window.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"code", "width", "height"});
  for (int code = 1; code <= 8; ++code) {
    b->Args({code, 1920, 1080});
    b->Args({code, 3840, 2160});
  }
  b->Unit(benchmark::kMillisecond);
}

// Frame size, then window size: a 1080p frame full screen on a 1080p
// monitor, a 4K frame in a 1280 x 720 preview and full screen on 1080p.
void Windows(benchmark::internal::Benchmark* b) {
  b->ArgNames({"code", "width", "height", "dw", "dh"});
  for (int code = 1; code <= 8; ++code) {
    b->Args({code, 1920, 1080, 1920, 1080});
    b->Args({code, 3840, 2160, 1280, 720});
    b->Args({code, 3840, 2160, 1920, 1080});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Generate)->Apply(Sizes);
BENCHMARK(GenerateAndDraw)->Apply(Windows);

}  // namespace

BENCHMARK_MAIN();
