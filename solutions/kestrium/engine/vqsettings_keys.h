// The keys of the settings store, one row each: the literal key, its type,
// the default a getter answers while the key is missing, the range a
// stored number must fall in and what a number outside it becomes, and
// whether the value is cached at the start. VQSettings reads and writes
// every key through its row; the settings tests read the rows too.
//
// The keys and their types are the store's file format: a row's name never
// changes.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_KEYS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_KEYS_H_

#include <climits>

namespace vqsettings_keys {

enum class Type { kInt, kBool, kText, kBytes };

// What a stored number outside [min, max] becomes. A text that is no
// number reads as 0 first, as Qt converts it.
enum class Outside {
  kKept,     // no range: every number is used as it is
  kDefault,  // read as the default; the store keeps what it holds
  kReset,    // read as the default, and the start writes the default back
};

enum Id : int {
  kVideoIndex,
  kAudioIndex,
  kVideoWidth,
  kVideoHeight,
  kVideonFrameDuration,
  kColorSpace,
  kAmpValue,
  kAmpFlags,
  kVideoPreview,
  kAudioMonitor,
  kRootStorage,
  kRecordFormat,
  kEnableRecord,
  kEnableRtmp,
  kRtmpUrl,
  kH264Encode,
  kH264Profile,
  kH264Quality,
  kH264Bitrate,
  kH264KeyFrame,
  kAudioBitrate,
  kAudioQuality,
  kUseLowlatency,
  kUseOverlap,
  kAutoRecord,
  k64bitTime,
  kBoot,
  kFrameGeometry,
  kFullScreen,
  kMpegTsAddr,
  kUpgradeKey,
  kCount
};

struct Key {
  Id id;
  // The picture controls' two keys are patterns: %1 is the control, 0 to
  // kAmpCount - 1.
  const char* name;
  Type type;
  int number;        // the default of an int or bool key
  const char* text;  // the default of a text key
  int min;
  int max;
  Outside outside;
  bool cached;  // read at the start, answered from memory afterwards
};

constexpr int kAmpCount = 4;

inline constexpr Key kKeys[kCount] = {
    // id, name, type, default number, default text, min, max, outside, cached
    {kVideoIndex, "VideoIndex", Type::kInt, 0, "", INT_MIN, INT_MAX,
     Outside::kKept, true},
    // 0 = no audio input, n = audio input n - 1.
    {kAudioIndex, "AudioIndex", Type::kInt, 0, "", INT_MIN, INT_MAX,
     Outside::kKept, true},
    // A size above 1920 x 1080 resets both keys together.
    {kVideoWidth, "VideoWidth", Type::kInt, 1920, "", INT_MIN, 1920,
     Outside::kReset, true},
    {kVideoHeight, "VideoHeight", Type::kInt, 1080, "", INT_MIN, 1080,
     Outside::kReset, true},
    // 100 ns units. Every rate a capture device may offer is kept, from
    // 1000 frames per second down to one frame in 10 seconds (the pin
    // dialog takes a device's own list, 120 or 90 frames per second
    // among them); only a duration outside reads as 30 frames per second
    // (at 1 hundreds of frames got one time, at 2147483647 none was
    // encoded). The engine divides by it, so 0 or less is never cached
    // nor written either.
    {kVideonFrameDuration, "VideonFrameDuration", Type::kInt, 333333, "", 10000,
     100000000, Outside::kDefault, true},
    // An index into the colour-space table; the engine maps a bad one.
    {kColorSpace, "ColorSpace", Type::kInt, 0, "", INT_MIN, INT_MAX,
     Outside::kKept, true},
    // 65535: nothing stored for the control.
    {kAmpValue, "AMP-%1-VALUE", Type::kInt, 0xFFFF, "", INT_MIN, INT_MAX,
     Outside::kKept, true},
    {kAmpFlags, "AMP-%1-FLAGS", Type::kInt, 0xFFFF, "", INT_MIN, INT_MAX,
     Outside::kKept, true},
    {kVideoPreview, "VideoPreview", Type::kBool, true, "", 0, 0, Outside::kKept,
     false},
    {kAudioMonitor, "AudioMonitor", Type::kBool, false, "", 0, 0,
     Outside::kKept, false},
    // Missing, the documents folder's default is built at every read.
    {kRootStorage, "RootStorage", Type::kText, 0, "", 0, 0, Outside::kKept,
     false},
    {kRecordFormat, "RecordFormat", Type::kInt, 1, "", INT_MIN, INT_MAX,
     Outside::kKept, false},
    {kEnableRecord, "EnableRecord", Type::kBool, true, "", 0, 0, Outside::kKept,
     false},
    {kEnableRtmp, "EnableRtmp", Type::kBool, false, "", 0, 0, Outside::kKept,
     false},
    {kRtmpUrl, "RtmpUrl", Type::kText, 0, "rtmp://127.0.0.1:1935/live/stream0",
     0, 0, Outside::kKept, false},
    {kH264Encode, "H264Encode", Type::kInt, 1, "", INT_MIN, INT_MAX,
     Outside::kKept, false},
    {kH264Profile, "H264Profile", Type::kInt, 0, "", INT_MIN, INT_MAX,
     Outside::kKept, false},
    {kH264Quality, "H264Quality", Type::kInt, 1, "", INT_MIN, INT_MAX,
     Outside::kKept, false},
    // kbit/s, as far as the settings tab's list goes: the engine divides
    // by the bit rates and sizes the free space a recording needs by them
    // (at 2147483647 no disk was large enough).
    {kH264Bitrate, "H264Bitrate", Type::kInt, 4000, "", 50, 16000,
     Outside::kDefault, false},
    {kH264KeyFrame, "H264KeyFrame", Type::kInt, 300, "", INT_MIN, INT_MAX,
     Outside::kKept, false},
    // kbit/s, as far as the settings tab's list goes.
    {kAudioBitrate, "AudioBitrate", Type::kInt, 128, "", 8, 192,
     Outside::kDefault, false},
    {kAudioQuality, "AudioQuality", Type::kInt, 30, "", INT_MIN, INT_MAX,
     Outside::kKept, false},
    {kUseLowlatency, "UseLowlatency", Type::kBool, false, "", 0, 0,
     Outside::kKept, false},
    {kUseOverlap, "UseOverlap", Type::kBool, false, "", 0, 0, Outside::kKept,
     false},
    {kAutoRecord, "AutoRecord", Type::kBool, false, "", 0, 0, Outside::kKept,
     false},
    {k64bitTime, "64bitTime", Type::kBool, false, "", 0, 0, Outside::kKept,
     false},
    {kBoot, "Boot", Type::kInt, 0, "", INT_MIN, INT_MAX, Outside::kKept, false},
    {kFrameGeometry, "FrameGeometry", Type::kBytes, 0, "", 0, 0, Outside::kKept,
     false},
    {kFullScreen, "FullScreen", Type::kBool, false, "", 0, 0, Outside::kKept,
     false},
    // "host:port" destinations separated by ";".
    {kMpegTsAddr, "MpegTsAddr", Type::kText, 0, "127.0.0.1:8990;127.0.0.1:8991",
     0, 0, Outside::kKept, false},
    // The deployment's value replaces this default in the store.
    {kUpgradeKey, "UpgradeKey", Type::kText, 0, "Orvane-Kstrm", 0, 0,
     Outside::kKept, false},
};

// Every row stands at its id's place.
constexpr bool RowsInOrder() {
  for (int i = 0; i < kCount; ++i) {
    if (kKeys[i].id != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "a row of kKeys is out of place");

constexpr int DefaultNumber(Id id) { return kKeys[id].number; }

constexpr bool InRange(const Key& key, int value) {
  return key.outside == Outside::kKept ||
         (value >= key.min && value <= key.max);
}

// The number a stored value becomes under the row's range.
constexpr int Bounded(const Key& key, int value) {
  return InRange(key, value) ? value : key.number;
}

}  // namespace vqsettings_keys

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_KEYS_H_
