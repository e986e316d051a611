/*
 * Checks each color-conversion kernel variant against a reference: either the scalar kernel or one
 * of the models written here. AllCases lists the cases; each records a shape, source and
 * destination bytes per pixel, the CPU feature it needs, the variant and reference function
 * pointers, and which exhaustive check to add. Check runs CheckOne over a grid of widths, heights,
 * flips, bottom-up sources, row padding and buffer placements, then CheckEmpty with sizes of zero
 * or less, then an every-word or every-(Y, U, V) comparison. The source, want and got images keep
 * their guarded memory for the whole of one Check. Destinations start filled with the canary, so
 * bytes written outside the rows show up. Each check returns an empty string on success, or a
 * description of the first mismatch.
 */
#include "variant_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "converter/cpu_features.h"
#include "converter/kernels.h"
#include "guarded_buffer.h"

namespace variant_check {
namespace {

using colorconv::Nv12Planes;
using colorconv::PlaneRef;
using colorconv::YuvPlanes;

// Fill byte for every destination byte, padding included; the padding must still hold it after
// both kernels run, and so must every byte after CheckEmpty.
constexpr uint8_t kCanary = 0xA5;

// --- Models of the RGB to 4:2:0 kernels --------------------------------

template <int kFmt>
void ReadRgb(const uint8_t* p, int& r, int& g, int& b) {
  // 32- and 24-bit pixels hold blue, green and red in their first three bytes; the 16-bit formats
  // read a little-endian word instead.
  if (kFmt == 32 || kFmt == 24) {
    b = p[0];
    g = p[1];
    r = p[2];
  } else {
    const int w = p[0] | p[1] << 8;
    // Five-bit fields are scaled by a plain shift, with no copy of the high bits into the low
    // ones: 0x1F becomes 248, not 255.
    b = (w & 0x1F) << 3;
    // The 16-bit layout has 6 green bits at bits 5 to 10 and red at bits 11 to 15; the 15-bit
    // layout has 5 green bits at bits 5 to 9 and red at bits 10 to 14, and ignores bit 15. The
    // word 0xFFFF reads as r 248, g 252, b 248 in 16-bit form.
    if (kFmt == 16) {
      g = (w >> 5 & 0x3F) << 2;
      r = (w >> 11 & 0x1F) << 3;
    } else {
      g = (w >> 5 & 0x1F) << 3;
      r = (w >> 10 & 0x1F) << 3;
    }
  }
}

// kAveraged: the SIMD variants' chroma on columns below 8 * (width / 8).
template <int kFmt, bool kAveraged>
void ModelRgbToPlanes(const uint8_t* src, int srcStride, const YuvPlanes* d,
                      int width, int height, int flip) {
  // Sizes of zero or less write nothing, which is the behavior CheckEmpty expects of every
  // variant.
  if (width <= 0 || height <= 0) return;
  const int bpp = kFmt == 32 ? 4 : kFmt == 24 ? 3 : 2;
  // Maps logical row i to the stored row, so flip reads the source from the bottom: with height 5
  // and flip, row 0 reads stored row 4.
  auto row = [&](int i) {
    const int stored = flip ? height - 1 - i : i;
    return src + static_cast<ptrdiff_t>(srcStride) * stored;
  };
  // Only complete 2 x 2 blocks: an odd last row or column is left alone.
  for (int i = 0; i < (height & ~1); ++i)
    for (int x = 0; x < (width & ~1); ++x) {
      int r, g, b;
      ReadRgb<kFmt>(row(i) + bpp * x, r, g, b);
      // Luma uses 8-bit fixed point: white (255, 255, 255) gives 220 * 255 = 56100, which shifts
      // down to 219 and becomes 235; black gives 16.
      d->y.data[static_cast<ptrdiff_t>(d->y.stride) * i + x] =
          static_cast<uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
    }
  // Block columns below this bound use the averaged chroma path. Width 13 gives 8, so blocks at x
  // 0, 2, 4 and 6 are averaged and those at x 8 and 10 are not. When kAveraged is false the bound
  // is 0 and every block uses the summed path.
  const int simdColumns = kAveraged ? width / 8 * 8 : 0;
  // Only complete 2 x 2 blocks get chroma, so an odd last row or column writes no U or V.
  for (int i = 0; i + 1 < height; i += 2)
    for (int x = 0; x + 1 < width; x += 2) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          int r, g, b;
          ReadRgb<kFmt>(row(i + dy) + bpp * (x + dx), r, g, b);
          sr += r;
          sg += g;
          sb += b;
        }
      int u, v;
      if (x < simdColumns) {
        // The averaged path truncates each component's mean before applying the 8-bit formula,
        // while the summed path keeps the full sum and shifts by 10. The two can differ: a blue
        // sum of 11 with red and green 0 gives u 128 here, but 129 on the summed path (1232 >> 10
        // is 1).
        const int ar = sr >> 2, ag = sg >> 2, ab = sb >> 2;
        u = ((112 * ab - 74 * ag - 38 * ar) >> 8) + 128;
        v = ((112 * ar - 94 * ag - 18 * ab) >> 8) + 128;
      } else {
        u = ((112 * sb - 74 * sg - 38 * sr) >> 10) + 128;
        v = ((112 * sr - 94 * sg - 18 * sb) >> 10) + 128;
      }
      // Chroma goes to half-resolution row i / 2 and column x / 2 of each plane.
      d->u.data[static_cast<ptrdiff_t>(d->u.stride) * (i / 2) + x / 2] =
          static_cast<uint8_t>(u);
      d->v.data[static_cast<ptrdiff_t>(d->v.stride) * (i / 2) + x / 2] =
          static_cast<uint8_t>(v);
    }
}

// --- Models of the RGB among RGB kernels --------------------------------
//
// Written from the per-pixel formulas of each pair, not through 8-bit
// components as the scalar kernels are.

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8; }

// Models one pixel of an RGB to RGB conversion. The 15-to-16 and 16-to-15 pairs work on the raw
// word; every other pair goes through 8-bit components via ReadRgb.
template <int kFrom, int kTo>
void ModelRgbPixel(const uint8_t* s, uint8_t* d) {
  if (kFrom == 15 && kTo == 16) {
    // Moves red and green up one bit and leaves the new green low bit 0: 0x7FFF becomes 0xFFDF.
    const uint32_t w = Word(s), o = (w & 0x1F) | ((w & 0x7FE0) << 1);
    d[0] = static_cast<uint8_t>(o);
    d[1] = static_cast<uint8_t>(o >> 8);
  } else if (kFrom == 16 && kTo == 15) {
    // Drops the lowest green bit and moves red and green down one: 0xFFFF becomes 0x7FFF.
    const uint32_t w = Word(s), o = ((w >> 1) & 0x7FE0) | (w & 0x1F);
    d[0] = static_cast<uint8_t>(o);
    d[1] = static_cast<uint8_t>(o >> 8);
  } else {
    int r, g, b;
    ReadRgb<kFrom>(s, r, g, b);
    // A 32-bit destination gets 0 in its fourth byte.
    if (kTo == 32 || kTo == 24) {
      d[0] = static_cast<uint8_t>(b);
      d[1] = static_cast<uint8_t>(g);
      d[2] = static_cast<uint8_t>(r);
      if (kTo == 32) d[3] = 0;
    } else {
      // Packing keeps only the top bits of each component: 6 bits of green for 16-bit, 5 bits for
      // 15-bit.
      const uint32_t o = kTo == 16
                             ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                             : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      d[0] = static_cast<uint8_t>(o);
      d[1] = static_cast<uint8_t>(o >> 8);
    }
  }
}

// Being constexpr, this also serves as bytes per pixel inside the case-building macros in
// AllCases.
constexpr int BytesOf(int fmt) { return fmt == 32 ? 4 : fmt == 24 ? 3 : 2; }

// Flip reads the source from its last row up and writes the destination top-down. Non-positive
// sizes make both loops run zero times.
template <int kFrom, int kTo>
void ModelRgbToRgb(const uint8_t* src, int srcStride, uint8_t* dst,
                   int dstStride, int width, int height, int flip) {
  for (int i = 0; i < height; ++i) {
    const int stored = flip ? height - 1 - i : i;
    for (int x = 0; x < width; ++x)
      ModelRgbPixel<kFrom, kTo>(
          src + static_cast<ptrdiff_t>(srcStride) * stored + BytesOf(kFrom) * x,
          dst + static_cast<ptrdiff_t>(dstStride) * i + BytesOf(kTo) * x);
  }
}

// --- Models of the YUV to RGB kernels -----------------------------------
//
// The formulas with multiplications instead of the scalar kernels' tables.

int Clamp255(int x) { return x < 0 ? 0 : x > 255 ? 255 : x; }

// Models YUV to RGB in 6-bit fixed point with clamping. Y 235 with U and V 128 gives 74 * 219 =
// 16206, which shifts down to 253 in all three components; Y 16 gives 0.
template <int kTo>
void ModelYuvPixel(int y, int u, int v, uint8_t* d) {
  const int yy = 74 * (y - 16);
  const int b = Clamp255((yy + 129 * (u - 128)) >> 6);
  const int g = Clamp255((yy - 25 * (u - 128) - 52 * (v - 128)) >> 6);
  const int r = Clamp255((yy + 102 * (v - 128)) >> 6);
  const uint8_t bgr[4] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                          static_cast<uint8_t>(r), 0};
  // Packs through the 32-bit pixel model, so the 24-, 16- and 15-bit outputs truncate exactly as
  // the RGB models do.
  ModelRgbPixel<32, kTo>(bgr, d);
}

// Writes only the pixels of complete blocks; with flip the RGB rows are
// filled from the last up.
template <int kTo>
void ModelPlanesToRgb(const YuvPlanes* s, uint8_t* dst, int dstStride,
                      int width, int height, int flip) {
  for (int i = 0; i < (height & ~1); ++i) {
    // Unlike ModelRgbToPlanes, flip here applies to the destination rows: Y is read from plane row
    // i and chroma from row i / 2.
    const int row = flip ? height - 1 - i : i;
    for (int x = 0; x < (width & ~1); ++x)
      ModelYuvPixel<kTo>(
          s->y.data[static_cast<ptrdiff_t>(s->y.stride) * i + x],
          s->u.data[static_cast<ptrdiff_t>(s->u.stride) * (i / 2) + x / 2],
          s->v.data[static_cast<ptrdiff_t>(s->v.stride) * (i / 2) + x / 2],
          dst + static_cast<ptrdiff_t>(dstStride) * row + BytesOf(kTo) * x);
  }
}

// Each 4-byte group holds two luma samples that share one U and one V. YUY2 order is Y0 U Y1 V,
// and UYVY order is U Y0 V Y1.
template <int kTo, bool kUyvy>
void ModelPackedToRgb(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int width, int height, int flip) {
  for (int i = 0; i < height; ++i) {
    // Flip writes the RGB rows from the last up; the packed source is always read top-down.
    const int row = flip ? height - 1 - i : i;
    // Only complete pixel pairs are written: width 5 runs k 0 and 1, which covers pixels 0 to 3
    // and leaves pixel 4 as canary.
    for (int k = 0; 2 * k + 1 < width; ++k) {
      const uint8_t* q = src + static_cast<ptrdiff_t>(srcStride) * i + 4 * k;
      const int u = q[kUyvy ? 0 : 1], v = q[kUyvy ? 2 : 3];
      uint8_t* d = dst + static_cast<ptrdiff_t>(dstStride) * row;
      ModelYuvPixel<kTo>(q[kUyvy ? 1 : 0], u, v, d + BytesOf(kTo) * 2 * k);
      ModelYuvPixel<kTo>(q[kUyvy ? 3 : 2], u, v,
                         d + BytesOf(kTo) * (2 * k + 1));
    }
  }
}

// --- Images -------------------------------------------------------------

struct Plane {
  uint8_t* base = nullptr;  // lowest stored row
  int stride = 0;           // positive
  // Bytes of pixel data per row; the stride beyond this is padding, which CheckOne requires to
  // stay canary.
  int rowBytes = 0;
  int rows = 0;
  PlaneRef ref{};  // what the kernel gets
};

// One layout to test: the kernel size, flip, source row order, padding and where the buffers sit
// in guarded memory.
struct Geometry {
  int width, height, flip;
  bool negative;  // source rows stored bottom-up (negative stride)
  int pad;        // bytes after each row
  bool atEnd;     // buffers end at the rear guard page
};

// The largest plane of any geometry checked: five rows of 200 RG32 pixels
// and the padding.
constexpr size_t kPlaneCapacity = 5 * (200 * 4 + 7);

// The plane's memory stops right after the last row's pixels, with no trailing padding. Row bytes
// 12, 3 rows and pad 7 give stride 19 and 19 * 2 + 12 = 50 bytes; zero rows give 0 bytes.
void MakePlane(Plane& p, const GuardedBuffer& mem, int rowBytes, int rows,
               const Geometry& g, bool negative, bool fillRandom,
               std::mt19937& rng) {
  p.rowBytes = rowBytes;
  p.rows = rows;
  p.stride = rowBytes + g.pad;
  const size_t bytes =
      rows > 0 ? static_cast<size_t>(p.stride) * (rows - 1) + rowBytes : 0;
  // Places the plane at the start or the end of the guarded buffer as g.atEnd selects.
  p.base = mem.Place(bytes, g.atEnd);
  // A source gets random bytes, its padding included; a destination gets the canary everywhere.
  for (size_t i = 0; i < bytes; ++i)
    p.base[i] = fillRandom ? static_cast<uint8_t>(rng()) : kCanary;
  // A bottom-up plane hands the kernel its highest stored row with a negative stride, while base
  // still points at the lowest, which the comparisons use.
  if (negative && rows > 0)
    p.ref = {p.base + static_cast<ptrdiff_t>(p.stride) * (rows - 1), -p.stride};
  else
    p.ref = {p.base, p.stride};
}

// Selects how many planes an image has and how each one is sized.
enum class Layout { kPacked, kPlanes, kNv12 };

// An image's planes, each in guarded memory of its own that every
// geometry of a check reuses.
struct Image {
  // Each of the three buffers is big enough for the largest plane of any geometry; an image uses
  // count of them.
  Image()
      : mem{GuardedBuffer(kPlaneCapacity), GuardedBuffer(kPlaneCapacity),
            GuardedBuffer(kPlaneCapacity)} {}
  GuardedBuffer mem[3];
  Plane planes[3];
  // Planes in use: 1 packed, 3 for Y, U and V planes, 2 for NV12.
  int count = 0;
};

// A source is filled with random bytes, a destination with the canary.
void MakeImage(Image& im, Layout layout, int bpp, const Geometry& g,
               bool negative, bool source, std::mt19937& rng) {
  const int w = g.width, h = g.height;
  // A source of odd height has a chroma row for its last luma row (4:2:0
  // to packed reads it); a destination has chroma rows for complete blocks
  // only, so that a write to another lands on the guard page.
  const int chromaRows = source ? (h + 1) >> 1 : h >> 1;
  // Sources are filled randomly and destinations with the canary, through MakePlane's fillRandom.
  auto make = [&](int p, int rowBytes, int rows) {
    MakePlane(im.planes[p], im.mem[p], rowBytes, rows, g, negative, source,
              rng);
  };
  // U and V planes are w >> 1 bytes wide, so an odd width has no chroma for its last column. The
  // NV12 plane interleaves both: width 5 gives Y 5, U 2 and V 2 bytes, or a UV plane of 4 bytes.
  switch (layout) {
    case Layout::kPacked:
      im.count = 1;
      make(0, w * bpp, h);
      break;
    case Layout::kPlanes:
      im.count = 3;
      make(0, w, h);
      make(1, w >> 1, chromaRows);
      make(2, w >> 1, chromaRows);
      break;
    case Layout::kNv12:
      im.count = 2;
      make(0, w, h);
      make(1, (w >> 1) * 2, chromaRows);
      break;
  }
}

// Calls the one function pointer of the kernel that matches the shape. w and h are taken apart
// from g so CheckEmpty can pass invalid sizes while the planes keep the geometry's layout.
void Run(Shape shape, const Kernel& k, const Image& s, const Image& d,
         const Geometry& g, int w, int h) {
  const int f = g.flip;
  switch (shape) {
    case Shape::kPackedToPlanes: {
      const YuvPlanes p{d.planes[0].ref, d.planes[1].ref, d.planes[2].ref};
      k.toPlanes(s.planes[0].ref.data, s.planes[0].ref.stride, &p, w, h, f);
      break;
    }
    case Shape::kPackedToNv12: {
      const Nv12Planes p{d.planes[0].ref, d.planes[1].ref};
      k.toNv12(s.planes[0].ref.data, s.planes[0].ref.stride, &p, w, h, f);
      break;
    }
    case Shape::kPlanesToPacked: {
      const YuvPlanes p{s.planes[0].ref, s.planes[1].ref, s.planes[2].ref};
      k.fromPlanes(&p, d.planes[0].ref.data, d.planes[0].ref.stride, w, h, f);
      break;
    }
    case Shape::kNv12ToPacked: {
      const Nv12Planes p{s.planes[0].ref, s.planes[1].ref};
      k.fromNv12(&p, d.planes[0].ref.data, d.planes[0].ref.stride, w, h, f);
      break;
    }
    case Shape::kPackedToPacked:
      k.packed(s.planes[0].ref.data, s.planes[0].ref.stride,
               d.planes[0].ref.data, d.planes[0].ref.stride, w, h, f);
      break;
  }
}

std::string Describe(const VariantCase& c, const Geometry& g) {
  return c.name + " " + std::to_string(g.width) + "x" +
         std::to_string(g.height) + " flip " + std::to_string(g.flip) +
         (g.negative ? " bottom-up" : "") + " pad " + std::to_string(g.pad) +
         (g.atEnd ? " at end" : " at start");
}

// src, want and got are reused from one geometry to the next.
std::string CheckOne(const VariantCase& c, const Geometry& g, Image& src,
                     Image& want, Image& got, std::mt19937& rng) {
  // Any side other than the YUV planes or NV12 is a single packed plane.
  Layout srcLayout = Layout::kPacked, dstLayout = Layout::kPacked;
  if (c.shape == Shape::kPackedToPlanes) dstLayout = Layout::kPlanes;
  if (c.shape == Shape::kPackedToNv12) dstLayout = Layout::kNv12;
  if (c.shape == Shape::kPlanesToPacked) srcLayout = Layout::kPlanes;
  if (c.shape == Shape::kNv12ToPacked) srcLayout = Layout::kNv12;
  // Only the source honors negative; both destinations are top-down, so their bytes compare
  // position by position.
  MakeImage(src, srcLayout, c.srcBpp, g, g.negative, true, rng);
  MakeImage(want, dstLayout, c.dstBpp, g, false, false, rng);
  MakeImage(got, dstLayout, c.dstBpp, g, false, false, rng);
  // The reference and the variant read the same source into identically prepared destinations.
  Run(c.shape, c.reference, src, want, g, g.width, g.height);
  Run(c.shape, c.variant, src, got, g, g.width, g.height);
  // Right after the variant runs, any MMX, MMXEXT or 3DNow! variant must leave the x87 tag word at
  // 0xFFFF (all registers empty); MMX instructions leave registers tagged valid until EMMS or
  // FEMMS.
  if ((c.feature &
       (colorconv::CPU_MMX | colorconv::CPU_MMXEXT | colorconv::CPU_3DNOW)) &&
      X87TagWord() != 0xFFFF)
    return Describe(c, g) + ": MMX state not released";
  for (int p = 0; p < want.count; ++p) {
    const Plane& a = want.planes[p];
    const Plane& b = got.planes[p];
    for (int r = 0; r < a.rows; ++r)
      for (int x = 0; x < a.stride && (r + 1 < a.rows || x < a.rowBytes); ++x) {
        const size_t i = static_cast<size_t>(r) * a.stride + x;
        // Padding must still hold the canary in both outputs, so a write there by either kernel
        // fails, even one both made.
        if (x >= a.rowBytes && (a.base[i] != kCanary || b.base[i] != kCanary))
          return Describe(c, g) + ": wrote outside plane " + std::to_string(p) +
                 " row " + std::to_string(r);
        // Within the pixel data any difference fails, bytes the kernels leave unwritten included,
        // which must match as canary.
        if (a.base[i] != b.base[i])
          return Describe(c, g) + ": plane " + std::to_string(p) + " row " +
                 std::to_string(r) + " byte " + std::to_string(x) + " is " +
                 std::to_string(b.base[i]) + ", want " +
                 std::to_string(a.base[i]);
      }
  }
  // An empty string means every plane matched.
  return "";
}

// Each of these helpers builds a Kernel with just the one pointer that Run calls for the matching
// shape.
Kernel ToPlanes(colorconv::PackedToPlanesFn f) {
  Kernel k;
  k.toPlanes = f;
  return k;
}
Kernel ToNv12(colorconv::PackedToNv12Fn f) {
  Kernel k;
  k.toNv12 = f;
  return k;
}
Kernel FromPlanes(colorconv::PlanesToPackedFn f) {
  Kernel k;
  k.fromPlanes = f;
  return k;
}
Kernel FromNv12(colorconv::Nv12ToPackedFn f) {
  Kernel k;
  k.fromNv12 = f;
  return k;
}
Kernel Packed(colorconv::PackedToPackedFn f) {
  Kernel k;
  k.packed = f;
  return k;
}

// The packed 4:2:2 to RGB kernels, which are scalar only, against the model.
void AddScalarPackedToRgb(std::vector<VariantCase>* v) {
  namespace cc = colorconv;
  using S = Shape;
  // The scalar packed 4:2:2 to RGB kernels need no feature; each model differs only in output
  // width and byte order.
  v->push_back({"scalar::Yuy2ToRgb32", S::kPackedToPacked, 2, 4, 0,
                Packed(cc::scalar::Yuy2ToRgb32),
                Packed(ModelPackedToRgb<32, false>)});
  v->push_back({"scalar::Yuy2ToRgb24", S::kPackedToPacked, 2, 3, 0,
                Packed(cc::scalar::Yuy2ToRgb24),
                Packed(ModelPackedToRgb<24, false>)});
  v->push_back({"scalar::UyvyToRgb32", S::kPackedToPacked, 2, 4, 0,
                Packed(cc::scalar::UyvyToRgb32),
                Packed(ModelPackedToRgb<32, true>)});
  v->push_back({"scalar::UyvyToRgb24", S::kPackedToPacked, 2, 3, 0,
                Packed(cc::scalar::UyvyToRgb24),
                Packed(ModelPackedToRgb<24, true>)});
}

}  // namespace

// fnstenv stores the 28-byte protected-mode environment: control, status and tag words, each
// padded to 32 bits, then the instruction and operand pointers. It also masks all x87 exceptions,
// so fldenv loads the saved environment back. The tag word itself is not changed by either.
uint16_t X87TagWord() {
  struct {
    uint16_t control, r0, status, r1, tag, r2;
    uint32_t rest[4];
  } env;
  __asm__ volatile("fnstenv %0" : "=m"(env));
  __asm__ volatile("fldenv %0" : : "m"(env));
  return env.tag;
}

// Builds every case. SIMD variants are compared with the scalar kernel or, for RGB to planes, with
// the averaged model; scalar kernels are compared with the models and carry feature 0.
std::vector<VariantCase> AllCases() {
  namespace cc = colorconv;
  using S = Shape;
  std::vector<VariantCase> v;
// Three YUY2 and YVYU cases into planes and NV12, each compared with the scalar kernel of the same
// name.
#define YUV_420(NS, FEATURE)                                               \
  v.push_back({#NS "::Yuy2ToYuvPlanes", S::kPackedToPlanes, 2, 1, FEATURE, \
               ToPlanes(cc::NS::Yuy2ToYuvPlanes),                          \
               ToPlanes(cc::scalar::Yuy2ToYuvPlanes)});                    \
  v.push_back({#NS "::YvyuToYuvPlanes", S::kPackedToPlanes, 2, 1, FEATURE, \
               ToPlanes(cc::NS::YvyuToYuvPlanes),                          \
               ToPlanes(cc::scalar::YvyuToYuvPlanes)});                    \
  v.push_back({#NS "::Yuy2ToNv12", S::kPackedToNv12, 2, 1, FEATURE,        \
               ToNv12(cc::NS::Yuy2ToNv12), ToNv12(cc::scalar::Yuy2ToNv12)});
#define UYVY_420(NS, FEATURE)                                              \
  v.push_back({#NS "::UyvyToYuvPlanes", S::kPackedToPlanes, 2, 1, FEATURE, \
               ToPlanes(cc::NS::UyvyToYuvPlanes),                          \
               ToPlanes(cc::scalar::UyvyToYuvPlanes)});                    \
  v.push_back({#NS "::VyuyToYuvPlanes", S::kPackedToPlanes, 2, 1, FEATURE, \
               ToPlanes(cc::NS::VyuyToYuvPlanes),                          \
               ToPlanes(cc::scalar::VyuyToYuvPlanes)});                    \
  v.push_back({#NS "::UyvyToNv12", S::kPackedToNv12, 2, 1, FEATURE,        \
               ToNv12(cc::NS::UyvyToNv12), ToNv12(cc::scalar::UyvyToNv12)});
// Packed-to-packed row kernels: two gray extractions with 1-byte output, and a byte swap that
// keeps 2 bytes per pixel.
#define ROWS(NS, FEATURE)                                                    \
  v.push_back({#NS "::Yuy2ToGray", S::kPackedToPacked, 2, 1, FEATURE,        \
               Packed(cc::NS::Yuy2ToGray), Packed(cc::scalar::Yuy2ToGray)}); \
  v.push_back({#NS "::UyvyToGray", S::kPackedToPacked, 2, 1, FEATURE,        \
               Packed(cc::NS::UyvyToGray), Packed(cc::scalar::UyvyToGray)}); \
  v.push_back({#NS "::SwapYuy2Uyvy", S::kPackedToPacked, 2, 2, FEATURE,      \
               Packed(cc::NS::SwapYuy2Uyvy),                                 \
               Packed(cc::scalar::SwapYuy2Uyvy)});
// RGB to planes is compared with the model, the averaging taken from MODEL_AVERAGED; RGB to gray
// is compared with the scalar kernel.
#define RGB(NS, FEATURE, MODEL_AVERAGED)                                       \
  v.push_back({#NS "::Rgb32ToYuvPlanes", S::kPackedToPlanes, 4, 1, FEATURE,    \
               ToPlanes(cc::NS::Rgb32ToYuvPlanes),                             \
               ToPlanes(ModelRgbToPlanes<32, MODEL_AVERAGED>)});               \
  v.push_back({#NS "::Rgb24ToYuvPlanes", S::kPackedToPlanes, 3, 1, FEATURE,    \
               ToPlanes(cc::NS::Rgb24ToYuvPlanes),                             \
               ToPlanes(ModelRgbToPlanes<24, MODEL_AVERAGED>)});               \
  v.push_back({#NS "::Rgb16ToYuvPlanes", S::kPackedToPlanes, 2, 1, FEATURE,    \
               ToPlanes(cc::NS::Rgb16ToYuvPlanes),                             \
               ToPlanes(ModelRgbToPlanes<16, MODEL_AVERAGED>)});               \
  v.push_back({#NS "::Rgb15ToYuvPlanes", S::kPackedToPlanes, 2, 1, FEATURE,    \
               ToPlanes(cc::NS::Rgb15ToYuvPlanes),                             \
               ToPlanes(ModelRgbToPlanes<15, MODEL_AVERAGED>)});               \
  v.push_back({#NS "::Rgb32ToGray", S::kPackedToPacked, 4, 1, FEATURE,         \
               Packed(cc::NS::Rgb32ToGray), Packed(cc::scalar::Rgb32ToGray)}); \
  v.push_back({#NS "::Rgb24ToGray", S::kPackedToPacked, 3, 1, FEATURE,         \
               Packed(cc::NS::Rgb24ToGray), Packed(cc::scalar::Rgb24ToGray)}); \
  v.push_back({#NS "::Rgb16ToGray", S::kPackedToPacked, 2, 1, FEATURE,         \
               Packed(cc::NS::Rgb16ToGray), Packed(cc::scalar::Rgb16ToGray)}); \
  v.push_back({#NS "::Rgb15ToGray", S::kPackedToPacked, 2, 1, FEATURE,         \
               Packed(cc::NS::Rgb15ToGray), Packed(cc::scalar::Rgb15ToGray)});

// Planes and NV12 into packed 4:2:2, each compared with the scalar kernel.
#define TO_PACKED(NS, FEATURE)                                             \
  v.push_back({#NS "::YuvPlanesToYuy2", S::kPlanesToPacked, 1, 2, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToYuy2),                        \
               FromPlanes(cc::scalar::YuvPlanesToYuy2)});                  \
  v.push_back({#NS "::YuvPlanesToYvyu", S::kPlanesToPacked, 1, 2, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToYvyu),                        \
               FromPlanes(cc::scalar::YuvPlanesToYvyu)});                  \
  v.push_back({#NS "::YuvPlanesToUyvy", S::kPlanesToPacked, 1, 2, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToUyvy),                        \
               FromPlanes(cc::scalar::YuvPlanesToUyvy)});                  \
  v.push_back({#NS "::YuvPlanesToVyuy", S::kPlanesToPacked, 1, 2, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToVyuy),                        \
               FromPlanes(cc::scalar::YuvPlanesToVyuy)});                  \
  v.push_back({#NS "::Nv12ToYuy2", S::kNv12ToPacked, 1, 2, FEATURE,        \
               FromNv12(cc::NS::Nv12ToYuy2),                               \
               FromNv12(cc::scalar::Nv12ToYuy2)});                         \
  v.push_back({#NS "::Nv12ToUyvy", S::kNv12ToPacked, 1, 2, FEATURE,        \
               FromNv12(cc::NS::Nv12ToUyvy),                               \
               FromNv12(cc::scalar::Nv12ToUyvy)});
// RGB to packed 4:2:2, listed only for SSE2 and AVX2.
#define RGB_PACKED(NS, FEATURE)                                                \
  v.push_back({#NS "::Rgb32ToYuy2", S::kPackedToPacked, 4, 2, FEATURE,         \
               Packed(cc::NS::Rgb32ToYuy2), Packed(cc::scalar::Rgb32ToYuy2)}); \
  v.push_back({#NS "::Rgb24ToYuy2", S::kPackedToPacked, 3, 2, FEATURE,         \
               Packed(cc::NS::Rgb24ToYuy2), Packed(cc::scalar::Rgb24ToYuy2)}); \
  v.push_back({#NS "::Rgb32ToUyvy", S::kPackedToPacked, 4, 2, FEATURE,         \
               Packed(cc::NS::Rgb32ToUyvy), Packed(cc::scalar::Rgb32ToUyvy)}); \
  v.push_back({#NS "::Rgb24ToUyvy", S::kPackedToPacked, 3, 2, FEATURE,         \
               Packed(cc::NS::Rgb24ToUyvy), Packed(cc::scalar::Rgb24ToUyvy)});

// Cases with a 2-byte source also get the every-word check. Rgb15ToRgb24 has BytesOf(15) = 2 and
// gets kWord; Rgb24ToRgb32 gets kNone.
#define RGB_RGB(NS, NAME, FROM, TO, FEATURE, REFERENCE)                        \
  v.push_back({#NS "::" #NAME, S::kPackedToPacked, BytesOf(FROM), BytesOf(TO), \
               FEATURE, Packed(cc::NS::NAME), Packed(REFERENCE),               \
               BytesOf(FROM) == 2 ? EveryValue::kWord : EveryValue::kNone});
// The pairs whose source or destination is 24-bit, between 24 and 32, 16 or 15.
#define RGB_BYTES(NS, FEATURE, REF)                                     \
  RGB_RGB(NS, Rgb24ToRgb32, 24, 32, FEATURE, REF(Rgb24ToRgb32, 24, 32)) \
  RGB_RGB(NS, Rgb32ToRgb24, 32, 24, FEATURE, REF(Rgb32ToRgb24, 32, 24)) \
  RGB_RGB(NS, Rgb24ToRgb16, 24, 16, FEATURE, REF(Rgb24ToRgb16, 24, 16)) \
  RGB_RGB(NS, Rgb24ToRgb15, 24, 15, FEATURE, REF(Rgb24ToRgb15, 24, 15)) \
  RGB_RGB(NS, Rgb16ToRgb24, 16, 24, FEATURE, REF(Rgb16ToRgb24, 16, 24)) \
  RGB_RGB(NS, Rgb15ToRgb24, 15, 24, FEATURE, REF(Rgb15ToRgb24, 15, 24))
// The pairs with a 15- or 16-bit source that go to 15, 16 or 32 bits.
#define RGB_WORDS(NS, FEATURE, REF)                                     \
  RGB_RGB(NS, Rgb15ToRgb16, 15, 16, FEATURE, REF(Rgb15ToRgb16, 15, 16)) \
  RGB_RGB(NS, Rgb16ToRgb15, 16, 15, FEATURE, REF(Rgb16ToRgb15, 16, 15)) \
  RGB_RGB(NS, Rgb16ToRgb32, 16, 32, FEATURE, REF(Rgb16ToRgb32, 16, 32)) \
  RGB_RGB(NS, Rgb15ToRgb32, 15, 32, FEATURE, REF(Rgb15ToRgb32, 15, 32))
// The 32-bit to 16- and 15-bit pairs.
#define RGB32_TO_WORDS(NS, FEATURE, REF)                                \
  RGB_RGB(NS, Rgb32ToRgb16, 32, 16, FEATURE, REF(Rgb32ToRgb16, 32, 16)) \
  RGB_RGB(NS, Rgb32ToRgb15, 32, 15, FEATURE, REF(Rgb32ToRgb15, 32, 15))
// The reference of a SIMD variant is the scalar kernel, that of the scalar
// kernel the model.
#define SCALAR_REF(NAME, FROM, TO) cc::scalar::NAME
// Selects the model for the scalar RGB kernels; FROM and TO become its template arguments.
#define MODEL_REF(NAME, FROM, TO) ModelRgbToRgb<FROM, TO>
// All four outputs get the every-(Y, U, V) check; REF picks the scalar kernel or the model.
#define PLANES_TO_RGB(NS, FEATURE, REF)                                     \
  v.push_back({#NS "::YuvPlanesToRgb32", S::kPlanesToPacked, 1, 4, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToRgb32),                        \
               FromPlanes(REF(YuvPlanesToRgb32, 32)),                       \
               EveryValue::kYuvTriple});                                    \
  v.push_back({#NS "::YuvPlanesToRgb24", S::kPlanesToPacked, 1, 3, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToRgb24),                        \
               FromPlanes(REF(YuvPlanesToRgb24, 24)),                       \
               EveryValue::kYuvTriple});                                    \
  v.push_back({#NS "::YuvPlanesToRgb16", S::kPlanesToPacked, 1, 2, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToRgb16),                        \
               FromPlanes(REF(YuvPlanesToRgb16, 16)),                       \
               EveryValue::kYuvTriple});                                    \
  v.push_back({#NS "::YuvPlanesToRgb15", S::kPlanesToPacked, 1, 2, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToRgb15),                        \
               FromPlanes(REF(YuvPlanesToRgb15, 15)),                       \
               EveryValue::kYuvTriple});
// Only the 32-bit output, compared with the scalar kernel.
#define PLANES_TO_RGB32(NS, FEATURE)                                        \
  v.push_back({#NS "::YuvPlanesToRgb32", S::kPlanesToPacked, 1, 4, FEATURE, \
               FromPlanes(cc::NS::YuvPlanesToRgb32),                        \
               FromPlanes(cc::scalar::YuvPlanesToRgb32),                    \
               EveryValue::kYuvTriple});
#define SCALAR_PLANES_REF(NAME, TO) cc::scalar::NAME
#define MODEL_PLANES_REF(NAME, TO) ModelPlanesToRgb<TO>

  // The groups listed differ per instruction set: MMXEXT has no ROWS or RGB_WORDS, and 3DNow! has
  // only the four groups below.
  YUV_420(mmx, cc::CPU_MMX)
  UYVY_420(mmx, cc::CPU_MMX)
  ROWS(mmx, cc::CPU_MMX)
  TO_PACKED(mmx, cc::CPU_MMX)
  RGB(mmx, cc::CPU_MMX, true)
  RGB_BYTES(mmx, cc::CPU_MMX, SCALAR_REF)
  RGB_WORDS(mmx, cc::CPU_MMX, SCALAR_REF)
  RGB32_TO_WORDS(mmx, cc::CPU_MMX, SCALAR_REF)
  PLANES_TO_RGB(mmx, cc::CPU_MMX, SCALAR_PLANES_REF)

  YUV_420(mmxext, cc::CPU_MMXEXT)
  UYVY_420(mmxext, cc::CPU_MMXEXT)
  RGB(mmxext, cc::CPU_MMXEXT, true)
  RGB_BYTES(mmxext, cc::CPU_MMXEXT, SCALAR_REF)
  RGB32_TO_WORDS(mmxext, cc::CPU_MMXEXT, SCALAR_REF)
  PLANES_TO_RGB(mmxext, cc::CPU_MMXEXT, SCALAR_PLANES_REF)

  YUV_420(amd3dnow, cc::CPU_3DNOW)
  UYVY_420(amd3dnow, cc::CPU_3DNOW)
  RGB(amd3dnow, cc::CPU_3DNOW, true)
  PLANES_TO_RGB(amd3dnow, cc::CPU_3DNOW, SCALAR_PLANES_REF)

  YUV_420(sse2, cc::CPU_SSE2)
  UYVY_420(sse2, cc::CPU_SSE2)
  ROWS(sse2, cc::CPU_SSE2)
  TO_PACKED(sse2, cc::CPU_SSE2)
  RGB(sse2, cc::CPU_SSE2, true)
  RGB_PACKED(sse2, cc::CPU_SSE2)
  RGB_WORDS(sse2, cc::CPU_SSE2, SCALAR_REF)
  RGB32_TO_WORDS(sse2, cc::CPU_SSE2, SCALAR_REF)
  RGB_RGB(sse2, Rgb32ToRgb24, 32, 24, cc::CPU_SSE2, cc::scalar::Rgb32ToRgb24)
  PLANES_TO_RGB32(sse2, cc::CPU_SSE2)

  YUV_420(avx2, cc::CPU_AVX2)
  UYVY_420(avx2, cc::CPU_AVX2)
  ROWS(avx2, cc::CPU_AVX2)
  TO_PACKED(avx2, cc::CPU_AVX2)
  RGB(avx2, cc::CPU_AVX2, true)
  RGB_PACKED(avx2, cc::CPU_AVX2)
  RGB32_TO_WORDS(avx2, cc::CPU_AVX2, SCALAR_REF)
  RGB_RGB(avx2, Rgb32ToRgb24, 32, 24, cc::CPU_AVX2, cc::scalar::Rgb32ToRgb24)
  PLANES_TO_RGB32(avx2, cc::CPU_AVX2)

  YUV_420(avx512, cc::CPU_AVX512VBMI)
  UYVY_420(avx512, cc::CPU_AVX512VBMI)
  RGB_RGB(avx512, Rgb32ToRgb24, 32, 24, cc::CPU_AVX512VBMI,
          cc::scalar::Rgb32ToRgb24)
  PLANES_TO_RGB32(avx512, cc::CPU_AVX512VBMI)
  v.push_back({"avx512::Rgb32ToYuvPlanes", S::kPackedToPlanes, 4, 1,
               cc::CPU_AVX512VBMI, ToPlanes(cc::avx512::Rgb32ToYuvPlanes),
               ToPlanes(ModelRgbToPlanes<32, true>)});
  // AVX-512 has RGB to planes only for 32- and 24-bit sources, with no gray cases.
  v.push_back({"avx512::Rgb24ToYuvPlanes", S::kPackedToPlanes, 3, 1,
               cc::CPU_AVX512VBMI, ToPlanes(cc::avx512::Rgb24ToYuvPlanes),
               ToPlanes(ModelRgbToPlanes<24, true>)});

  // The scalar kernels are compared with the summed-chroma model (false), since the averaged model
  // describes only the SIMD columns.
  RGB(scalar, 0, false)
  RGB_BYTES(scalar, 0, MODEL_REF)
  RGB_WORDS(scalar, 0, MODEL_REF)
  RGB32_TO_WORDS(scalar, 0, MODEL_REF)
  PLANES_TO_RGB(scalar, 0, MODEL_PLANES_REF)
  AddScalarPackedToRgb(&v);
#undef RGB_RGB
#undef RGB_BYTES
#undef RGB_WORDS
#undef RGB32_TO_WORDS
#undef SCALAR_REF
#undef MODEL_REF
#undef PLANES_TO_RGB
#undef PLANES_TO_RGB32
#undef SCALAR_PLANES_REF
#undef MODEL_PLANES_REF
#undef YUV_420
#undef UYVY_420
#undef ROWS
#undef RGB
#undef TO_PACKED
#undef RGB_PACKED
  return v;
}

// Sizes of 0 or less write nothing, also those a block count or a
// remainder would turn into a large loop.
std::string CheckEmpty(const VariantCase& c, Image& src, Image& got,
                       std::mt19937& rng) {
  Layout srcLayout = Layout::kPacked, dstLayout = Layout::kPacked;
  if (c.shape == Shape::kPackedToPlanes) dstLayout = Layout::kPlanes;
  if (c.shape == Shape::kPackedToNv12) dstLayout = Layout::kNv12;
  if (c.shape == Shape::kPlanesToPacked) srcLayout = Layout::kPlanes;
  if (c.shape == Shape::kNv12ToPacked) srcLayout = Layout::kNv12;
  // A 64 x 4 layout with no padding, at the end of the guarded memory, which holds the planes
  // while the kernel gets the invalid sizes below.
  const Geometry g{64, 4, 0, false, 0, true};
  MakeImage(src, srcLayout, c.srcBpp, g, false, true, rng);
  MakeImage(got, dstLayout, c.dstBpp, g, false, false, rng);
  // Zero, negative and INT32_MIN sizes, in width, height or both; the negation of INT32_MIN does
  // not fit in an int.
  const int sizes[][2] = {{0, 4},   {64, 0},        {-1, 4},        {64, -1},
                          {-9, -2}, {INT32_MIN, 4}, {64, INT32_MIN}};
  for (const auto& wh : sizes)
    for (int flip = 0; flip < 2; ++flip) {
      Geometry gf = g;
      gf.flip = flip;
      // Only the variant runs; both flips are tried for each size.
      Run(c.shape, c.variant, src, got, gf, wh[0], wh[1]);
      for (int p = 0; p < got.count; ++p) {
        const Plane& a = got.planes[p];
        // With pad 0, stride times rows covers each plane's whole memory, so any byte written
        // fails.
        for (int i = 0; i < a.stride * a.rows; ++i)
          if (a.base[i] != kCanary)
            return c.name + " " + std::to_string(wh[0]) + "x" +
                   std::to_string(wh[1]) + ": wrote plane " + std::to_string(p);
      }
    }
  return "";
}

// Every 16-bit word as a 256 x 256 picture.
std::string CheckEveryWord(const VariantCase& c) {
  // Each 16-bit value appears once as a little-endian source pixel, 256 per row (stride 512), and
  // the destination rows are 256 * dstBpp bytes.
  std::vector<uint8_t> src(2 * 65536), want(c.dstBpp * 65536),
      got(c.dstBpp * 65536);
  for (int w = 0; w < 65536; ++w) {
    src[2 * w] = static_cast<uint8_t>(w);
    src[2 * w + 1] = static_cast<uint8_t>(w >> 8);
  }
  // No flip, so output pixel i is the conversion of word i, which the message prints as i /
  // dstBpp.
  c.reference.packed(src.data(), 512, want.data(), 256 * c.dstBpp, 256, 256, 0);
  c.variant.packed(src.data(), 512, got.data(), 256 * c.dstBpp, 256, 256, 0);
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i])
      return c.name + ": word " + std::to_string(i / c.dstBpp) + " byte " +
             std::to_string(i % c.dstBpp) + " is " + std::to_string(got[i]) +
             ", want " + std::to_string(want[i]);
  return "";
}

// Every (Y, U, V): for each U a 256 x 256 picture whose 2 x 2 blocks take
// each V 64 times, with the 256 luma values over those blocks.
std::string CheckEveryYuvTriple(const VariantCase& c) {
  // One U and one V per 2 x 2 block of a 256 x 256 luma picture.
  std::vector<uint8_t> y(256 * 256), u(128 * 128), v(128 * 128);
  // Block column bx = x / 2 gets lumas 4 * (bx & 63) + 0 to 3, so any 64 consecutive blocks in a
  // block row cover all 256 luma values.
  for (int row = 0; row < 256; ++row)
    for (int x = 0; x < 256; ++x)
      y[256 * row + x] =
          static_cast<uint8_t>(4 * ((x / 2) & 63) + 2 * (row & 1) + (x & 1));
  // V = 2 * by + (bx >> 6): V 37 fills blocks 64 to 127 of block row 18, and those 64 blocks carry
  // every luma.
  for (int by = 0; by < 128; ++by)
    for (int bx = 0; bx < 128; ++bx)
      v[128 * by + bx] = static_cast<uint8_t>(2 * by + (bx >> 6));
  const YuvPlanes p{{y.data(), 256}, {u.data(), 128}, {v.data(), 128}};
  std::vector<uint8_t> want(256 * 256 * c.dstBpp), got(want.size());
  // U is the same over the whole picture in each pass, so 256 passes cover all 2^24 triples.
  for (int cu = 0; cu < 256; ++cu) {
    std::fill(u.begin(), u.end(), static_cast<uint8_t>(cu));
    c.reference.fromPlanes(&p, want.data(), 256 * c.dstBpp, 256, 256, 0);
    c.variant.fromPlanes(&p, got.data(), 256 * c.dstBpp, 256, 256, 0);
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i] == want[i]) continue;
      const size_t px = i / c.dstBpp;
      const int row = static_cast<int>(px / 256),
                x = static_cast<int>(px % 256);
      // The failing triple is recovered from the pixel position: Y from the luma plane, V from
      // that pixel's block.
      return c.name + ": Y " + std::to_string(y[256 * row + x]) + " U " +
             std::to_string(cu) + " V " +
             std::to_string(v[128 * (row / 2) + x / 2]) + " byte " +
             std::to_string(i % c.dstBpp) + " is " + std::to_string(got[i]) +
             ", want " + std::to_string(want[i]);
    }
  }
  return "";
}

// Returns the first failure of the geometry grid, the empty-size check or the exhaustive check, or
// an empty string.
std::string Check(const VariantCase& c) {
  // Every width up to a little more than the widest block (64 pixels of
  // the AVX2 GRAY core and the AVX-512 RG24 core): each block count, each
  // remainder and the overlapping last block of every variant; then widths
  // that give the 64-pixel blocks two and three blocks, a remainder and an
  // overlapping last block.
  std::mt19937 rng(12345);
  // Reused by all 2960 geometries: 74 widths, 5 heights, and 8 combinations of flip, row order and
  // layout.
  Image src, want, got;
  std::vector<int> widths;
  for (int w = 1; w <= 66; ++w) widths.push_back(w);
  for (int w : {72, 127, 128, 135, 136, 137, 192, 200}) widths.push_back(w);
  for (int w : widths)
    for (int h = 1; h <= 5; ++h)
      for (int flip = 0; flip < 2; ++flip)
        for (int negative = 0; negative < 2; ++negative)
          for (int layout = 0; layout < 2; ++layout) {
            // Layout 0 puts unpadded buffers at the end of the guarded memory; layout 1 puts
            // buffers with 7 padding bytes per row at the start.
            const Geometry g{w,          h, flip, negative != 0, layout ? 7 : 0,
                             layout == 0};
            const std::string e = CheckOne(c, g, src, want, got, rng);
            if (!e.empty()) return e;
          }
  const std::string e = CheckEmpty(c, src, got, rng);
  if (!e.empty()) return e;
  // The exhaustive checks run only after every geometry and the empty sizes pass.
  switch (c.every) {
    case EveryValue::kWord: return CheckEveryWord(c);
    case EveryValue::kYuvTriple: return CheckEveryYuvTriple(c);
    case EveryValue::kNone: break;
  }
  return "";
}

}  // namespace variant_check
