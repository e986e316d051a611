// The converter's capture pairs at 720p and 1080p: the dispatched converter
// as the H.264 back ends call it (CreateColorSpaceConverter and
// ConvertColorSpace, RGB captures bottom-up), every variant this processor
// runs, libyuv on the same buffers and a memcpy of the same source bytes.
// "In cache" converts one frame over and over; "from memory" walks a ring
// of frames twice the size of the last-level cache.
//
// Goal at 1080p, printed after the run: the dispatched converter at or
// below libyuv's time in cache (ratio <= 1.0), and within 1.1 of the
// memcpy's time from memory. On a shared machine ask for repetitions in
// random order, whose medians the summary then uses:
//   converter_bench --benchmark_filter='(dispatched|libyuv|memcpy).*1920'
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving
//       --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "converter/color_space_converter.h"
#include "converter/cpu_features.h"
#include "converter/kernels.h"
#include "libvqencoder.h"

namespace {

using namespace colorconv;

// Twice the last-level cache, so that a frame is never in it when its turn
// comes again; at least 96 MiB, at most 2 GiB. The in-cache frames come
// from the same buffer.
size_t ColdRingBytes() {
  const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
  const size_t want = llc > 0 ? 2 * static_cast<size_t>(llc) : 0;
  return std::clamp(want, size_t{96} << 20, size_t{2} << 30);
}

// All frames come from one buffer of random bytes, filled once: a
// benchmark carves its source and destination frames (each destination as
// large as its source, so the memcpy and every conversion fit) one after
// the other from the start, and uses the first pair (in cache) or all of
// them in turn (from memory). Nothing is refilled when the shape changes,
// so repetitions of different benchmarks may be interleaved.
struct Frames {
  uint8_t* base = nullptr;
  size_t frameBytes = 0;  // source bytes; a frame pair takes twice that
  size_t count = 0;
  const uint8_t* src(size_t i) const { return base + 2 * frameBytes * i; }
  uint8_t* dst(size_t i) const { return base + 2 * frameBytes * i + frameBytes; }
};

Frames FramesFor(size_t frameBytes, bool cold) {
  static const size_t bytes = ColdRingBytes();
  static uint8_t* const buffer = [] {
    auto* b = new uint8_t[bytes];
    uint64_t x = 1;
    for (size_t i = 0; i < bytes; i += 8) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      std::memcpy(b + i, &x, std::min<size_t>(8, bytes - i));
    }
    return b;
  }();
  return {buffer, frameBytes, cold ? bytes / (2 * frameBytes) : 1};
}

// One conversion of a frame: (source, source stride, destination, w, h).
using Job = std::function<void(const uint8_t*, int, uint8_t*, int, int)>;

// A converter pair as the back ends use it.
struct Pair {
  const char* name;
  int srcBpp;
  int from, to;  // ColorFormatCode
  int flags;
};

const Pair kPairs[] = {
    {"YUYV_to_I420", 2, kColorYUYV, kColorI420, 0},
    {"YUYV_to_NV12", 2, kColorYUYV, kColorNV12, 0},
    {"UYVY_to_I420", 2, kColorUYVY, kColorI420, 0},
    {"UYVY_to_NV12", 2, kColorUYVY, kColorNV12, 0},
    {"RGB24_bottom_up_to_I420", 3, kColorRGB24, kColorI420,
     CONVERT_SRC_BOTTOM_UP},
    {"RGB32_bottom_up_to_I420", 4, kColorRGB32, kColorI420,
     CONVERT_SRC_BOTTOM_UP},
    {"RGB24_bottom_up_to_YUYV", 3, kColorRGB24, kColorYUYV,
     CONVERT_SRC_BOTTOM_UP},
    {"RGB32_bottom_up_to_YUYV", 4, kColorRGB32, kColorYUYV,
     CONVERT_SRC_BOTTOM_UP},
};

// The pairs the goal is set for.
bool HasGoal(const std::string& pair) {
  return pair == "YUYV_to_I420" || pair == "YUYV_to_NV12" ||
         pair == "UYVY_to_I420" || pair == "RGB24_bottom_up_to_I420" ||
         pair == "RGB32_bottom_up_to_I420";
}

void Bench(benchmark::State& state, int bpp, uint32_t feature, const Job& run) {
  if (feature != 0 && !(DetectCpuFeatures() & feature)) {
    state.SkipWithError("this processor lacks the feature");
    return;
  }
  const int w = static_cast<int>(state.range(0));
  const int h = w == 1920 ? 1080 : 720;
  const Frames f =
      FramesFor(static_cast<size_t>(w) * bpp * h, state.range(1) != 0);
  size_t i = 0;
  for (auto _ : state) {
    run(f.src(i), w * bpp, f.dst(i), w, h);
    benchmark::ClobberMemory();
    if (++i == f.count) i = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * bpp *
                          h);
}

void Register(const std::string& name, int bpp, uint32_t feature, Job run) {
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

struct ConverterDeleter {
  void operator()(CColorSpaceConverter* c) const {
    DestroyColorSpaceConverter(c);
  }
};

Job Dispatched(const Pair& p) {
  std::shared_ptr<CColorSpaceConverter> c(
      CreateColorSpaceConverter(p.from, p.to), ConverterDeleter());
  if (!c) std::abort();
  const int dstBpp = p.to == kColorYUYV ? 2 : 1;
  const int flags = p.flags;
  return [c, dstBpp, flags](const uint8_t* s, int ss, uint8_t* d, int w,
                            int h) {
    ConvertColorSpace(c.get(), s, ss, w, h, 0, 0, d, w * dstBpp, w, h, 0, 0, w,
                      h, flags);
  };
}

Job ToI420(PackedToPlanesFn fn, int flip) {
  return [fn, flip](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    const YuvPlanes p{{d, w}, {d + w * h, w / 2}, {d + w * h * 5 / 4, w / 2}};
    fn(s, ss, &p, w, h, flip);
  };
}

Job ToNv12(PackedToNv12Fn fn) {
  return [fn](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    const Nv12Planes p{{d, w}, {d + w * h, w}};
    fn(s, ss, &p, w, h, 0);
  };
}

Job ToPacked(PackedToPackedFn fn, int flip) {
  return [fn, flip](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    fn(s, ss, d, 2 * w, w, h, flip);
  };
}

// libyuv turns a picture upside down when given a negative height.
using LibyuvToI420 = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*,
                             int, uint8_t*, int, int, int);
using LibyuvToNv12 = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*,
                             int, int, int);
using LibyuvToPacked = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

Job Libyuv(LibyuvToI420 fn, int sign) {
  return [fn, sign](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    fn(s, ss, d, w, d + w * h, w / 2, d + w * h * 5 / 4, w / 2, w, sign * h);
  };
}

Job Libyuv(LibyuvToNv12 fn) {
  return [fn](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    fn(s, ss, d, w, d + w * h, w, w, h);
  };
}

Job Libyuv(LibyuvToPacked fn, int sign) {
  return [fn, sign](const uint8_t* s, int ss, uint8_t* d, int w, int h) {
    fn(s, ss, d, 2 * w, w, sign * h);
  };
}

// The source bytes into a destination frame of the same size.
Job Memcpy(int bpp) {
  return [bpp](const uint8_t* s, int, uint8_t* d, int w, int h) {
    std::memcpy(d, s, static_cast<size_t>(w) * bpp * h);
  };
}

// The kernels of the benchmarked pairs in one variant family; null where
// the family has none.
struct Variant {
  const char* name;
  uint32_t feature;
  PackedToPlanesFn yuy2, uyvy, rgb24, rgb32;
  PackedToNv12Fn yuy2Nv12, uyvyNv12;
  PackedToPackedFn rgb24Yuy2, rgb32Yuy2;
};

#define COLORCONV_VARIANT(NAME, NS, FEATURE, PACKED24, PACKED32)             \
  {NAME,                   FEATURE,          NS::Yuy2ToYuvPlanes,            \
   NS::UyvyToYuvPlanes,    NS::Rgb24ToYuvPlanes, NS::Rgb32ToYuvPlanes,       \
   NS::Yuy2ToNv12,         NS::UyvyToNv12,   PACKED24,                       \
   PACKED32}

const Variant kVariants[] = {
    COLORCONV_VARIANT("scalar", scalar, 0, scalar::Rgb24ToYuy2,
                      scalar::Rgb32ToYuy2),
    COLORCONV_VARIANT("mmx", mmx, CPU_MMX, nullptr, nullptr),
    COLORCONV_VARIANT("3dnow", amd3dnow, CPU_3DNOW, nullptr, nullptr),
    COLORCONV_VARIANT("mmxext", mmxext, CPU_MMXEXT, nullptr, nullptr),
    COLORCONV_VARIANT("sse2", sse2, CPU_SSE2, sse2::Rgb24ToYuy2,
                      sse2::Rgb32ToYuy2),
    COLORCONV_VARIANT("avx2", avx2, CPU_AVX2, avx2::Rgb24ToYuy2,
                      avx2::Rgb32ToYuy2),
};

#undef COLORCONV_VARIANT

// The kernel of a pair in a variant, called as the pair's entry calls it;
// null where the variant has none.
Job KernelRun(const Variant& v, const std::string& pair) {
  const struct {
    const char* pair;
    Job job;
  } jobs[] = {
      {"YUYV_to_I420", ToI420(v.yuy2, 0)},
      {"YUYV_to_NV12", ToNv12(v.yuy2Nv12)},
      {"UYVY_to_I420", ToI420(v.uyvy, 0)},
      {"UYVY_to_NV12", ToNv12(v.uyvyNv12)},
      {"RGB24_bottom_up_to_I420", ToI420(v.rgb24, 1)},
      {"RGB32_bottom_up_to_I420", ToI420(v.rgb32, 1)},
      {"RGB24_bottom_up_to_YUYV",
       v.rgb24Yuy2 ? ToPacked(v.rgb24Yuy2, 1) : nullptr},
      {"RGB32_bottom_up_to_YUYV",
       v.rgb32Yuy2 ? ToPacked(v.rgb32Yuy2, 1) : nullptr},
  };
  for (const auto& j : jobs)
    if (pair == j.pair) return j.job;
  return nullptr;
}

Job LibyuvRun(const std::string& pair) {
  if (pair == "YUYV_to_I420") return Libyuv(libyuv::YUY2ToI420, 1);
  if (pair == "YUYV_to_NV12") return Libyuv(libyuv::YUY2ToNV12);
  if (pair == "UYVY_to_I420") return Libyuv(libyuv::UYVYToI420, 1);
  if (pair == "UYVY_to_NV12") return Libyuv(libyuv::UYVYToNV12);
  if (pair == "RGB24_bottom_up_to_I420") return Libyuv(libyuv::RGB24ToI420, -1);
  if (pair == "RGB32_bottom_up_to_I420") return Libyuv(libyuv::ARGBToI420, -1);
  if (pair == "RGB32_bottom_up_to_YUYV") return Libyuv(libyuv::ARGBToYUY2, -1);
  return nullptr;
}

void RegisterAll() {
  for (const Pair& p : kPairs) {
    const std::string pair = p.name;
    Register(pair + "/dispatched", p.srcBpp, 0, Dispatched(p));
    for (const Variant& v : kVariants) {
      if (Job run = KernelRun(v, pair))
        Register(pair + "/" + v.name, p.srcBpp, v.feature, run);
    }
    if (Job run = LibyuvRun(pair)) Register(pair + "/libyuv", p.srcBpp, 0, run);
  }
  for (int bpp : {2, 3, 4})
    Register("memcpy_" + std::to_string(8 * bpp) + "bpp", bpp, 0, Memcpy(bpp));
}

// Keeps the CPU time of every run (the median when repetitions are asked
// for) for the summary: on a shared machine the real time also counts the
// time the benchmark waited for a processor.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate &&
                          r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = r.run_name.str();
      if (median || !medians_.count(name)) times_[name] = r.GetAdjustedCPUTime();
      if (median) medians_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of pair/variant at this width and cache state, 0 when not run.
  double Time(const std::string& bench, int width, bool cold) const {
    const auto it = times_.find(bench + "/width:" + std::to_string(width) +
                                "/cold:" + (cold ? "1" : "0"));
    return it == times_.end() ? 0 : it->second;
  }

 private:

  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

void PrintSummary(const Recorder& rec) {
  std::printf(
      "\nDispatched converter, ratios of CPU times (goal at 1080p: <= 1.00 to "
      "libyuv in cache, <= 1.10 to memcpy from memory):\n");
  std::printf("%-26s %6s %12s %12s %12s %12s  %s\n", "pair", "width",
              "libyuv,cache", "memcpy,mem", "libyuv,mem", "(libyuv/mc)", "");
  for (const Pair& p : kPairs) {
    for (int w : {1280, 1920}) {
      const std::string pair = p.name;
      const std::string memcpy = "memcpy_" + std::to_string(8 * p.srcBpp) + "bpp";
      const double ours = rec.Time(pair + "/dispatched", w, false);
      const double oursCold = rec.Time(pair + "/dispatched", w, true);
      const double yuv = rec.Time(pair + "/libyuv", w, false);
      const double yuvCold = rec.Time(pair + "/libyuv", w, true);
      const double mc = rec.Time(memcpy, w, true);
      if (ours == 0 && oursCold == 0) continue;
      auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0; };
      const double toLibyuv = ratio(ours, yuv), toMemcpy = ratio(oursCold, mc);
      const bool goal = w == 1920 && HasGoal(pair);
      const char* verdict = "";
      if (goal && toLibyuv > 0 && toMemcpy > 0)
        verdict = toLibyuv <= 1.0 && toMemcpy <= 1.1 ? "goal met" : "GOAL MISSED";
      std::printf("%-26s %6d %12.2f %12.2f %12.2f %12.2f  %s\n", p.name, w,
                  toLibyuv, toMemcpy, ratio(oursCold, yuvCold),
                  ratio(yuvCold, mc), verdict);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  PrintSummary(recorder);
  benchmark::Shutdown();
  return 0;
}
