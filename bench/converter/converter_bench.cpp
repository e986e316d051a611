// The converter's pairs at 720p and 1080p: the dispatched converter as the
// back ends call it (CreateColorSpaceConverter and ConvertColorSpace, RGB
// captures bottom-up; SetFormats for the layouts without a ColorFormatCode),
// every variant this processor runs, libyuv on the same buffers where it
// has the pair, and a memcpy of the same source bytes. "In cache" converts
// one frame over and over; "from memory" walks a ring of frames twice the
// size of the last-level cache.
//
// Goals at 1080p, printed after the run: for the capture pairs the
// dispatched converter at or below libyuv's time both in cache and from
// memory (ratios <= 1.0) and within 1.05 of the memcpy's time from memory;
// for the RGB destinations that libyuv runs in AVX2 rows, at or below
// libyuv in cache. On a shared machine ask for repetitions in random
// order, whose medians the summary then uses:
//   converter_bench --benchmark_filter='(dispatched|libyuv|memcpy).*1920'
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving
//       --benchmark_report_aggregates_only
// Runs of half a second apart still meet the machine in different moods:
// "<pair>/side_by_side" runs the dispatched converter, libyuv and the
// memcpy one frame each in turn and reports the medians of the frame-by-
// frame ratios of their CPU times, which the summary prefers (filter
// 'side_by_side.*1920'). "<pair>/blocks" times blocks of consecutive
// frames instead, by the wall clock, the three in turn, and reports the
// medians of the block-by-block ratios of wall times (and, beside them,
// of CPU times): a frame converted among other frames of its own kind
// meets the memory system as a capture stream does, which one frame
// between two other jobs does not (filter 'blocks.*1920').
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "converter/color_space_converter.h"
#include "converter/cpu_features.h"
#include "converter/format_table.h"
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
// benchmark carves its source and destination frames (each destination
// large enough for the conversion and for the memcpy of the source) one
// after the other from the start, and uses the first pair (in cache) or all
// of them in turn (from memory). Nothing is refilled when the shape
// changes, so repetitions of different benchmarks may be interleaved.
struct Frames {
  uint8_t* base = nullptr;
  size_t srcBytes = 0, pairBytes = 0;
  size_t count = 0;
  const uint8_t* src(size_t i) const { return base + pairBytes * i; }
  uint8_t* dst(size_t i) const { return base + pairBytes * i + srcBytes; }
};

Frames FramesFor(size_t srcBytes, size_t dstBytes, bool cold) {
  static const size_t bytes = ColdRingBytes();
  // Page-aligned, as capture buffers and the encoders' pictures are (every
  // frame size here is a multiple of 64 bytes, so every frame starts on a
  // cache line).
  static uint8_t* const buffer = [] {
    auto* b = static_cast<uint8_t*>(
        std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
    if (b == nullptr) std::abort();
    uint64_t x = 1;
    for (size_t i = 0; i < bytes; i += 8) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      std::memcpy(b + i, &x, std::min<size_t>(8, bytes - i));
    }
    return b;
  }();
  const size_t pair = srcBytes + std::max(srcBytes, dstBytes);
  return {buffer, srcBytes, pair, cold ? bytes / pair : 1};
}

// One conversion of a frame: (source, destination, width, height).
using Job = std::function<void(const uint8_t*, uint8_t*, int, int)>;

// A layout as a benchmark sees it: bits per pixel, and whether it is 4:2:0
// planar (a stride of one byte per pixel, the chroma planes after the luma
// plane) rather than packed.
struct Layout {
  int bits;
  bool planar;
  int Stride(int w) const { return planar ? w : w * bits / 8; }
  size_t Bytes(int w, int h) const {
    return static_cast<size_t>(w) * h * bits / 8;
  }
};
constexpr Layout kPacked16{16, false}, kPacked24{24, false},
    kPacked32{32, false}, kI420{12, true}, kNv12{12, true};

// The speed goal of a pair (see the top of the file).
enum Goal { kNoGoal, kCaptureGoal, kLibyuvGoal };

struct Pair {
  const char* name;
  Layout src, dst;
  uint32_t from, to;  // FOURCCs
  int flags;
  Goal goal;
};

const Pair kPairs[] = {
    // Capture layouts to what the H.264 back ends encode.
    {"YUYV_to_I420", kPacked16, kI420, kFourccYuyv, kFourccI420, 0,
     kCaptureGoal},
    {"YUYV_to_NV12", kPacked16, kNv12, kFourccYuyv, kFourccNv12, 0,
     kCaptureGoal},
    {"UYVY_to_I420", kPacked16, kI420, kFourccUyvy, kFourccI420, 0,
     kCaptureGoal},
    {"UYVY_to_NV12", kPacked16, kNv12, kFourccUyvy, kFourccNv12, 0,
     kCaptureGoal},
    {"RGB24_bottom_up_to_I420", kPacked24, kI420, kFourccRg24, kFourccI420,
     CONVERT_SRC_BOTTOM_UP, kCaptureGoal},
    {"RGB32_bottom_up_to_I420", kPacked32, kI420, kFourccRg32, kFourccI420,
     CONVERT_SRC_BOTTOM_UP, kCaptureGoal},
    {"RGB24_bottom_up_to_YUYV", kPacked24, kPacked16, kFourccRg24, kFourccYuyv,
     CONVERT_SRC_BOTTOM_UP, kNoGoal},
    {"RGB32_bottom_up_to_YUYV", kPacked32, kPacked16, kFourccRg32, kFourccYuyv,
     CONVERT_SRC_BOTTOM_UP, kNoGoal},
    // RGB destinations.
    {"I420_to_RGB32", kI420, kPacked32, kFourccI420, kFourccRg32, 0,
     kLibyuvGoal},
    {"I420_to_RGB24", kI420, kPacked24, kFourccI420, kFourccRg24, 0, kNoGoal},
    {"I420_to_RGB16", kI420, kPacked16, kFourccI420, kFourccRg16, 0, kNoGoal},
    {"YUYV_to_RGB32", kPacked16, kPacked32, kFourccYuyv, kFourccRg32, 0,
     kNoGoal},
    {"RGB24_to_RGB32", kPacked24, kPacked32, kFourccRg24, kFourccRg32, 0,
     kNoGoal},
    {"RGB32_to_RGB24", kPacked32, kPacked24, kFourccRg32, kFourccRg24, 0,
     kLibyuvGoal},
    {"RGB32_to_RGB16", kPacked32, kPacked16, kFourccRg32, kFourccRg16, 0,
     kLibyuvGoal},
    {"RGB16_to_RGB32", kPacked16, kPacked32, kFourccRg16, kFourccRg32, 0,
     kNoGoal},
    {"RGB15_to_RGB16", kPacked16, kPacked16, kFourccRg15, kFourccRg16, 0,
     kNoGoal},
};

void Bench(benchmark::State& state, Layout src, Layout dst, uint32_t feature,
           const Job& run) {
  if (feature != 0 && !(DetectCpuFeatures() & feature)) {
    state.SkipWithError("this processor lacks the feature");
    return;
  }
  const int w = static_cast<int>(state.range(0));
  const int h = w == 1920 ? 1080 : 720;
  const Frames f =
      FramesFor(src.Bytes(w, h), dst.Bytes(w, h), state.range(1) != 0);
  size_t i = 0;
  for (auto _ : state) {
    run(f.src(i), f.dst(i), w, h);
    benchmark::ClobberMemory();
    if (++i == f.count) i = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(src.Bytes(w, h)));
}

// Every benchmark runs at 720p and 1080p, in cache and from memory.
template <class Fn>
void RegisterShapes(const std::string& name, Fn fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn)
      ->ArgNames({"width", "cold"})
      ->Args({1280, 0})
      ->Args({1920, 0})
      ->Args({1280, 1})
      ->Args({1920, 1})
      ->Unit(benchmark::kMicrosecond);
}

void Register(const std::string& name, const Pair& p, uint32_t feature,
              Job run) {
  const Layout src = p.src, dst = p.dst;
  RegisterShapes(
      name, [=](benchmark::State& s) { Bench(s, src, dst, feature, run); });
}

double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 +
         static_cast<double>(t.tv_nsec) / 1e3;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Ours, libyuv and the memcpy, one frame each per round; which goes first
// turns with the rounds, so none always follows the same one.
void BenchSideBySide(benchmark::State& state, Layout src, Layout dst,
                     const Job (&jobs)[3]) {
  const int w = static_cast<int>(state.range(0));
  const int h = w == 1920 ? 1080 : 720;
  const Frames f =
      FramesFor(src.Bytes(w, h), dst.Bytes(w, h), state.range(1) != 0);
  std::vector<double> toLibyuv, toMemcpy;
  size_t i = 0, round = 0;
  for (auto _ : state) {
    double t[3] = {};
    for (size_t k = 0; k < 3; ++k) {
      const size_t which = (k + round) % 3;
      const double t0 = ThreadCpuMicros();
      jobs[which](f.src(i), f.dst(i), w, h);
      benchmark::ClobberMemory();
      t[which] = ThreadCpuMicros() - t0;
      if (++i == f.count) i = 0;
    }
    ++round;
    if (t[1] > 0 && t[2] > 0) {
      toLibyuv.push_back(t[0] / t[1]);
      toMemcpy.push_back(t[0] / t[2]);
    }
  }
  state.counters["to_libyuv"] = Median(std::move(toLibyuv));
  state.counters["to_memcpy"] = Median(std::move(toMemcpy));
}

double WallMicros() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Frames a block of BenchBlocks: enough that a block takes milliseconds
// and that the frames after the first meet the memory system as the
// job's own earlier frames left it.
constexpr size_t kBlockFrames = 8;

// Ours, libyuv and the memcpy, a block of kBlockFrames consecutive frames
// each per round, in turn as in BenchSideBySide, timed by the wall clock
// and by the thread's CPU time.
void BenchBlocks(benchmark::State& state, Layout src, Layout dst,
                 const Job (&jobs)[3]) {
  const int w = static_cast<int>(state.range(0));
  const int h = w == 1920 ? 1080 : 720;
  const Frames f =
      FramesFor(src.Bytes(w, h), dst.Bytes(w, h), state.range(1) != 0);
  std::vector<double> toLibyuv, toMemcpy, cpuToLibyuv, cpuToMemcpy;
  size_t i = 0, round = 0;
  for (auto _ : state) {
    double wall[3] = {}, cpu[3] = {};
    for (size_t k = 0; k < 3; ++k) {
      const size_t which = (k + round) % 3;
      const double w0 = WallMicros(), c0 = ThreadCpuMicros();
      for (size_t n = 0; n < kBlockFrames; ++n) {
        jobs[which](f.src(i), f.dst(i), w, h);
        benchmark::ClobberMemory();
        if (++i == f.count) i = 0;
      }
      wall[which] = WallMicros() - w0;
      cpu[which] = ThreadCpuMicros() - c0;
    }
    ++round;
    if (wall[1] > 0 && wall[2] > 0 && cpu[1] > 0 && cpu[2] > 0) {
      toLibyuv.push_back(wall[0] / wall[1]);
      toMemcpy.push_back(wall[0] / wall[2]);
      cpuToLibyuv.push_back(cpu[0] / cpu[1]);
      cpuToMemcpy.push_back(cpu[0] / cpu[2]);
    }
  }
  state.counters["to_libyuv"] = Median(std::move(toLibyuv));
  state.counters["to_memcpy"] = Median(std::move(toMemcpy));
  state.counters["cpu_to_libyuv"] = Median(std::move(cpuToLibyuv));
  state.counters["cpu_to_memcpy"] = Median(std::move(cpuToMemcpy));
}

Job Dispatched(const Pair& p) {
  std::shared_ptr<CColorSpaceConverter> c(new CColorSpaceConverter());
  if (!c->SetFormats(p.from, p.to)) std::abort();
  const Layout src = p.src, dst = p.dst;
  const int flags = p.flags;
  return [c, src, dst, flags](const uint8_t* s, uint8_t* d, int w, int h) {
    c->Convert(s, src.Stride(w), w, h, 0, 0, d, dst.Stride(w), w, h, 0, 0, w, h,
               flags);
  };
}

// The kernels called as the pairs' entries call them.
YuvPlanes I420At(const uint8_t* p, int w, int h) {
  uint8_t* b = const_cast<uint8_t*>(p);
  return {{b, w}, {b + w * h, w / 2}, {b + w * h * 5 / 4, w / 2}};
}

Job ToI420(PackedToPlanesFn fn, Layout src, int flip) {
  return [fn, src, flip](const uint8_t* s, uint8_t* d, int w, int h) {
    const YuvPlanes p = I420At(d, w, h);
    fn(s, src.Stride(w), &p, w, h, flip);
  };
}

Job ToNv12(PackedToNv12Fn fn) {
  return [fn](const uint8_t* s, uint8_t* d, int w, int h) {
    const Nv12Planes p{{d, w}, {d + w * h, w}};
    fn(s, 2 * w, &p, w, h, 0);
  };
}

Job PackedJob(PackedToPackedFn fn, const Pair& p) {
  const Layout src = p.src, dst = p.dst;
  const int flip = p.flags & 1;
  return [fn, src, dst, flip](const uint8_t* s, uint8_t* d, int w, int h) {
    fn(s, src.Stride(w), d, dst.Stride(w), w, h, flip);
  };
}

Job FromI420(PlanesToPackedFn fn, Layout dst) {
  return [fn, dst](const uint8_t* s, uint8_t* d, int w, int h) {
    const YuvPlanes p = I420At(s, w, h);
    fn(&p, d, dst.Stride(w), w, h, 0);
  };
}

// libyuv, which turns a picture upside down when given a negative height.
using LibyuvToI420 = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int,
                             uint8_t*, int, int, int);
using LibyuvToNv12 = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int,
                             int, int);
using LibyuvPacked = int (*)(const uint8_t*, int, uint8_t*, int, int, int);
using LibyuvFromI420 = int (*)(const uint8_t*, int, const uint8_t*, int,
                               const uint8_t*, int, uint8_t*, int, int, int);

Job Libyuv(LibyuvToI420 fn, const Pair& p) {
  const Layout src = p.src;
  const int sign = (p.flags & 1) ? -1 : 1;
  return [fn, src, sign](const uint8_t* s, uint8_t* d, int w, int h) {
    fn(s, src.Stride(w), d, w, d + w * h, w / 2, d + w * h * 5 / 4, w / 2, w,
       sign * h);
  };
}

Job Libyuv(LibyuvToNv12 fn, const Pair&) {
  return [fn](const uint8_t* s, uint8_t* d, int w, int h) {
    fn(s, 2 * w, d, w, d + w * h, w, w, h);
  };
}

Job Libyuv(LibyuvPacked fn, const Pair& p) {
  const Layout src = p.src, dst = p.dst;
  const int sign = (p.flags & 1) ? -1 : 1;
  return [fn, src, dst, sign](const uint8_t* s, uint8_t* d, int w, int h) {
    fn(s, src.Stride(w), d, dst.Stride(w), w, sign * h);
  };
}

Job Libyuv(LibyuvFromI420 fn, const Pair& p) {
  const Layout dst = p.dst;
  return [fn, dst](const uint8_t* s, uint8_t* d, int w, int h) {
    fn(s, w, s + w * h, w / 2, s + w * h * 5 / 4, w / 2, d, dst.Stride(w), w,
       h);
  };
}

Job LibyuvRun(const Pair& p) {
  const std::string n = p.name;
  if (n == "YUYV_to_I420") return Libyuv(libyuv::YUY2ToI420, p);
  if (n == "YUYV_to_NV12") return Libyuv(libyuv::YUY2ToNV12, p);
  if (n == "UYVY_to_I420") return Libyuv(libyuv::UYVYToI420, p);
  if (n == "UYVY_to_NV12") return Libyuv(libyuv::UYVYToNV12, p);
  if (n == "RGB24_bottom_up_to_I420") return Libyuv(libyuv::RGB24ToI420, p);
  if (n == "RGB32_bottom_up_to_I420") return Libyuv(libyuv::ARGBToI420, p);
  if (n == "RGB32_bottom_up_to_YUYV") return Libyuv(libyuv::ARGBToYUY2, p);
  if (n == "I420_to_RGB32") return Libyuv(libyuv::I420ToARGB, p);
  if (n == "I420_to_RGB24") return Libyuv(libyuv::I420ToRGB24, p);
  if (n == "I420_to_RGB16") return Libyuv(libyuv::I420ToRGB565, p);
  if (n == "YUYV_to_RGB32") return Libyuv(libyuv::YUY2ToARGB, p);
  if (n == "RGB24_to_RGB32") return Libyuv(libyuv::RGB24ToARGB, p);
  if (n == "RGB32_to_RGB24") return Libyuv(libyuv::ARGBToRGB24, p);
  if (n == "RGB32_to_RGB16") return Libyuv(libyuv::ARGBToRGB565, p);
  if (n == "RGB16_to_RGB32") return Libyuv(libyuv::RGB565ToARGB, p);
  return nullptr;
}

// The source bytes into a destination frame of the same size.
Job Memcpy(Layout src) {
  return [src](const uint8_t* s, uint8_t* d, int w, int h) {
    std::memcpy(d, s, src.Bytes(w, h));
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
  PlanesToPackedFn toRgb32, toRgb24, toRgb16;
  PackedToPackedFn rgb24To32, rgb32To24, rgb32To16, rgb16To32, rgb15To16;
};

// The kernels of kPairs' capture pairs; the rest are given by name.
#define COLORCONV_CAPTURE_KERNELS(NS)                             \
  NS::Yuy2ToYuvPlanes, NS::UyvyToYuvPlanes, NS::Rgb24ToYuvPlanes, \
      NS::Rgb32ToYuvPlanes, NS::Yuy2ToNv12, NS::UyvyToNv12
#define COLORCONV_TO_RGB_KERNELS(NS) \
  NS::YuvPlanesToRgb32, NS::YuvPlanesToRgb24, NS::YuvPlanesToRgb16

const Variant kVariants[] = {
    {"scalar", 0, COLORCONV_CAPTURE_KERNELS(scalar), scalar::Rgb24ToYuy2,
     scalar::Rgb32ToYuy2, COLORCONV_TO_RGB_KERNELS(scalar),
     scalar::Rgb24ToRgb32, scalar::Rgb32ToRgb24, scalar::Rgb32ToRgb16,
     scalar::Rgb16ToRgb32, scalar::Rgb15ToRgb16},
    {"mmx", CPU_MMX, COLORCONV_CAPTURE_KERNELS(mmx), nullptr, nullptr,
     COLORCONV_TO_RGB_KERNELS(mmx), mmx::Rgb24ToRgb32, mmx::Rgb32ToRgb24,
     mmx::Rgb32ToRgb16, mmx::Rgb16ToRgb32, mmx::Rgb15ToRgb16},
    {"3dnow", CPU_3DNOW, COLORCONV_CAPTURE_KERNELS(amd3dnow), nullptr, nullptr,
     COLORCONV_TO_RGB_KERNELS(amd3dnow), nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"mmxext", CPU_MMXEXT, COLORCONV_CAPTURE_KERNELS(mmxext), nullptr, nullptr,
     COLORCONV_TO_RGB_KERNELS(mmxext), mmxext::Rgb24ToRgb32,
     mmxext::Rgb32ToRgb24, mmxext::Rgb32ToRgb16, nullptr, nullptr},
    {"sse2", CPU_SSE2, COLORCONV_CAPTURE_KERNELS(sse2), sse2::Rgb24ToYuy2,
     sse2::Rgb32ToYuy2, sse2::YuvPlanesToRgb32, nullptr, nullptr, nullptr,
     sse2::Rgb32ToRgb24, sse2::Rgb32ToRgb16, sse2::Rgb16ToRgb32,
     sse2::Rgb15ToRgb16},
    {"avx2", CPU_AVX2, COLORCONV_CAPTURE_KERNELS(avx2), avx2::Rgb24ToYuy2,
     avx2::Rgb32ToYuy2, avx2::YuvPlanesToRgb32, nullptr, nullptr, nullptr,
     avx2::Rgb32ToRgb24, avx2::Rgb32ToRgb16, nullptr, nullptr},
    {"avx512", CPU_AVX512VBMI, avx512::Yuy2ToYuvPlanes, avx512::UyvyToYuvPlanes,
     avx512::Rgb24ToYuvPlanes, avx512::Rgb32ToYuvPlanes, avx512::Yuy2ToNv12,
     avx512::UyvyToNv12, nullptr, nullptr, avx512::YuvPlanesToRgb32, nullptr,
     nullptr, nullptr, avx512::Rgb32ToRgb24, nullptr, nullptr, nullptr},
};

#undef COLORCONV_CAPTURE_KERNELS
#undef COLORCONV_TO_RGB_KERNELS

template <class Fn, class MakeJob>
Job Maybe(Fn fn, MakeJob make) {
  return fn ? make(fn) : nullptr;
}

// The kernel of a pair in a variant, called as the pair's entry calls it;
// null where the variant has none.
Job KernelRun(const Variant& v, const Pair& p) {
  const std::string n = p.name;
  const int flip = p.flags & 1;
  auto packed = [&p](PackedToPackedFn fn) { return PackedJob(fn, p); };
  auto fromI420 = [&p](PlanesToPackedFn fn) { return FromI420(fn, p.dst); };
  const struct {
    const char* pair;
    Job job;
  } jobs[] = {
      {"YUYV_to_I420", ToI420(v.yuy2, p.src, 0)},
      {"YUYV_to_NV12", ToNv12(v.yuy2Nv12)},
      {"UYVY_to_I420", ToI420(v.uyvy, p.src, 0)},
      {"UYVY_to_NV12", ToNv12(v.uyvyNv12)},
      {"RGB24_bottom_up_to_I420", ToI420(v.rgb24, p.src, flip)},
      {"RGB32_bottom_up_to_I420", ToI420(v.rgb32, p.src, flip)},
      {"RGB24_bottom_up_to_YUYV", Maybe(v.rgb24Yuy2, packed)},
      {"RGB32_bottom_up_to_YUYV", Maybe(v.rgb32Yuy2, packed)},
      {"I420_to_RGB32", Maybe(v.toRgb32, fromI420)},
      {"I420_to_RGB24", Maybe(v.toRgb24, fromI420)},
      {"I420_to_RGB16", Maybe(v.toRgb16, fromI420)},
      {"YUYV_to_RGB32", v.feature == 0 ? packed(scalar::Yuy2ToRgb32) : nullptr},
      {"RGB24_to_RGB32", Maybe(v.rgb24To32, packed)},
      {"RGB32_to_RGB24", Maybe(v.rgb32To24, packed)},
      {"RGB32_to_RGB16", Maybe(v.rgb32To16, packed)},
      {"RGB16_to_RGB32", Maybe(v.rgb16To32, packed)},
      {"RGB15_to_RGB16", Maybe(v.rgb15To16, packed)},
  };
  for (const auto& j : jobs)
    if (n == j.pair) return j.job;
  return nullptr;
}

std::string MemcpyName(Layout src) {
  return "memcpy_" + std::to_string(src.bits) + "bpp";
}

void RegisterAll() {
  std::set<int> memcpyBits;
  for (const Pair& p : kPairs) {
    const std::string pair = p.name;
    Register(pair + "/dispatched", p, 0, Dispatched(p));
    for (const Variant& v : kVariants) {
      if (Job run = KernelRun(v, p))
        Register(pair + "/" + v.name, p, v.feature, run);
    }
    const Job yuv = LibyuvRun(p);
    if (yuv) Register(pair + "/libyuv", p, 0, yuv);
    if (memcpyBits.insert(p.src.bits).second)
      Register(MemcpyName(p.src), p, 0, Memcpy(p.src));
    if (p.goal != kNoGoal && yuv) {
      const Layout src = p.src, dst = p.dst;
      const Job jobs[3] = {Dispatched(p), yuv, Memcpy(p.src)};
      RegisterShapes(pair + "/side_by_side", [=](benchmark::State& s) {
        BenchSideBySide(s, src, dst, jobs);
      });
      RegisterShapes(pair + "/blocks", [=](benchmark::State& s) {
        BenchBlocks(s, src, dst, jobs);
      });
    }
  }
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
      const bool median =
          r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = r.run_name.str();
      if (median || !medians_.count(name)) {
        times_[name] = r.GetAdjustedCPUTime();
        for (const char* c :
             {"to_libyuv", "to_memcpy", "cpu_to_libyuv", "cpu_to_memcpy"}) {
          const auto it = r.counters.find(c);
          if (it != r.counters.end()) times_[name + "#" + c] = it->second;
        }
      }
      if (median) medians_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of pair/variant at this width and cache state (or one of its
  // counters, "#name"), 0 when not run.
  double Time(const std::string& bench, int width, bool cold,
              const std::string& counter = "") const {
    const auto it = times_.find(bench + "/width:" + std::to_string(width) +
                                "/cold:" + (cold ? "1" : "0") + counter);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0; }

void PrintSummary(const Recorder& rec) {
  std::printf(
      "\nDispatched converter, ratios of CPU times, side by side where that "
      "ran (goals at 1080p: capture pairs <= 1.00 to libyuv in cache and "
      "from memory and <= 1.05 to memcpy from memory; RGB destinations <= "
      "1.00 to libyuv in cache), and the wall-time ratios of blocks of "
      "frames where those ran (blk, 0 where not; the goals hold for them "
      "too):\n");
  std::printf("%-26s %6s %12s %12s %12s %12s %12s %12s %12s  %s\n", "pair",
              "width", "libyuv,cache", "libyuv,mem", "memcpy,mem",
              "(libyuv/mc)", "blk:yuv,cach", "blk:yuv,mem", "blk:mc,mem", "");
  for (const Pair& p : kPairs) {
    for (int w : {1280, 1920}) {
      const std::string pair = p.name;
      const double ours = rec.Time(pair + "/dispatched", w, false);
      const double oursCold = rec.Time(pair + "/dispatched", w, true);
      const double yuv = rec.Time(pair + "/libyuv", w, false);
      const double yuvCold = rec.Time(pair + "/libyuv", w, true);
      const double mc = rec.Time(MemcpyName(p.src), w, true);
      const std::string paired = pair + "/side_by_side";
      const bool pairedRan = rec.Time(paired, w, false) > 0 ||
                             rec.Time(paired, w, true) > 0 ||
                             rec.Time(pair + "/blocks", w, false) > 0 ||
                             rec.Time(pair + "/blocks", w, true) > 0;
      if (ours == 0 && oursCold == 0 && !pairedRan) continue;
      // The side-by-side ratios where they ran.
      auto pick = [&](double apart, bool cold, const char* counter) {
        const double r = rec.Time(paired, w, cold, counter);
        return r > 0 ? r : apart;
      };
      const double toLibyuv = pick(Ratio(ours, yuv), false, "#to_libyuv");
      const double toLibyuvCold =
          pick(Ratio(oursCold, yuvCold), true, "#to_libyuv");
      const double toMemcpy = pick(Ratio(oursCold, mc), true, "#to_memcpy");
      // The blocks' wall-time ratios where they ran: a goal is met only
      // where both ways of timing agree.
      const std::string blocks = pair + "/blocks";
      const double blocksToLibyuv = rec.Time(blocks, w, false, "#to_libyuv");
      const double blocksToLibyuvCold = rec.Time(blocks, w, true, "#to_libyuv");
      const double blocksToMemcpy = rec.Time(blocks, w, true, "#to_memcpy");
      const char* verdict = "";
      if (w == 1920 && p.goal != kNoGoal && toLibyuv > 0 && toLibyuvCold > 0) {
        bool met = toLibyuv <= 1.0 && blocksToLibyuv <= 1.0;
        if (p.goal == kCaptureGoal)
          met = met && toLibyuvCold <= 1.0 && toMemcpy > 0 &&
                toMemcpy <= 1.05 && blocksToLibyuvCold <= 1.0 &&
                blocksToMemcpy <= 1.05;
        verdict = met ? "goal met" : "GOAL MISSED";
      }
      // libyuv's time over the memcpy's from memory, from the two ratios
      // where they ran side by side.
      const double yuvToMemcpy = rec.Time(paired, w, true) > 0
                                     ? Ratio(toMemcpy, toLibyuvCold)
                                     : Ratio(yuvCold, mc);
      std::printf("%-26s %6d %12.2f %12.2f %12.2f %12.2f", p.name, w, toLibyuv,
                  toLibyuvCold, toMemcpy, yuvToMemcpy);
      std::printf(" %12.2f %12.2f %12.2f  %s\n", blocksToLibyuv,
                  blocksToLibyuvCold, blocksToMemcpy, verdict);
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
