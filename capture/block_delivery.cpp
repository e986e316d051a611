/*
 * Copies each block into a queue item, reusing buffers the queue recycles, whose handler runs the
 * PCM and level callbacks on the queue's thread; direct mode calls them at once instead, and an
 * end marker becomes a last call with no data and level 0.
 */
#include "block_delivery.h"

#include <algorithm>
#include <cstring>

#include "audio_device.h"
#include "capture_time.h"

namespace vqs {

BlockDelivery::BlockDelivery()
    : queue_([this](DeliveryQueue::Item& item) {
        if (item.end) {
          Call(nullptr, 0, 0, 0);
        } else {
          // The block's level travels in the stride field.
          Call(item.bytes.data(), static_cast<int>(item.bytes.size()),
               item.stride, item.capturedNs);
        }
      }) {}

// One second rounds up to 47 blocks (48000 / 1024 = 46.9), so Depth(10) is 47 and Depth(100) is
// 100; zero or less counts as 1.
size_t BlockDelivery::Depth(int leastBlocks) {
  const size_t second =
      (kAudioRate + kAudioBlockFrames - 1) / kAudioBlockFrames;
  return std::max<size_t>(second, leastBlocks > 0 ? leastBlocks : 1);
}

bool BlockDelivery::Start(int leastBlocks, bool direct) {
  direct_ = direct;
  if (direct) return true;
  return queue_.Start(Depth(leastBlocks));
}

void BlockDelivery::Deliver(const int16_t* block, int level,
                            uint64_t capturedNs) {
  const auto* pcm = reinterpret_cast<const uint8_t*>(block);
  if (direct_) {
    Call(pcm, kAudioBlockBytes, level, capturedNs);
    return;
  }
  DeliveryQueue::Item item;
  item.bytes = queue_.Recycled();
  item.bytes.resize(kAudioBlockBytes);
  std::memcpy(item.bytes.data(), pcm, kAudioBlockBytes);
  item.stride = level;
  item.capturedNs = capturedNs;
  // Whatever Push returns for a full queue is added to the count Dropped reports.
  dropped_ += queue_.Push(std::move(item));
}

void BlockDelivery::End() {
  if (direct_) {
    Call(nullptr, 0, 0, 0);
    return;
  }
  DeliveryQueue::Item item;
  item.end = true;
  queue_.Push(std::move(item));
}

void BlockDelivery::Call(const uint8_t* pcm, int bytes, int level,
                         uint64_t capturedNs) {
  void* user;
  if (AudioPcmCallback cb = pcm_.Get(&user)) {
    // Only the PCM callback sees the capture time; the level callback runs after the scope has
    // ended.
    const CaptureTimeScope captured(capturedNs);
    cb(pcm, bytes, user);
  }
  if (AudioLevelCallback cb = level_.Get(&user)) cb(level, user);
}

}  // namespace vqs
