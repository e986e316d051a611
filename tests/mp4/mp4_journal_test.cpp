// The journal's bytes as written, and the reader on whole, cut and damaged
// journals.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp4/mp4_journal.h"
#include "mp4/mp4_muxer_module.h"
#include "mp4/mp4_writer.h"
#include "mp4_test_media.h"
#include "port/fd.h"
#include "port/file_util.h"

using namespace mp4;
using mp4test::Bytes;
using mp4test::ReadBytes;
using testing_support::TempDir;

namespace {

// The SPS carries the same three profile bytes the video track is added with.
const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E};
const uint8_t kPps[] = {0x68, 0xCE, 0x3C, 0x80};

// What the muxer's calls give for 320x240 at 33 ms and AAC at 21 ms.
const Bytes kHeader = {
    'v', 0x01, 0x40, 0x00, 0xF0, 0,    0, 0, 33, 3, 0x7F,  // video track
    0,   4,    0x67, 0x42, 0xC0, 0x1E,                     // SPS
    0,   4,    0x68, 0xCE, 0x3C, 0x80,                     // PPS
    'a', 0,    0,    0x03, 0xE8, 0,    0, 0, 21, 2,        // audio track
};

// Takes a by value, so the caller's bytes stay unchanged.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(JournalTest, GoldenBytesOfAShortRecording) {
  TempDir dir;
  Mp4Writer w;
  ASSERT_TRUE(
      w.Create(dir.File("a.mp4"), dir.File("a.mp4.info"), kMp4Flag64BitData));
  uint32_t v = w.AddH264VideoTrack(1000, 33, 320, 240, 0x42, 0xC0, 0x1E, 3);
  ASSERT_TRUE(w.AddH264SequenceParameterSet(v, kSps, sizeof kSps));
  ASSERT_TRUE(w.AddH264PictureParameterSet(v, kPps, sizeof kPps));
  uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
  // Only the first 10 bytes, a start code and the slice header byte, go in as the video sample;
  // the audio samples use 300 and then 0 of these bytes.
  const uint8_t data[300] = {0, 0, 0, 1, 0x65};
  ASSERT_TRUE(w.WriteSample(v, data, 10, kUseFixedDuration, true));
  ASSERT_TRUE(w.WriteSample(a, data, 300, 21, true));
  // A sample of size 0 still gets its own record in the journal.
  ASSERT_TRUE(w.WriteSample(a, data, 0, 21, true));
  ASSERT_TRUE(w.Close());
  // After the header come three records of a kind byte and a big-endian 32-bit size: video 10 as
  // kind 2, then audio 300 and audio 0 as kind 1.
  EXPECT_EQ(Cat(kHeader, {2, 0, 0, 0, 10, 1, 0, 0, 1, 0x2C, 1, 0, 0, 0, 0}),
            ReadBytes(dir.File("a.mp4.info")));
}

TEST(JournalTest, MuxerJournalReachesDiskBeforeItsFirstChunk) {
  // The journal is flushed before each chunk: once the first video chunk
  // (31 samples at 33 ms) is in the file, the journal on disk holds the
  // track set-up and all 31 sample records.
  TempDir dir;
  const std::string file = dir.File("m.mp4");
  CMP4MuxerModule m;
  ASSERT_EQ(1, m.Open(port::Utf8ToWide(file).c_str(), 0));
  CMuxerSink *vs = nullptr, *as = nullptr;
  ASSERT_EQ(1, m.AddVideoStream(&vs, 333333, 320, 240, kSps, sizeof kSps, kPps,
                                sizeof kPps));
  ASSERT_EQ(1, m.AddAudioStream(&as, 48000, 2, 1024));
  const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88};
  EncodedFrameInfo info{};
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(1, vs->OnData(unit, sizeof unit, &info, sizeof info));
  // Thirty units do not complete the first chunk, so nothing has been flushed yet.
  EXPECT_EQ(0, port::FileSize(file + ".info"));
  // The 31st unit completes the first video chunk, which flushes the journal before the chunk is
  // written.
  ASSERT_EQ(1, vs->OnData(unit, sizeof unit, &info, sizeof info));
  Bytes expected = kHeader;
  for (int i = 0; i < 31; ++i) expected = Cat(expected, {2, 0, 0, 0, 6});
  EXPECT_EQ(expected, ReadBytes(file + ".info"));
  // 40 bytes of file header plus the 31 samples of 6 bytes; no audio was delivered.
  EXPECT_EQ(40 + 31 * 6, port::FileSize(file));
  ASSERT_EQ(1, m.Close());
  // A normal close removes the journal.
  EXPECT_FALSE(port::FileExists(file + ".info"));
}

// Another instance's start-up repair skips a journal it cannot lock: the
// recording holds the lock from the create to the removal of the journal,
// also after a failed journal write and while the close runs.
bool JournalLockedElsewhere(const std::string& journal) {
  // A journal that cannot be opened counts as not locked.
  port::UniqueFd fd = port::OpenRegularFileForReading(journal.c_str(), true);
  // The lock is tried through a second descriptor, so it fails while the recording holds its own.
  return fd && !port::TryLockExclusive(fd.Get());
}

TEST(JournalTest, RecordingHoldsTheJournalLockUntilTheJournalIsGone) {
  TempDir dir;
  const std::string file = dir.File("l.mp4");
  const std::string journal = file + ".info";
  {
    CMP4MuxerModule m;
    ASSERT_EQ(1, m.Open(port::Utf8ToWide(file).c_str(), 0));
    // The lock is taken at Open, before any stream is added.
    EXPECT_TRUE(JournalLockedElsewhere(journal));
    CMuxerSink* vs = nullptr;
    ASSERT_EQ(1, m.AddVideoStream(&vs, 333333, 320, 240, kSps, sizeof kSps,
                                  kPps, sizeof kPps));
    const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88};
    EncodedFrameInfo info{};
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(1, vs->OnData(unit, sizeof unit, &info, sizeof info));
    // Still held after 40 units, past the first chunk and its journal flush.
    EXPECT_TRUE(JournalLockedElsewhere(journal));
    ASSERT_EQ(1, m.Close());
  }
  EXPECT_FALSE(port::FileExists(journal));

  // A file left by a recording that ended (killed, or a close that failed)
  // is free to take.
  Mp4Writer w;
  ASSERT_TRUE(
      w.Create(dir.File("k.mp4"), dir.File("k.mp4.info"), kMp4Flag64BitData));
  EXPECT_TRUE(JournalLockedElsewhere(dir.File("k.mp4.info")));
  const uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
  const uint8_t data[8] = {};
  ASSERT_TRUE(w.WriteSample(a, data, sizeof data, 21, true));
  // The descriptor holding the lock passes to the caller, so Close cannot release it.
  port::UniqueFd held = w.TakeJournalLock();
  ASSERT_TRUE(held.Valid());
  w.Close();
  EXPECT_TRUE(JournalLockedElsewhere(dir.File("k.mp4.info")))
      << "freed before the muxer let go";
  // Closing the taken descriptor is what frees the lock.
  held.Reset();
  EXPECT_FALSE(JournalLockedElsewhere(dir.File("k.mp4.info")));
}

TEST(JournalTest, ReaderOnWholeCutAndDamagedJournals) {
  // Three sample records: video of 1000, audio of 300, video of 800.
  const Bytes samples = {2, 0, 0, 3, 0xE8, 1, 0, 0, 1, 0x2C, 2, 0, 0, 3, 0x20};
  const Bytes whole = Cat(kHeader, samples);
  // The video track record followed by an SPS length of 0.
  Bytes zeroSps = {'v', 0x01, 0x40, 0x00, 0xF0, 0, 0, 0, 33, 3, 0x7F, 0, 0};
  zeroSps = Cat(zeroSps, samples);
  // The PPS length 0x0801 is refused although all its bytes follow, so the reading stops before
  // the samples.
  Bytes hugePps = {'v',  0x01, 0x40, 0x00, 0xF0, 0,    0,    0,    33,  3,
                   0x7F, 0,    4,    0x67, 0x42, 0xC0, 0x1E, 0x08, 0x01};
  hugePps.resize(hugePps.size() + 0x801, 0);
  hugePps = Cat(hugePps, samples);

  // The cases show that a cut record is dropped, that after the header 'a' reads as kind 1, 'v' as
  // kind 2 and any other kind byte as 0, and that garbage still yields one record of kind 0.
  struct Case {
    const char* name;
    Bytes bytes;
    bool video, audio;
    std::vector<std::pair<uint8_t, uint32_t>> entries;
  } cases[] = {
      {"whole", whole, true, true, {{2, 1000}, {1, 300}, {2, 800}}},
      {"sample record cut in half",
       Bytes(whole.begin(), whole.end() - 2),
       true,
       true,
       {{2, 1000}, {1, 300}}},
      {"cut inside the audio track record",
       Bytes(kHeader.begin(), kHeader.end() - 4),
       true,
       false,
       {}},
      {"cut inside the SPS",
       Bytes(kHeader.begin(), kHeader.begin() + 14),
       false,
       false,
       {}},
      {"zero-length SPS ends the reading", zeroSps, false, false, {}},
      {"over-long PPS ends the reading", hugePps, false, false, {}},
      {"video only",
       Cat(Bytes(kHeader.begin(), kHeader.begin() + 23), {2, 0, 0, 0, 9}),
       true,
       false,
       {{2, 9}}},
      {"a and v in sample position are kinds",
       Cat(whole, {'a', 0, 0, 0, 1, 'v', 0, 0, 0, 2, 3, 0, 0, 0, 3}),
       true,
       true,
       {{2, 1000}, {1, 300}, {2, 800}, {1, 1}, {2, 2}, {0, 3}}},
      {"garbage",
       {0x13, 0x37, 0xFF, 0x00, 0x42, 0x99, 0x61},
       false,
       false,
       {{0, 0x37FF0042}}},
      {"empty", {}, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalTable t;
    ParseJournal(c.bytes.data(), c.bytes.size(), &t);
    // Video counts as read only when both the SPS and the PPS are there.
    EXPECT_EQ(c.video, !t.sps.empty() && !t.pps.empty());
    if (c.video) {
      EXPECT_EQ(320, t.videoWidth);
      EXPECT_EQ(240, t.videoHeight);
      EXPECT_EQ(33u, t.videoSampleDuration);
      EXPECT_EQ(Bytes(kSps, kSps + 4), t.sps);
    }
    // Audio counts as read only when its time scale and its sample duration both came through.
    EXPECT_EQ(c.audio, t.audioTimeScale == 1000 && t.audioSampleDuration == 21);
    std::vector<std::pair<uint8_t, uint32_t>> got;
    // Only each entry's kind and size are compared.
    for (const JournalEntry& e : t.samples) got.push_back({e.kind, e.size});
    EXPECT_EQ(c.entries, got);
  }
}

TEST(JournalTest, ReadingAMissingJournalFails) {
  TempDir dir;
  JournalTable t;
  // A missing journal fails rather than giving an empty table.
  EXPECT_FALSE(ReadJournalFile(dir.File("none.info"), &t));
}

}  // namespace
