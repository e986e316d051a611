// The sound a recording's audio feed gets before its first picture, kept
// until the picture comes: on a busy machine the audio callbacks may run
// ahead of the video's, and the sound captured just after the first
// picture belongs in the file, not a silence in its place.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_EARLY_SOUND_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_EARLY_SOUND_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class EarlySound {
 public:
  struct Block {
    uint64_t captured;  // monotonic ns of its first sample
    bool timed;         // the time is the device's own
    std::vector<unsigned char> pcm;
  };

  // Keeps a copy of the block; beyond maxBytes in all the oldest go.
  void Keep(const unsigned char* pcm, int bytes, uint64_t captured, bool timed);
  bool Empty() const { return blocks_.empty(); }
  const std::deque<Block>& Blocks() const { return blocks_; }
  void Clear();

  // Two seconds of the 48 kHz 16-bit stereo sound: the feed keeps blocks
  // for at most a second of the clock, and a queue's worth may come at
  // once after a stall.
  static constexpr size_t kMaxBytes = 2 * 48000 * 4;

 private:
  std::deque<Block> blocks_;
  size_t bytes_ = 0;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_EARLY_SOUND_H_
