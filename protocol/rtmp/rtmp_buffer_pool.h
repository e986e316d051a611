// The buffers the RTMP session chunks its messages into, kept for reuse.
//
// A buffer that comes back (Recycle) keeps its memory for a later message,
// so once publishing runs at a steady rate a message allocates nothing.
// Which buffer takes a message is one rule (Take): the smallest kept one
// that holds it and is at most twice as large, else none.
//
// A message larger than every buffer that came back (the stream's first
// key picture, a picture larger than all before) would make its buffer on
// the writer's thread, and touching fresh pages there costs a page fault
// each: milliseconds for a key picture, on the encoder's thread. So the
// socket worker makes such buffers ahead: for every message room from
// kPrepareFloor up to the prepared room the pool keeps a buffer that room
// would take, its pages touched. The prepared room is an eighth of the
// raw 4:2:0 picture of the video format (1.5 bits a pixel, where a key
// picture of 1080p at 20 Mbit/s takes about 1), or twice the largest
// message so far, whichever is larger: ahead of the stream as it grows.
// Made once, that is at most about twice the prepared room in memory;
// the returned buffers of a steady stream then serve most rooms.
//
// The pool takes no lock: its owner guards it (the session's packet
// lock), and makes the prepared buffers outside that lock (NextRoom,
// MakeTouched, AddPrepared), so writers never wait for their pages.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_BUFFER_POOL_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_BUFFER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtmp {

class RtmpBufferPool {
 public:
  using Buffer = std::vector<uint8_t>;

  // Returned buffers kept for reuse; a link that stalled returns more,
  // and the smallest go.
  static constexpr size_t kSpareBuffers = 16;
  // Smaller messages find a buffer of their size quickly and touch a few
  // pages at most when they make one: nothing is prepared for them.
  static constexpr size_t kPrepareFloor = 16 * 1024;
  // The prepared room never passes this (a picture larger than it is far
  // beyond a live stream's).
  static constexpr size_t kMaxPreparedRoom = 4 * 1024 * 1024;
  // Buffers made ahead and not taken yet; halving from the prepared room
  // down to kPrepareFloor takes at most nine.
  static constexpr size_t kPreparedBuffers = 12;

  RtmpBufferPool();
  RtmpBufferPool(const RtmpBufferPool&) = delete;
  RtmpBufferPool& operator=(const RtmpBufferPool&) = delete;

  // An empty buffer for a message of `room` bytes: the smallest returned
  // or prepared one that holds it and is at most twice as large, else a
  // new one without memory. The room counts toward the prepared room.
  Buffer Take(size_t room);
  // Keeps a returned buffer for a later message; when kSpareBuffers are
  // kept, the smallest of them and it is left in *buffer to be freed.
  void Recycle(Buffer* buffer);

  // The video format's picture size: the prepared room is at least an
  // eighth of its raw 4:2:0 picture (nothing for a size of 0).
  void SetPictureSize(int width, int height);
  // The picture size changed: the messages so far say nothing of the
  // sizes of the new pictures.
  void ForgetMessageRooms() { largestRoom_ = 0; }

  // The room buffers are prepared for, from kPrepareFloor up.
  size_t PreparedRoom() const;
  // The next room to make a buffer for, 0 when every room from
  // kPrepareFloor to the prepared room has one or kPreparedBuffers wait.
  // First moves the prepared buffers that only a larger picture than the
  // one now set would take into *unwanted.
  size_t NextRoom(std::vector<Buffer>* unwanted);
  // A buffer of `room` bytes with its pages touched, made without the
  // pool (outside its owner's lock).
  static Buffer MakeTouched(size_t room);
  // Keeps a buffer made for NextRoom until a message takes it.
  void AddPrepared(Buffer buffer);
  // The memory of buffers made ahead and not taken by a message yet.
  size_t preparedBytes() const;

 private:
  // The largest room from kPrepareFloor to the prepared room that no kept
  // buffer would take; 0 when each has one.
  size_t MissingRoom() const;

  // Buffers that came back, for the next messages (reserved for
  // kSpareBuffers, so keeping one allocates nothing).
  std::vector<Buffer> spare_;
  // Buffers made ahead, pages touched, none taken yet (reserved for
  // kPreparedBuffers). Kept apart from spare_ so they never push a
  // returned buffer out; once taken, a buffer comes back into spare_.
  std::vector<Buffer> prepared_;
  // The room of the largest message taken for this picture size.
  size_t largestRoom_ = 0;
  // An eighth of the raw 4:2:0 picture of the video format; 0 without one.
  size_t pictureRoom_ = 0;
};

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_BUFFER_POOL_H_
