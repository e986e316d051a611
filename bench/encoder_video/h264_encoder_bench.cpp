// Pictures per second of VQE_H264EncoderPutFrame at 1080p I420 for each
// speed, beside x264 driven directly with the same parameters: the gap is
// what the wrapper costs.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "h264_encoder_module.h"
#include "libvqencoder.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 16;  // distinct pictures cycled through
constexpr int kWarmUp = 60;  // more than look-ahead plus frame threads

// Built once on the first call and shared by both benchmarks: kFrames I420 pictures, each a kWidth
// x kHeight luma plane followed by kWidth x kHeight / 2 bytes of chroma. Luma runs 16..215 along a
// diagonal ramp that shifts by 7 per picture, so consecutive pictures differ; chroma runs 64..191.
const std::vector<std::vector<unsigned char>>& Frames() {
  static const std::vector<std::vector<unsigned char>> frames = [] {
    std::vector<std::vector<unsigned char>> all;
    for (int t = 0; t < kFrames; ++t) {
      std::vector<unsigned char> f(size_t(kWidth) * kHeight * 3 / 2);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          f[size_t(y) * kWidth + x] =
              static_cast<unsigned char>(16 + (x + y / 2 + 7 * t) % 200);
      unsigned char* c = f.data() + size_t(kWidth) * kHeight;
      for (size_t i = 0; i < size_t(kWidth) * kHeight / 2; ++i)
        c[i] = static_cast<unsigned char>(64 + (i / 7 + t) % 128);
      all.push_back(std::move(f));
    }
    return all;
  }();
  return frames;
}

// One parameter set for both benchmarks, with only the speed varying; profileIdc 100 is H.264 High
// profile.
H264EncoderParams Params(int speed) {
  H264EncoderParams p{};
  p.width = kWidth;
  p.height = kHeight;
  p.frameDuration = 333333;
  p.bitrate = 6000;
  p.speed = speed;
  p.profileIdc = 100;
  p.keyFrameInterval = 60;
  p.lowLatency = 0;
  return p;
}

void CountBytes(const unsigned char*, int bytes, const EncodedFrameInfo*, int,
                void* user) {
  *static_cast<int64_t*>(user) += bytes;
}

void BM_PutFrame(benchmark::State& state) {
  const H264EncoderParams p = Params(static_cast<int>(state.range(0)));
  // CountBytes adds to this for every output the wrapper delivers, including output from the
  // warm-up pictures.
  int64_t bytes = 0;
  H264EncoderHandle h = VQE_CreateH264Encoder(kH264EncoderSoftware, kColorI420,
                                              &p, &CountBytes, &bytes);
  if (!h) {
    state.SkipWithError("create failed");
    return;
  }
  const auto& frames = Frames();
  // Counts every picture put, warm-up and timed, and picks the next picture modulo kFrames.
  size_t i = 0;
  // Fill the look-ahead and the frame threads before timing.
  for (int w = 0; w < kWarmUp; ++w) {
    VQE_H264EncoderPutFrame(h, frames[i++ % kFrames].data(), kWidth);
  }
  for (auto _ : state) {
    if (!VQE_H264EncoderPutFrame(h, frames[i++ % kFrames].data(), kWidth)) {
      state.SkipWithError("put failed");
      break;
    }
  }
  VQE_DestroyH264Encoder(h);
  state.SetItemsProcessed(state.iterations());
  // Average bits per picture over all i pictures put, times 30 pictures a second. For example,
  // 26,500,000 bytes over 1060 pictures gives 212,000 kbit * 30 / 1060 = 6000 kbit/s.
  state.counters["kbit/s"] =
      benchmark::Counter(double(bytes) * 8 / 1000 * 30 / double(i ? i : 1));
}

void BM_X264Direct(benchmark::State& state) {
  const H264EncoderParams p = Params(static_cast<int>(state.range(0)));
  x264_param_t x;
  // Builds x264's parameters from the same H264EncoderParams through
  // CH264EncoderModule::BuildX264Params; a false return skips the benchmark.
  if (!CH264EncoderModule::BuildX264Params(p, X264_CSP_I420, &x)) {
    state.SkipWithError("params refused");
    return;
  }
  x264_t* enc = x264_encoder_open(&x);
  if (!enc) {
    state.SkipWithError("open failed");
    return;
  }
  const auto& frames = Frames();
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_I420;
  in.img.i_plane = 3;
  in.img.i_stride[0] = kWidth;
  // Matches the layout Frames() builds: U starts right after luma at kWidth x kHeight, V a quarter
  // of that further on, and each chroma row is half as wide.
  in.img.i_stride[1] = in.img.i_stride[2] = kWidth / 2;
  int64_t pts = 0;
  size_t i = 0;
  auto encode = [&]() {
    auto* base = const_cast<unsigned char*>(frames[i++ % kFrames].data());
    in.img.plane[0] = base;
    in.img.plane[1] = base + size_t(kWidth) * kHeight;
    in.img.plane[2] = in.img.plane[1] + size_t(kWidth) * kHeight / 4;
    // Each call gets a new pts, counting on from the warm-up.
    in.i_pts = pts++;
    x264_nal_t* nals;
    int count;
    const int r = x264_encoder_encode(enc, &nals, &count, &in, &out);
    benchmark::DoNotOptimize(nals);
    return r >= 0;
  };
  for (int w = 0; w < kWarmUp; ++w) encode();
  for (auto _ : state) {
    if (!encode()) {
      state.SkipWithError("encode failed");
      break;
    }
  }
  // Outside the timed loop, passing a null picture drains the pictures x264 still holds before the
  // encoder is closed.
  while (x264_encoder_delayed_frames(enc) > 0) {
    x264_nal_t* nals;
    int count;
    if (x264_encoder_encode(enc, &nals, &count, nullptr, &out) < 0) break;
  }
  x264_encoder_close(enc);
  state.SetItemsProcessed(state.iterations());
}

// Speeds 1, 4 and 7: presets medium, faster and superfast. Rates are per
// wall-clock second; the CPU column is the whole process (x264's threads
// included), the fairer comparison on a busy machine.
BENCHMARK(BM_PutFrame)
    ->Arg(1)
    ->Arg(4)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Same speeds and timing settings as BM_PutFrame, so the rows of the two benchmarks compare
// directly.
BENCHMARK(BM_X264Direct)
    ->Arg(1)
    ->Arg(4)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
