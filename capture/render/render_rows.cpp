#include "render/render_rows.h"

#include <cpuid.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace vqs {

namespace {

constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint64_t kXcr0XmmYmm = 0x6;  // SSE and AVX state saved by the system

struct CpuSupport {
  bool sse2 = false;
  bool avx2 = false;
};

CpuSupport DetectCpu() {
  CpuSupport s;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf < 1) return s;
  __cpuid(1, eax, ebx, ecx, edx);
  s.sse2 = (edx & kEdxSse2) != 0;
  const uint32_t leaf1Ecx = ecx;
  // XGETBV faults unless the system has set OSXSAVE; a processor with AVX2
  // under a system that does not save the upper halves must not run it.
  if ((leaf1Ecx & (kEcxOsxsave | kEcxAvx)) != (kEcxOsxsave | kEcxAvx) ||
      maxLeaf < 7)
    return s;
  uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  const uint64_t xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  s.avx2 =
      s.sse2 && (ebx & kLeaf7EbxAvx2) && (xcr0 & kXcr0XmmYmm) == kXcr0XmmYmm;
  return s;
}

const CpuSupport& Cpu() {
  static const CpuSupport support = DetectCpu();
  return support;
}

// What the disable text removes, as the encoder's converter reads it.
void RemoveNamed(const char* text, CpuSupport* s) {
  if (text == nullptr) return;
  std::string name;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == '\0' || c == ',' || c == ' ' || c == ';' || c == '\t') {
      if (name == "all" || name == "sse" || name == "sse2")
        s->sse2 = s->avx2 = false;
      else if (name == "avx2")
        s->avx2 = false;
      name.clear();
      if (c == '\0') break;
    } else {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
}

bool IsPacked422(int code) { return code >= 3 && code <= 6; }

render_rows::PackedLayout LayoutOf(int code) {
  switch (code) {
    case 3: return {true, true};     // YUYV
    case 4: return {true, false};    // YVYU
    case 5: return {false, true};    // UYVY
    default: return {false, false};  // VYUY
  }
}

}  // namespace

bool RowKernelRuns(RowKernel k) {
  switch (k) {
    case RowKernel::kScalar: return true;
    case RowKernel::kSse2: return Cpu().sse2;
    case RowKernel::kAvx2: return Cpu().avx2;
  }
  return false;
}

RowKernel BestRowKernel(const char* disable) {
  CpuSupport s = Cpu();
  RemoveNamed(disable, &s);
  if (s.avx2) return RowKernel::kAvx2;
  if (s.sse2) return RowKernel::kSse2;
  return RowKernel::kScalar;
}

RowKernel SelectedRowKernel() {
  static const RowKernel kernel =
      BestRowKernel(std::getenv(kRenderCpuDisableEnv));
  return kernel;
}

bool ScaledRowToBgrxSimd(RowKernel k, const FrameFormat& format,
                         const uint8_t* frame, int y, bool bottomUp,
                         const int* columns, int count, uint32_t* scratch,
                         uint32_t* out) {
  const int code = format.code();
  if (k == RowKernel::kScalar ||
      !(IsPacked422(code) || code == 7 || code == 8) || count <= 0)
    return false;
  // Only the pairs from the first shown column to the last are converted:
  // a cropped source costs what it shows.
  const int first = columns[0] & ~1;
  const int pixels = (columns[count - 1] | 1) + 1 - first;
  const bool avx2 = k == RowKernel::kAvx2;
  const size_t w = static_cast<size_t>(format.width());
  const size_t row = static_cast<size_t>(format.PlaneRow(0, y, bottomUp));
  if (IsPacked422(code)) {
    const uint8_t* src = frame + row * w * 2 + static_cast<size_t>(first) * 2;
    const render_rows::PackedLayout layout = LayoutOf(code);
    (avx2 ? render_rows::Packed422RowAvx2 : render_rows::Packed422RowSse2)(
        src, pixels, layout, scratch);
  } else {
    const uint8_t* ys = frame + row * w + static_cast<size_t>(first);
    const size_t crow =
        static_cast<size_t>(format.PlaneRow(1, y & ~1, bottomUp));
    if (code == 8) {
      const uint8_t* uv =
          frame + format.PlaneOffset(1) + crow * w + static_cast<size_t>(first);
      (avx2 ? render_rows::SemiPlanarRowAvx2 : render_rows::SemiPlanarRowSse2)(
          ys, uv, pixels, scratch);
    } else {
      const size_t pair = static_cast<size_t>(first / 2);
      const uint8_t* us = frame + format.PlaneOffset(1) + crow * (w / 2) + pair;
      const uint8_t* vs = frame + format.PlaneOffset(2) + crow * (w / 2) + pair;
      (avx2 ? render_rows::PlanarRowAvx2 : render_rows::PlanarRowSse2)(
          ys, us, vs, pixels, scratch);
    }
  }
  const uint32_t* shown = scratch - first;
  for (int i = 0; i < count; ++i) out[i] = shown[columns[i]];
  return true;
}

}  // namespace vqs
