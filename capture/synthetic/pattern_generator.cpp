/*
 * Builds the synthetic test picture row by row. The constructor lays out the bands from the frame
 * height, and BuildFixedRows converts the bar, white and grey rows into the target format's
 * planes. Render rebuilds only the seven digit rows and the binary strip for each frame number,
 * then copies one converted row into each line of each plane. SetPicture reconverts the fixed rows
 * that Render reads and takes no lock, so it must not run during Render. All row builders share
 * the line_ scratch.
 */
#include "synthetic/pattern_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vqs {

namespace {

const Rgb kBars[8] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};
const Rgb kGrey{48, 48, 48};

// 5 x 7 digits, one byte per row, bit 4 = leftmost column.
const uint8_t kFont[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

}  // namespace

PatternGenerator::PatternGenerator(int code, int width, int height)
    : fmt_(code, width, height) {
  // With height 480 the bars fill rows 0 to 359 and the 120-row lower band splits at 60, so the
  // strip starts at 420; the 60-row digit area gives scale 60 / 9 = 6, so the 42-row digits start
  // at 360 + (60 - 42) / 2 = 369. The tops are kept even by & ~1.
  bandTop_ = (height * 3 / 4) & ~1;
  const int bandH = height - bandTop_;
  stripTop_ = bandTop_ + ((bandH / 2) & ~1);
  const int area = stripTop_ - bandTop_;
  digitScale_ = std::max(1, area / 9);
  digitTop_ = bandTop_ + std::max(0, (area - 7 * digitScale_) / 2);
  // Cells are width / 32 rounded down to even, e.g. 20 pixels at width 640; below width 64 cellW_
  // is 0 and the strip stays plain grey.
  cellW_ = (width / 32) & ~1;
  // Two widths, because the bar row spans two periods.
  line_.resize(static_cast<size_t>(width) * 2);
  BuildFixedRows();
}

void PatternGenerator::SetPicture(int brightness, int contrast) {
  // Unchanged values return early and skip reconverting the fixed rows.
  if (brightness == brightness_ && contrast == contrast_) return;
  brightness_ = brightness;
  contrast_ = contrast;
  BuildFixedRows();
}

Rgb PatternGenerator::Adjust(const Rgb& c) const {
  auto one = [this](int v) {
    // E.g. brightness 160 and contrast 64 turn a component of 200 into 72 * 64 / 128 + 128 + 32 =
    // 196, then clamp to 0..255.
    const int out = (v - 128) * contrast_ / 128 + 128 + (brightness_ - 128);
    return static_cast<uint8_t>(std::clamp(out, 0, 255));
  };
  return {one(c.r), one(c.g), one(c.b)};
}

void PatternGenerator::BuildFixedRows() {
  const int width = fmt_.width();
  // The bar row spans two periods, so Render can start anywhere in the first width pixels and
  // still copy a whole row; the bar index is inPeriod * 8 / width, so width 640 gives 80-pixel
  // bars.
  for (int x = 0; x < 2 * width; ++x) {
    const int inPeriod = x % width;
    line_[x] =
        kBars[static_cast<size_t>(inPeriod) * 8 / static_cast<size_t>(width)];
  }
  ConvertRow(line_, 2 * width, &bars_);
  std::fill(line_.begin(), line_.end(), kWhite);
  ConvertRow(line_, width, &white_);
  std::fill(line_.begin(), line_.end(), kGrey);
  ConvertRow(line_, width, &grey_);
}

void PatternGenerator::ConvertRow(const std::vector<Rgb>& line, int pixels,
                                  PlaneRows* rows) {
  // At 128 and 128 Adjust changes nothing, so the line is converted as it is, without a copy.
  const bool plain = brightness_ == 128 && contrast_ == 128;
  std::vector<Rgb> adjusted;
  if (!plain) {
    adjusted.resize(static_cast<size_t>(pixels));
    for (int x = 0; x < pixels; ++x) adjusted[x] = Adjust(line[x]);
  }
  const Rgb* src = plain ? line.data() : adjusted.data();
  for (int p = 0; p < fmt_.PlaneCount(); ++p) {
    rows->plane[p].resize(fmt_.RowBytes(p, pixels));
    fmt_.ConvertLine(p, src, pixels, rows->plane[p].data());
  }
}

void PatternGenerator::BuildDigitRows(uint32_t number) {
  char text[16];
  // "%u" writes only decimal digits, at most 10 for a 32-bit value, so text[i] - '0' always
  // indexes kFont.
  const int n = snprintf(text, sizeof text, "%u", number);
  const int w = fmt_.width();
  const int s = digitScale_;
  const int left = std::max(2, cellW_);
  for (int g = 0; g < 7; ++g) {
    std::fill(line_.begin(), line_.begin() + w, kGrey);
    for (int i = 0; i < n; ++i) {
      const uint8_t bits = kFont[text[i] - '0'][g];
      for (int col = 0; col < 5; ++col) {
        if (!(bits & (0x10 >> col))) continue;
        // Each digit takes 5 font columns plus 1 blank, each column s pixels wide, starting at
        // least 2 pixels in; pixels past the width are cut off.
        const int x0 = left + (i * 6 + col) * s;
        for (int x = x0; x < x0 + s && x < w; ++x) line_[x] = kWhite;
      }
    }
    ConvertRow(line_, w, &digits_[g]);
  }
}

void PatternGenerator::BuildStripRow(uint32_t number) {
  const int w = fmt_.width();
  std::fill(line_.begin(), line_.begin() + w, kGrey);
  if (cellW_ > 0) {
    for (int bit = 0; bit < 32; ++bit) {
      // Bit 31 comes first, so the leftmost cell is the most significant bit; number 5 makes the
      // last three cells white, black, white and the rest black.
      const bool one = (number >> (31 - bit)) & 1u;
      std::fill(line_.begin() + bit * cellW_,
                line_.begin() + (bit + 1) * cellW_, one ? kWhite : kBlack);
    }
  }
  ConvertRow(line_, w, &strip_);
}

void PatternGenerator::Render(uint32_t number, bool flash, uint8_t* out) {
  const int w = fmt_.width(), h = fmt_.height();
  const bool bottomUp = fmt_.NativeBottomUp();
  BuildDigitRows(number);
  BuildStripRow(number);
  // The bar offset grows by kBarStep per frame modulo the width and is kept even; width 640 at
  // frame 200 gives 800 % 640 = 160. The product is taken in 64 bits so large frame numbers do not
  // overflow.
  const int offset =
      static_cast<int>((static_cast<uint64_t>(number) * kBarStep) %
                       static_cast<uint64_t>(w)) &
      ~1;
  const int digitEnd = digitTop_ + 7 * digitScale_;
  for (int y = 0; y < h; ++y) {
    const PlaneRows* src;
    size_t shiftPixels = 0;
    if (y < bandTop_) {
      // The flash shows the white row, unshifted, in place of the bars.
      src = flash ? &white_ : &bars_;
      shiftPixels = flash ? 0 : static_cast<size_t>(offset);
    } else if (y >= stripTop_) {
      src = &strip_;
    } else if (y >= digitTop_ && y < digitEnd) {
      // Each font row covers digitScale_ display rows.
      src = &digits_[(y - digitTop_) / digitScale_];
    } else {
      src = &grey_;
    }
    for (int p = 0; p < fmt_.PlaneCount(); ++p) {
      // Maps display row y to the row stored in plane p, taking bottom-up layout into account; a
      // negative result means the plane stores nothing for y, and it is skipped.
      const int row = fmt_.PlaneRow(p, y, bottomUp);
      if (row < 0) continue;
      const size_t rowBytes = fmt_.RowBytes(p, w);
      // The shift is turned into bytes with the same plane's RowBytes, so in each plane the copy
      // starts at the offset pixel.
      const size_t shift = fmt_.RowBytes(p, static_cast<int>(shiftPixels));
      memcpy(out + fmt_.PlaneOffset(p) + static_cast<size_t>(row) * rowBytes,
             src->plane[p].data() + shift, rowBytes);
    }
  }
}

}  // namespace vqs
