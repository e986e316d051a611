// What the MP4 writer keeps of each track and of the movie until the movie
// box is written at close.
#ifndef KESTRIUM_ENCODER_MP4_MP4_TRACK_H_
#define KESTRIUM_ENCODER_MP4_MP4_TRACK_H_

#include <cstdint>
#include <vector>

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

  // Sample tables, one entry per sample.
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> durations;
  std::vector<uint8_t> sync;
  uint64_t duration = 0;  // sum of durations, track units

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
