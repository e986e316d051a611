// What the MP4 writer keeps of each track and of the movie until the movie
// box is written at close.
#ifndef KESTRIUM_ENCODER_MP4_MP4_TRACK_H_
#define KESTRIUM_ENCODER_MP4_MP4_TRACK_H_

#include <cstdint>
#include <vector>

#include "mp4/mp4_bytes.h"

namespace mp4 {

enum class TrackKind { kVideo, kAudio };

struct Mp4Track {
  uint32_t id = 0;
  TrackKind kind = TrackKind::kVideo;
  uint32_t timeScale = 1000;
  uint32_t fixedDuration = 0;  // track units
  uint32_t samplesPerChunk = 1;

  // H.264 sample entry.
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t profile = 0;
  uint8_t compatibility = 0;
  uint8_t level = 0;
  uint8_t lengthSizeMinusOne = 3;
  std::vector<std::vector<uint8_t>> sps;
  std::vector<std::vector<uint8_t>> pps;

  // AAC sample entry.
  uint8_t audioType = 0x40;
  uint16_t channels = 2;
  uint32_t sampleRate = 0;  // 0: the track's time scale
  std::vector<uint8_t> esConfig;

  // Sample tables. The sizes and the durations are kept as their boxes
  // store them ("stsz", "stts": file byte order), so the close writes them
  // from here as they stand, with no pass over an hour of samples; they
  // change only through AddSample and DropLastSample.
  std::vector<uint32_t> sizeTable;  // one size per sample
  std::vector<uint32_t>
      timeTable;              // per run of equal durations: count, duration
  std::vector<uint8_t> sync;  // one flag per sample
  uint64_t duration = 0;      // sum of durations, track units

  size_t SampleCount() const { return sizeTable.size(); }
  uint32_t SampleSize(size_t i) const { return FromFileOrder32(sizeTable[i]); }
  uint32_t TimeRuns() const {
    return static_cast<uint32_t>(timeTable.size() / 2);
  }

  void AddSample(uint32_t bytes, uint32_t sampleDuration, bool isSync) {
    sizeTable.push_back(ToFileOrder32(bytes));
    const uint32_t d = ToFileOrder32(sampleDuration);
    if (!timeTable.empty() && timeTable.back() == d) {
      uint32_t& count = timeTable[timeTable.size() - 2];
      count = ToFileOrder32(FromFileOrder32(count) + 1);
    } else {
      timeTable.push_back(ToFileOrder32(1));
      timeTable.push_back(d);
    }
    sync.push_back(isSync ? 1 : 0);
    duration += sampleDuration;
  }

  void DropLastSample() {
    if (sizeTable.empty()) return;
    sizeTable.pop_back();
    sync.pop_back();
    duration -= FromFileOrder32(timeTable.back());
    uint32_t& count = timeTable[timeTable.size() - 2];
    const uint32_t left = FromFileOrder32(count) - 1;
    if (left == 0) {
      timeTable.resize(timeTable.size() - 2);
    } else {
      count = ToFileOrder32(left);
    }
  }

  // Written chunks: file offset and sample count of each.
  std::vector<uint64_t> chunkOffsets;
  std::vector<uint32_t> chunkSamples;

  // The chunk being gathered: its samples are the last pendingSamples of
  // the tables; the bytes of those given with data are in pendingData.
  uint32_t pendingSamples = 0;
  std::vector<uint8_t> pendingData;
  std::vector<uint8_t> pendingHasData;
};

struct Mp4Movie {
  uint32_t timeScale = 1000;
  bool times64 = false;       // version-1 time fields
  uint64_t creationTime = 0;  // seconds since 1904-01-01
  uint64_t modificationTime = 0;
  uint8_t videoProfileLevel = 0xFF;
  uint8_t audioProfileLevel = 0xFF;
};

// Seconds between 1904-01-01 (the MP4 epoch) and 1970-01-01.
constexpr uint64_t kMp4EpochOffset = 2082844800ull;

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_TRACK_H_
