// How a video device hands its pictures to the frame callback. On the real
// clock each picture is copied into a queue (delivery_queue.h) that holds
// about a second of them and is delivered from a thread of its own, so a
// callback that runs long costs no picture of the device; on a simulation's
// virtual time line, which already waits for every callback, the reading
// thread calls the callback itself. The picture the callback got last is
// kept for snapshots: a snapshot shows what was delivered, never a newer
// picture that waited in the queue when the capture stopped.
#ifndef KESTRIUM_CAPTURE_FRAME_DELIVERY_H_
#define KESTRIUM_CAPTURE_FRAME_DELIVERY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "callback_slot.h"
#include "delivery_queue.h"
#include "libvqstream2.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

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

  // ---- any thread -----------------------------------------------------------
  // The picture the callback got last (its bytes, and its row pitch in
  // pixels), for snapshots: kept from the moment the callback is called,
  // and still there after a stop. False when there is none.
  bool LastDelivered(std::vector<uint8_t>* bytes, int* stride) const
      EXCLUDES(lastMutex_);
  // Drops the kept picture (the device's format changed, or it starts
  // again). A picture whose callback was running meanwhile is not kept:
  // a callback that stops its device and sets another format leaves
  // nothing of the old one behind.
  void ForgetLast() EXCLUDES(lastMutex_);
  // The most pictures the queue holds for a format (about a second of
  // them, at least two, and never more than a fixed amount of memory).
  static size_t Depth(int duration, size_t frameBytes);

 private:
  // Calls the callback with a picture, which is the last delivered from
  // then on (see LastDelivered) unless ForgetLast comes meanwhile. owned:
  // the picture's own buffer, swapped in once the callback returned; null:
  // the picture is copied.
  void Hand(const uint8_t* frame, size_t bytes, int stride, uint64_t capturedNs,
            std::vector<uint8_t>* owned) EXCLUDES(lastMutex_);
  void Call(const uint8_t* frame, int stride, uint64_t capturedNs);

  CallbackSlot<VideoFrameCallback> callback_;
  DeliveryQueue queue_;
  bool direct_ = false;  // set before the reading thread starts
  std::atomic<int> dropped_{0};
  mutable port::Mutex lastMutex_;  // a leaf: nothing is called under it
  std::vector<uint8_t> last_ GUARDED_BY(lastMutex_);  // empty: none
  int lastStride_ GUARDED_BY(lastMutex_) = 0;
  // The picture in the callback's hands (null: none), not written until
  // the callback returns; ForgetLast clears it, so a picture delivered
  // across a ForgetLast is not kept.
  const uint8_t* delivering_ GUARDED_BY(lastMutex_) = nullptr;
  size_t deliveringBytes_ GUARDED_BY(lastMutex_) = 0;
  int deliveringStride_ GUARDED_BY(lastMutex_) = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_FRAME_DELIVERY_H_
