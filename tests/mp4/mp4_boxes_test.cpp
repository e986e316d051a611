// The sample-table boxes byte for byte against hand-made expectations, the
// index of a long recording written in blocks equal to the same fields
// written one at a time, and the movie box a close gathers from the tracks
// equal to the one built as one buffer.
#include "mp4/mp4_boxes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp4/mp4_bytes.h"
#include "mp4/mp4_track.h"
#include "mp4/mp4_writer.h"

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
  const struct {
    uint32_t size, duration;
    bool sync;
  } samples[] = {{0x01020304, 33, true},
                 {5, 33, false},
                 {0xFFFFFFFF, 34, false},
                 {7, 33, true}};
  for (const auto& s : samples) t.AddSample(s.size, s.duration, s.sync);
  t.chunkOffsets = {0x28, 0x123456789ABull};
  t.chunkSamples = {2, 2, 1};
  struct Case {
    const char* name;
    void (*box)(ByteWriter&, const Mp4Track&);
    Bytes expected;
  } const cases[] = {
      {"stsz", WriteStsz, {0,    0,    0,    36,   's', 't', 's', 'z',
                           0,    0,    0,    0,  // size, type, version, flags
                           0,    0,    0,    0,  // sizes differ
                           0,    0,    0,    4,  // entries
                           1,    2,    3,    4,    0,   0,   0,   5,
                           0xFF, 0xFF, 0xFF, 0xFF, 0,   0,   0,   7}},
      {"stts", WriteStts, {0, 0, 0, 40, 's', 't', 't', 's', 0, 0, 0, 0,
                           0, 0, 0, 3,  // runs of equal durations
                           0, 0, 0, 2,  0,   0,   0,   33,  0, 0, 0, 1,
                           0, 0, 0, 34, 0,   0,   0,   1,   0, 0, 0, 33}},
      {"stss",
       WriteStss,
       {0, 0, 0, 24, 's', 't', 's', 's', 0, 0, 0, 0,
        0, 0, 0, 2,  0,   0,   0,   1,   0, 0, 0, 4}},  // sync samples 1 and 4
      {"stsc", WriteStsc, {0, 0, 0, 40, 's', 't', 's', 'c', 0, 0, 0, 0,
                           0, 0, 0, 2,  // first chunk, samples, entry 1
                           0, 0, 0, 1,  0,   0,   0,   2,   0, 0, 0, 1,
                           0, 0, 0, 3,  0,   0,   0,   1,   0, 0, 0, 1}},
      {"co64", WriteCo64, {0, 0,    0, 32, 'c',  'o',  '6',  '4',  0,    0,   0,
                           0, 0,    0, 0,  2,    0,    0,    0,    0,    0,   0,
                           0, 0x28, 0, 0,  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written(c.box, t), c.expected) << c.name;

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
            Bytes({0, 0, 0, 20, 's', 't', 's', 'z', 0, 0,
                   0, 0, 0, 0,  0,   0,   0,   0,   0, 0}));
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
  ByteWriter fields;
  for (uint32_t i = 0; i < samples; ++i) {
    const uint32_t size = i * 2654435761u >> 12;  // every byte value comes up
    t.AddSample(size, 33 + (i % 3 == 2), i % 30 == 0);
    fields.U32(size);
    t.chunkOffsets.push_back(offset);
    t.chunkSamples.push_back(1);
    offset += size;
  }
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

// The time table kept as samples come and go: always the runs of equal
// durations that the whole list of durations gives, and the track's
// duration their sum.
TEST(SampleTableBoxTest, TimeTableFollowsAddedAndDroppedSamples) {
  struct Case {
    const char* name;
    std::vector<uint32_t> durations;
    size_t dropped;  // from the end, after all were added
  } const cases[] = {
      {"one run", {33, 33, 33}, 0},
      {"a run per change", {33, 34, 33, 34}, 0},
      {"the last run shortened", {21, 21, 22, 22, 22}, 2},
      {"the last run dropped whole", {21, 21, 22}, 1},
      {"runs dropped down to one sample", {33, 34, 34, 33, 33}, 4},
      {"everything dropped", {33, 34}, 2},
      {"zero and the largest duration", {0, 0, 0xFFFFFFFF, 0}, 1},
  };
  for (const Case& c : cases) {
    Mp4Track t;
    for (size_t i = 0; i < c.durations.size(); ++i) {
      t.AddSample(static_cast<uint32_t>(1000 + i), c.durations[i], i == 0);
    }
    for (size_t i = 0; i < c.dropped; ++i) t.DropLastSample();
    const std::vector<uint32_t> kept(c.durations.begin(),
                                     c.durations.end() - c.dropped);

    ByteWriter runs;
    uint32_t entries = 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < kept.size();) {
      size_t j = i;
      while (j < kept.size() && kept[j] == kept[i]) ++j;
      runs.U32(static_cast<uint32_t>(j - i));
      runs.U32(kept[i]);
      ++entries;
      i = j;
    }
    for (uint32_t d : kept) sum += d;
    ByteWriter expected;
    size_t m = expected.BeginFullBox("stts", 0, 0);
    expected.U32(entries);
    expected.Bytes(runs.data(), runs.size());
    expected.EndBox(m);

    EXPECT_EQ(Written(WriteStts, t),
              Bytes(expected.data(), expected.data() + expected.size()))
        << c.name;
    EXPECT_EQ(t.duration, sum) << c.name;
    ASSERT_EQ(t.SampleCount(), kept.size()) << c.name;
    ASSERT_EQ(t.sync.size(), kept.size()) << c.name;
    for (size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(t.SampleSize(i), 1000 + i) << c.name;
  }
}

// The movie box the close writes from the tracks' own tables (gathered) is
// the box built as one buffer, byte for byte, and the big tables are
// written from where the tracks keep them rather than from a copy.
TEST(SampleTableBoxTest, GatheredMovieBoxEqualsTheCopiedOne) {
  std::vector<Mp4Track> tracks(2);
  tracks[0].id = 1;
  tracks[0].sps = {{0x67, 0x42, 0xC0, 0x1E}};
  tracks[0].pps = {{0x68, 0xCE, 0x3C, 0x80}};
  tracks[1].id = 2;
  tracks[1].kind = TrackKind::kAudio;
  tracks[1].esConfig = {0x11, 0x90};
  uint64_t offset = 48;
  for (int64_t i = 0; i < 108000; ++i) {
    // The muxer's durations at 333333 x 100 ns: 33, 33, 34, ...
    const uint32_t d =
        static_cast<uint32_t>((i + 1) * 333333 / 10000 - i * 333333 / 10000);
    tracks[0].AddSample(static_cast<uint32_t>(i * 2654435761u >> 14), d,
                        i % 30 == 0);
  }
  for (int64_t j = 0; j < 168750; ++j) {
    const uint32_t d =
        static_cast<uint32_t>((j + 1) * 1024000 / 48000 - j * 1024000 / 48000);
    tracks[1].AddSample(static_cast<uint32_t>(300 + j % 97), d, j % 5000 != 7);
  }
  for (Mp4Track& t : tracks) {
    for (size_t k = 0; k < t.SampleCount(); k += 30) {
      t.chunkOffsets.push_back(offset);
      t.chunkSamples.push_back(
          static_cast<uint32_t>(std::min<size_t>(30, t.SampleCount() - k)));
      offset += 50000;
    }
  }
  Mp4Movie movie;
  movie.times64 = true;
  ByteWriter copied;
  WriteMoov(copied, movie, tracks);
  ByteWriter gathered(ByteWriter::kGather);
  WriteMoov(gathered, movie, tracks);

  Bytes joined;
  size_t inPlace = 0;
  for (const ByteSpan& s : gathered.Spans()) {
    joined.insert(joined.end(), s.data, s.data + s.size);
    for (const Mp4Track& t : tracks) {
      inPlace +=
          s.data == reinterpret_cast<const uint8_t*>(t.sizeTable.data()) ||
          s.data == reinterpret_cast<const uint8_t*>(t.timeTable.data());
    }
  }
  ASSERT_EQ(joined.size(), copied.size());
  EXPECT_TRUE(joined == Bytes(copied.data(), copied.data() + copied.size()));
  EXPECT_EQ(inPlace, 4u);  // both tables of both tracks
  // The writer itself holds only the rest of the box.
  size_t tableBytes = 0;
  for (const Mp4Track& t : tracks)
    tableBytes += (t.sizeTable.size() + t.timeTable.size()) * 4;
  EXPECT_EQ(gathered.size() + tableBytes, copied.size());
}

// A recording's close writes, after the media, exactly the movie box that
// its tracks give when built as one buffer: the gathered pieces reach the
// file whole and in order, and nothing follows them.
TEST(SampleTableBoxTest, ClosedRecordingEndsWithTheMovieBoxOfItsTracks) {
  testing_support::TempDir dir;
  const std::string path = dir.File("closed.mp4");
  Mp4Writer w;
  ASSERT_TRUE(w.Create(path, path + ".info", kMp4Flag64BitData));
  const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA,
                         0x02, 0x80, 0xBF, 0xE5, 0xC0};
  const uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
  const uint32_t v =
      w.AddH264VideoTrack(1000, 33, 640, 480, sps[1], sps[2], sps[3], 3);
  w.SetVideoProfileLevel(0x7F);
  ASSERT_TRUE(w.AddH264SequenceParameterSet(v, sps, sizeof sps));
  ASSERT_TRUE(w.AddH264PictureParameterSet(v, pps, sizeof pps));
  const uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
  w.SetAudioProfileLevel(2);
  const uint8_t config[] = {0x11, 0x90};
  ASSERT_TRUE(w.SetTrackESConfiguration(a, config, sizeof config));
  std::vector<uint8_t> data(3000, 0x5A);
  int64_t i = 0, j = 0;
  while (i < 300 || j < 469) {
    if (i < 300 && (j >= 469 || i * 48000 <= j * 1024 * 30)) {
      const uint32_t size = 1000 + static_cast<uint32_t>(i % 17) * 100;
      ASSERT_TRUE(w.WriteSample(v, data.data(), size,
                                (i + 1) * 333333 / 10000 - i * 333333 / 10000,
                                i % 30 == 0));
      ++i;
    } else {
      ASSERT_TRUE(
          w.WriteSample(a, data.data(), 370 + static_cast<uint32_t>(j % 20),
                        (j + 1) * 1024000 / 48000 - j * 1024000 / 48000, true));
      ++j;
    }
  }
  ASSERT_TRUE(w.Close());

  const std::string file = testing_support::ReadFile(path);
  const uint64_t mediaEnd =
      24 + ReadU64(reinterpret_cast<const uint8_t*>(file.data()) + 32);
  ASSERT_LT(mediaEnd + 8, file.size());
  const uint8_t* moov =
      reinterpret_cast<const uint8_t*>(file.data()) + mediaEnd;
  ASSERT_EQ(Bytes(moov + 4, moov + 8), Bytes({'m', 'o', 'o', 'v'}));
  // The times are the clock's at create and close: taken from the file.
  Mp4Movie movie;
  movie.creationTime = ReadU32(moov + 8 + 12);
  movie.modificationTime = ReadU32(moov + 8 + 16);
  movie.videoProfileLevel = 0x7F;
  movie.audioProfileLevel = 2;
  ByteWriter expected;
  WriteMoov(expected, movie, w.tracks());
  ASSERT_EQ(file.size() - mediaEnd, expected.size());
  EXPECT_TRUE(std::equal(moov, moov + expected.size(), expected.data()));
}

}  // namespace
}  // namespace mp4
