// The converter's main pairs, every variant this processor runs, at 720p
// and 1080p, with the data in cache (one frame over and over) and from
// memory (a ring of frames larger than the caches), beside libyuv and a
// plain memcpy of the same source bytes. Goal: YUYV to I420 and to NV12 at
// 1080p within 1.2x of libyuv's time in the same run.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "converter/cpu_features.h"
#include "converter/kernels.h"

namespace {

using namespace colorconv;

constexpr size_t kColdBytes = size_t{96} << 20;  // beyond any last-level cache

struct Frames {
  int w, h, srcStride;
  std::vector<std::vector<uint8_t>> src, dst;
  Frames(int w_, int h_, int bpp, bool cold) : w(w_), h(h_), srcStride(w_ * bpp) {
    const size_t srcBytes = static_cast<size_t>(srcStride) * h;
    const size_t dstBytes = static_cast<size_t>(w) * h * 3 / 2;
    const size_t n = cold ? kColdBytes / (srcBytes + dstBytes) + 1 : 1;
    src.assign(n, std::vector<uint8_t>(srcBytes));
    dst.assign(n, std::vector<uint8_t>(dstBytes));
    uint32_t x = 1;
    for (auto& f : src)
      for (auto& b : f) b = static_cast<uint8_t>(x = x * 1103515245 + 12345);
  }
};

// One conversion of frame i: (source, source stride, destination, w, h).
using Run = std::function<void(const uint8_t*, int, uint8_t*, int, int)>;

void Bench(benchmark::State& state, int bpp, uint32_t feature, Run run) {
  if (feature != 0 && !(DetectCpuFeatures() & feature)) {
    state.SkipWithError("this processor lacks the feature");
    return;
  }
  const int w = static_cast<int>(state.range(0));
  const int h = w == 1920 ? 1080 : 720;
  Frames f(w, h, bpp, state.range(1) != 0);
  size_t i = 0;
  for (auto _ : state) {
    run(f.src[i].data(), f.srcStride, f.dst[i].data(), w, h);
    benchmark::ClobberMemory();
    if (++i == f.src.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          f.srcStride * h);
}

Run ToI420(PackedToPlanesFn fn) {
  return [fn](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    const YuvPlanes p{{d, w}, {d + w * h, w / 2}, {d + w * h * 5 / 4, w / 2}};
    fn(s, ss, &p, w, h, 0);
  };
}

Run ToNv12(PackedToNv12Fn fn) {
  return [fn](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    const Nv12Planes p{{d, w}, {d + w * h, w}};
    fn(s, ss, &p, w, h, 0);
  };
}

Run LibyuvI420(int (*fn)(const uint8_t*, int, uint8_t*, int, uint8_t*, int,
                         uint8_t*, int, int, int)) {
  return [fn](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    fn(s, ss, d, w, d + w * h, w / 2, d + w * h * 5 / 4, w / 2, w, h);
  };
}

Run LibyuvNv12(int (*fn)(const uint8_t*, int, uint8_t*, int, uint8_t*, int,
                         int, int)) {
  return [fn](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    fn(s, ss, d, w, d + w * h, w, w, h);
  };
}

Run Memcpy() {
  return [](const uint8_t* s, int ss, uint8_t* d, int, int h) {
    // The source bytes, into a destination of the same size.
    static std::vector<uint8_t> sink;
    if (sink.size() < static_cast<size_t>(ss) * h) sink.resize(ss * h);
    (void)d;
    std::memcpy(sink.data(), s, static_cast<size_t>(ss) * h);
  };
}

void Register(const std::string& name, int bpp, uint32_t feature, Run run) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    Bench(s, bpp, feature, run);
  })
      ->ArgNames({"width", "cold"})
      ->Args({1280, 0})
      ->Args({1920, 0})
      ->Args({1280, 1})
      ->Args({1920, 1})
      ->Unit(benchmark::kMicrosecond);
}

struct Variant {
  const char* name;
  uint32_t feature;
};

void RegisterAll() {
  const Variant all[] = {{"scalar", 0},
                         {"mmx", CPU_MMX},
                         {"3dnow", CPU_3DNOW},
                         {"mmxext", CPU_MMXEXT},
                         {"sse2", CPU_SSE2}};
  for (const Variant& v : all) {
    const std::string n = v.name;
    PackedToPlanesFn yuy2 = nullptr, uyvy = nullptr, rgb24 = nullptr,
                     rgb32 = nullptr;
    PackedToNv12Fn yuy2Nv12 = nullptr, uyvyNv12 = nullptr;
    if (n == "scalar") {
      yuy2 = scalar::Yuy2ToYuvPlanes; uyvy = scalar::UyvyToYuvPlanes;
      rgb24 = scalar::Rgb24ToYuvPlanes; rgb32 = scalar::Rgb32ToYuvPlanes;
      yuy2Nv12 = scalar::Yuy2ToNv12; uyvyNv12 = scalar::UyvyToNv12;
    } else if (n == "mmx") {
      yuy2 = mmx::Yuy2ToYuvPlanes; uyvy = mmx::UyvyToYuvPlanes;
      rgb24 = mmx::Rgb24ToYuvPlanes; rgb32 = mmx::Rgb32ToYuvPlanes;
      yuy2Nv12 = mmx::Yuy2ToNv12; uyvyNv12 = mmx::UyvyToNv12;
    } else if (n == "3dnow") {
      yuy2 = amd3dnow::Yuy2ToYuvPlanes; uyvy = amd3dnow::UyvyToYuvPlanes;
      rgb24 = amd3dnow::Rgb24ToYuvPlanes; rgb32 = amd3dnow::Rgb32ToYuvPlanes;
      yuy2Nv12 = amd3dnow::Yuy2ToNv12; uyvyNv12 = amd3dnow::UyvyToNv12;
    } else if (n == "mmxext") {
      yuy2 = mmxext::Yuy2ToYuvPlanes; uyvy = mmxext::UyvyToYuvPlanes;
      rgb24 = mmxext::Rgb24ToYuvPlanes; rgb32 = mmxext::Rgb32ToYuvPlanes;
      yuy2Nv12 = mmxext::Yuy2ToNv12; uyvyNv12 = mmxext::UyvyToNv12;
    } else {
      yuy2 = sse2::Yuy2ToYuvPlanes; yuy2Nv12 = sse2::Yuy2ToNv12;
    }
    Register("YUYV_to_I420/" + n, 2, v.feature, ToI420(yuy2));
    Register("YUYV_to_NV12/" + n, 2, v.feature, ToNv12(yuy2Nv12));
    if (uyvy) Register("UYVY_to_I420/" + n, 2, v.feature, ToI420(uyvy));
    if (uyvyNv12) Register("UYVY_to_NV12/" + n, 2, v.feature, ToNv12(uyvyNv12));
    if (rgb24) Register("RGB24_to_I420/" + n, 3, v.feature, ToI420(rgb24));
    if (rgb32) Register("RGB32_to_I420/" + n, 4, v.feature, ToI420(rgb32));
  }
  Register("YUYV_to_I420/libyuv", 2, 0, LibyuvI420(libyuv::YUY2ToI420));
  Register("YUYV_to_NV12/libyuv", 2, 0, LibyuvNv12(libyuv::YUY2ToNV12));
  Register("UYVY_to_I420/libyuv", 2, 0, LibyuvI420(libyuv::UYVYToI420));
  Register("UYVY_to_NV12/libyuv", 2, 0, LibyuvNv12(libyuv::UYVYToNV12));
  Register("RGB24_to_I420/libyuv", 3, 0, LibyuvI420(libyuv::RGB24ToI420));
  Register("RGB32_to_I420/libyuv", 4, 0, LibyuvI420(libyuv::ARGBToI420));
  Register("YUYV_memcpy", 2, 0, Memcpy());
  Register("RGB32_memcpy", 4, 0, Memcpy());
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
