// The settings tab's lists that depend on the capture device and on the
// H.264 back ends: video size, frame rate, colour space and encoder. Their
// value tables, and the choice of what each list offers and which entry it
// shows, kept apart from the widgets: the tab hands in the stored format
// and the device's format test and gets back the entries to add, the one
// to select, and whether the stored format had to be corrected.
//
// A size of more than 2048 pixels in either direction counts as 4K: the
// software encoder takes it only as I420 and at most 15 frames per second,
// the hardware encoders only as NV12; the NVIDIA encoder never takes RGB32.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_CAPTURE_FORMAT_LISTS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_CAPTURE_FORMAT_LISTS_H_

#include <QString>
#include <functional>
#include <vector>

namespace capture_format_lists {

struct VideoSize {
  int width;
  int height;
};

struct ColorSpace {
  const char* name;  // shown as it is, never translated
  int code;          // ColorFormatCode of the format test
};

constexpr int kVideoSizeCount = 27;
constexpr int kFrameRateCount = 9;
constexpr int kColorSpaceCount = 4;
extern const VideoSize kVideoSizeTable[kVideoSizeCount];
extern const double kFrameRateTable[kFrameRateCount];
extern const ColorSpace kColorSpaceTable[kColorSpaceCount];

// The largest side the software encoder takes.
constexpr int kSoftwareMaxSide = 2048;
// The rate offered to the software encoder at a 4K size.
constexpr double kSoftware4KMaxRate = 15.0;
// What the store holds when the frame duration is missing or broken.
constexpr int kDefaultFrameDuration = 333333;
// The size a 4K size stored for the software encoder falls back to.
constexpr VideoSize kSoftwareFallbackSize = {1920, 1080};

bool Is4K(int width, int height);

// Frame duration in 100 ns units of a rate: 10,000,000 / rate, cut.
int DurationOfRate(double rate);
// The rate of a stored duration cut to two decimals; a duration of 0 or
// less counts as the default (it never reaches the division).
double RateOfDuration(int duration);

// The texts of the items: "%4d x %4d", "%2.2f FPS" and the colour name.
QString SizeText(int index);
QString RateText(int index);
QString ColorSpaceText(int index);

// The capture format and encoder the store holds, read before each fill.
struct StoredFormat {
  int width = 1920;
  int height = 1080;
  int duration = kDefaultFrameDuration;
  int colorIndex = 0;
  int encoder = 1;  // H264EncoderType: 1 software, 2 Intel, 4 NVIDIA
};

// Whether the capture device accepts a colour code, size and rate (the
// engine's TestVideoFormat).
using FormatTest =
    std::function<bool(int colorCode, int width, int height, double rate)>;

// One filled list: the table indexes offered, in list order, and the
// position among them to select (-1: none, the list is empty).
struct ListFill {
  std::vector<int> entries;
  int selected = -1;
  // The stored value was replaced: the caller writes the new one (from
  // the StoredFormat it passed) and applies the capture format again.
  bool corrected = false;
};

// Each fill may correct *stored: the size fill its width and height, the
// rate fill its duration, the colour fill its colour index.
ListFill FillSizes(StoredFormat* stored, const FormatTest& test);
ListFill FillRates(StoredFormat* stored, const FormatTest& test);
ListFill FillColorSpaces(StoredFormat* stored, const FormatTest& test);

// The encoder list: the H264EncoderType values offered (software always,
// then Intel and NVIDIA when present) and the stored type corrected to one
// of them (an unknown or missing one becomes software).
struct EncoderFill {
  std::vector<int> types;
  int selected = 0;
  int type = 1;
};
EncoderFill FillEncoders(int storedType, bool hasIntel, bool hasNvidia);

}  // namespace capture_format_lists

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_CAPTURE_FORMAT_LISTS_H_
