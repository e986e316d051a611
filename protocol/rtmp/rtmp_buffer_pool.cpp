#include "rtmp/rtmp_buffer_pool.h"

#include <algorithm>
#include <utility>

namespace rtmp {

namespace {

// A buffer takes a message of `bytes` when it holds it and is at most
// twice as large, so each size keeps to its own buffers.
bool Takes(size_t capacity, size_t bytes) {
  return capacity >= bytes && capacity / 2 <= bytes;
}

}  // namespace

RtmpBufferPool::RtmpBufferPool() {
  spare_.reserve(kSpareBuffers);
  prepared_.reserve(kPreparedBuffers);
}

RtmpBufferPool::Buffer RtmpBufferPool::Take(size_t room) {
  largestRoom_ = std::max(largestRoom_, room);
  // Best fit among the buffers at most twice the room needed, so each size
  // keeps to its own buffers: a picture that took the key picture's buffer
  // could still hold it when the next key picture comes, which would then
  // make a new one on the writer's thread. Without a fit the message gets
  // a new buffer; growing a spare one would only take it from the messages
  // of its own size.
  std::vector<Buffer>* from = nullptr;
  size_t best = 0;
  for (auto* list : {&spare_, &prepared_}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const size_t capacity = (*list)[i].capacity();
      if (Takes(capacity, room) &&
          (from == nullptr || capacity < (*from)[best].capacity())) {
        from = list;
        best = i;
      }
    }
  }
  if (from == nullptr) return {};
  Buffer buffer = std::move((*from)[best]);
  (*from)[best] = std::move(from->back());
  from->pop_back();
  buffer.clear();
  return buffer;
}

void RtmpBufferPool::Recycle(Buffer* buffer) {
  if (buffer->capacity() == 0) return;
  if (spare_.size() < kSpareBuffers) {
    spare_.push_back(std::move(*buffer));
    return;
  }
  // Full: the smallest of them goes, so the few large buffers (key
  // pictures), the costly ones to make again, stay.
  size_t smallest = 0;
  for (size_t i = 1; i < spare_.size(); ++i) {
    if (spare_[i].capacity() < spare_[smallest].capacity()) smallest = i;
  }
  if (spare_[smallest].capacity() < buffer->capacity()) {
    spare_[smallest].swap(*buffer);
  }
}

void RtmpBufferPool::SetPictureSize(int width, int height) {
  pictureRoom_ =
      width > 0 && height > 0
          ? static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 16
          : 0;
}

size_t RtmpBufferPool::PreparedRoom() const {
  return std::min(std::max(2 * largestRoom_, pictureRoom_), kMaxPreparedRoom);
}

size_t RtmpBufferPool::MissingRoom() const {
  // From the top down: the kept buffer that would take this room and
  // reaches lowest (a buffer takes the rooms from half its size up to its
  // size), then on below what it takes.
  size_t room = PreparedRoom();
  while (room >= kPrepareFloor) {
    size_t lowest = room + 1;
    for (const auto* list : {&spare_, &prepared_}) {
      for (const Buffer& b : *list) {
        const size_t capacity = b.capacity();
        if (Takes(capacity, room)) {
          lowest = std::min(lowest, capacity / 2);
        }
      }
    }
    if (lowest > room) return room;
    if (lowest == 0) return 0;
    room = lowest - 1;
  }
  return 0;
}

size_t RtmpBufferPool::NextRoom(std::vector<Buffer>* unwanted) {
  // Made for a larger picture than the one now set: no room they take is
  // prepared any more.
  const size_t top = PreparedRoom();
  for (size_t i = 0; i < prepared_.size();) {
    if (prepared_[i].capacity() / 2 > top) {
      unwanted->push_back(std::move(prepared_[i]));
      prepared_[i] = std::move(prepared_.back());
      prepared_.pop_back();
    } else {
      ++i;
    }
  }
  if (prepared_.size() >= kPreparedBuffers) return 0;
  return MissingRoom();
}

RtmpBufferPool::Buffer RtmpBufferPool::MakeTouched(size_t room) {
  // Filling the buffer faults its pages in here, on the caller's thread.
  Buffer buffer;
  buffer.reserve(room);
  buffer.resize(room);
  buffer.clear();
  return buffer;
}

void RtmpBufferPool::AddPrepared(Buffer buffer) {
  prepared_.push_back(std::move(buffer));
}

size_t RtmpBufferPool::preparedBytes() const {
  size_t bytes = 0;
  for (const Buffer& b : prepared_) bytes += b.capacity();
  return bytes;
}

}  // namespace rtmp
