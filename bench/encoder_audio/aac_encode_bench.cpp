// Cost of AAC encoding per second of 48 kHz stereo input, straight at
// 48 kHz and through the rate converter (44.1 kHz out), fed in the capture
// source's 1024-frame blocks.
#include <cmath>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "libvqencoder.h"

namespace {

// Adds the byte count of each encoded output to the int64_t that user points to; the data and
// frame info are ignored.
void CountBytes(const unsigned char*, int bytes, const EncodedFrameInfo*, int,
                void* user) {
  *static_cast<int64_t*>(user) += bytes;
}

// One second of interleaved 16-bit stereo at 48 kHz: a 440 Hz tone on the left and 1000 Hz on the
// right, both at amplitude 12000.
std::vector<short> OneSecondOfTone() {
  std::vector<short> pcm(2 * 48000);
  for (int i = 0; i < 48000; ++i) {
    pcm[2 * i] =
        static_cast<short>(12000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    pcm[2 * i + 1] =
        static_cast<short>(12000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
  }
  return pcm;
}

void BM_AacEncodeOneSecond(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<short> pcm = OneSecondOfTone();
  int64_t produced = 0;
  AACEncoderParams params{2, 128, 100, 1};
  AACEncoderHandle h =
      VQE_CreateAACEncoder(rate, &params, &CountBytes, &produced);
  if (!h) {
    state.SkipWithError("cannot create the encoder");
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
  // 1024 frames of two 2-byte samples. The second holds 192000 bytes, so each iteration feeds 46
  // whole blocks (188416 bytes) and leaves the last 896 frames unsent.
  const int block = 1024 * 4;
  for (auto _ : state) {
    for (int off = 0; off + block <= 48000 * 4; off += block)
      VQE_AACEncoderPutFrame(h, bytes + off, block);
  }
  VQE_DestroyAACEncoder(h);
  // Each iteration feeds about one second of audio, so this rate reads as seconds of audio encoded
  // per second.
  state.counters["audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["out_kbit_per_s"] =
      static_cast<double>(produced) * 8 / 1000 / state.iterations();
}
BENCHMARK(BM_AacEncodeOneSecond)
    ->Arg(48000)
    ->Arg(44100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
