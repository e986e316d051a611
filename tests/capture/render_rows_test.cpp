// The renderer's SIMD row kernels against the scalar conversion they stand
// in for: same bytes for every packed 4:2:2 code, NV12 and I420, width, flip, column map
// and misaligned frame, and for every (Y, U, V); nothing read or written
// outside the row. Kernels this processor cannot run are skipped.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/pixel_format.h"
#include "render/render_rows.h"

namespace {

using vqs::FrameFormat;
using vqs::RowKernel;

// The codes with SIMD kernels.
constexpr int kSubsampledCodes[] = {3, 4, 5, 6, 7, 8};
const char* const kCodeNames[] = {"YUYV", "YVYU", "UYVY",
                                  "VYUY", "I420", "NV12"};

struct KernelCase {
  RowKernel kernel;
  const char* name;
};
constexpr KernelCase kKernels[] = {{RowKernel::kSse2, "SSE2"},
                                   {RowKernel::kAvx2, "AVX2"}};

// The column maps the renderer builds: the source span [left, left + sw)
// shown in dw destination columns.
std::vector<int> ColumnMap(int left, int sw, int dw) {
  std::vector<int> columns(static_cast<size_t>(dw));
  for (int x = 0; x < dw; ++x)
    columns[x] = left + static_cast<int>(static_cast<int64_t>(x) * sw / dw);
  return columns;
}

struct MapCase {
  const char* name;
  // From the layout width: the shown source span and destination width.
  int (*left)(int w);
  int (*span)(int w);
  int (*dest)(int w);
};
const MapCase kMaps[] = {
    {"whole", [](int) { return 0; }, [](int w) { return w; },
     [](int w) { return w; }},
    {"shrunk", [](int) { return 0; }, [](int w) { return w; },
     [](int w) { return w * 2 / 3 + 1; }},
    {"enlarged", [](int) { return 0; }, [](int w) { return w; },
     [](int w) { return 2 * w + 1; }},
    // An odd first column and a span ending before the row does: the
    // renderer's source rectangle, or a stride wider than the picture.
    {"cropped", [](int w) { return w > 4 ? 1 : 0; },
     [](int w) { return w > 4 ? w - 3 : w; },
     [](int w) { return w > 4 ? w - 3 : w; }},
    {"cropped enlarged", [](int w) { return w >= 6 ? w / 2 - 1 : 0; },
     [](int w) { return w >= 6 ? w / 2 - 1 : w; },
     [](int w) { return w >= 6 ? 3 * (w / 2 - 1) : 3 * w; }},
};

// The frame sits one byte past an aligned address and ends exactly at the
// end of its allocation, so ASan sees any read beyond it.
struct MisalignedFrame {
  explicit MisalignedFrame(size_t bytes, std::mt19937* rng) : store(bytes + 1) {
    for (size_t i = 1; i < store.size(); ++i)
      store[i] = static_cast<uint8_t>((*rng)() >> 24);
  }
  const uint8_t* data() const { return store.data() + 1; }
  std::vector<uint8_t> store;
};

// Every display row of frame, both ways up, through kernel k and the
// scalar path with the given column map. Returns false at the first
// difference.
bool RowsMatchScalar(RowKernel k, const FrameFormat& format,
                     const uint8_t* frame, const std::vector<int>& columns) {
  const int count = static_cast<int>(columns.size());
  std::vector<uint32_t> scratch(vqs::RowScratchPixels(format.width()));
  std::vector<uint32_t> want(columns.size());
  for (int y = 0; y < format.height(); ++y) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE("row " + std::to_string(y) + (bottomUp ? " bottom-up" : ""));
      format.ScaledRowToBgrx(frame, y, bottomUp, columns.data(), count,
                             want.data());
      // One guard pixel past the row shows a store beyond it.
      std::vector<uint32_t> got(columns.size() + 1, 0xdeadbeef);
      EXPECT_TRUE(vqs::ScaledRowToBgrxSimd(k, format, frame, y, bottomUp,
                                           columns.data(), count,
                                           scratch.data(), got.data()));
      EXPECT_EQ(got.back(), 0xdeadbeefu);
      got.pop_back();
      EXPECT_EQ(got, want);
      if (got != want) return false;
    }
  }
  return true;
}

TEST(RenderRowsTest, KernelsMatchScalarForEveryCodeWidthFlipAndColumnMap) {
  std::mt19937 rng(7);
  for (const KernelCase& k : kKernels) {
    if (!vqs::RowKernelRuns(k.kernel)) continue;
    for (size_t c = 0; c < std::size(kSubsampledCodes); ++c) {
      for (int w = 2; w <= 66; w += 2) {
        const FrameFormat format(kSubsampledCodes[c], w, 4);
        const MisalignedFrame frame(format.FrameBytes(), &rng);
        for (const MapCase& m : kMaps) {
          SCOPED_TRACE(std::string(k.name) + " " + kCodeNames[c] + " width " +
                       std::to_string(w) + " " + m.name);
          ASSERT_TRUE(
              RowsMatchScalar(k.kernel, format, frame.data(),
                              ColumnMap(m.left(w), m.span(w), m.dest(w))));
        }
      }
    }
  }
}

// The kernels compute the colours with vector arithmetic of their own form
// (16-bit multiply-adds, saturating packs) rather than the scalar tables:
// every (Y, U, V) is checked, a row of all 256 luma values per chroma pair.
TEST(RenderRowsTest, KernelsMatchScalarForEveryYuv) {
  const int w = 256;
  for (const KernelCase& k : kKernels) {
    if (!vqs::RowKernelRuns(k.kernel)) continue;
    SCOPED_TRACE(k.name);
    const FrameFormat format(3, w, 2);
    std::vector<uint8_t> frame(format.FrameBytes());
    const std::vector<int> columns = ColumnMap(0, w, w);
    std::vector<uint32_t> scratch(vqs::RowScratchPixels(w)), want(w), got(w);
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        for (int x = 0; x < w; x += 2) {
          uint8_t* p = frame.data() + 2 * x;
          p[0] = static_cast<uint8_t>(x);
          p[1] = static_cast<uint8_t>(u);
          p[2] = static_cast<uint8_t>(x + 1);
          p[3] = static_cast<uint8_t>(v);
        }
        format.ScaledRowToBgrx(frame.data(), 0, false, columns.data(), w,
                               want.data());
        ASSERT_TRUE(vqs::ScaledRowToBgrxSimd(k.kernel, format, frame.data(), 0,
                                             false, columns.data(), w,
                                             scratch.data(), got.data()));
        ASSERT_EQ(got, want) << "U " << u << " V " << v;
      }
    }
  }
}

TEST(RenderRowsTest, RgbCodesAndTheScalarKernelAreLeftToTheScalarPath) {
  const int w = 8, h = 2;
  const std::vector<int> columns = ColumnMap(0, w, w);
  std::vector<uint32_t> scratch(vqs::RowScratchPixels(w)), out(w, 0x12345678);
  for (const int code : {1, 2}) {
    const FrameFormat format(code, w, h);
    const std::vector<uint8_t> frame(format.FrameBytes(), 0x80);
    for (const KernelCase& k : kKernels)
      EXPECT_FALSE(vqs::ScaledRowToBgrxSimd(k.kernel, format, frame.data(), 0,
                                            false, columns.data(), w,
                                            scratch.data(), out.data()))
          << "code " << code << " " << k.name;
  }
  const FrameFormat yuyv(3, w, h);
  const std::vector<uint8_t> frame(yuyv.FrameBytes(), 0x80);
  EXPECT_FALSE(vqs::ScaledRowToBgrxSimd(RowKernel::kScalar, yuyv, frame.data(),
                                        0, false, columns.data(), w,
                                        scratch.data(), out.data()));
  EXPECT_EQ(out, std::vector<uint32_t>(w, 0x12345678));
}

// KESTRIUM_CPU_DISABLE takes kernels away, never adds one.
TEST(RenderRowsTest, DisableTextHoldsKernelsBack) {
  const bool sse2 = vqs::RowKernelRuns(RowKernel::kSse2);
  const bool avx2 = vqs::RowKernelRuns(RowKernel::kAvx2);
  const RowKernel best = avx2   ? RowKernel::kAvx2
                         : sse2 ? RowKernel::kSse2
                                : RowKernel::kScalar;
  const RowKernel noAvx2 = sse2 ? RowKernel::kSse2 : RowKernel::kScalar;
  const struct {
    const char* text;
    RowKernel want;
  } cases[] = {
      {nullptr, best},
      {"", best},
      {"mmx,3dnow", best},
      {"avx2", noAvx2},
      {"AVX2", noAvx2},
      {"mmx avx2", noAvx2},
      {"sse2", RowKernel::kScalar},
      {"sse", RowKernel::kScalar},
      {"all", RowKernel::kScalar},
      {"avx22", best},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vqs::BestRowKernel(c.text), c.want)
        << (c.text ? c.text : "(null)");
}

}  // namespace
