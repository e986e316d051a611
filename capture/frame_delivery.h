// How a video device hands its pictures to the frame callback. On the real
// clock each picture is copied into a queue (delivery_queue.h) that holds
// about a second of them and is delivered from a thread of its own, so a
// callback that runs long costs no picture of the device; on a simulation's
// virtual time line, which already waits for every callback, the reading
// thread calls the callback itself.
#ifndef KESTRIUM_CAPTURE_FRAME_DELIVERY_H_
#define KESTRIUM_CAPTURE_FRAME_DELIVERY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "callback_slot.h"
#include "delivery_queue.h"
#include "libvqstream2.h"

namespace vqs {

class FrameDelivery {
 public:
  FrameDelivery();
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;

  void SetCallback(VideoFrameCallback cb, void* user) {
    callback_.Set(cb, user);
  }

  // Before the device's reading thread starts: frames of frameBytes every
  // duration (100 ns units); direct: call the callback on the reading
  // thread. False when the delivery thread cannot start (see
  // DeliveryQueue::Start).
  bool Start(int duration, size_t frameBytes, bool direct);
  // After the reading thread ended: drops what waits (DeliveryQueue::Stop).
  bool Stop() { return queue_.Stop(); }

  // ---- the reading thread -------------------------------------------------
  // One picture of bytes bytes with its row pitch in pixels, captured at
  // capturedNs (0: unknown). The data is copied before this returns.
  void Deliver(const uint8_t* frame, size_t bytes, int stride,
               uint64_t capturedNs);
  // The device went away: after what waits, one last call with no frame.
  void End();

  // Pictures a full queue dropped since the handle was made.
  int Dropped() const { return dropped_.load(); }
  // The most pictures the queue holds for a format (about a second of
  // them, at least two, and never more than a fixed amount of memory).
  static size_t Depth(int duration, size_t frameBytes);

 private:
  void Call(const uint8_t* frame, int stride, uint64_t capturedNs);

  CallbackSlot<VideoFrameCallback> callback_;
  DeliveryQueue queue_;
  bool direct_ = false;  // set before the reading thread starts
  std::atomic<int> dropped_{0};
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_FRAME_DELIVERY_H_
