// The RTMP session's buffer pool alone: which buffer takes a message, what
// the buffers made ahead cover, what a picture-size change drops, which
// returned buffers stay, and the pool's limits.
#include <algorithm>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "rtmp/rtmp_buffer_pool.h"

namespace rtmp {
namespace {

using Buffer = RtmpBufferPool::Buffer;
using Sizes = std::vector<size_t>;

constexpr size_t kFloor = RtmpBufferPool::kPrepareFloor;
constexpr size_t kMaxRoom = RtmpBufferPool::kMaxPreparedRoom;

// An empty buffer with room for exactly `capacity` bytes.
Buffer Sized(size_t capacity) {
  Buffer b;
  b.reserve(capacity);
  return b;
}

// The worker's passes until the pool asks for nothing more (with a bound
// of its own, far above the pool's, so a pool that never stops fails
// instead of hanging). Returns how many buffers were made; the prepared
// buffers dropped go into *unwanted.
size_t Prepare(RtmpBufferPool* pool, std::vector<Buffer>* unwanted = nullptr) {
  std::vector<Buffer> dropped;
  size_t made = 0;
  for (; made < 100; ++made) {
    const size_t room = pool->NextRoom(&dropped);
    if (room == 0) break;
    pool->AddPrepared(RtmpBufferPool::MakeTouched(room));
  }
  if (unwanted != nullptr) *unwanted = std::move(dropped);
  return made;
}

// A message takes the smallest kept buffer, returned or made ahead, that
// holds it and is at most twice as large; without one it gets a new buffer
// (no memory yet). A taken buffer comes out empty and leaves the pool.
TEST(RtmpBufferPoolTest, AMessageTakesTheBestFitAtMostTwiceItsRoom) {
  struct Case {
    const char* what;
    Sizes spare;
    Sizes prepared;
    size_t room;
    size_t taken;  // the capacity taken, 0 for a new buffer
    size_t next;   // what a second message of the room takes then
  } cases[] = {
      {"nothing kept", {}, {}, 1000, 0, 0},
      {"exactly the room", {1000}, {}, 1000, 1000, 0},
      {"twice the room", {2000}, {}, 1000, 2000, 0},
      {"just over twice", {2002}, {}, 1000, 0, 0},
      // Half a buffer is counted in whole bytes, rounded down.
      {"an odd size, halved", {2001}, {}, 1000, 2001, 0},
      {"one byte short", {999}, {}, 1000, 0, 0},
      {"the smallest fit", {1900, 999, 1200, 2500, 1500}, {}, 1000, 1200, 1500},
      // A delta picture leaves the key picture's buffer to key pictures.
      {"a key picture's buffer", {250000}, {}, 75000, 0, 0},
      {"a made one smaller", {1800}, {1100}, 1000, 1100, 1800},
      {"a returned one smaller", {1100}, {1800}, 1000, 1100, 1800},
      {"made ones only", {}, {4000, 2000}, 1500, 2000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtmpBufferPool pool;
    for (size_t s : c.spare) {
      Buffer b = Sized(s);
      pool.Recycle(&b);
    }
    for (size_t s : c.prepared) pool.AddPrepared(Sized(s));
    Buffer taken = pool.Take(c.room);
    EXPECT_EQ(taken.capacity(), c.taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(pool.Take(c.room).capacity(), c.next);
  }
}

// The worker makes buffers for every message room from 16 KB up to the
// prepared room: an eighth of the raw picture, or twice the largest
// message so far, never more than 4 MB. Halving from there takes at most
// twelve buffers and about twice the prepared room in memory; a second
// pass makes nothing.
TEST(RtmpBufferPoolTest, MadeAheadBuffersCoverEveryRoomUpToThePreparedRoom) {
  struct Case {
    const char* what;
    int width, height;
    size_t message;  // the room of a message taken before, 0 none
    size_t top;      // the prepared room
  } cases[] = {
      {"1080p", 1920, 1080, 0, 1920 * 1080 * 3 / 16},
      {"720p", 1280, 720, 0, 1280 * 720 * 3 / 16},
      {"a message larger than the picture's eighth", 1920, 1080, 300000,
       600000},
      {"a message smaller than the picture's eighth", 1920, 1080, 100000,
       1920 * 1080 * 3 / 16},
      {"messages without a picture", 0, 0, 100000, 200000},
      {"a picture beyond 4 MB", 7680, 4320, 0, kMaxRoom},
      {"a message beyond 2 MB", 640, 360, 3000000, kMaxRoom},
      {"exactly the floor", 0, 0, kFloor / 2, kFloor},
      {"below the floor", 160, 120, kFloor / 2 - 1, kFloor - 2},
      {"nothing at all", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prepared = [&c](RtmpBufferPool* pool) {
      pool->SetPictureSize(c.width, c.height);
      if (c.message > 0) pool->Take(c.message);
      return Prepare(pool);
    };
    RtmpBufferPool pool;
    const size_t made = prepared(&pool);
    EXPECT_EQ(pool.PreparedRoom(), c.top);
    EXPECT_LE(made, RtmpBufferPool::kPreparedBuffers);
    if (c.top < kFloor) {
      EXPECT_EQ(made, 0u);
      EXPECT_EQ(pool.preparedBytes(), 0u);
      continue;
    }
    EXPECT_GE(pool.preparedBytes(), c.top);
    EXPECT_LE(pool.preparedBytes(), 2 * c.top);
    EXPECT_EQ(Prepare(&pool), 0u) << "a second pass";
    // Each room on a pool of its own, so no room takes another's buffer.
    for (size_t room : {kFloor, kFloor + 1, c.top / 3, c.top / 2, c.top / 2 + 1,
                        c.top - 1, c.top}) {
      if (room < kFloor || room > c.top) continue;
      RtmpBufferPool fresh;
      prepared(&fresh);
      EXPECT_GE(fresh.Take(room).capacity(), room) << room;
    }
  }
}

// A new picture size: the buffers made ahead that only rooms above the new
// prepared room would take go on the worker's next pass (handed out to be
// freed outside the lock), and what stays covers the new rooms. A larger
// picture, or the same, keeps them all.
TEST(RtmpBufferPoolTest, APictureSizeChangeDropsTheBuffersOfLargerPictures) {
  struct Case {
    const char* what;
    int width, height;        // the picture first
    size_t message;           // a message room taken first, 0 none
    int newWidth, newHeight;  // the picture then
    bool newSize;             // the session forgets the messages' rooms
    bool drops;
  } cases[] = {
      {"1080p to 360p", 1920, 1080, 0, 640, 360, true, true},
      {"large messages to 360p", 1920, 1080, 1000000, 640, 360, true, true},
      {"360p to 1080p", 640, 360, 0, 1920, 1080, true, false},
      {"the same size again", 1920, 1080, 300000, 1920, 1080, false, false},
      // The session forgets the message sizes only when the size changes.
      {"a smaller picture, the messages kept", 1920, 1080, 1000000, 640, 360,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtmpBufferPool pool;
    pool.SetPictureSize(c.width, c.height);
    if (c.message > 0) pool.Take(c.message);
    Prepare(&pool);
    const size_t before = pool.preparedBytes();
    if (c.newSize) pool.ForgetMessageRooms();
    pool.SetPictureSize(c.newWidth, c.newHeight);
    const size_t top = pool.PreparedRoom();
    std::vector<Buffer> unwanted;
    Prepare(&pool, &unwanted);
    EXPECT_EQ(!unwanted.empty(), c.drops);
    for (const Buffer& b : unwanted) EXPECT_GT(b.capacity() / 2, top);
    if (c.drops) {
      EXPECT_LT(pool.preparedBytes(), before);
      // What stays takes rooms up to the new prepared room: each at most
      // about twice it, halving below.
      EXPECT_LE(pool.preparedBytes(), 4 * top);
    } else {
      EXPECT_GE(pool.preparedBytes(), before);
    }
    // The new top room, and one lower that another buffer takes.
    const size_t lower = std::max(kFloor, top / 4);
    EXPECT_GE(pool.Take(top).capacity(), top);
    EXPECT_GE(pool.Take(lower).capacity(), lower);
  }
}

// Returned buffers: sixteen are kept, and a full list lets the smallest of
// them and the one returned go, so the large ones (key pictures) stay. The
// buffers made ahead are kept apart: they take none of the sixteen places,
// a returned buffer never pushes one of them out, and one a message took
// comes back as a returned one.
TEST(RtmpBufferPoolTest, MadeAheadBuffersNeverPushOutReturnedOnes) {
  Sizes sixteen;
  for (size_t i = 1; i <= RtmpBufferPool::kSpareBuffers; ++i) {
    sixteen.push_back(1000 * i);
  }
  Sizes fifteen(sixteen.begin() + 1, sixteen.end());
  struct Case {
    const char* what;
    Sizes kept;
    size_t returned;
    size_t freed;  // the capacity left to be freed, 0 none
  } cases[] = {
      {"room left", fifteen, 300000, 0},
      {"full, a larger one returned", sixteen, 300000, 1000},
      {"full, a smaller one returned", sixteen, 500, 500},
      {"full, one as small as the smallest", sixteen, 1000, 1000},
      {"no memory", sixteen, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtmpBufferPool pool;
    for (size_t s : c.kept) {
      Buffer b = Sized(s);
      pool.Recycle(&b);
    }
    pool.SetPictureSize(1920, 1080);
    Prepare(&pool);
    const size_t prepared = pool.preparedBytes();
    ASSERT_GT(prepared, 0u);
    Buffer returned = Sized(c.returned);
    pool.Recycle(&returned);
    EXPECT_EQ(returned.capacity(), c.freed);
    EXPECT_EQ(pool.preparedBytes(), prepared);
    // The returned buffers are all still there: each small room takes its
    // own (no buffer made ahead is smaller than 16 KB).
    for (size_t s : c.kept) {
      if (s == c.freed) continue;
      EXPECT_EQ(pool.Take(s).capacity(), s) << s;
    }
    if (c.returned > 0 && c.returned != c.freed) {
      EXPECT_EQ(pool.Take(c.returned).capacity(), c.returned);
    }
  }

  // A made buffer that a message took comes back among the returned ones.
  RtmpBufferPool pool;
  pool.SetPictureSize(1920, 1080);
  Prepare(&pool);
  const size_t prepared = pool.preparedBytes();
  // Its room is below half the picture's room, so it changes no room.
  Buffer key = pool.Take(150000);
  ASSERT_GT(key.capacity(), 0u);
  EXPECT_EQ(pool.preparedBytes(), prepared - key.capacity());
  const size_t capacity = key.capacity();
  pool.Recycle(&key);
  EXPECT_EQ(key.capacity(), 0u);
  EXPECT_EQ(pool.preparedBytes(), prepared - capacity);
  EXPECT_EQ(Prepare(&pool), 0u) << "the returned buffer covers its rooms";
  EXPECT_EQ(pool.Take(150000).capacity(), capacity);
}

// At most twelve buffers wait made ahead: with twelve (here too small to
// take any room) the worker makes no more, with eleven it goes on.
TEST(RtmpBufferPoolTest, AtMostTwelveBuffersWaitMadeAhead) {
  for (size_t waiting : {RtmpBufferPool::kPreparedBuffers - 1,
                         RtmpBufferPool::kPreparedBuffers}) {
    SCOPED_TRACE(waiting);
    RtmpBufferPool pool;
    for (size_t i = 0; i < waiting; ++i) pool.AddPrepared(Sized(100));
    pool.SetPictureSize(1920, 1080);
    std::vector<Buffer> unwanted;
    const size_t room = pool.NextRoom(&unwanted);
    EXPECT_TRUE(unwanted.empty());
    if (waiting < RtmpBufferPool::kPreparedBuffers) {
      EXPECT_EQ(room, pool.PreparedRoom());
    } else {
      EXPECT_EQ(room, 0u);
    }
  }
}

}  // namespace
}  // namespace rtmp
