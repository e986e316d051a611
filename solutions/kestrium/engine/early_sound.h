// The sound the audio feed gets before a recording's first picture, kept
// until the picture comes: between recordings, and after a start until
// its first picture. On a busy machine the video callbacks may run behind
// the audio's, so that the first picture was captured before blocks that
// came sooner, even before the start; the sound from that picture on
// belongs in the file, not a silence in its place.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_EARLY_SOUND_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_EARLY_SOUND_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class EarlySound {
 public:
  struct Block {
    uint64_t captured;  // monotonic ns of its first sample
    bool timed;         // the time is the device's own
    std::vector<unsigned char> pcm;
  };

  // Keeps a copy of the block; the oldest go to keep within kMaxBytes.
  void Keep(const unsigned char* pcm, int bytes, uint64_t captured, bool timed);
  bool Empty() const { return blocks_.empty(); }
  // When the first block captured at or after since was captured;
  // otherwise when there is none.
  uint64_t FirstSince(uint64_t since, uint64_t otherwise) const;
  const std::deque<Block>& Blocks() const { return blocks_; }
  void Clear();

  // Two seconds of the 48 kHz 16-bit stereo sound: the capture queues
  // hold about a second, and the feed waits a second for a first picture.
  static constexpr size_t kMaxBytes = 2 * 48000 * 4;

 private:
  std::deque<Block> blocks_;
  size_t bytes_ = 0;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_EARLY_SOUND_H_
