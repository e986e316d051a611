// The RTMP wire layer with bytes only: addresses, AMF0, chunks, media
// bodies and sequence headers.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/log.h"
#include "rtmp/amf0.h"
#include "rtmp/rtmp_address.h"
#include "rtmp/rtmp_chunk.h"
#include "rtmp/rtmp_commands.h"
#include "rtmp/rtmp_media.h"

namespace rtmp {
namespace {

using Bytes = std::vector<uint8_t>;

// Each int is narrowed to a byte, so values up to 255 and character literals can be mixed in one
// list.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

// The characters are copied without a terminator, matching how AMF0 strings appear after their
// length.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- addresses ----

TEST(RtmpAddressTest, ParsesTheParts) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* tcUrl;
    const char* app;
    const char* stream;
  } cases[] = {
      {"rtmp://example.org/live/cam", "example.org", 1935,
       "rtmp://example.org/live", "live", "cam"},
      {"rtmp://10.0.0.5:1936/app/s1", "10.0.0.5", 1936,
       "rtmp://10.0.0.5:1936/app", "app", "s1"},
      {"rtmp://h:0/a/s", "h", 1935, "rtmp://h:0/a", "a", "s"},
      {"rtmp://h/a/", "h", 1935, "rtmp://h/a", "a", ""},
      {"rtmp://h/a/s/t?k=v", "h", 1935, "rtmp://h/a", "a", "s/t?k=v"},
      // A colon after the host belongs to the stream name.
      {"rtmp://h/a/mp4:x", "h", 1935, "rtmp://h/a", "a", "mp4:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    RtmpAddress a;
    ASSERT_TRUE(ParseRtmpAddress(c.url, &a));
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.tcUrl, c.tcUrl);
    EXPECT_EQ(a.app, c.app);
    EXPECT_EQ(a.stream, c.stream);
  }
}

TEST(RtmpAddressTest, RejectsIncompleteAddresses) {
  for (const char* url : {"rtmp://host", "rtmp://host/app", "host/app/s",
                          "rtmp:///app/s", "rtmp://h:70000/a/s", ""}) {
    RtmpAddress a;
    EXPECT_FALSE(ParseRtmpAddress(url, &a)) << url;
  }
}

TEST(RtmpAddressTest, ReadsQueryPairsUpToOneWithoutEquals) {
  RtmpAddress a;
  // Reading stops at "x", which has no '=', so "after=1" is never reached; "token=" gives an empty
  // value.
  ASSERT_TRUE(ParseRtmpAddress("rtmp://h/a/s?key=abc&token=&x&after=1", &a));
  ASSERT_EQ(a.query.size(), 2u);
  EXPECT_EQ(a.query[0].first, "key");
  EXPECT_EQ(a.query[0].second, "abc");
  EXPECT_EQ(a.query[1].first, "token");
  EXPECT_EQ(a.query[1].second, "");
}

TEST(RtmpAddressTest, KeepsLongAddressesWhole) {
  const std::string key(5000, 'k');
  RtmpAddress a;
  ASSERT_TRUE(ParseRtmpAddress("rtmp://h/a/" + key, &a));
  EXPECT_EQ(a.stream, key);
  // The commands grow with it.
  const Bytes body = BuildPublish(5, a.stream);
  EXPECT_GT(body.size(), key.size());
}

// ---- AMF0 ----

TEST(Amf0Test, WritesEachKindByteExact) {
  Bytes out;
  Amf0Writer w(&out);
  w.Number(3.0);
  w.String("ab");
  w.Boolean(true);
  w.Null();
  w.ObjectBegin();
  w.Property("k", 4.0);
  w.ObjectEnd();
  // A number is marker 0 and a big-endian double (3.0 is 40 08 00 ...), a string is marker 2 with
  // a 16-bit length, and a boolean is marker 1 then 1. An object is marker 3 and key/value pairs
  // with 16-bit key lengths, closed by an empty key and marker 9.
  EXPECT_EQ(out, B({0x00, 0x40, 0x08, 0,   0,    0,    0,    0, 0,  // 3.0
                    0x02, 0x00, 0x02, 'a', 'b',                     // "ab"
                    0x01, 0x01,                                     // true
                    0x05,                                           // null
                    0x03, 0x00, 0x01, 'k', 0x00, 0x40, 0x10, 0, 0, 0, 0, 0,
                    0,                    // {k: 4.0
                    0x00, 0x00, 0x09}));  // }
}

TEST(Amf0Test, LongStringsTakeTheLongForm) {
  Bytes out;
  // 70000 does not fit a 16-bit length, so marker 0x0C carries a 32-bit length: 70000 is
  // 0x00011170.
  Amf0Writer(&out).String(std::string(70000, 'x'));
  ASSERT_EQ(out.size(), 5u + 70000u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), B({0x0C, 0, 1, 0x11, 0x70}));
  Amf0Reader r(out.data(), out.size());
  std::string back;
  ASSERT_TRUE(r.ReadString(&back));
  EXPECT_EQ(back.size(), 70000u);
}

// An onStatus info object of the kind servers send, with kinds before the
// wanted key that a naive search cannot step over.
Bytes StatusInfo() {
  // A nested object with its own "code" comes before the top-level "code", so a search that
  // matched bytes instead of stepping over values would return "inner".
  Bytes out;
  Amf0Writer w(&out);
  w.ObjectBegin();
  w.PropertyBool("flag", true);
  w.Key("nothing");
  w.Null();
  w.Key("nested");
  w.ObjectBegin();
  w.Property("code", std::string("inner"));
  w.ObjectEnd();
  w.Property("level", std::string("status"));
  w.Property("code", std::string("NetStream.Publish.Start"));
  w.Property("description", std::string("go"));
  w.ObjectEnd();
  return out;
}

TEST(Amf0Test, FindsTopLevelPropertyPastOtherKinds) {
  const Bytes info = StatusInfo();
  Amf0Reader r(info.data(), info.size());
  Amf0Value v;
  ASSERT_TRUE(r.FindProperty("code", &v));
  EXPECT_EQ(v.marker, kAmf0String);
  EXPECT_EQ(v.text, "NetStream.Publish.Start");

  Amf0Reader r2(info.data(), info.size());
  // A failed search has to walk every property to the terminator, which is why the reader is at
  // the end afterwards.
  EXPECT_FALSE(r2.FindProperty("missing", &v));
  EXPECT_TRUE(r2.AtEnd());  // stepped over the whole object
}

TEST(Amf0Test, EveryTruncationFailsInsideTheBytes) {
  const Bytes info = StatusInfo();
  // Every length from 0 up to one byte short of the full object is tried.
  for (size_t n = 0; n < info.size(); ++n) {
    // A copy of exactly n bytes: reading past it is an ASan error.
    Bytes cut(info.begin(), info.begin() + n);
    Amf0Reader r(cut.data(), cut.size());
    Amf0Value v;
    // The wanted value ends 3 bytes before the object does.
    if (n < info.size() - 3) {
      // Shorter cuts lose part of the "description" value, so the search must fail; longer cuts
      // hold the whole value, and a success there is not checked.
      EXPECT_FALSE(r.FindProperty("description", &v)) << n;
    }
    Amf0Reader r2(cut.data(), cut.size());
    // No prefix reaches the closing marker, so skipping the object must fail at every length.
    EXPECT_FALSE(r2.SkipValue()) << n;
  }
}

TEST(Amf0Test, RejectsHostileShapes) {
  // Nesting deeper than the reader follows.
  Bytes deep(200, kAmf0Object);
  Amf0Reader r(deep.data(), deep.size());
  EXPECT_FALSE(r.SkipValue());
  // A strict array claiming more elements than bytes.
  const Bytes array = B({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x05});
  Amf0Reader r2(array.data(), array.size());
  EXPECT_FALSE(r2.SkipValue());
  // A long string claiming 4 GB.
  const Bytes longString = B({0x0C, 0xFF, 0xFF, 0xFF, 0xF0, 'a'});
  Amf0Reader r3(longString.data(), longString.size());
  std::string s;
  EXPECT_FALSE(r3.ReadString(&s));
  // A failed read leaves the position where it was, not partly advanced.
  EXPECT_EQ(r3.position(), 0u);
}

// ---- chunk writer ----

TEST(ChunkWriterTest, SplitsA40000ByteMessage) {
  Bytes body(40000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
  ChunkHeader h;
  h.fmt = 0;
  h.type = 9;
  h.csid = 4;
  h.timestamp = 0x123456;
  h.streamId = 1;
  Bytes out;
  // 40000 bytes at 16384 per chunk make chunks of 16384, 16384 and 7232, so two one-byte
  // continuation headers follow the 12-byte first header.
  ASSERT_TRUE(AppendChunkedMessage(h, body.data(), body.size(), 16384, &out));
  const Bytes header =
      B({0x04, 0x12, 0x34, 0x56, 0x00, 0x9C, 0x40, 0x09, 1, 0, 0, 0});
  ASSERT_EQ(out.size(), 12u + 40000u + 2u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), header);
  // 0xC4 is type 3 in the top two bits with csid 4.
  EXPECT_EQ(out[12 + 16384], 0xC4);
  EXPECT_EQ(out[12 + 16384 + 1 + 16384], 0xC4);
  Bytes joined;
  // Removing the two continuation bytes must give back the body unchanged.
  joined.insert(joined.end(), out.begin() + 12, out.begin() + 12 + 16384);
  joined.insert(joined.end(), out.begin() + 13 + 16384,
                out.begin() + 13 + 2 * 16384);
  joined.insert(joined.end(), out.begin() + 14 + 2 * 16384, out.end());
  EXPECT_EQ(joined, body);
}

TEST(ChunkWriterTest, BasicHeaderForms) {
  struct Case {
    uint8_t fmt;
    uint32_t csid;
    Bytes expected;  // the basic header
  } cases[] = {
      {3, 2, B({0xC2})},          {0, 63, B({0x3F})},
      {1, 64, B({0x40, 0})},      {1, 100, B({0x40, 36})},
      {2, 319, B({0x80, 255})},   {0, 320, B({0x01, 0, 1})},
      {0, 400, B({0x01, 80, 1})}, {3, 65599, B({0xC1, 0xFF, 0xFF})},
  };
  const Bytes body = B({1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csid);
    ChunkHeader h;
    h.fmt = c.fmt;
    h.csid = c.csid;
    Bytes out;
    // With chunk size 2 the three body bytes take two chunks, so one continuation header is
    // written.
    ASSERT_TRUE(AppendChunkedMessage(h, body.data(), body.size(), 2, &out));
    // Message header lengths for types 0, 1, 2 and 3.
    const size_t mh[] = {11, 7, 3, 0};
    const size_t basic = c.expected.size();
    EXPECT_EQ(Bytes(out.begin(), out.begin() + basic), c.expected);
    // The continuation header repeats the id bytes with type 3.
    Bytes cont = c.expected;
    cont[0] = static_cast<uint8_t>(0xC0 | (cont[0] & 0x3F));
    // The continuation starts after the basic header, the message header and the first two body
    // bytes.
    const size_t at = basic + mh[c.fmt] + 2;
    EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + basic), cont);
    // The continuation carries the one remaining byte, and nothing follows it.
    EXPECT_EQ(out.size(), at + basic + 1);
  }
}

TEST(ChunkWriterTest, RefusesWhatTheHeaderCannotCarry) {
  const Bytes body = B({1});
  Bytes out;
  ChunkHeader h;
  h.csid = 4;
  // Only types 0 to 3 exist.
  h.fmt = 4;
  EXPECT_FALSE(AppendChunkedMessage(h, body.data(), 1, 128, &out));
  h.fmt = 0;
  h.csid = 1;
  // Csid 1 has no basic header form of its own, and 65600 is above the largest, 65599.
  EXPECT_FALSE(AppendChunkedMessage(h, body.data(), 1, 128, &out));
  h.csid = 65600;
  EXPECT_FALSE(AppendChunkedMessage(h, body.data(), 1, 128, &out));
  // A refusal appends nothing, so the output stays empty across all three calls.
  EXPECT_TRUE(out.empty());
}

TEST(ChunkWriterTest, ExtendedTimestamps) {
  const Bytes body = B({0xAA, 0xBB, 0xCC});
  struct Case {
    uint8_t fmt;
    uint32_t timestamp;
    Bytes expected;
  } cases[] = {
      // Exactly 0xFFFFFF already needs the extended field.
      {0, 0xFFFFFF, B({0x04, 0xFF, 0xFF, 0xFF, 0,    0,    3,    9,
                       1,    0,    0,    0,    0x00, 0xFF, 0xFF, 0xFF,
                       0xAA, 0xBB, 0xC4, 0x00, 0xFF, 0xFF, 0xFF, 0xCC})},
      {1, 0x01000000, B({0x44, 0xFF, 0xFF, 0xFF, 0,    0, 3, 9, 0x01, 0, 0,
                         0,    0xAA, 0xBB, 0xC4, 0x01, 0, 0, 0, 0xCC})},
      {2, 0xFFFFFE, B({0x84, 0xFF, 0xFF, 0xFE, 0xAA, 0xBB, 0xC4, 0xCC})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    ChunkHeader h;
    h.fmt = c.fmt;
    h.type = 9;
    h.csid = 4;
    h.timestamp = c.timestamp;
    h.streamId = 1;
    Bytes out;
    ASSERT_TRUE(AppendChunkedMessage(h, body.data(), body.size(), 2, &out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ChunkWriterTest, EmptyBodyStillSendsItsHeader) {
  ChunkHeader h;
  h.csid = 3;
  h.type = 20;
  Bytes out;
  ASSERT_TRUE(AppendChunkedMessage(h, nullptr, 0, 128, &out));
  // With fmt left unset the first byte is 0x03, a type 0 header. The length is 0 and the type 20,
  // and no body chunk follows.
  EXPECT_EQ(out, B({0x03, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0}));
}

TEST(ChunkWriterTest, BodyInPiecesGivesTheSameBytes) {
  Bytes body(23);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
  // One timestamp fits the header and one needs the extended field; csid 320 needs the three-byte
  // basic header.
  for (uint32_t timestamp : {0x10u, 0x1000000u}) {
    for (uint32_t chunkSize : {1u, 4u, 7u, 23u, 128u}) {
      ChunkHeader h;
      h.fmt = 1;
      h.type = kMsgVideo;
      h.csid = 320;
      h.timestamp = timestamp;
      Bytes whole;
      ASSERT_TRUE(
          AppendChunkedMessage(h, body.data(), body.size(), chunkSize, &whole));
      // Three pieces cut at every pair of places, empty ones included.
      for (size_t a = 0; a <= body.size(); ++a) {
        for (size_t b = a; b <= body.size(); ++b) {
          SCOPED_TRACE(testing::Message() << timestamp << " " << chunkSize
                                          << " " << a << " " << b);
          Bytes pieces;
          ChunkedMessageWriter w;
          // Begin takes the total length up front, since the first header has to carry it before
          // any body arrives.
          ASSERT_TRUE(w.Begin(h, body.size(), chunkSize, &pieces));
          w.Append(body.data(), a);
          w.Append(body.data() + a, b - a);
          w.Append(body.data() + b, body.size() - b);
          // However the body is split, the incremental writer must place continuation headers
          // exactly where the one-shot writer did.
          ASSERT_EQ(pieces, whole);
        }
      }
    }
  }
  ChunkedMessageWriter refused;
  ChunkHeader h;
  h.csid = 1;
  Bytes out;
  // Begin refuses csid 1 as the one-shot writer does and writes nothing.
  EXPECT_FALSE(refused.Begin(h, 1, 128, &out));
  EXPECT_TRUE(out.empty());
}

// ---- chunk reader ----

std::vector<RtmpMessage> ReadAll(ChunkReader* reader, const Bytes& bytes,
                                 size_t step) {
  std::vector<RtmpMessage> got;
  for (size_t at = 0; at < bytes.size(); at += step) {
    // The last piece may be shorter than the step. Every Feed must succeed, and messages completed
    // across pieces are collected in order.
    const size_t n = std::min(step, bytes.size() - at);
    EXPECT_TRUE(reader->Feed(bytes.data() + at, n, [&](const RtmpMessage& m) {
      got.push_back(m);
      return true;
    })) << reader->error();
  }
  return got;
}

TEST(ChunkReaderTest, JoinsWhatTheWriterCutAtAnySplit) {
  // Long basic headers, an extended timestamp, a type-2 and a type-3
  // message reusing the header, and a Set Chunk Size in the middle.
  Bytes stream;
  Bytes big(1000, 0x5A);
  ChunkHeader h;
  h.fmt = 0;
  h.type = 20;
  h.csid = 400;
  h.timestamp = 0x1000000;
  h.streamId = 7;
  ASSERT_TRUE(AppendChunkedMessage(h, big.data(), big.size(), 128, &stream));
  h.fmt = 2;
  h.timestamp = 10;
  // A type 2 timestamp is a delta: 0x1000000 + 10 gives 0x100000A.
  ASSERT_TRUE(AppendChunkedMessage(h, big.data(), big.size(), 128, &stream));
  h.fmt = 3;
  // Type 3 reuses the last delta, adding 10 again to give 0x1000014.
  ASSERT_TRUE(AppendChunkedMessage(h, big.data(), big.size(), 128, &stream));
  const Bytes size = B({0, 0, 0x10, 0});
  ChunkHeader c;
  c.fmt = 0;
  c.type = kMsgSetChunkSize;
  c.csid = 2;
  // The Set Chunk Size carries 0x1000, 4096, on csid 2, and is itself cut at 128.
  ASSERT_TRUE(AppendChunkedMessage(c, size.data(), 4, 128, &stream));
  h.fmt = 1;
  h.csid = 100;
  h.type = 18;
  // csid 100 has no full header yet: make its first one type 0.
  h.fmt = 0;
  h.timestamp = 5;
  // This message is cut at 4096, so the reader reads it correctly only if it applied the Set Chunk
  // Size before this point.
  ASSERT_TRUE(AppendChunkedMessage(h, big.data(), big.size(), 4096, &stream));

  for (size_t step :
       {size_t{1}, size_t{2}, size_t{7}, size_t{128}, stream.size()}) {
    SCOPED_TRACE(step);
    ChunkReader reader;
    const auto got = ReadAll(&reader, stream, step);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].csid, 400u);
    EXPECT_EQ(got[0].timestamp, 0x1000000u);
    EXPECT_EQ(got[0].streamId, 7u);
    EXPECT_EQ(got[0].body, big);
    EXPECT_EQ(got[1].timestamp, 0x100000Au);
    EXPECT_EQ(got[1].body, big);
    EXPECT_EQ(got[2].timestamp, 0x1000014u);  // type 3 repeats the delta
    EXPECT_EQ(got[3].type, kMsgSetChunkSize);
    EXPECT_EQ(got[4].csid, 100u);
    EXPECT_EQ(got[4].type, 18);
    EXPECT_EQ(got[4].body, big);
    EXPECT_EQ(reader.chunkSize(), 4096u);
  }
}

// Everything the reader logs while it lives.
class ReaderLog {
 public:
  // The handler is given this object's address, so it collects lines only while the object lives;
  // the destructor removes it.
  ReaderLog() { port::SetLogHandler(&ReaderLog::Handle, this); }
  ~ReaderLog() { port::SetLogHandler(nullptr, nullptr); }
  const std::vector<std::pair<port::LogLevel, std::string>>& lines() const {
    return lines_;
  }

 private:
  static void Handle(port::LogLevel level, const char* message, void* user) {
    // The message is copied into a std::string, so it stays valid after the handler returns.
    static_cast<ReaderLog*>(user)->lines_.emplace_back(level, message);
  }
  std::vector<std::pair<port::LogLevel, std::string>> lines_;
};

// A Set Chunk Size from the server: on the control chunk stream any size
// from 1 to 2^31 - 1 cuts the next chunks, as the server cuts them; 0, a
// size with the reserved top bit, or one on another chunk stream is
// ignored (the message is still handed on and the connection goes on).
// The request and the size are logged at debug level.
TEST(ChunkReaderTest, SetChunkSizeWithinItsRange) {
  const struct {
    const char* name;
    uint32_t csid;
    uint32_t size;
    // 128 is the size left in force when the request is ignored.
    uint32_t inForce;  // the incoming chunk size afterwards
  } cases[] = {
      {"4096", 2, 4096, 4096},
      {"smallest", 2, 1, 1},
      {"65534", 2, 65534, 65534},
      {"65535", 2, 65535, 65535},
      {"65536", 2, 65536, 65536},
      {"2^24 - 1", 2, 0xFFFFFF, 0xFFFFFF},
      {"largest, 2^31 - 1", 2, 0x7FFFFFFF, 0x7FFFFFFF},
      {"0", 2, 0, 128},
      {"top bit set", 2, 0x80001000, 128},
      {"not the control stream", 3, 4096, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    // The size is written big-endian, top byte first, to match the wire order.
    const Bytes size = B({static_cast<int>(c.size >> 24),
                          static_cast<int>((c.size >> 16) & 0xFF),
                          static_cast<int>((c.size >> 8) & 0xFF),
                          static_cast<int>(c.size & 0xFF)});
    ChunkHeader h;
    h.fmt = 0;
    h.type = kMsgSetChunkSize;
    h.csid = c.csid;
    ASSERT_TRUE(AppendChunkedMessage(h, size.data(), 4, 128, &stream));
    // A message cut by the size now in force follows, long enough to take
    // two chunks of 65536 bytes.
    const Bytes big(70000, 0x33);
    h.type = kMsgCommandAmf0;
    h.csid = 3;
    ASSERT_TRUE(
        AppendChunkedMessage(h, big.data(), big.size(), c.inForce, &stream));
    // The log is declared before the reader, so it is destroyed after the reader and catches
    // everything the reader logs.
    ReaderLog log;
    ChunkReader reader;
    const auto got = ReadAll(&reader, stream, stream.size());
    EXPECT_FALSE(reader.failed()) << reader.error();
    EXPECT_EQ(reader.chunkSize(), c.inForce);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, kMsgSetChunkSize);
    EXPECT_EQ(got[1].body, big);
    std::vector<std::pair<port::LogLevel, std::string>> want;
    if (c.csid == 2) {
      want = {{port::LogLevel::kDebug,
               "CRtmpTranServer:OnReqSetChunkSize nSize = 4"},
              {port::LogLevel::kDebug,
               "SetChunkSize to " +
                   std::to_string(static_cast<int32_t>(c.size)) + " "}};
    }
    EXPECT_EQ(log.lines(), want);
  }
}

TEST(ChunkReaderTest, ProtocolErrors) {
  ChunkHeader h;
  h.fmt = 0;
  h.type = 20;
  h.csid = 3;
  Bytes tooLong;
  Bytes body(ChunkReader::kMaxMessage + 1);
  ASSERT_TRUE(
      AppendChunkedMessage(h, body.data(), body.size(), 65536, &tooLong));
  // The first 40 bytes hold the full header with its too-large length, and nothing past them is
  // needed.
  tooLong.resize(40);  // the header is enough to refuse it

  Bytes twoHeaders;  // a new message while the last is incomplete
  Bytes small(300, 1);
  ASSERT_TRUE(
      AppendChunkedMessage(h, small.data(), small.size(), 128, &twoHeaders));
  // Only the header and the first 128-byte chunk of the 300-byte message are kept before a fresh
  // type 0 header on the same csid arrives.
  twoHeaders.resize(12 + 128);
  ASSERT_TRUE(AppendChunkedMessage(h, small.data(), 10, 128, &twoHeaders));

  Bytes manyStreams;
  // One more chunk stream than the limit, each carrying a complete one-byte message, so streams
  // count even after their messages finish.
  for (uint32_t id = 10; id < 10 + ChunkReader::kMaxStreams + 1; ++id) {
    h.csid = id;
    ASSERT_TRUE(AppendChunkedMessage(h, small.data(), 1, 128, &manyStreams));
  }

  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"longer than the buffer", tooLong},
      {"continuation of an unknown stream", B({0x44, 0, 0, 0, 0, 0, 1, 9})},
      {"type 3 of an unknown stream", B({0xC5, 0x01})},
      {"new header mid-message", twoHeaders},
      {"too many chunk streams", manyStreams},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderLog log;
    ChunkReader reader;
    const bool ok = reader.Feed(c.bytes.data(), c.bytes.size(),
                                [](const RtmpMessage&) { return true; });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(reader.failed());
    // A failed reader stays failed.
    EXPECT_FALSE(reader.Feed(c.bytes.data(), 1,
                             [](const RtmpMessage&) { return true; }));
    // The one that outgrows the reader's buffer says so as it always has.
    const bool tooLong = std::string(c.name) == "longer than the buffer";
    // Only the buffer overflow logs, once, at debug level; the other errors log nothing.
    EXPECT_EQ(log.lines().size(), tooLong ? 1u : 0u);
    if (tooLong) {
      EXPECT_EQ(log.lines()[0].second, "NEVER-NEVER");
      EXPECT_EQ(log.lines()[0].first, port::LogLevel::kDebug);
    }
  }
}

// ---- media ----

TEST(AnnexBTest, SplitsAtThreeAndFourByteStartCodes) {
  const Bytes unit =
      B({0x99,                                     // before any start code
         0,    0, 0, 1,    0x67, 1, 2,             // SPS, 4-byte code
         0,    0, 1, 0x68, 3,                      // PPS, 3-byte code
         0,    0, 0, 1,    0x65, 4, 0, 5, 0, 0});  // IDR + padding
  // The byte before the first start code is dropped, and trailing zeros are cut from the last unit
  // while the zero inside it is kept.
  const auto nals = SplitAnnexB(unit.data(), unit.size());
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(Bytes(nals[0].data, nals[0].data + nals[0].size), B({0x67, 1, 2}));
  EXPECT_EQ(Bytes(nals[1].data, nals[1].data + nals[1].size), B({0x68, 3}));
  EXPECT_EQ(Bytes(nals[2].data, nals[2].data + nals[2].size),
            B({0x65, 4, 0, 5}));
  // The first three bytes hold no start code, so no unit is found.
  EXPECT_TRUE(SplitAnnexB(unit.data(), 3).empty());
}

TEST(MediaBodyTest, OneVideoMessagePerAccessUnit) {
  const Bytes unit = B({0, 0, 0, 1,    0x09, 0xF0,  // access unit delimiter
                        0, 0, 1, 0x06, 5,    1,    0x80,  // SEI
                        0, 0, 1, 0x41, 0xAA,              // slice
                        0, 0, 1, 0x01, 0xBB, 0xCC});      // slice
  Bytes body;
  ASSERT_TRUE(
      BuildVideoBody(SplitAnnexB(unit.data(), unit.size()), false, &body));
  // The delimiter and SEI are left out; each slice follows its four-byte big-endian length, 2 and
  // then 3. With false the first byte is 0x27, followed by packet type 1 and three zero
  // composition-time bytes.
  EXPECT_EQ(body, B({0x27, 0x01, 0, 0, 0, 0, 0, 0, 2, 0x41, 0xAA, 0, 0, 0, 3,
                     0x01, 0xBB, 0xCC}));
  // The size the sender chunks by before the bytes are written.
  EXPECT_EQ(VideoBodySize(SplitAnnexB(unit.data(), unit.size())), body.size());
  const Bytes onlyHeaders = B({0, 0, 1, 0x67, 1, 2, 3, 0, 0, 1, 0x68, 1});
  // With only parameter sets there is no slice to send, so building fails and the size is 0.
  EXPECT_FALSE(BuildVideoBody(
      SplitAnnexB(onlyHeaders.data(), onlyHeaders.size()), true, &body));
  EXPECT_EQ(VideoBodySize(SplitAnnexB(onlyHeaders.data(), onlyHeaders.size())),
            0u);
}

TEST(MediaBodyTest, AvcSequenceHeader) {
  const Bytes sps = B({0x67, 0x64, 0x00, 0x1F, 0xAC});
  const Bytes pps = B({0x68, 0xEE, 0x3C});
  Bytes body;
  ASSERT_TRUE(BuildAvcSequenceHeader(sps, pps, &body));
  EXPECT_EQ(
      body,
      Cat({B({0x17, 0, 0, 0, 0, 0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 5}), sps,
           B({0x01, 0, 3}), pps}));
  // An SPS too short to supply the three copied bytes is refused, as is an empty PPS.
  EXPECT_FALSE(BuildAvcSequenceHeader(B({0x67, 1, 2}), pps, &body));
  EXPECT_FALSE(BuildAvcSequenceHeader(sps, Bytes(), &body));
}

TEST(MediaBodyTest, AacSequenceHeadersDeclareLowComplexity) {
  struct Case {
    int rate, channels;
    Bytes expected;
  } cases[] = {
      {48000, 2, B({0xAF, 0x00, 0x11, 0x90})},
      {48000, 1, B({0xAE, 0x00, 0x11, 0x88})},
      {44100, 2, B({0xAF, 0x00, 0x12, 0x10})},
      {22050, 1, B({0xAA, 0x00, 0x13, 0x88})},
      {11025, 2, B({0xA7, 0x00, 0x15, 0x10})},
      // Not in the frequency table: index 15 and the explicit rate.
      {50000, 2, B({0xAF, 0x00, 0x17, 0x80, 0x61, 0xA8, 0x10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(BuildAacSequenceHeader(c.rate, c.channels), c.expected);
  }
  EXPECT_EQ(AacTagByte(5512, 1), 0xA2);
  // Both rates share the lowest rate code; only the channel bit changes the byte.
  EXPECT_EQ(AacTagByte(5513, 2), 0xA3);
}

TEST(MediaBodyTest, AudioBodyDropsTheAdtsHeader) {
  const Bytes raw = B({0x21, 0x10, 0x05});
  const Bytes adts = Cat({B({0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x3F, 0xFC}), raw});
  const Bytes adtsCrc =
      Cat({B({0xFF, 0xF0, 0x4C, 0x80, 0x01, 0x7F, 0xFC, 0x12, 0x34}), raw});
  for (const Bytes& frame : {raw, adts, adtsCrc}) {
    Bytes body;
    ASSERT_TRUE(BuildAudioBody(0xAF, frame.data(), frame.size(), &body));
    EXPECT_EQ(body, Cat({B({0xAF, 0x01}), raw}));
  }
  Bytes body;
  // An ADTS header with no payload after it is refused.
  EXPECT_FALSE(BuildAudioBody(0xAF, adts.data(), 7, &body));
}

// ---- commands ----

TEST(CommandTest, CreateStreamByteExact) {
  EXPECT_EQ(BuildCreateStream(4),
            Cat({B({0x02, 0x00, 0x0C}), Text("createStream"),
                 B({0x00, 0x40, 0x10, 0, 0, 0, 0, 0, 0, 0x05})}));
}

TEST(CommandTest, AuthQueryOnlyWithUserAndMode) {
  ConnectAuth auth;
  // The query stays empty until both authmod and user are set, and the later fields are added in a
  // fixed order.
  EXPECT_EQ(auth.Query(), "");
  auth.authmod = "adobe";
  EXPECT_EQ(auth.Query(), "");
  auth.user = "u";
  EXPECT_EQ(auth.Query(), "?authmod=adobe&user=u");
  auth.clientChallenge = "cc";
  auth.response = "r";
  auth.opaque = "o";
  EXPECT_EQ(auth.Query(),
            "?authmod=adobe&user=u&challenge=cc&response=r&opaque=o");
}

TEST(CommandTest, MetaDataCarriesNoQueryPairs) {
  RtmpAddress a;
  ASSERT_TRUE(ParseRtmpAddress("rtmp://h/live/cam?key=SECRETKEY&t=TOKEN", &a));
  VideoFormat v;
  v.enabled = true;
  v.width = 1280;
  v.height = 720;
  v.frameDuration = 333667;
  v.keyFrameInterval = 10;
  AudioFormat au;
  au.enabled = true;
  au.sampleRate = 48000;
  au.channels = 2;
  const Bytes body = BuildMetaData(a.stream, "Title", "Author", v, au);
  const std::string text(body.begin(), body.end());
  EXPECT_EQ(text.find("SECRETKEY"), std::string::npos);
  EXPECT_EQ(text.find("TOKEN"), std::string::npos);
  // Passes only if the first "key" anywhere in the body begins "keywords", so no query key appears
  // ahead of it.
  EXPECT_EQ(text.find("key"), text.find("keywords"));

  Amf0Reader r(body.data(), body.size());
  std::string s;
  // The body begins with two strings, leaving r at the properties that follow.
  ASSERT_TRUE(r.ReadString(&s));
  EXPECT_EQ(s, "@setDataFrame");
  ASSERT_TRUE(r.ReadString(&s));
  EXPECT_EQ(s, "onMetaData");
  struct Want {
    const char* key;
    double number;
    const char* text;
  } wants[] = {{"framerate", 29.97, nullptr},
               {"width", 1280, nullptr},
               {"videokeyframe_frequency", 10, nullptr},
               {"avclevel", 31, nullptr},
               {"audiosamplerate", 48000, nullptr},
               {"videocodecid", 0, "avc1"},
               {"audiocodecid", 0, "aac"},
               {"title", 0, "Title"},
               {"author", 0, "Author"}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.key);
    // Each lookup works on a copy, so every search starts at the same place.
    Amf0Reader obj = r;
    Amf0Value value;
    ASSERT_TRUE(obj.FindProperty(w.key, &value));
    if (w.text) {
      EXPECT_EQ(value.text, w.text);
    } else {
      EXPECT_DOUBLE_EQ(value.number, w.number);
    }
  }
  Amf0Reader obj = r;
  Amf0Value stereo;
  ASSERT_TRUE(obj.FindProperty("stereo", &stereo));
  EXPECT_EQ(stereo.marker, kAmf0Boolean);
  // Stereo is written as a boolean, and true goes with two channels.
  EXPECT_TRUE(stereo.boolean);
}

TEST(CommandTest, MetaDataWithoutStreamNameHasNoTexts) {
  const Bytes body =
      BuildMetaData("", "Title", "Author", VideoFormat(), AudioFormat());
  const Bytes expected =
      Cat({B({0x02, 0, 13}), Text("@setDataFrame"), B({0x02, 0, 10}),
           Text("onMetaData"), B({0x03, 0, 0, 9})});
  EXPECT_EQ(body, expected);
}

}  // namespace
}  // namespace rtmp
