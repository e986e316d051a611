// The picture of the synthetic video device: moving colour bars, a white
// flash, and the frame number in digits and as 32 binary cells. Every row
// kind is converted to the target layout once (bars, white, grey) or once
// per frame (digits, cells); a frame is then mostly row copies, so large
// sizes at high rates cost little.
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_PATTERN_GENERATOR_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_PATTERN_GENERATOR_H_

#include <cstdint>
#include <vector>

#include "render/pixel_format.h"

namespace vqs {

class PatternGenerator {
 public:
  // Bars move left by this many pixels per frame.
  static constexpr int kBarStep = 4;

  PatternGenerator(int code, int width, int height);

  // Picture controls as a person sets them (128 each = the plain pattern):
  // brightness adds (value - 128) to every colour component, contrast
  // scales its distance from mid-grey by value / 128.
  void SetPicture(int brightness, int contrast);

  const FrameFormat& format() const { return fmt_; }
  // Writes the picture of frame `number` (flash: bars all white) into out,
  // which holds format().FrameBytes().
  void Render(uint32_t number, bool flash, uint8_t* out);

  // Rows where the parts of the picture begin (display rows, top = 0).
  int bandTop() const { return bandTop_; }
  int stripTop() const { return stripTop_; }
  int cellWidth() const { return cellW_; }

 private:
  struct PlaneRows {
    std::vector<uint8_t> plane[3];
  };
  void BuildFixedRows();
  Rgb Adjust(const Rgb& c) const;
  void ConvertRow(const std::vector<Rgb>& line, int pixels, PlaneRows* rows);
  void BuildDigitRows(uint32_t number);
  void BuildStripRow(uint32_t number);

  FrameFormat fmt_;
  int bandTop_ = 0;
  int stripTop_ = 0;
  int digitTop_ = 0;
  int digitScale_ = 1;
  int cellW_ = 0;
  int brightness_ = 128;
  int contrast_ = 128;
  PlaneRows bars_;   // two periods of bars, 2 x width pixels
  PlaneRows white_;  // width pixels each
  PlaneRows grey_;
  PlaneRows strip_;
  PlaneRows digits_[7];
  std::vector<Rgb> line_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_PATTERN_GENERATOR_H_
