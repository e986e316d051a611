#include "frame_delivery.h"

#include <algorithm>
#include <cstring>

#include "capture_time.h"

namespace vqs {

namespace {

// What the queue may hold at most: a second of 4K RGB32 would be a gigabyte.
constexpr size_t kMaxQueuedBytes = size_t{256} << 20;
constexpr int kSecond = 10000000;  // 100 ns units

}  // namespace

FrameDelivery::FrameDelivery()
    : queue_([this](DeliveryQueue::Item& item) {
        if (item.end) {
          Call(nullptr, 0, 0);
          return;
        }
        // Kept without a copy: the picture kept before goes back to the
        // queue's buffers in its place.
        Hand(item.bytes.data(), item.bytes.size(), item.stride, item.capturedNs,
             &item.bytes);
      }) {}

void FrameDelivery::Hand(const uint8_t* frame, size_t bytes, int stride,
                         uint64_t capturedNs, std::vector<uint8_t>* owned) {
  {
    port::MutexLock lock(lastMutex_);
    delivering_ = frame;
    deliveringBytes_ = bytes;
    deliveringStride_ = stride;
  }
  Call(frame, stride, capturedNs);
  port::MutexLock lock(lastMutex_);
  if (delivering_ == nullptr) return;  // forgotten meanwhile
  delivering_ = nullptr;
  if (owned) {
    last_.swap(*owned);
  } else {
    last_.assign(frame, frame + bytes);
  }
  lastStride_ = stride;
}

bool FrameDelivery::LastDelivered(std::vector<uint8_t>* bytes,
                                  int* stride) const {
  port::MutexLock lock(lastMutex_);
  // The picture in the callback's hands is left alone until it returns, so
  // it may be read beside it.
  if (delivering_ != nullptr) {
    bytes->assign(delivering_, delivering_ + deliveringBytes_);
    *stride = deliveringStride_;
    return true;
  }
  if (last_.empty()) return false;
  *bytes = last_;
  *stride = lastStride_;
  return true;
}

void FrameDelivery::ForgetLast() {
  port::MutexLock lock(lastMutex_);
  last_.clear();
  delivering_ = nullptr;
}

size_t FrameDelivery::Depth(int duration, size_t frameBytes) {
  const size_t second =
      duration > 0 ? static_cast<size_t>((kSecond + duration - 1) / duration)
                   : 30;
  const size_t memory = frameBytes > 0 ? kMaxQueuedBytes / frameBytes : second;
  return std::max<size_t>(2, std::min(second, memory));
}

bool FrameDelivery::Start(int duration, size_t frameBytes, bool direct) {
  direct_ = direct;
  if (direct) return true;
  return queue_.Start(Depth(duration, frameBytes));
}

void FrameDelivery::Deliver(const uint8_t* frame, size_t bytes, int stride,
                            uint64_t capturedNs) {
  if (direct_) {
    // The reading thread's buffer is its own again afterwards: a copy.
    Hand(frame, bytes, stride, capturedNs, nullptr);
    return;
  }
  DeliveryQueue::Item item;
  item.bytes = queue_.Recycled();
  // resize keeps the pages a recycled buffer already has.
  item.bytes.resize(bytes);
  if (bytes > 0) std::memcpy(item.bytes.data(), frame, bytes);
  item.stride = stride;
  item.capturedNs = capturedNs;
  dropped_ += queue_.Push(std::move(item));
}

void FrameDelivery::End() {
  if (direct_) {
    Call(nullptr, 0, 0);
    return;
  }
  DeliveryQueue::Item item;
  item.end = true;
  queue_.Push(std::move(item));
}

void FrameDelivery::Call(const uint8_t* frame, int stride,
                         uint64_t capturedNs) {
  void* user;
  if (VideoFrameCallback cb = callback_.Get(&user)) {
    const CaptureTimeScope captured(capturedNs);
    cb(frame, stride, user);
  }
}

}  // namespace vqs
