// How an audio input hands its blocks to the PCM and level callbacks: as
// pictures are handed over (frame_delivery.h), through a queue of about a
// second of blocks delivered from a thread of its own on the real clock, so
// the reading thread never waits for an encode; directly on the reading
// thread on a simulation's virtual time line.
#ifndef KESTRIUM_CAPTURE_BLOCK_DELIVERY_H_
#define KESTRIUM_CAPTURE_BLOCK_DELIVERY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "callback_slot.h"
#include "delivery_queue.h"
#include "libvqstream2.h"

namespace vqs {

class BlockDelivery {
 public:
  BlockDelivery();
  BlockDelivery(const BlockDelivery&) = delete;
  BlockDelivery& operator=(const BlockDelivery&) = delete;

  void SetPcmCallback(AudioPcmCallback cb, void* user) { pcm_.Set(cb, user); }
  void SetLevelCallback(AudioLevelCallback cb, void* user) {
    level_.Set(cb, user);
  }

  // Before the reading thread starts: the queue holds about a second of
  // blocks, and never fewer than leastBlocks; direct: the callbacks run on
  // the reading thread.
  bool Start(int leastBlocks, bool direct);
  // After the reading thread ended: drops what waits.
  bool Stop() { return queue_.Stop(); }

  // ---- the reading thread -------------------------------------------------
  // One block (kAudioBlockBytes) whose first sample was captured at
  // capturedNs (0: unknown), and its peak level; copied before this
  // returns.
  void Deliver(const int16_t* block, int level, uint64_t capturedNs);
  // The input went away: after what waits, the PCM callback with nothing
  // and the level callback with 0.
  void End();

  // Blocks a full queue dropped since the handle was made.
  int Dropped() const { return dropped_.load(); }
  static size_t Depth(int leastBlocks);

 private:
  void Call(const uint8_t* pcm, int bytes, int level, uint64_t capturedNs);

  CallbackSlot<AudioPcmCallback> pcm_;
  CallbackSlot<AudioLevelCallback> level_;
  DeliveryQueue queue_;
  bool direct_ = false;  // set before the reading thread starts
  std::atomic<int> dropped_{0};
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_BLOCK_DELIVERY_H_
