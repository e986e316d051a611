// The publishing session driven with bytes: the server's conversation in,
// the client's queued messages out.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "rtmp/amf0.h"
#include "rtmp/rtmp_bytes.h"
#include "rtmp/rtmp_session.h"
#include "rtmp/rtmp_test_server.h"

// ThreadSanitizer's runtime brings its own allocation functions, linked
// statically, so the counting ones below cannot replace them there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRIUM_NO_ALLOCATION_COUNT 1
#endif
#endif

namespace rtmp {
namespace {

// Allocations this thread makes while counting is on (operator new below
// counts them).
thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;

// Skips a test that counts allocations where they cannot be counted.
#ifdef KESTRIUM_NO_ALLOCATION_COUNT
#define REQUIRE_ALLOCATION_COUNT() \
  GTEST_SKIP() << "allocations are not counted under ThreadSanitizer"
#else
#define REQUIRE_ALLOCATION_COUNT() (void)0
#endif

using rtmp_test::Bytes;
using rtmp_test::ClientOutput;
using rtmp_test::FakeServer;
using rtmp_test::FirstString;
using Names = std::vector<std::string>;

Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

// An access unit of SPS, PPS (4-byte start codes) and an IDR slice (3-byte).
const Bytes kSps = B({0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02});
const Bytes kPps = B({0x68, 0xCE, 0x3C, 0x80});
Bytes FirstUnit() {
  Bytes u = B({0, 0, 0, 1});
  u.insert(u.end(), kSps.begin(), kSps.end());
  u.insert(u.end(), {0, 0, 0, 1});
  u.insert(u.end(), kPps.begin(), kPps.end());
  u.insert(u.end(), {0, 0, 1, 0x65, 0x88, 0x84, 0x21});
  return u;
}
const Bytes kPUnit = B({0, 0, 0, 1, 0x41, 0x9A, 0x02});
const Bytes kIdrUnit = B({0, 0, 0, 1, 0x65, 0x88, 0x11});

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtmpAddress a;
    ASSERT_TRUE(ParseRtmpAddress("rtmp://127.0.0.1/live/cam?key=s3cr3t", &a));
    session_.SetAddress(a);
  }

  // Runs the server's whole conversation; video at 25 frames per second
  // and 48 kHz stereo audio when asked for.
  void Publish(bool video = true, bool audio = true) {
    if (video) session_.SetVideoFormat(640, 360, 400000, 10);
    if (audio) session_.SetAudioFormat(48000, 2, 1024);
    session_.Start(0x01020304);
    const Bytes talk = server_.Conversation();
    ASSERT_TRUE(session_.OnBytes(talk.data(), talk.size())) << session_.error();
    out_.Drain(&session_);
    ASSERT_TRUE(out_.error.empty()) << out_.error;
    EXPECT_EQ(session_.TakeEvents(), std::vector<int>{kEventRtmpConnected});
  }

  std::vector<RtmpMessage> Drain() {
    out_.Clear();
    out_.Drain(&session_);
    EXPECT_TRUE(out_.error.empty()) << out_.error;
    return out_.messages;
  }

  RtmpSession session_;
  FakeServer server_;
  ClientOutput out_;
};

TEST_F(SessionTest, HandshakeAndCommandFlow) {
  Publish(false, true);
  ASSERT_EQ(out_.handshake.size(), 2u);
  const Bytes& c0c1 = out_.handshake[0];
  ASSERT_EQ(c0c1.size(), 1537u);
  EXPECT_EQ(Bytes(c0c1.begin(), c0c1.begin() + 9),
            B({3, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0}));
  const Bytes s = server_.Handshake();
  EXPECT_EQ(out_.handshake[1], Bytes(s.begin() + 1, s.begin() + 1537));

  EXPECT_EQ(out_.Names(),
            (Names{"connect", "releaseStream", "FCPublish", "createStream",
                   "_checkbw", "publish", "@setDataFrame"}));
  // Set Chunk Size first, then every message uses it.
  EXPECT_EQ(out_.messages[0].type, kMsgSetChunkSize);
  EXPECT_EQ(out_.messages[0].body, B({0, 0, 0x40, 0}));

  for (const RtmpMessage& m : out_.messages) {
    const std::string name = FirstString(m);
    SCOPED_TRACE(name);
    if (name == "publish" || name == "@setDataFrame") {
      EXPECT_EQ(m.csid, kCsVideo);
      EXPECT_EQ(m.streamId, 7u);  // the id createStream returned
    } else if (m.type == kMsgCommandAmf0) {
      EXPECT_EQ(m.csid, kCsCommand);
      EXPECT_EQ(m.streamId, 0u);
    }
    if (name == "publish") {
      Amf0Reader r(m.body.data(), m.body.size());
      std::string text;
      double transaction = 0;
      ASSERT_TRUE(r.ReadString(&text));
      ASSERT_TRUE(r.ReadNumber(&transaction));
      EXPECT_EQ(transaction, 6);  // _checkbw took 5
      ASSERT_TRUE(r.ReadNull());
      ASSERT_TRUE(r.ReadString(&text));
      EXPECT_EQ(text, "cam?key=s3cr3t");  // the server needs the key
      ASSERT_TRUE(r.ReadString(&text));
      EXPECT_EQ(text, "live");
    }
    if (name == "connect") {
      Amf0Reader r(m.body.data(), m.body.size());
      std::string text;
      double transaction = 0;
      ASSERT_TRUE(r.ReadString(&text));
      ASSERT_TRUE(r.ReadNumber(&transaction));
      EXPECT_EQ(transaction, 1);
      Amf0Value v;
      Amf0Reader obj = r;
      ASSERT_TRUE(obj.FindProperty("tcUrl", &v));
      EXPECT_EQ(v.text, "rtmp://127.0.0.1/live");
      obj = r;
      ASSERT_TRUE(obj.FindProperty("app", &v));
      EXPECT_EQ(v.text, "live");
    }
  }
  // Audio only: the AAC sequence header follows the metadata, and with no
  // video to wait for, media flows.
  const RtmpMessage& last = out_.messages.back();
  EXPECT_EQ(last.type, kMsgAudio);
  EXPECT_EQ(last.csid, kCsAudio);
  EXPECT_EQ(last.body, B({0xAF, 0x00, 0x11, 0x90}));
  EXPECT_EQ(session_.stage(), RtmpStage::kPublishing);
}

TEST_F(SessionTest, ConversationSplitAtEveryByte) {
  FakeServer server;
  const Bytes talk = server.Conversation();
  std::vector<RtmpMessage> reference;
  for (size_t split = 0; split <= talk.size(); ++split) {
    RtmpSession s;
    RtmpAddress a;
    ASSERT_TRUE(ParseRtmpAddress("rtmp://h/live/x", &a));
    s.SetAddress(a);
    s.SetAudioFormat(48000, 2, 1024);
    s.Start(0);
    ASSERT_TRUE(s.OnBytes(talk.data(), split)) << split << s.error();
    ASSERT_TRUE(s.OnBytes(talk.data() + split, talk.size() - split)) << split;
    ClientOutput out;
    out.Drain(&s);
    ASSERT_EQ(s.stage(), RtmpStage::kPublishing) << split;
    if (split == 0) {
      reference = out.messages;
      ASSERT_EQ(reference.size(), 9u);
      continue;
    }
    ASSERT_EQ(out.messages.size(), reference.size()) << split;
    for (size_t i = 0; i < reference.size(); ++i) {
      ASSERT_EQ(out.messages[i].body, reference[i].body) << split << " " << i;
    }
  }
}

// Replies recorded from nginx and "ffmpeg -listen 1" (handshake included)
// to this client publishing "live/x", fed at every split position.
TEST(RecordedConversationTest, EverySplitReachesPublishing) {
  for (const char* name : {"nginx_replies.bin", "ffmpeg_replies.bin"}) {
    SCOPED_TRACE(name);
    const std::string data = testing_support::ReadFile(
        testing_support::SourceDir() + "/tests/rtmp/data/" + name);
    ASSERT_GT(data.size(), 3073u);
    const Bytes talk(data.begin(), data.end());
    Names reference;
    for (size_t split = 0; split <= talk.size();
         split += split < 3100 ? 97 : 1) {
      RtmpSession s;
      RtmpAddress a;
      ASSERT_TRUE(ParseRtmpAddress("rtmp://127.0.0.1/live/x", &a));
      s.SetAddress(a);
      s.SetVideoFormat(320, 240, 400000, 25);
      s.SetAudioFormat(48000, 2, 1024);
      s.Start(1);
      ASSERT_TRUE(s.OnBytes(talk.data(), split)) << split << s.error();
      ASSERT_TRUE(s.OnBytes(talk.data() + split, talk.size() - split))
          << split << s.error();
      EXPECT_EQ(s.stage(), RtmpStage::kStarting) << split;
      EXPECT_EQ(s.streamId(), 1u);
      EXPECT_EQ(s.TakeEvents(), std::vector<int>{kEventRtmpConnected});
      ClientOutput out;
      out.Drain(&s);
      ASSERT_TRUE(out.error.empty());
      if (split == 0) {
        reference = out.Names();
        EXPECT_EQ(reference[0], "connect");
        EXPECT_EQ(reference.back(), "@setDataFrame");
      }
      EXPECT_EQ(out.Names(), reference) << split;
    }
  }
}

TEST_F(SessionTest, FirstAccessUnitStartsTheStream) {
  Publish();
  // Video is on and no parameter set is known yet: media waits.
  EXPECT_EQ(session_.stage(), RtmpStage::kStarting);
  const Bytes unit = FirstUnit();
  EXPECT_EQ(session_.WriteData(false, B({1, 2, 3}).data(), 3, 0), 1);
  EXPECT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 1);
  EXPECT_EQ(session_.stage(), RtmpStage::kPublishing);
  const auto msgs = Drain();
  ASSERT_EQ(msgs.size(), 2u);  // the audio came too early and was dropped
  Bytes header = B({0x17, 0, 0, 0, 0, 1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 6});
  header.insert(header.end(), kSps.begin(), kSps.end());
  header.insert(header.end(), {1, 0, 4});
  header.insert(header.end(), kPps.begin(), kPps.end());
  EXPECT_EQ(msgs[0].type, kMsgVideo);
  EXPECT_EQ(msgs[0].timestamp, 0u);
  EXPECT_EQ(msgs[0].body, header);
  EXPECT_EQ(msgs[1].type, kMsgVideo);
  EXPECT_EQ(msgs[1].timestamp, 40u);  // one frame at 25 per second
  EXPECT_EQ(msgs[1].streamId, 7u);
  EXPECT_EQ(msgs[1].body,
            B({0x17, 1, 0, 0, 0, 0, 0, 0, 4, 0x65, 0x88, 0x84, 0x21}));
}

TEST_F(SessionTest, AudioTimestampsFollowTheFrameCounter) {
  Publish();
  const Bytes unit = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 1);
  Drain();
  const Bytes adts = B({0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x3F, 0xFC, 0x21, 0x09});
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(session_.WriteData(false, adts.data(), adts.size(), 0), 1);
  }
  std::vector<uint32_t> stamps;
  for (const RtmpMessage& m : Drain()) {
    EXPECT_EQ(m.body, B({0xAF, 0x01, 0x21, 0x09}));
    stamps.push_back(m.timestamp);
  }
  // Deltas 21, 21, 21, 22, 21, 21, 22.
  EXPECT_EQ(stamps, (std::vector<uint32_t>{21, 42, 63, 85, 106, 127, 149}));
}

TEST_F(SessionTest, MediaIsRefusedUntilPublishingStarts) {
  const Bytes unit = FirstUnit();
  EXPECT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 0);
  session_.SetVideoFormat(640, 360, 400000, 10);
  session_.Start(0);
  const Bytes talk = server_.Conversation();
  // Up to the createStream result: publish sent, no answer yet.
  const Bytes part(talk.begin(), talk.end() - 60);
  ASSERT_TRUE(session_.OnBytes(part.data(), part.size()));
  EXPECT_EQ(session_.stage(), RtmpStage::kPublishSent);
  EXPECT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 0);
  ASSERT_TRUE(session_.OnBytes(talk.data() + part.size(), 60));
  EXPECT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 1);
}

TEST_F(SessionTest, FullSlotsDropWholeMediaMessagesNeverCommands) {
  Publish(true, false);
  const Bytes first = FirstUnit();
  session_.WriteData(true, first.data(), first.size(), 1);
  // Nothing is taken off the queue: the socket is stuck.
  int written = 1;
  while (session_.buffersInFlight() < RtmpSession::kMediaSlots) {
    session_.WriteData(true, kPUnit.data(), kPUnit.size(), 0);
    ++written;
  }
  for (int i = 0; i < 5; ++i) {
    session_.WriteData(true, kPUnit.data(), kPUnit.size(), 0);
  }
  EXPECT_EQ(session_.droppedMedia(), 5u);
  EXPECT_EQ(session_.buffersInFlight(), RtmpSession::kMediaSlots);
  // A reply that needs an answer still gets it.
  const Bytes bw = server_.Command(3, 0, FakeServer::OnBWDone());
  ASSERT_TRUE(session_.OnBytes(bw.data(), bw.size()));
  EXPECT_EQ(session_.buffersInFlight(), RtmpSession::kMediaSlots + 1);

  auto msgs = Drain();  // every buffer parses as whole messages
  EXPECT_EQ(FirstString(msgs.back()), "_checkbw");
  EXPECT_EQ(session_.buffersInFlight(), 0u);
  // After a dropped picture only a key picture may follow; its timestamp
  // still counts every unit written.
  EXPECT_EQ(session_.WriteData(true, kPUnit.data(), kPUnit.size(), 0), 1);
  EXPECT_TRUE(Drain().empty());
  ASSERT_EQ(session_.WriteData(true, kIdrUnit.data(), kIdrUnit.size(), 1), 1);
  msgs = Drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].body[0], 0x17);
  EXPECT_EQ(msgs[0].timestamp, static_cast<uint32_t>((written + 5 + 2) * 40));
}

// A buffer that comes back is found again by the next message of its size:
// a picture takes a picture's buffer, not the key picture's, so the key
// picture that follows while it is still being sent finds its own, and
// nothing is allocated (nor fresh pages touched) on the writer's thread.
TEST_F(SessionTest, EachMessageGetsBackABufferOfItsSize) {
  REQUIRE_ALLOCATION_COUNT();
  Publish();
  const Bytes first = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, first.data(), first.size(), 1), 1);
  Drain();
  Bytes key = kIdrUnit, delta = kPUnit;
  key.resize(250000, 0x5A);
  delta.resize(75000, 0x5A);
  // Writes two pictures and hands their buffers to the socket, which gives
  // them back once both are sent.
  Bytes held[2];
  auto send = [&](const Bytes& a, int aKey, const Bytes& b, int bKey) {
    ASSERT_EQ(session_.WriteData(true, a.data(), a.size(), aKey), 1);
    ASSERT_TRUE(session_.PopOutput(&held[0]));
    ASSERT_EQ(session_.WriteData(true, b.data(), b.size(), bKey), 1);
    ASSERT_TRUE(session_.PopOutput(&held[1]));
    for (Bytes& buffer : held) session_.OnBufferDone(std::move(buffer));
  };
  send(key, 1, delta, 0);  // each gets a buffer of its size
  t_allocations = 0;
  t_counting = true;
  send(delta, 0, key, 1);
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  EXPECT_EQ(session_.droppedMedia(), 0u);
}

// A picture written while the others are still being sent does not take
// the key picture's buffer, however large: the key picture that follows
// while it is being sent finds its own.
TEST_F(SessionTest, APictureLeavesTheKeyPicturesBufferAlone) {
  REQUIRE_ALLOCATION_COUNT();
  Publish();
  const Bytes first = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, first.data(), first.size(), 1), 1);
  Drain();
  Bytes key = kIdrUnit, delta = kPUnit;
  key.resize(250000, 0x5A);
  delta.resize(75000, 0x5A);
  Bytes keyBuffer, deltaBuffer;
  ASSERT_EQ(session_.WriteData(true, key.data(), key.size(), 1), 1);
  ASSERT_TRUE(session_.PopOutput(&keyBuffer));
  session_.OnBufferDone(std::move(keyBuffer));
  ASSERT_EQ(session_.WriteData(true, delta.data(), delta.size(), 0), 1);
  ASSERT_TRUE(session_.PopOutput(&deltaBuffer));  // still being sent
  t_allocations = 0;
  t_counting = true;
  ASSERT_EQ(session_.WriteData(true, key.data(), key.size(), 1), 1);
  ASSERT_TRUE(session_.PopOutput(&keyBuffer));
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  session_.OnBufferDone(std::move(deltaBuffer));
  session_.OnBufferDone(std::move(keyBuffer));
  EXPECT_EQ(session_.buffersInFlight(), 0u);
}

// After a stall the socket gives back more buffers than are kept, in the
// order they were queued: sound frames first, the key picture last. The
// small ones go, the key picture's stays, so the next key picture
// allocates nothing.
TEST_F(SessionTest, AFullSpareListKeepsTheLargeBuffers) {
  REQUIRE_ALLOCATION_COUNT();
  Publish();
  const Bytes first = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, first.data(), first.size(), 1), 1);
  Drain();
  Bytes key = kIdrUnit;
  key.resize(250000, 0x5A);
  const Bytes aac(384, 0x21);
  std::vector<Bytes> stalled(RtmpBufferPool::kSpareBuffers + 8);
  for (Bytes& b : stalled) {
    ASSERT_EQ(session_.WriteData(false, aac.data(), aac.size(), 0), 1);
    ASSERT_TRUE(session_.PopOutput(&b));
  }
  Bytes buffer;
  ASSERT_EQ(session_.WriteData(true, key.data(), key.size(), 1), 1);
  ASSERT_TRUE(session_.PopOutput(&buffer));
  for (Bytes& b : stalled) session_.OnBufferDone(std::move(b));
  session_.OnBufferDone(std::move(buffer));
  t_allocations = 0;
  t_counting = true;
  ASSERT_EQ(session_.WriteData(true, key.data(), key.size(), 1), 1);
  ASSERT_TRUE(session_.PopOutput(&buffer));
  session_.OnBufferDone(std::move(buffer));
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  EXPECT_EQ(session_.droppedMedia(), 0u);
}

// Before the publish starts the worker makes the buffers a key picture of
// the video format may need, and after each write the next size up: the
// stream's first key picture, and then a picture larger than every one
// before it (up to twice the largest), find a buffer made ahead, so the
// writer's thread allocates nothing, nor faults in fresh pages. The bytes
// on the wire are those of any other buffer.
TEST_F(SessionTest, TheWorkerMakesTheBuffersOfLargerPicturesAhead) {
  REQUIRE_ALLOCATION_COUNT();
  session_.SetVideoFormat(1920, 1080, 333333, 10);
  session_.SetAudioFormat(48000, 2, 1024);
  session_.Start(0);
  session_.PrepareBuffers();  // once connected
  const Bytes talk = server_.Conversation();
  ASSERT_TRUE(session_.OnBytes(talk.data(), talk.size())) << session_.error();
  const Bytes first = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, first.data(), first.size(), 1), 1);
  Drain();
  ASSERT_EQ(session_.stage(), RtmpStage::kPublishing);
  const size_t prepared = session_.preparedBytes();
  // An eighth of the raw picture, then its half and so on down to the
  // floor: at most twice that.
  EXPECT_GE(prepared, size_t{1920} * 1080 * 3 / 16);
  EXPECT_LE(prepared, size_t{1920} * 1080 * 3 / 8);

  Bytes key = kIdrUnit, larger = kIdrUnit;
  key.resize(250000, 0x5A);
  larger.resize(480000, 0x5B);
  Bytes held[2];
  t_allocations = 0;
  t_counting = true;
  ASSERT_EQ(session_.WriteData(true, key.data(), key.size(), 1), 1);
  ASSERT_TRUE(session_.PopOutput(&held[0]));  // still being sent
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u) << "the first key picture";

  session_.PrepareBuffers();  // the worker's next pass
  t_allocations = 0;
  t_counting = true;
  ASSERT_EQ(session_.WriteData(true, larger.data(), larger.size(), 1), 1);
  ASSERT_TRUE(session_.PopOutput(&held[1]));
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u) << "a picture larger than all before";
  EXPECT_EQ(session_.droppedMedia(), 0u);

  // Each buffer holds its message as any other would: the picture's
  // chunks and nothing else (each 33 ms after the one before).
  const Bytes* units[2] = {&key, &larger};
  for (int i = 0; i < 2; ++i) {
    const Bytes& unit = *units[i];
    Bytes body = B({0x17, 1, 0, 0, 0});
    PutBe32(static_cast<uint32_t>(unit.size() - 4), &body);
    body.insert(body.end(), unit.begin() + 4, unit.end());
    ChunkHeader h;
    h.fmt = 1;
    h.type = kMsgVideo;
    h.csid = kCsVideo;
    h.timestamp = 33;
    Bytes expected;
    ASSERT_TRUE(AppendChunkedMessage(h, body.data(), body.size(), kOutChunkSize,
                                     &expected));
    EXPECT_TRUE(held[i] == expected) << i;
    session_.OnBufferDone(std::move(held[i]));
  }
  EXPECT_EQ(session_.buffersInFlight(), 0u);
}

TEST_F(SessionTest, StalledLinkHoldsBoundedMediaBytes) {
  Publish(true, false);
  const Bytes first = FirstUnit();
  session_.WriteData(true, first.data(), first.size(), 1);
  Bytes big = kIdrUnit;
  big.resize(1024 * 1024, 0x5A);  // 1 MiB key pictures
  for (int i = 0; i < 40; ++i)
    session_.WriteData(true, big.data(), big.size(), 1);
  EXPECT_LE(session_.bytesInFlight(), RtmpSession::kMediaBytes);
  EXPECT_GT(session_.bytesInFlight(),
            RtmpSession::kMediaBytes - 2 * big.size());
  EXPECT_GE(session_.droppedMedia(), 24u);
  const Bytes bw = server_.Command(3, 0, FakeServer::OnBWDone());
  ASSERT_TRUE(session_.OnBytes(bw.data(), bw.size()));
  // The messages are longer than the test's reader takes: look at the
  // buffers themselves.
  Bytes buffer, last;
  while (session_.PopOutput(&buffer)) {
    session_.OnBufferDone(buffer.size());
    last = buffer;
  }
  const std::string text(last.begin(), last.end());
  EXPECT_NE(text.find("_checkbw"), std::string::npos);
  EXPECT_EQ(session_.bytesInFlight(), 0u);
}

// Publishing at a steady rate, with the socket giving each buffer back once
// sent, allocates nothing per message: buffers and the queue are reused.
// The worker's passes make nothing either once every size has its buffer.
TEST_F(SessionTest, SteadyPublishingAllocatesNothingPerMessage) {
  REQUIRE_ALLOCATION_COUNT();
  Publish();
  const Bytes first = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, first.data(), first.size(), 1), 1);
  Drain();
  // The units of a 20 Mbit/s stream at 30 pictures a second.
  Bytes key = kIdrUnit, delta = kPUnit;
  key.resize(250000, 0x5A);
  delta.resize(75000, 0x5A);
  const Bytes aac(384, 0x21);
  Bytes buffer;
  auto second = [&](int n) {
    for (int i = 0; i < 30; ++i, ++n) {
      const Bytes& unit = n % 30 == 0 ? key : delta;
      session_.WriteData(true, unit.data(), unit.size(), n % 30 == 0);
      session_.WriteData(false, aac.data(), aac.size(), 0);
      session_.WriteData(false, aac.data(), aac.size(), 0);
      // The socket sends some at once, some a little later.
      if (n % 3 != 0) continue;
      while (session_.PopOutput(&buffer)) session_.OnBufferDone(buffer.size());
      session_.PrepareBuffers();
    }
  };
  // The first seconds give the buffers their sizes.
  for (int s = 0; s < 3; ++s) second(s * 30);
  t_allocations = 0;
  t_counting = true;
  for (int s = 3; s < 13; ++s) second(s * 30);
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  EXPECT_EQ(session_.droppedMedia(), 0u);
  // What went out still reads as whole messages.
  Drain();
  session_.WriteData(true, key.data(), key.size(), 1);
  const auto msgs = Drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].body.size(), key.size() - 4 + 9);
}

TEST_F(SessionTest, FormatChangeWhilePublishingPublishesAgain) {
  Publish();
  const Bytes unit = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 1);
  Drain();
  session_.SetVideoFormat(640, 360, 333333, 30);
  EXPECT_EQ(out_.Names(), Names{});
  Drain();
  EXPECT_EQ(out_.Names(), (Names{"FCUnPublish", "deleteStream", "releaseStream",
                                 "FCPublish", "createStream"}));
  EXPECT_EQ(session_.stage(), RtmpStage::kCreatingStream);
  EXPECT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 0);
  // deleteStream names the created stream.
  const RtmpMessage& del = out_.messages[1];
  Amf0Reader r(del.body.data(), del.body.size());
  std::string name;
  double transaction = 0, id = 0;
  ASSERT_TRUE(r.ReadString(&name) && r.ReadNumber(&transaction) &&
              r.ReadNull() && r.ReadNumber(&id));
  EXPECT_EQ(id, 7);
}

TEST_F(SessionTest, PublishingAgainStartsWithAKeyPicture) {
  Publish();
  const Bytes unit = FirstUnit();
  ASSERT_EQ(session_.WriteData(true, unit.data(), unit.size(), 1), 1);
  session_.SetVideoFormat(640, 360, 400000, 10);  // same size: sets stay
  Drain();
  // createStream was transaction 11; the new stream is 9.
  Bytes replies = server_.Command(3, 0, FakeServer::CreateStreamResult(11, 9));
  const Bytes status =
      server_.Command(5, 9, FakeServer::OnStatus("NetStream.Publish.Start"));
  replies.insert(replies.end(), status.begin(), status.end());
  ASSERT_TRUE(session_.OnBytes(replies.data(), replies.size()));
  EXPECT_EQ(session_.stage(), RtmpStage::kPublishing);
  Drain();
  EXPECT_EQ(session_.WriteData(true, kPUnit.data(), kPUnit.size(), 0), 1);
  EXPECT_EQ(session_.WriteData(false, B({1, 2}).data(), 2, 0), 1);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(session_.WriteData(true, kIdrUnit.data(), kIdrUnit.size(), 1), 1);
  const auto msgs = Drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].streamId, 9u);
  EXPECT_EQ(msgs[0].timestamp, 80u);  // the dropped picture's time counts
}

TEST_F(SessionTest, UnpublishPastConnect) {
  Publish();
  Drain();
  session_.Unpublish();
  Drain();
  EXPECT_EQ(out_.Names(), (Names{"FCUnPublish", "deleteStream"}));
  EXPECT_EQ(session_.stage(), RtmpStage::kClosed);
  EXPECT_EQ(session_.WriteData(false, B({1}).data(), 1, 0), 0);
}

TEST_F(SessionTest, ServerNotices) {
  Publish(false, true);
  struct Case {
    Bytes body;
    std::vector<int> events;
  } cases[] = {
      {FakeServer::OnStatus("NetStream.Publish.Denied"),
       {kEventPublishRejected}},
      {FakeServer::OnStatus("NetStream.Publish.Rejected"),
       {kEventPublishRejected}},
      {FakeServer::OnStatus("NetStream.Publish.BadName"), {}},
  };
  for (const Case& c : cases) {
    const Bytes m = server_.Command(5, 7, c.body);
    ASSERT_TRUE(session_.OnBytes(m.data(), m.size()));
    EXPECT_EQ(session_.TakeEvents(), c.events);
  }
  Bytes force;
  Amf0Writer(&force).String("forceKeyFrame");
  const Bytes m = server_.Command(3, 0, force);
  ASSERT_TRUE(session_.OnBytes(m.data(), m.size()));
  EXPECT_EQ(session_.TakeEvents(), std::vector<int>{kEventForceKeyFrame});
}

TEST_F(SessionTest, ProtocolErrorsStopTheSession) {
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"server version 6", B({6, 0, 0, 0})},
      {"message longer than the buffer",
       [] {
         Bytes b = FakeServer().Handshake();
         b.insert(b.end(), {0x03, 0, 0, 0, 0x10, 0, 0, 20, 0, 0, 0, 0});
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtmpSession s;
    s.Start(0);
    EXPECT_FALSE(s.OnBytes(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(s.error().empty());
    EXPECT_FALSE(s.OnBytes(c.bytes.data(), 1));
    s.Reset();  // a new connection starts clean
    EXPECT_TRUE(s.error().empty());
  }
}

}  // namespace
}  // namespace rtmp

#ifndef KESTRIUM_NO_ALLOCATION_COUNT
// Counting replacements of the global allocation functions. Kept out of
// line: inlined, the compiler would pair a new with the free inside delete.
__attribute__((noinline)) void* operator new(size_t n) {
  if (rtmp::t_counting) ++rtmp::t_allocations;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t n) {
  return operator new(n);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
#endif  // KESTRIUM_NO_ALLOCATION_COUNT
