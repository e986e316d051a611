#include "render/pixel_format.h"

#include <algorithm>

namespace vqs {

namespace {

inline uint8_t Clamp255(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Byte positions of Y0, U, Y1, V inside a packed 4:2:2 pixel pair.
struct Packed422Order {
  int y0, u, y1, v;
};

Packed422Order OrderOf(int code) {
  switch (code) {
    case 3: return {0, 1, 2, 3};   // YUYV
    case 4: return {0, 3, 2, 1};   // YVYU
    case 5: return {1, 0, 3, 2};   // UYVY
    default: return {1, 2, 3, 0};  // VYUY
  }
}

bool IsPacked422(int code) { return code >= 3 && code <= 6; }

}  // namespace

void RgbToYuv(const Rgb& c, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int r = c.r, g = c.g, b = c.b;
  if (y) *y = Clamp255(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  if (u) *u = Clamp255(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
  if (v) *v = Clamp255(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

bool IsValidColorCode(int code) { return code >= 1 && code <= 8; }
bool IsRgbCode(int code) { return code == 1 || code == 2; }

FrameFormat::FrameFormat(int code, int width, int height)
    : code_(code), width_(width), height_(height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  switch (code) {
    case 1:
      planeCount_ = 1;
      frameBytes_ = w * h * 3;
      break;
    case 2:
      planeCount_ = 1;
      frameBytes_ = w * h * 4;
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      planeCount_ = 1;
      frameBytes_ = w * h * 2;
      break;
    case 7:
      planeCount_ = 3;
      planeOffset_[1] = w * h;
      planeOffset_[2] = w * h + (w / 2) * (h / 2);
      frameBytes_ = w * h + 2 * (w / 2) * (h / 2);
      break;
    case 8:
      planeCount_ = 2;
      planeOffset_[1] = w * h;
      frameBytes_ = w * h + w * (h / 2);
      break;
    default: code_ = 0; break;
  }
}

size_t FrameFormat::RowBytes(int p, int pixels) const {
  const size_t n = static_cast<size_t>(pixels);
  switch (code_) {
    case 1: return n * 3;
    case 2: return n * 4;
    case 7: return p == 0 ? n : n / 2;
    case 8: return n;
    default: return n * 2;
  }
}

int FrameFormat::PlaneRow(int p, int y, bool bottomUp) const {
  const bool chroma420 = p > 0 && (code_ == 7 || code_ == 8);
  if (chroma420) {
    if (y & 1) return -1;
    const int rows = height_ / 2;
    return bottomUp ? rows - 1 - y / 2 : y / 2;
  }
  return bottomUp ? height_ - 1 - y : y;
}

void FrameFormat::ConvertLine(int p, const Rgb* line, int pixels,
                              uint8_t* out) const {
  switch (code_) {
    case 1:
      for (int x = 0; x < pixels; ++x, out += 3) {
        out[0] = line[x].b;
        out[1] = line[x].g;
        out[2] = line[x].r;
      }
      return;
    case 2:
      for (int x = 0; x < pixels; ++x, out += 4) {
        out[0] = line[x].b;
        out[1] = line[x].g;
        out[2] = line[x].r;
        out[3] = 0;
      }
      return;
    case 7:
    case 8:
      if (p == 0) {
        for (int x = 0; x < pixels; ++x)
          RgbToYuv(line[x], out + x, nullptr, nullptr);
        return;
      }
      for (int x = 0; x < pixels; x += 2) {
        const Rgb a = line[x], b = line[x + 1];
        const Rgb avg{static_cast<uint8_t>((a.r + b.r + 1) / 2),
                      static_cast<uint8_t>((a.g + b.g + 1) / 2),
                      static_cast<uint8_t>((a.b + b.b + 1) / 2)};
        uint8_t u, v;
        RgbToYuv(avg, nullptr, &u, &v);
        if (code_ == 8) {
          out[x] = u;
          out[x + 1] = v;
        } else {
          out[x / 2] = p == 1 ? u : v;
        }
      }
      return;
    default: {
      const Packed422Order o = OrderOf(code_);
      for (int x = 0; x < pixels; x += 2, out += 4) {
        const Rgb a = line[x], b = line[x + 1];
        const Rgb avg{static_cast<uint8_t>((a.r + b.r + 1) / 2),
                      static_cast<uint8_t>((a.g + b.g + 1) / 2),
                      static_cast<uint8_t>((a.b + b.b + 1) / 2)};
        RgbToYuv(a, out + o.y0, nullptr, nullptr);
        RgbToYuv(b, out + o.y1, nullptr, nullptr);
        RgbToYuv(avg, nullptr, out + o.u, out + o.v);
      }
      return;
    }
  }
}

namespace {

// BT.601 limited-range terms per 8-bit value, so a pixel costs a few adds:
// B = (Y' + Ub) >> 8, G = (Y' + Ug + Vg) >> 8, R = (Y' + Vr) >> 8. The
// shifted sums lie within [kClipLow, kClipHigh); clip[] saturates them to
// 0..255 with one load instead of two compares.
constexpr int kClipLow = -320;
constexpr int kClipHigh = 576;

struct YuvTables {
  int y[256], ub[256], ug[256], vg[256], vr[256];
  uint8_t clipStore[kClipHigh - kClipLow];
  const uint8_t* clip;  // clip[v] for v in [kClipLow, kClipHigh)
  YuvTables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = 298 * (i - 16) + 128;
      ub[i] = 516 * (i - 128);
      ug[i] = -100 * (i - 128);
      vg[i] = -208 * (i - 128);
      vr[i] = 409 * (i - 128);
    }
    for (int v = kClipLow; v < kClipHigh; ++v)
      clipStore[v - kClipLow] = Clamp255(v);
    clip = clipStore - kClipLow;
  }
};

const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

// The chroma terms of one pixel pair, worked out once for every pixel
// shown from that pair.
struct Chroma {
  int b, g, r;
};

inline Chroma ChromaOf(const YuvTables& t, int u, int v) {
  return {t.ub[u], t.ug[u] + t.vg[v], t.vr[v]};
}

inline uint32_t ToBgrx(const YuvTables& t, int y, const Chroma& c) {
  const int a = t.y[y];
  return t.clip[(a + c.b) >> 8] |
         static_cast<uint32_t>(t.clip[(a + c.g) >> 8]) << 8 |
         static_cast<uint32_t>(t.clip[(a + c.r) >> 8]) << 16;
}

// Every subsampled layout shares one chroma sample between the two pixels
// of a pair: walks the shown columns and looks the pair's chroma up only
// when the pair changes (every column at 1:1 and when shrinking by up to
// 2, every other one when enlarging). lumaAt(x) and chromaAt(pair, &u, &v)
// read the row.
template <class LumaAt, class ChromaAt>
void PairedRowToBgrx(const YuvTables& t, const int* columns, int count,
                     uint32_t* out, LumaAt lumaAt, ChromaAt chromaAt) {
  int lastPair = -1;
  Chroma c{0, 0, 0};
  for (int i = 0; i < count; ++i) {
    const int x = columns[i];
    const int pair = x >> 1;
    if (pair != lastPair) {
      int u = 0, v = 0;
      chromaAt(pair, &u, &v);
      c = ChromaOf(t, u, v);
      lastPair = pair;
    }
    out[i] = ToBgrx(t, lumaAt(x), c);
  }
}

}  // namespace

void FrameFormat::ScaledRowToBgrx(const uint8_t* frame, int y, bool bottomUp,
                                  const int* columns, int count,
                                  uint32_t* out) const {
  const size_t w0 = static_cast<size_t>(width_);
  if (code_ == 1 || code_ == 2) {
    const int bpp = code_ == 1 ? 3 : 4;
    const uint8_t* src =
        frame + static_cast<size_t>(PlaneRow(0, y, bottomUp)) * w0 * bpp;
    for (int i = 0; i < count; ++i) {
      const uint8_t* p = src + static_cast<size_t>(columns[i]) * bpp;
      out[i] = p[0] | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16;
    }
    return;
  }
  const YuvTables& t = Tables();
  if (IsPacked422(code_)) {
    const Packed422Order o = OrderOf(code_);
    const uint8_t* src =
        frame + static_cast<size_t>(PlaneRow(0, y, bottomUp)) * w0 * 2;
    // Y0 and Y1 lie two bytes apart in every order: pixel x's luma is at
    // 2x plus the first luma's offset.
    PairedRowToBgrx(
        t, columns, count, out, [src, o](int x) { return src[2 * x + o.y0]; },
        [src, o](int pair, int* u, int* v) {
          const uint8_t* p = src + static_cast<size_t>(pair) * 4;
          *u = p[o.u];
          *v = p[o.v];
        });
    return;
  }
  const uint8_t* ys =
      frame + static_cast<size_t>(PlaneRow(0, y, bottomUp)) * w0;
  const int crow = PlaneRow(1, y & ~1, bottomUp);
  const auto luma = [ys](int x) { return ys[x]; };
  if (code_ == 7) {
    const uint8_t* us =
        frame + planeOffset_[1] + static_cast<size_t>(crow) * (w0 / 2);
    const uint8_t* vs =
        frame + planeOffset_[2] + static_cast<size_t>(crow) * (w0 / 2);
    PairedRowToBgrx(t, columns, count, out, luma,
                    [us, vs](int pair, int* u, int* v) {
                      *u = us[pair];
                      *v = vs[pair];
                    });
  } else {
    const uint8_t* uv =
        frame + planeOffset_[1] + static_cast<size_t>(crow) * w0;
    PairedRowToBgrx(t, columns, count, out, luma,
                    [uv](int pair, int* u, int* v) {
                      *u = uv[2 * pair];
                      *v = uv[2 * pair + 1];
                    });
  }
}

}  // namespace vqs
