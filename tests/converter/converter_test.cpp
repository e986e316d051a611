// The converter's front door: which pairs exist, how buffer geometry
// becomes plane addresses, and empty regions.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "converter/color_space_converter.h"
#include "converter/format_table.h"
#include "libvqencoder.h"

namespace {

using namespace colorconv;

// Hands converters back to DestroyColorSpaceConverter when the unique_ptr releases them.
struct ConverterDeleter {
  void operator()(CColorSpaceConverter* c) const {
    DestroyColorSpaceConverter(c);
  }
};
using ConverterPtr = std::unique_ptr<CColorSpaceConverter, ConverterDeleter>;

// The C entry point, taking ColorFormatCode values; a refused pair gives null.
ConverterPtr Make(uint32_t from, uint32_t to) {
  return ConverterPtr(CreateColorSpaceConverter(from, to));
}

// The class, taking fourcc codes; a SetFormats result of 0 turns the pointer null.
ConverterPtr MakeFourcc(uint32_t from, uint32_t to) {
  ConverterPtr c(new CColorSpaceConverter());
  if (!c->SetFormats(from, to)) c.reset();
  return c;
}

TEST(ConverterTableTest, CreateSucceedsExactlyForThePairsOfCodes) {
  // The table's pairs reached through ColorFormatCode 1..8.
  const std::set<std::pair<int, int>> pairs = {
      {1, 1}, {1, 2}, {1, 3}, {1, 5}, {1, 7}, {2, 1}, {2, 2}, {2, 3}, {2, 5},
      {2, 7}, {3, 1}, {3, 2}, {3, 3}, {3, 5}, {3, 7}, {3, 8}, {5, 1}, {5, 2},
      {5, 3}, {5, 5}, {5, 7}, {5, 8}, {4, 4}, {4, 7}, {6, 6}, {6, 7}, {7, 1},
      {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {8, 8}, {8, 5}};
  // Codes 0 and 9 lie outside 1..8. A pair of two such codes is still created, but one unknown
  // code beside a known one is not.
  for (int from = 0; from <= 9; ++from)
    for (int to = 0; to <= 9; ++to) {
      const bool bothUnknown = (from < 1 || from > 8) && (to < 1 || to > 8);
      ConverterPtr c = Make(from, to);
      EXPECT_EQ(c != nullptr, pairs.count({from, to}) > 0 || bothUnknown)
          << from << " -> " << to;
    }
}

TEST(ConverterTableTest, UnknownPairConvertsNothing) {
  ConverterPtr c = Make(0, 9);
  ASSERT_NE(c, nullptr);
  uint8_t src[16] = {1}, dst[16] = {};
  // The unknown pair returns 0 and leaves every byte of dst at zero.
  EXPECT_EQ(ConvertColorSpace(c.get(), src, 8, 4, 2, 0, 0, dst, 8, 4, 2, 0, 0,
                              4, 2, 0),
            0);
  EXPECT_EQ(std::count(dst, dst + 16, 0), 16);
  EXPECT_EQ(Make(0, 7), nullptr);
  EXPECT_EQ(Make(7, 0), nullptr);
  DestroyColorSpaceConverter(nullptr);
}

uint32_t FourccOf(const char* s) {
  return static_cast<uint32_t>(s[0]) | s[1] << 8 | s[2] << 16 |
         static_cast<uint32_t>(s[3]) << 24;
}

struct ListRow {
  const char* source;
  std::vector<const char*> destinations;
};

// The source's list holds these destinations in this order; returns how
// many it holds.
size_t ExpectList(const ListRow& r) {
  uint32_t count = 0;
  const uint32_t* d = nullptr;
  const PairConvertFn* e = nullptr;
  EXPECT_TRUE(GetConversionTable(FourccOf(r.source), &count, &d, &e))
      << r.source;
  EXPECT_EQ(count, r.destinations.size()) << r.source;
  // After a wrong count the entries no longer line up, so only the count is reported.
  if (count != r.destinations.size()) return count;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(d[i], FourccOf(r.destinations[i])) << r.source << " " << i;
    EXPECT_NE(e[i], nullptr) << r.source << " -> " << r.destinations[i];
  }
  return count;
}

TEST(ConverterTableTest, ListsHoldTheDestinationsInTableOrder) {
  const ListRow rows[] = {
      {"ARGB", {"ARGB"}},
      {"RG32",
       {"RG32", "RG24", "RG16", "RG15", "YUY2", "YUYV", "UYVY", "YV12", "I420",
        "IYUV", "GRAY"}},
      {"RG24",
       {"RG24", "RG32", "RG16", "RG15", "YUY2", "YUYV", "UYVY", "YV12", "I420",
        "IYUV", "GRAY"}},
      {"RG16",
       {"RG16", "RG15", "RG24", "RG32", "YV12", "I420", "IYUV", "GRAY"}},
      {"RG15",
       {"RG15", "RG16", "RG24", "RG32", "YV12", "I420", "IYUV", "GRAY"}},
      {"YUY2",
       {"YUY2", "YUYV", "UYVY", "NV12", "YV12", "I420", "IYUV", "GRAY", "RG24",
        "RG32"}},
      {"YUYV",
       {"YUY2", "YUYV", "UYVY", "NV12", "YV12", "I420", "IYUV", "GRAY", "RG24",
        "RG32"}},
      {"YVYU", {"YVYU", "YV12", "I420", "IYUV", "GRAY"}},
      {"UYVY",
       {"UYVY", "YUY2", "YUYV", "NV12", "YV12", "I420", "IYUV", "GRAY", "RG24",
        "RG32"}},
      {"VYUY", {"VYUY", "YV12", "I420", "IYUV", "GRAY"}},
      {"YV12",
       {"YV12", "I420", "IYUV", "YUY2", "YUYV", "YVYU", "UYVY", "VYUY", "RG32",
        "RG24", "RG16", "RG15", "GRAY"}},
      {"I420",
       {"I420", "IYUV", "YV12", "YUY2", "YUYV", "YVYU", "UYVY", "VYUY", "RG32",
        "RG24", "RG16", "RG15", "GRAY"}},
      {"IYUV",
       {"I420", "IYUV", "YV12", "YUY2", "YUYV", "YVYU", "UYVY", "VYUY", "RG32",
        "RG24", "RG16", "RG15", "GRAY"}},
      {"NV12", {"NV12", "YUY2", "UYVY"}},
  };
  size_t pairs = 0;
  for (const ListRow& r : rows) pairs += ExpectList(r);
  // 121 = 1 + 11 + 11 + 8 + 8 + 10 + 10 + 5 + 10 + 5 + 13 + 13 + 13 + 3, the lengths of the rows
  // above.
  EXPECT_EQ(pairs, 121u);
  uint32_t count = 0;
  const uint32_t* d = nullptr;
  const PairConvertFn* e = nullptr;
  // GRAY appears only as a destination and has no list of its own; the unknown code has none
  // either.
  EXPECT_FALSE(GetConversionTable(kFourccGray, &count, &d, &e));
  EXPECT_FALSE(GetConversionTable(kFourccUnknown, &count, &d, &e));
}

TEST(ConverterTableTest, SetFormatsKeepsTheObjectOnFailure) {
  CColorSpaceConverter c;
  // 1 means success and 0 refusal; two unknown codes are accepted.
  EXPECT_EQ(c.SetFormats(kFourccUnknown, kFourccUnknown), 1);
  EXPECT_EQ(c.SetFormats(kFourccYuyv, kFourccNv12), 1);
  // YUYV's own list holds NV12, yet the reverse pair is refused: only the source's list decides.
  EXPECT_EQ(c.SetFormats(kFourccNv12, kFourccYuyv), 0);  // only YUY2 listed
  EXPECT_EQ(c.SetFormats(kFourccGray, kFourccI420), 0);
  EXPECT_EQ(c.SetFormats(kFourccYvyu, kFourccRg32), 0);  // not listed
  EXPECT_EQ(c.sourceFormat(), kFourccYuyv);
  EXPECT_EQ(c.destinationFormat(), kFourccNv12);
}

// Gray RG24 rows whose value tells the stored row.
uint8_t RowValue(int storedRow) {
  // Row r holds 3r + 1 modulo 256. For example, row 469 gives 1408 mod 256 = 128, so neighbouring
  // rows differ.
  return static_cast<uint8_t>(storedRow * 3 + 1);
}
uint8_t LumaOfGray(int v) {
  // The expected Y for gray v is 16 + 220v/256, rounded down: v = 128 gives 110 + 16 = 126.
  return static_cast<uint8_t>(((220 * v) >> 8) + 16);
}

TEST(ConverterGeometryTest, BottomUpSourceRegionStartsFromTheEnd) {
  // Region (0, 10), height 100, in a bottom-up source of 480 rows: stored
  // rows 370..469, read from 469 upward.
  const int w = 8, h = 480, stride = w * 3;
  std::vector<uint8_t> src(stride * h);
  for (int r = 0; r < h; ++r)
    std::fill(src.begin() + r * stride, src.begin() + (r + 1) * stride,
              RowValue(r));
  std::vector<uint8_t> dst(w * 100 * 3 / 2);
  ConverterPtr c = Make(kColorRGB24, kColorI420);
  // 1234 and -7 fit neither buffer, yet the rows checked below follow from stride, height and the
  // region alone.
  ASSERT_EQ(
      ConvertColorSpace(c.get(), src.data(), stride, 1234, h, 0, 10, dst.data(),
                        w, -7, 100, 0, 0, w, 100, CONVERT_SRC_BOTTOM_UP),
      1);
  // Destination row 0 comes from stored row 480 - 1 - 10 = 469, and row 99 from 469 - 99 = 370.
  EXPECT_EQ(dst[0], LumaOfGray(RowValue(469)));
  EXPECT_EQ(dst[w * 99], LumaOfGray(RowValue(370)));
}

TEST(ConverterGeometryTest, PlanarRegionAddresses) {
  // A 2 x 2 YUY2 region into an I420 buffer of stride 640, height 480 at
  // (16, 8): U at 307200 + 320 * 4 + 8, V at 384000 + 320 * 4 + 8.
  std::vector<uint8_t> dst(640 * 480 * 3 / 2, 0xEE);
  // YUY2 is Y0 U Y1 V. Row 0 has Y 10 and 20 with U 100 and V 200; row 1 has Y 12 and 22 with U
  // 102 and V 202.
  const uint8_t src[8] = {10, 100, 20, 200, 12, 102, 22, 202};
  ConverterPtr c = Make(kColorYUYV, kColorI420);
  ConvertColorSpace(c.get(), src, 4, 2, 2, 0, 0, dst.data(), 640, 640, 480, 16,
                    8, 2, 2, 0);
  // Luma lands at row 8, column 16. The last region byte, at row 9, column 17, is row 1's second
  // Y, 22.
  EXPECT_EQ(dst[640 * 8 + 16], 10);
  EXPECT_EQ(dst[640 * 9 + 17], 22);
  // U 101 averages the two rows' 100 and 102. The U plane starts after 640 x 480 luma bytes, with
  // stride 320, chroma row 8 / 2 = 4 and column 16 / 2 = 8. The V plane starts 320 x 240 = 76800
  // bytes later, at 384000.
  EXPECT_EQ(dst[307200 + 320 * 4 + 8], 101);
  EXPECT_EQ(dst[384000 + 320 * 4 + 8], 201);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xEE),
            static_cast<long>(dst.size()) - 6);

  // NV12 at (4, 2): UV row 1 of the plane at S x H, column 4.
  std::vector<uint8_t> nv(64 * 8 * 3 / 2, 0xEE);
  ConverterPtr n = Make(kColorYUYV, kColorNV12);
  ConvertColorSpace(n.get(), src, 4, 2, 2, 0, 0, nv.data(), 64, 64, 8, 4, 2, 2,
                    2, 0);
  EXPECT_EQ(nv[64 * 2 + 4], 10);
  // The interleaved UV plane starts at 64 x 8 = 512. Chroma row 2 / 2 = 1 adds 64, and column 4
  // holds U with V right after it.
  EXPECT_EQ(nv[64 * 8 + 64 + 4], 101);
  EXPECT_EQ(nv[64 * 8 + 64 + 5], 201);

  // A bottom-up destination takes the region from the end of each plane.
  std::vector<uint8_t> up(8 * 8 * 3 / 2, 0xEE);
  // In an 8 x 8 bottom-up I420 buffer, the region's first luma row is stored row 7. Its one chroma
  // row is row 3 of each 4 x 4 chroma plane, with U at 64 and V at 80.
  ConvertColorSpace(c.get(), src, 4, 2, 2, 0, 0, up.data(), 8, 8, 8, 0, 0, 2, 2,
                    CONVERT_DST_BOTTOM_UP);
  EXPECT_EQ(up[8 * 6], 12);  // flipped: the second source row first
  EXPECT_EQ(up[8 * 7], 10);
  EXPECT_EQ(up[64 + 4 * 3], 101);
  EXPECT_EQ(up[80 + 4 * 3], 201);
}

TEST(ConverterGeometryTest, Yv12AndI420ChangeChromaPlanes) {
  // 4 x 2 I420: Y, then U = 50, 51, then V = 60, 61.
  const uint8_t i420[12] = {1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 60, 61};
  // YV12 stores V before U, so converting to it swaps the two chroma pairs.
  uint8_t yv12[12] = {};
  ConverterPtr c = MakeFourcc(kFourccI420, kFourccYv12);
  ASSERT_NE(c, nullptr);
  c->Convert(i420, 4, 4, 2, 0, 0, yv12, 4, 4, 2, 0, 0, 4, 2, 0);
  const uint8_t want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 60, 61, 50, 51};
  EXPECT_EQ(std::vector<uint8_t>(yv12, yv12 + 12),
            std::vector<uint8_t>(want, want + 12));
  uint8_t same[12] = {};
  ConverterPtr s = MakeFourcc(kFourccYv12, kFourccYv12);
  s->Convert(yv12, 4, 4, 2, 0, 0, same, 4, 4, 2, 0, 0, 4, 2, 0);
  EXPECT_EQ(std::vector<uint8_t>(same, same + 12),
            std::vector<uint8_t>(yv12, yv12 + 12));
}

// Flag values 1 and 2 each turn the rows over when used alone; 3 turns them twice, which leaves
// the picture as 0 does.
TEST(ConverterGeometryTest, FlagsTurnThePictureOnlyWhenOneSideIsBottomUp) {
  // Stride 9 is exactly 3 pixels of 3 bytes, so whole rows can be compared.
  const int w = 3, h = 4, stride = 9;
  std::vector<uint8_t> src(stride * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  ConverterPtr c = Make(kColorRGB24, kColorRGB24);
  std::vector<uint8_t> out[4];
  for (int flags = 0; flags < 4; ++flags) {
    out[flags].assign(stride * h, 0);
    ConvertColorSpace(c.get(), src.data(), stride, 99, h, 0, 0,
                      out[flags].data(), stride, 0, h, 0, 0, w, h, flags);
  }
  EXPECT_EQ(out[0], src);
  EXPECT_EQ(out[3], src);
  EXPECT_EQ(out[1], out[2]);
  // Row r of a turned result equals source row h - 1 - r; for example, row 0 equals row 3.
  for (int r = 0; r < h; ++r)
    EXPECT_TRUE(std::equal(out[1].begin() + r * stride,
                           out[1].begin() + (r + 1) * stride,
                           src.begin() + (h - 1 - r) * stride));
}

// Converts regions of no pixels, or a negative count, with every pair of
// a source's list; returns how many pairs it made.
int ConvertEmptyRegions(uint32_t from, std::vector<uint8_t>& src,
                        std::vector<uint8_t>& dst) {
  // Zero, negative and INT32_MIN widths or heights; INT32_MIN is the one int with no positive
  // counterpart.
  const std::pair<int, int> sizes[] = {{0, 4},   {4, 0}, {-2, 4},       {4, -2},
                                       {-1, -1}, {0, 0}, {INT32_MIN, 2}};
  uint32_t count = 0;
  const uint32_t* d = nullptr;
  const PairConvertFn* e = nullptr;
  EXPECT_TRUE(GetConversionTable(from, &count, &d, &e));
  int pairs = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ConverterPtr c = MakeFourcc(from, d[i]);
    if (c == nullptr) {
      ADD_FAILURE() << "no converter for a pair of the table";
      continue;
    }
    ++pairs;
    for (const auto& s : sizes)
      for (int flags = 0; flags < 4; ++flags)
        EXPECT_EQ(c->Convert(src.data(), 16, 4, 4, 0, 0, dst.data(), 16, 4, 4,
                             0, 0, s.first, s.second, flags),
                  1);
  }
  return pairs;
}

TEST(ConverterGeometryTest, EmptyRegionsWriteNothingForEveryPair) {
  const uint32_t sources[] = {kFourccArgb, kFourccRg32, kFourccRg24,
                              kFourccRg16, kFourccRg15, kFourccYuy2,
                              kFourccYvyu, kFourccUyvy, kFourccVyuy,
                              kFourccYv12, kFourccI420, kFourccNv12};
  std::vector<uint8_t> src(4096, 7), dst(4096, 0xEE);
  int pairs = 0;
  // 98 = 121 less YUYV's 10 and IYUV's 13, the two sources of the list test that are not taken
  // here.
  for (uint32_t from : sources) pairs += ConvertEmptyRegions(from, src, dst);
  EXPECT_EQ(pairs, 98);  // every list entry of the table
  // All pairs share one dst, so a single count shows that no call wrote a byte.
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xEE), 4096);
}

}  // namespace
