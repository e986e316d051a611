/*
 * Chooses what the settings tab's size, rate, colour-space and encoder lists offer, and which
 * entry each one selects. Each list fill keeps the table entries the device's format test accepts,
 * in table order, and selects the stored value; when the stored value is not offered, it selects
 * the first entry and writes that back into *stored. FillRates and FillColorSpaces test the size
 * and rate held in *stored, so a correction made by an earlier fill changes what a later fill
 * offers.
 */
#include "capture_format_lists.h"

namespace capture_format_lists {

// Largest first, with the two 4K rows ahead of 1920 x 1080, so the software fallback size set in
// FillSizes can still be matched later in the same loop.
const VideoSize kVideoSizeTable[kVideoSizeCount] = {
    {4096, 2160}, {3840, 2160}, {1920, 1080}, {1680, 1050}, {1440, 900},
    {1368, 768},  {1280, 1024}, {1280, 960},  {1280, 800},  {1280, 720},
    {1024, 768},  {1024, 576},  {960, 540},   {856, 480},   {800, 600},
    {768, 576},   {720, 576},   {720, 480},   {640, 480},   {640, 360},
    {512, 384},   {384, 288},   {352, 288},   {352, 240},   {320, 240},
    {176, 144},   {176, 120}};

// Fastest first: the first offered entry, which becomes the correction, is the fastest rate the
// device accepts.
const double kFrameRateTable[kFrameRateCount] = {60, 59.94, 50, 30, 29.97,
                                                 25, 20,    15, 5};

// Codes match kYuyv, kI420, kNv12 and kRgb32 below; StoredFormat::colorIndex holds a position in
// this table.
const ColorSpace kColorSpaceTable[kColorSpaceCount] = {
    {"YUYV", 3}, {"I420", 7}, {"NV12", 8}, {"RGB32", 2}};

namespace {

// Encoder values as held in StoredFormat::encoder.
constexpr int kSoftware = 1;
constexpr int kIntel = 2;
constexpr int kNvidia = 4;
constexpr int kYuyv = 3;
constexpr int kI420 = 7;
constexpr int kNv12 = 8;
constexpr int kRgb32 = 2;

// The tolerance is far below the 0.01 step of rates cut to two decimals, so it absorbs only the
// floating error of the division by 100.0.
bool SameRate(double a, double b) {
  const double d = a - b;
  return d > -0.000001 && d < 0.000001;
}

}  // namespace

bool Is4K(int width, int height) {
  return width > kSoftwareMaxSide || height > kSoftwareMaxSide;
}

// For example, 29.97 gives 333667 and 15 gives 666666, both cut.
int DurationOfRate(double rate) { return static_cast<int>(10000000.0 / rate); }

double RateOfDuration(int duration) {
  if (duration <= 0) duration = kDefaultFrameDuration;
  // Integer division cuts to hundredths: 333667 gives 2997, which is 29.97; 333333 gives 3000,
  // which is 30.00.
  return (1000000000 / duration) / 100.0;
}

QString SizeText(int index) {
  const VideoSize& s = kVideoSizeTable[index];
  return QString::asprintf("%4d x %4d", s.width, s.height);
}

QString RateText(int index) {
  return QString::asprintf("%2.2f FPS", kFrameRateTable[index]);
}

QString ColorSpaceText(int index) {
  return QString::fromLatin1(kColorSpaceTable[index].name);
}

ListFill FillSizes(StoredFormat* stored, const FormatTest& test) {
  ListFill fill;
  const double rate = RateOfDuration(stored->duration);
  bool found = false;
  for (int i = 0; i < kVideoSizeCount; ++i) {
    const VideoSize& s = kVideoSizeTable[i];
    // Sizes are offered as the device gives them in YUYV, whatever colour
    // space is stored: the colour list narrows afterwards.
    if (!test(kYuyv, s.width, s.height, rate)) continue;
    fill.entries.push_back(i);
    // Once a size has matched, the remaining sizes are still listed but no longer compared.
    if (found || s.width != stored->width || s.height != stored->height) {
      continue;
    }
    if (!Is4K(s.width, s.height) || stored->encoder != kSoftware) {
      fill.selected = static_cast<int>(fill.entries.size()) - 1;
      found = true;
    } else {
      // A 4K size the software encoder cannot take: 1920 x 1080, chosen
      // further down the table when the device offers it.
      stored->width = kSoftwareFallbackSize.width;
      stored->height = kSoftwareFallbackSize.height;
      fill.corrected = true;
    }
  }
  // If nothing matched, the first offered size, which is the largest, is taken.
  if (!found && !fill.entries.empty()) {
    fill.corrected = true;
    fill.selected = 0;
    stored->width = kVideoSizeTable[fill.entries[0]].width;
    stored->height = kVideoSizeTable[fill.entries[0]].height;
  }
  return fill;
}

ListFill FillRates(StoredFormat* stored, const FormatTest& test) {
  ListFill fill;
  const double stored_rate = RateOfDuration(stored->duration);
  const bool big = Is4K(stored->width, stored->height);
  bool found = false;
  for (int i = 0; i < kFrameRateCount; ++i) {
    const double rate = kFrameRateTable[i];
    if (!test(kYuyv, stored->width, stored->height, rate)) continue;
    // For example, a stored 30 FPS at 3840 x 2160 with the software encoder skips 60 to 20 and
    // lists 15 and 5; 30 is not found, so 15 is selected and the duration becomes 666666.
    if (big && rate > kSoftware4KMaxRate && stored->encoder == kSoftware) {
      continue;
    }
    fill.entries.push_back(i);
    if (!found && SameRate(stored_rate, rate)) {
      fill.selected = static_cast<int>(fill.entries.size()) - 1;
      found = true;
    }
  }
  if (!found && !fill.entries.empty()) {
    fill.corrected = true;
    fill.selected = 0;
    stored->duration = DurationOfRate(kFrameRateTable[fill.entries[0]]);
  }
  return fill;
}

ListFill FillColorSpaces(StoredFormat* stored, const FormatTest& test) {
  ListFill fill;
  const double rate = RateOfDuration(stored->duration);
  const bool big = Is4K(stored->width, stored->height);
  const bool software = stored->encoder == kSoftware;
  bool found = false;
  for (int i = 0; i < kColorSpaceCount; ++i) {
    const int code = kColorSpaceTable[i].code;
    if (!test(code, stored->width, stored->height, rate)) continue;
    // At 4K the software encoder takes I420 only, the hardware ones NV12.
    const bool encoderTakes4K =
        (software && code == kI420) || (!software && code == kNv12);
    if (big && !encoderTakes4K) continue;
    if (stored->encoder == kNvidia && code == kRgb32) continue;
    fill.entries.push_back(i);
    // The stored colour index is compared with the table index i, not with the position in the
    // list.
    if (!found && i == stored->colorIndex) {
      fill.selected = static_cast<int>(fill.entries.size()) - 1;
      found = true;
    }
  }
  if (!found && !fill.entries.empty()) {
    fill.corrected = true;
    fill.selected = 0;
    // The table index of the first offered colour space is stored.
    stored->colorIndex = fill.entries[0];
  }
  return fill;
}

EncoderFill FillEncoders(int storedType, bool hasIntel, bool hasNvidia) {
  EncoderFill fill;
  int type = storedType;
  // Unknown values, such as 0 or 3, become software.
  if (type != kSoftware && type != kIntel && type != kNvidia) type = kSoftware;
  fill.types.push_back(kSoftware);
  if (hasIntel) {
    fill.types.push_back(kIntel);
  } else if (type == kIntel) {
    type = kSoftware;
  }
  if (hasNvidia) {
    fill.types.push_back(kNvidia);
  } else if (type == kNvidia) {
    type = kSoftware;
  }
  fill.type = type;
  // type is always among types, because software is always pushed and the other values are reset
  // when missing, so selected is always set; for example, stored 4 with Intel present and NVIDIA
  // absent gives types {1, 2}, type 1 and selected 0.
  for (size_t i = 0; i < fill.types.size(); ++i) {
    if (fill.types[i] == type) fill.selected = static_cast<int>(i);
  }
  return fill;
}

}  // namespace capture_format_lists
