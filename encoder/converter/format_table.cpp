// The format-pair table and its per-pair entries. An entry only computes
// addresses: each side's first region row (bottom-up buffers count rows from
// the end), the plane references of its layout, and flip = source bottom-up
// XOR destination bottom-up; then it calls a kernel slot or a copy.
#include "converter/format_table.h"

#include <cstddef>

#include "converter/kernel_slots.h"
#include "converter/plane_copy.h"

namespace colorconv {
namespace {

// A packed side's first pixel address and its row stride in bytes.
struct PackedRef {
  uint8_t* data;
  int stride;
};

// Side layouts: Make(base, stride, buffer height, x, first row).
template <int kBytesPerPixel>
struct Packed {
  // Offsets by row rows and x pixels; the buffer height is not needed here. Example with 4 bytes
  // per pixel: s 2560, row 2, x 3 gives base + 5120 + 12.
  static PackedRef Make(uint8_t* base, int s, int, int x, int row) {
    return {base + static_cast<ptrdiff_t>(s) * row +
                static_cast<ptrdiff_t>(x) * kBytesPerPixel,
            s};
  }
};

// 4:2:0 planar: chroma planes at S x H and S x H x 5 / 4 with stride S / 2.
template <bool kYv12>
struct Planar {
  // Both chroma planes are halved in each direction, so row and x are halved too, and an odd value
  // rounds down. Example: s 640, h 480, row 10, x 20 gives luma at 6420 and chroma offset o = 320
  // * 5 + 10 = 1610. The first chroma plane is then at 307200 + o and the second at 384000 + o;
  // YV12 takes the second as U, I420 the first.
  static YuvPlanes Make(uint8_t* base, int s, int h, int x, int row) {
    const int64_t area = static_cast<int64_t>(s) * h;
    const int s2 = s / 2;
    const ptrdiff_t o = static_cast<ptrdiff_t>(s2) * (row >> 1) + (x >> 1);
    uint8_t* first = base + area + o;
    uint8_t* second = base + (area * 5) / 4 + o;
    YuvPlanes p;
    p.y = {base + static_cast<ptrdiff_t>(s) * row + x, s};
    p.u = {kYv12 ? second : first, s2};
    p.v = {kYv12 ? first : second, s2};
    return p;
  }
};

// NV12: an S x H luma plane, followed by one plane of interleaved chroma pairs at half height and
// full stride S.
struct SemiPlanar {
  static Nv12Planes Make(uint8_t* base, int s, int h, int x, int row) {
    Nv12Planes p;
    p.y = {base + static_cast<ptrdiff_t>(s) * row + x, s};
    // Each chroma row covers two luma rows, hence row >> 1; x stays unhalved because one U,V byte
    // pair spans two pixels.
    p.uv = {base + static_cast<int64_t>(s) * h +
                static_cast<ptrdiff_t>(s) * (row >> 1) + x,
            s};
    return p;
  }
};

// One overload per argument shape.
void Invoke(PackedToPackedFn f, const PackedRef& s, const PackedRef& d, int w,
            int h, int flip) {
  // The overload is chosen by the pointer type that Conversion::Get() returns, so a conversion
  // whose type fits no pair of side layouts does not compile.
  f(s.data, s.stride, d.data, d.stride, w, h, flip);
}
void Invoke(PackedToPlanesFn f, const PackedRef& s, const YuvPlanes& d, int w,
            int h, int flip) {
  f(s.data, s.stride, &d, w, h, flip);
}
void Invoke(PackedToNv12Fn f, const PackedRef& s, const Nv12Planes& d, int w,
            int h, int flip) {
  f(s.data, s.stride, &d, w, h, flip);
}
void Invoke(PlanesToPackedFn f, const YuvPlanes& s, const PackedRef& d, int w,
            int h, int flip) {
  f(&s, d.data, d.stride, w, h, flip);
}
void Invoke(Nv12ToPackedFn f, const Nv12Planes& s, const PackedRef& d, int w,
            int h, int flip) {
  f(&s, d.data, d.stride, w, h, flip);
}
void Invoke(PlanesCopyFn f, const YuvPlanes& s, const YuvPlanes& d, int w,
            int h, int flip) {
  f(&s, &d, w, h, flip);
}
void Invoke(Nv12CopyFn f, const Nv12Planes& s, const Nv12Planes& d, int w,
            int h, int flip) {
  f(&s, &d, w, h, flip);
}
void Invoke(LumaCopyFn f, const YuvPlanes& s, const PackedRef& d, int w, int h,
            int flip) {
  // A 4:2:0 source to GRAY hands over only the luma plane; the chroma references built by Make are
  // not passed.
  f(&s.y, d.data, d.stride, w, h, flip);
}

// Conversions: a slot, read when the entry runs, or a fixed copy.
template <auto kMember>
struct YuvSlot {
  // The slot is read each time an entry runs, not when the table is built, so entries see whatever
  // the kernel selection wrote; before that selection the slot is null.
  static auto Get() { return g_yuvToYuvSlots.*kMember; }
};
template <auto kMember>
struct RgbSlot {
  static auto Get() { return g_rgbToYuvSlots.*kMember; }
};
template <auto kMember>
struct RgbRgbSlot {
  static auto Get() { return g_rgbToRgbSlots.*kMember; }
};
template <auto kMember>
struct YuvRgbSlot {
  static auto Get() { return g_yuvToRgbSlots.*kMember; }
};
template <auto kFunction>
struct Fixed {
  // A conversion bound at compile time instead of through a slot.
  static auto Get() { return kFunction; }
};

// Src and Dst are side layouts and Conversion picks the kernel. In flags, bit 0 marks the source
// as bottom-up and bit 1 the destination.
template <class Src, class Dst, class Conversion>
int Entry(const uint8_t* src, int srcStride, int, int srcHeight, int srcX,
          int srcY, uint8_t* dst, int dstStride, int, int dstHeight, int dstX,
          int dstY, int width, int height, int flags) {
  // A negative size would turn into a huge unsigned row in the copies.
  if (width <= 0 || height <= 0) return 1;
  // A bottom-up buffer stores its top row last, so region row srcY starts at memory row srcHeight
  // - srcY - height. Example: srcHeight 480, srcY 10, height 100 gives memory row 370, which holds
  // the region's last row.
  const int srcRow = (flags & 1) ? srcHeight - srcY - height : srcY;
  const int dstRow = (flags & 2) ? dstHeight - dstY - height : dstY;
  const auto s =
      Src::Make(const_cast<uint8_t*>(src), srcStride, srcHeight, srcX, srcRow);
  const auto d = Dst::Make(dst, dstStride, dstHeight, dstX, dstRow);
  // flip is bit 0 XOR bit 1. Flags 1 or 2 give 1: one side is bottom-up, so the kernel walks the
  // source from its last row up. Flags 3 gives 3 ^ 1 = 2, and 2 & 1 = 0: both sides are reversed
  // alike, so rows map straight across.
  Invoke(Conversion::Get(), s, d, width, height, (flags ^ (flags >> 1)) & 1);
  // Always 1; the empty-region case above returns 1 as well, with nothing converted.
  return 1;
}

using P32 = Packed<4>;
using P24 = Packed<3>;
using P16 = Packed<2>;
using P8 = Packed<1>;
using Yv12 = Planar<true>;
using I420 = Planar<false>;
using Nv12 = SemiPlanar;

using Y = YuvToYuvSlots;
using R = RgbToYuvSlots;
using RR = RgbToRgbSlots;
using YR = YuvToRgbSlots;

// E(S, D, C) is the address of the entry for source layout S, destination layout D and conversion
// C.
#define E(S, D, C) &Entry<S, D, C>

// Source lists in table order, destinations and entries side by side.
const uint32_t kArgbTo[] = {kFourccArgb};
// ARGB converts only to itself, by a 4-byte pixel copy.
const PairConvertFn kArgbEntries[] = {E(P32, P32, Fixed<&CopyPixels32>)};

// Position i of a destination list goes with position i of its entries. YUYV reuses the YUY2
// kernel and IYUV the I420 one, since each pair shares a byte layout. YV12 and I420 share one
// kernel too and differ only in which plane Make hands over as U.
const uint32_t kRg32To[] = {kFourccRg32, kFourccRg24, kFourccRg16, kFourccRg15,
                            kFourccYuy2, kFourccYuyv, kFourccUyvy, kFourccYv12,
                            kFourccI420, kFourccIyuv, kFourccGray};
const PairConvertFn kRg32Entries[] = {
    E(P32, P32, Fixed<&CopyPixels32>),
    E(P32, P24, RgbRgbSlot<&RR::Rgb32ToRgb24>),
    E(P32, P16, RgbRgbSlot<&RR::Rgb32ToRgb16>),
    E(P32, P16, RgbRgbSlot<&RR::Rgb32ToRgb15>),
    E(P32, P16, RgbSlot<&R::Rgb32ToYuy2>),
    E(P32, P16, RgbSlot<&R::Rgb32ToYuy2>),
    E(P32, P16, RgbSlot<&R::Rgb32ToUyvy>),
    E(P32, Yv12, RgbSlot<&R::Rgb32ToYuvPlanes>),
    E(P32, I420, RgbSlot<&R::Rgb32ToYuvPlanes>),
    E(P32, I420, RgbSlot<&R::Rgb32ToYuvPlanes>),
    E(P32, P8, RgbSlot<&R::Rgb32ToGray>)};

const uint32_t kRg24To[] = {kFourccRg24, kFourccRg32, kFourccRg16, kFourccRg15,
                            kFourccYuy2, kFourccYuyv, kFourccUyvy, kFourccYv12,
                            kFourccI420, kFourccIyuv, kFourccGray};
const PairConvertFn kRg24Entries[] = {
    E(P24, P24, Fixed<&CopyPixels24>),
    E(P24, P32, RgbRgbSlot<&RR::Rgb24ToRgb32>),
    E(P24, P16, RgbRgbSlot<&RR::Rgb24ToRgb16>),
    E(P24, P16, RgbRgbSlot<&RR::Rgb24ToRgb15>),
    E(P24, P16, RgbSlot<&R::Rgb24ToYuy2>),
    E(P24, P16, RgbSlot<&R::Rgb24ToYuy2>),
    E(P24, P16, RgbSlot<&R::Rgb24ToUyvy>),
    E(P24, Yv12, RgbSlot<&R::Rgb24ToYuvPlanes>),
    E(P24, I420, RgbSlot<&R::Rgb24ToYuvPlanes>),
    E(P24, I420, RgbSlot<&R::Rgb24ToYuvPlanes>),
    E(P24, P8, RgbSlot<&R::Rgb24ToGray>)};

// The 16-bit RGB sources have no packed 4:2:2 destinations.
const uint32_t kRg16To[] = {kFourccRg16, kFourccRg15, kFourccRg24, kFourccRg32,
                            kFourccYv12, kFourccI420, kFourccIyuv, kFourccGray};
const PairConvertFn kRg16Entries[] = {
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, P16, RgbRgbSlot<&RR::Rgb16ToRgb15>),
    E(P16, P24, RgbRgbSlot<&RR::Rgb16ToRgb24>),
    E(P16, P32, RgbRgbSlot<&RR::Rgb16ToRgb32>),
    E(P16, Yv12, RgbSlot<&R::Rgb16ToYuvPlanes>),
    E(P16, I420, RgbSlot<&R::Rgb16ToYuvPlanes>),
    E(P16, I420, RgbSlot<&R::Rgb16ToYuvPlanes>),
    E(P16, P8, RgbSlot<&R::Rgb16ToGray>)};

const uint32_t kRg15To[] = {kFourccRg15, kFourccRg16, kFourccRg24, kFourccRg32,
                            kFourccYv12, kFourccI420, kFourccIyuv, kFourccGray};
const PairConvertFn kRg15Entries[] = {
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, P16, RgbRgbSlot<&RR::Rgb15ToRgb16>),
    E(P16, P24, RgbRgbSlot<&RR::Rgb15ToRgb24>),
    E(P16, P32, RgbRgbSlot<&RR::Rgb15ToRgb32>),
    E(P16, Yv12, RgbSlot<&R::Rgb15ToYuvPlanes>),
    E(P16, I420, RgbSlot<&R::Rgb15ToYuvPlanes>),
    E(P16, I420, RgbSlot<&R::Rgb15ToYuvPlanes>),
    E(P16, P8, RgbSlot<&R::Rgb15ToGray>)};

// YUY2 to YUYV is a plain copy; UYVY is reached by the byte swap kernel.
const uint32_t kYuy2To[] = {kFourccYuy2, kFourccYuyv, kFourccUyvy, kFourccNv12,
                            kFourccYv12, kFourccI420, kFourccIyuv, kFourccGray,
                            kFourccRg24, kFourccRg32};
const PairConvertFn kYuy2Entries[] = {
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, P16, YuvSlot<&Y::SwapYuy2Uyvy>),
    E(P16, Nv12, YuvSlot<&Y::Yuy2ToNv12>),
    E(P16, Yv12, YuvSlot<&Y::Yuy2ToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::Yuy2ToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::Yuy2ToYuvPlanes>),
    E(P16, P8, YuvSlot<&Y::Yuy2ToGray>),
    E(P16, P24, YuvRgbSlot<&YR::Yuy2ToRgb24>),
    E(P16, P32, YuvRgbSlot<&YR::Yuy2ToRgb32>)};

// YVYU keeps luma at bytes 0 and 2 like YUY2, so it uses Yuy2ToGray; VYUY below keeps luma at
// bytes 1 and 3 and uses UyvyToGray.
const uint32_t kYvyuTo[] = {kFourccYvyu, kFourccYv12, kFourccI420, kFourccIyuv,
                            kFourccGray};
const PairConvertFn kYvyuEntries[] = {
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, Yv12, YuvSlot<&Y::YvyuToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::YvyuToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::YvyuToYuvPlanes>),
    E(P16, P8, YuvSlot<&Y::Yuy2ToGray>)};

const uint32_t kUyvyTo[] = {kFourccUyvy, kFourccYuy2, kFourccYuyv, kFourccNv12,
                            kFourccYv12, kFourccI420, kFourccIyuv, kFourccGray,
                            kFourccRg24, kFourccRg32};
const PairConvertFn kUyvyEntries[] = {
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, P16, YuvSlot<&Y::SwapYuy2Uyvy>),
    E(P16, P16, YuvSlot<&Y::SwapYuy2Uyvy>),
    E(P16, Nv12, YuvSlot<&Y::UyvyToNv12>),
    E(P16, Yv12, YuvSlot<&Y::UyvyToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::UyvyToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::UyvyToYuvPlanes>),
    E(P16, P8, YuvSlot<&Y::UyvyToGray>),
    E(P16, P24, YuvRgbSlot<&YR::UyvyToRgb24>),
    E(P16, P32, YuvRgbSlot<&YR::UyvyToRgb32>)};

const uint32_t kVyuyTo[] = {kFourccVyuy, kFourccYv12, kFourccI420, kFourccIyuv,
                            kFourccGray};
const PairConvertFn kVyuyEntries[] = {
    E(P16, P16, Fixed<&CopyPixels16>),
    E(P16, Yv12, YuvSlot<&Y::VyuyToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::VyuyToYuvPlanes>),
    E(P16, I420, YuvSlot<&Y::VyuyToYuvPlanes>),
    E(P16, P8, YuvSlot<&Y::UyvyToGray>)};

const uint32_t kYv12To[] = {kFourccYv12, kFourccI420, kFourccIyuv, kFourccYuy2,
                            kFourccYuyv, kFourccYvyu, kFourccUyvy, kFourccVyuy,
                            kFourccRg32, kFourccRg24, kFourccRg16, kFourccRg15,
                            kFourccGray};
// Between YV12 and I420 a plane copy suffices: the two layouts' Make swap the chroma addresses, so
// copying U to U and V to V reorders the planes. GRAY takes the luma plane as it is.
const PairConvertFn kYv12Entries[] = {
    E(Yv12, Yv12, Fixed<&CopyYuvPlanes>),
    E(Yv12, I420, Fixed<&CopyYuvPlanes>),
    E(Yv12, I420, Fixed<&CopyYuvPlanes>),
    E(Yv12, P16, YuvSlot<&Y::YuvPlanesToYuy2>),
    E(Yv12, P16, YuvSlot<&Y::YuvPlanesToYuy2>),
    E(Yv12, P16, YuvSlot<&Y::YuvPlanesToYvyu>),
    E(Yv12, P16, YuvSlot<&Y::YuvPlanesToUyvy>),
    E(Yv12, P16, YuvSlot<&Y::YuvPlanesToVyuy>),
    E(Yv12, P32, YuvRgbSlot<&YR::YuvPlanesToRgb32>),
    E(Yv12, P24, YuvRgbSlot<&YR::YuvPlanesToRgb24>),
    E(Yv12, P16, YuvRgbSlot<&YR::YuvPlanesToRgb16>),
    E(Yv12, P16, YuvRgbSlot<&YR::YuvPlanesToRgb15>),
    E(Yv12, P8, Fixed<&CopyLumaPlane>)};

const uint32_t kI420To[] = {kFourccI420, kFourccIyuv, kFourccYv12, kFourccYuy2,
                            kFourccYuyv, kFourccYvyu, kFourccUyvy, kFourccVyuy,
                            kFourccRg32, kFourccRg24, kFourccRg16, kFourccRg15,
                            kFourccGray};
// Same destinations as the YV12 list, with I420 and IYUV first.
const PairConvertFn kI420Entries[] = {
    E(I420, I420, Fixed<&CopyYuvPlanes>),
    E(I420, I420, Fixed<&CopyYuvPlanes>),
    E(I420, Yv12, Fixed<&CopyYuvPlanes>),
    E(I420, P16, YuvSlot<&Y::YuvPlanesToYuy2>),
    E(I420, P16, YuvSlot<&Y::YuvPlanesToYuy2>),
    E(I420, P16, YuvSlot<&Y::YuvPlanesToYvyu>),
    E(I420, P16, YuvSlot<&Y::YuvPlanesToUyvy>),
    E(I420, P16, YuvSlot<&Y::YuvPlanesToVyuy>),
    E(I420, P32, YuvRgbSlot<&YR::YuvPlanesToRgb32>),
    E(I420, P24, YuvRgbSlot<&YR::YuvPlanesToRgb24>),
    E(I420, P16, YuvRgbSlot<&YR::YuvPlanesToRgb16>),
    E(I420, P16, YuvRgbSlot<&YR::YuvPlanesToRgb15>),
    E(I420, P8, Fixed<&CopyLumaPlane>)};

// NV12 converts only to itself and to the packed YUY2 and UYVY layouts.
const uint32_t kNv12To[] = {kFourccNv12, kFourccYuy2, kFourccUyvy};
const PairConvertFn kNv12Entries[] = {E(Nv12, Nv12, Fixed<&CopyNv12Planes>),
                                      E(Nv12, P16, YuvSlot<&Y::Nv12ToYuy2>),
                                      E(Nv12, P16, YuvSlot<&Y::Nv12ToUyvy>)};

#undef E

// One source format with its count and its parallel destination and entry arrays.
struct SourceList {
  uint32_t source;
  uint32_t count;
  const uint32_t* destinations;
  const PairConvertFn* entries;
};

// Takes both arrays by reference, so a destination list and its entries
// that differ in length do not compile.
template <size_t N>
constexpr SourceList List(uint32_t source, const uint32_t (&to)[N],
                          const PairConvertFn (&entries)[N]) {
  return {source, static_cast<uint32_t>(N), to, entries};
}

// Searched front to back. GRAY and any FOURCC not listed here have no table as a source. YUYV and
// IYUV point at the YUY2 and I420 arrays, so their lists are identical.
constexpr SourceList kSources[] = {
    List(kFourccArgb, kArgbTo, kArgbEntries),
    List(kFourccRg32, kRg32To, kRg32Entries),
    List(kFourccRg24, kRg24To, kRg24Entries),
    List(kFourccRg16, kRg16To, kRg16Entries),
    List(kFourccRg15, kRg15To, kRg15Entries),
    List(kFourccYuy2, kYuy2To, kYuy2Entries),
    List(kFourccYuyv, kYuy2To, kYuy2Entries),
    List(kFourccYvyu, kYvyuTo, kYvyuEntries),
    List(kFourccUyvy, kUyvyTo, kUyvyEntries),
    List(kFourccVyuy, kVyuyTo, kVyuyEntries),
    List(kFourccYv12, kYv12To, kYv12Entries),
    List(kFourccI420, kI420To, kI420Entries),
    List(kFourccIyuv, kI420To, kI420Entries),
    List(kFourccNv12, kNv12To, kNv12Entries),
};

}  // namespace

// 0 and anything above 8 give kFourccUnknown, which matches no source list, so GetConversionTable
// returns 0 for it.
uint32_t FourccFromColorCode(uint32_t code) {
  switch (code) {
    case 1: return kFourccRg24;
    case 2: return kFourccRg32;
    case 3: return kFourccYuyv;
    case 4: return kFourccYvyu;
    case 5: return kFourccUyvy;
    case 6: return kFourccVyuy;
    case 7: return kFourccI420;
    case 8: return kFourccNv12;
    default: return kFourccUnknown;
  }
}

// Linear search of kSources for the first list whose source matches. The three outputs are written
// only on success and are left untouched when 0 is returned.
int GetConversionTable(uint32_t sourceFourcc, uint32_t* count,
                       const uint32_t** destinations,
                       const PairConvertFn** entries) {
  for (const SourceList& l : kSources) {
    if (l.source != sourceFourcc) continue;
    *count = l.count;
    *destinations = l.destinations;
    *entries = l.entries;
    return 1;
  }
  return 0;
}

}  // namespace colorconv
