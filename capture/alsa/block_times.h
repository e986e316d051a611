// The capture times of an ALSA input's blocks. A block's time is its place
// in the stream counted from an anchor, so the blocks of a steady stream
// lie exactly a block apart whatever the scheduler does to the reads. The
// anchor is taken from what the device says: the frames still waiting in
// it and when it counted them, both from one status call, so a read made
// late (a busy machine) changes nothing. The anchor is taken anew only
// when samples were lost (an overrun or a suspend the device reported) or
// when the device's clock has drifted off CLOCK_MONOTONIC by more than a
// bound on average over seconds; never on one block.
//
// A device without a clock of its own (a file over the null plugin) has
// its whole buffer waiting at every read: it is paced by CLOCK_MONOTONIC
// instead, its blocks a block apart from the start.
#ifndef KESTRIUM_CAPTURE_ALSA_BLOCK_TIMES_H_
#define KESTRIUM_CAPTURE_ALSA_BLOCK_TIMES_H_

#include <cstdint>

namespace vqs {

class BlockTimes {
 public:
  // bufferFrames: the capture buffer; a waiting count at that size block
  // after block means a device without a clock.
  explicit BlockTimes(uint64_t bufferFrames) : bufferFrames_(bufferFrames) {}

  // The first sample's capture time of the block just read, when the
  // device counted `waiting` frames captured after it at statusNs.
  uint64_t Next(uint64_t statusNs, uint64_t waiting);
  // Samples were lost (an overrun, a suspend): the next block is placed
  // anew.
  void Break() { anchored_ = false; }
  // The device shows no clock of its own (see above): the reader holds
  // each block until EndNs, when its last sample is due on CLOCK_MONOTONIC.
  bool Clockless() const { return clockless_; }
  uint64_t EndNs() const;

  // Reads in a row with the whole buffer still waiting after them that
  // make a device clockless. A device with a clock never shows it: its
  // buffer full is an overrun, and a block was just taken from it.
  static constexpr int kFullReadsOfClockless = 2;
  // The drift, averaged over a window, that moves the anchor.
  static constexpr int64_t kDriftNs = 20000000;  // 20 ms
  static constexpr int kWindowBlocks = 94;       // about two seconds

 private:
  const uint64_t bufferFrames_;
  bool anchored_ = false;
  bool clockless_ = false;
  int fullReads_ = 0;
  uint64_t lastPlacedNs_ = 0;
  uint64_t anchorNs_ = 0;
  uint64_t frames_ = 0;  // since the anchor
  int64_t errorSumNs_ = 0;
  int errorCount_ = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_ALSA_BLOCK_TIMES_H_
