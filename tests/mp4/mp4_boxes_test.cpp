// The sample-table boxes byte for byte against hand-made expectations, and
// the index of a long recording written in blocks equal to the same fields
// written one at a time.
#include "mp4/mp4_boxes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "mp4/mp4_bytes.h"
#include "mp4/mp4_track.h"

namespace mp4 {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(void (*box)(ByteWriter&, const Mp4Track&), const Mp4Track& t) {
  ByteWriter w;
  box(w, t);
  return Bytes(w.data(), w.data() + w.size());
}

TEST(SampleTableBoxTest, BytesOfEachTable) {
  Mp4Track t;
  t.sizes = {0x01020304, 5, 0xFFFFFFFF};
  t.chunkOffsets = {0x28, 0x123456789ABull};
  t.durations = {33, 33, 34, 33};
  t.sync = {1, 0, 0, 1};
  t.chunkSamples = {2, 2, 1};
  struct Case {
    const char* name;
    void (*box)(ByteWriter&, const Mp4Track&);
    Bytes expected;
  } const cases[] = {
      {"stsz", WriteStsz,
       {0, 0, 0, 32, 's', 't', 's', 'z', 0, 0, 0, 0,  // size, type, version, flags
        0, 0, 0, 0,                                   // sizes differ
        0, 0, 0, 3,                                   // entries
        1, 2, 3, 4, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"stts", WriteStts,
       {0, 0, 0, 40, 's', 't', 't', 's', 0, 0, 0, 0,
        0, 0, 0, 3,                             // runs of equal durations
        0, 0, 0, 2, 0, 0, 0, 33, 0, 0, 0, 1, 0, 0, 0, 34, 0, 0, 0, 1, 0, 0, 0, 33}},
      {"stss", WriteStss,
       {0, 0, 0, 24, 's', 't', 's', 's', 0, 0, 0, 0,
        0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4}},  // sync samples 1 and 4
      {"stsc", WriteStsc,
       {0, 0, 0, 40, 's', 't', 's', 'c', 0, 0, 0, 0,
        0, 0, 0, 2,                             // first chunk, samples, entry 1
        0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"co64", WriteCo64,
       {0, 0, 0, 32, 'c', 'o', '6', '4', 0, 0, 0, 0,
        0, 0, 0, 2,
        0, 0, 0, 0, 0, 0, 0, 0x28,
        0, 0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.box, t), c.expected) << c.name;

  // An audio track of sync samples only has no stss; no samples: the
  // counts alone.
  Mp4Track audio = t;
  audio.kind = TrackKind::kAudio;
  audio.sync = {1, 1, 1, 1};
  EXPECT_TRUE(Written(WriteStss, audio).empty());
  const Mp4Track empty;
  EXPECT_EQ(Written(WriteStts, empty),
            Bytes({0, 0, 0, 16, 's', 't', 't', 's', 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Written(WriteStsz, empty),
            Bytes({0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Written(WriteCo64, empty),
            Bytes({0, 0, 0, 16, 'c', 'o', '6', '4', 0, 0, 0, 0, 0, 0, 0, 0}));
}

// What the tables of an hour hold, written as blocks: the same bytes as
// the fields one by one, and the movie box as long as its parts.
TEST(SampleTableBoxTest, HourOfSamplesInBlocksEqualsFieldByField) {
  Mp4Track t;
  t.kind = TrackKind::kVideo;
  t.id = 1;
  const uint32_t samples = 108000;
  uint64_t offset = 48;
  for (uint32_t i = 0; i < samples; ++i) {
    const uint32_t size = i * 2654435761u >> 12;  // every byte value comes up
    t.sizes.push_back(size);
    t.durations.push_back(33 + (i % 3 == 2));
    t.sync.push_back(i % 30 == 0);
    t.chunkOffsets.push_back(offset);
    t.chunkSamples.push_back(1);
    offset += size;
  }
  ByteWriter fields;
  for (uint32_t s : t.sizes) fields.U32(s);
  ByteWriter offsets;
  for (uint64_t o : t.chunkOffsets) offsets.U64(o);

  const Bytes stsz = Written(WriteStsz, t);
  ASSERT_EQ(stsz.size(), 20 + fields.size());
  EXPECT_EQ(ReadU32(stsz.data()), stsz.size());
  EXPECT_TRUE(std::equal(stsz.begin() + 20, stsz.end(), fields.data()));
  const Bytes co64 = Written(WriteCo64, t);
  ASSERT_EQ(co64.size(), 16 + offsets.size());
  EXPECT_TRUE(std::equal(co64.begin() + 16, co64.end(), offsets.data()));

  Mp4Movie movie;
  ByteWriter moov;
  WriteMoov(moov, movie, {t});
  ByteWriter trak;
  WriteTrak(trak, movie, t);
  EXPECT_EQ(ReadU32(moov.data()), moov.size());
  EXPECT_GT(moov.size(), trak.size());
  // The trak is the movie box's last child, byte for byte.
  EXPECT_TRUE(std::equal(trak.data(), trak.data() + trak.size(),
                         moov.data() + moov.size() - trak.size()));
}

}  // namespace
}  // namespace mp4
