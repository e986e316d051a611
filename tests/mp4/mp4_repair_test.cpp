// The repair on hand-made damaged recordings: what it keeps, what it
// refuses, and that it never changes a file it cannot repair.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp4/h264_sps.h"
#include "mp4/mp4_bytes.h"
#include "mp4/mp4_file_info.h"
#include "mp4/mp4_journal.h"
#include "mp4/mp4_repair.h"
#include "mp4/mp4_writer.h"
#include "mp4_test_media.h"
#include "port/file_util.h"

using namespace mp4test;
using testing_support::TempDir;

namespace {

// A length-prefixed sample from an Annex-B access unit, as the muxer
// writes it.
Bytes ToSample(const Bytes& unit) {
  Bytes out;
  int len = 0;
  const uint8_t* end = unit.data() + unit.size();
  const uint8_t* code = FindStartCode(unit.data(), end, &len);
  while (code != end) {
    const uint8_t* nal = code + len;
    int nextLen = 0;
    const uint8_t* next = FindStartCode(nal, end, &nextLen);
    uint8_t type = nal[0] & 0x1F;
    if (type < 6 || type > 9) {
      uint32_t n = static_cast<uint32_t>(next - nal);
      out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16),
                             uint8_t(n >> 8), uint8_t(n)});
      out.insert(out.end(), nal, next);
    }
    code = next;
    len = nextLen;
  }
  return out;
}

void Put32(Bytes& b, uint32_t v) {
  b.insert(b.end(),
           {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

class RepairTest : public MediaSuite<1> {
 protected:
  void SetUp() override {
    MediaSuite::SetUp();
    if (IsSkipped()) return;
    v0_ = ToSample(video_->units[0]);
    v1_ = ToSample(video_->units[1]);
    a0_ = audio_->raw[0];
  }

  // ftyp, an unfinished 64-bit media data box, then the media as a
  // recording killed during its close would leave it: all three samples
  // pending at close, video chunk first, then audio.
  Bytes File() const {
    Bytes f = {0,   0,   0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4',
               '2', 0,   0, 0,    0,   'm', 'p', '4', '2', 'i', 's',
               'o', 'm', 0, 0,    0,   1,   'm', 'd', 'a', 't'};
    f.resize(f.size() + 8, 0);
    for (const Bytes* s : {&v0_, &v1_, &a0_})
      f.insert(f.end(), s->begin(), s->end());
    return f;
  }
  Bytes Header() const {
    Bytes j = {'v', 0x01, 0x40, 0x00, 0xF0, 0, 0, 0, 33, 3, 0x7F};
    j.insert(j.end(),
             {uint8_t(video_->sps.size() >> 8), uint8_t(video_->sps.size())});
    j.insert(j.end(), video_->sps.begin(), video_->sps.end());
    j.insert(j.end(),
             {uint8_t(video_->pps.size() >> 8), uint8_t(video_->pps.size())});
    j.insert(j.end(), video_->pps.begin(), video_->pps.end());
    j.insert(j.end(), {'a', 0, 0, 0x03, 0xE8, 0, 0, 0, 21, 2});
    return j;
  }
  static void Sample(Bytes& j, uint8_t kind, uint32_t size) {
    j.push_back(kind);
    Put32(j, size);
  }
  Bytes Journal() const {
    Bytes j = Header();
    Sample(j, 2, static_cast<uint32_t>(v0_.size()));
    Sample(j, 1, static_cast<uint32_t>(a0_.size()));
    Sample(j, 2, static_cast<uint32_t>(v1_.size()));
    return j;
  }
  bool Repair(const Bytes& file, const Bytes& journal) {
    WriteBytes(mp4_, file);
    WriteBytes(info_, journal);
    return mp4::MP4Close2(mp4_, info_, 3);
  }

  Bytes v0_, v1_, a0_;
  TempDir dir_;
  std::string mp4_ = dir_.File("r.mp4");
  std::string info_ = dir_.File("r.mp4.info");
};

TEST_F(RepairTest, RebuildsTracksFromJournalAndMedia) {
  ASSERT_TRUE(Repair(File(), Journal()));
  auto vp = ProbePackets(mp4_, "v:0");
  auto ap = ProbePackets(mp4_, "a:0");
  ASSERT_EQ(2u, vp.size());
  ASSERT_EQ(1u, ap.size());
  EXPECT_EQ(static_cast<int64_t>(v0_.size()), vp[0].size);
  EXPECT_EQ(static_cast<int64_t>(v1_.size()), vp[1].size);
  EXPECT_EQ(static_cast<int64_t>(a0_.size()), ap[0].size);
  // Sync only where the sample holds an IDR slice.
  EXPECT_TRUE(vp[0].key);
  EXPECT_FALSE(vp[1].key);
  EXPECT_EQ(33, vp[0].duration);
  EXPECT_EQ(21, ap[0].duration);
  auto as = ProbeStream(mp4_, "a:0");
  EXPECT_EQ("48000", as["sample_rate"]);
  EXPECT_EQ("2", as["channels"]);
  std::string err;
  EXPECT_TRUE(DecodesCleanly(mp4_, &err)) << err;

  Bytes out = ReadBytes(mp4_);
  FoundBox mdat = FindBox(out, "mdat");
  ASSERT_TRUE(mdat.found);
  EXPECT_EQ(File().size(), mdat.offset + mdat.size);
  FoundBox mvhd = FindBox(out, "moov/mvhd");
  ASSERT_TRUE(mvhd.found);
  EXPECT_EQ(1, out[mvhd.offset + 8]) << "version-1 times";
  // The journal stays.
  EXPECT_TRUE(port::FileExists(info_));
  // Repairing the repaired file gives the same file again.
  Bytes before = ReadBytes(mp4_);
  ASSERT_TRUE(mp4::MP4Close2(mp4_, info_, 3));
  Bytes after = ReadBytes(mp4_);
  ASSERT_EQ(before.size(), after.size());
}

TEST_F(RepairTest,
       KeepsOnlySamplesWhoseBytesAreInTheFileAndAgainOnARepairedFile) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes journal;
    size_t video, audio;
    bool decodes;  // ffmpeg reports an empty AAC sample as an error
  };
  Bytes cutFile = File();
  cutFile.resize(cutFile.size() - a0_.size() -
                 10);  // into the second video sample
  Bytes cutAudio = File();
  cutAudio.resize(cutAudio.size() - a0_.size() / 2);  // video whole, audio cut
  Bytes bigger = Journal();
  Sample(bigger, 2, 0xFFFFFFF0u);
  Sample(bigger, 1, 0xFFFFFFF0u);
  // One video sample per chunk (fixed duration 1000 ms), so both go out
  // while replaying; the empty audio sample is left in a chunk of no bytes,
  // followed by bytes the journal does not describe.
  Bytes emptyLast = Header();
  emptyLast[7] = 0x03;
  emptyLast[8] = 0xE8;
  Sample(emptyLast, 2, static_cast<uint32_t>(v0_.size()));
  Sample(emptyLast, 2, static_cast<uint32_t>(v1_.size()));
  Sample(emptyLast, 1, 0);
  Bytes trailing = File();
  trailing.resize(trailing.size() - a0_.size());
  trailing.insert(trailing.end(), 16, 0xEE);
  // A journal record is cut only while the journal is being flushed, which
  // happens before the chunk it describes goes out: the media then ends
  // before that chunk.
  Case cases[] = {
      // The last chunks of a close go out video first: when the video chunk
      // is not whole, the audio chunk after it never reached the file.
      {"media cut inside a sample", cutFile, Journal(), 1, 0, true},
      {"media cut inside the audio chunk after a whole video chunk", cutAudio,
       Journal(), 2, 0, true},
      {"sizes beyond the file", File(), bigger, 2, 0, true},
      // The empty sample takes no bytes: it is in the file whatever follows.
      {"empty sample last, then bytes the journal does not describe", trailing,
       emptyLast, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Repair(c.file, c.journal));
    EXPECT_EQ(c.video, ProbePackets(mp4_, "v:0").size());
    EXPECT_EQ(c.audio, ProbePackets(mp4_, "a:0").size());
    std::string err;
    EXPECT_EQ(c.decodes, DecodesCleanly(mp4_, &err)) << err;
    // The journal stays: repairing again must not take the movie box the
    // first repair wrote after the media for samples the journal names.
    const auto first = FrameMd5(mp4_);
    ASSERT_TRUE(mp4::MP4Close2(mp4_, info_, 3));
    EXPECT_EQ(first, FrameMd5(mp4_));
    EXPECT_EQ(c.decodes, DecodesCleanly(mp4_, &err))
        << "after a second repair: " << err;
  }
}

// Three seconds of video and audio (the test media three times over, each
// round starting with its IDR picture) recorded through the writer with its
// journal, so that chunks close while the repair replays; then left as a
// recording killed after its last chunk: the movie box cut off and the
// media data size 0 again.
class DamagedJournalTest : public RepairTest {
 protected:
  void SetUp() override {
    RepairTest::SetUp();
    if (IsSkipped()) return;
    const std::string rec = dir_.File("rec.mp4");
    mp4::Mp4Writer w;
    ASSERT_TRUE(w.Create(rec, rec + ".info", mp4::kMp4Flag64BitData));
    const uint32_t v = w.AddH264VideoTrack(1000, 33, 320, 240, video_->sps[1],
                                           video_->sps[2], video_->sps[3], 3);
    w.SetVideoProfileLevel(0x7F);
    ASSERT_TRUE(w.AddH264SequenceParameterSet(
        v, video_->sps.data(), static_cast<uint16_t>(video_->sps.size())));
    ASSERT_TRUE(w.AddH264PictureParameterSet(
        v, video_->pps.data(), static_cast<uint16_t>(video_->pps.size())));
    const uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
    const size_t units = video_->units.size();
    const size_t blocks = audio_->raw.size();
    size_t ai = 0;
    for (size_t i = 0; i < kRounds * units; ++i) {
      const Bytes sample = ToSample(video_->units[i % units]);
      ASSERT_TRUE(
          w.WriteSample(v, sample.data(), static_cast<uint32_t>(sample.size()),
                        mp4::kUseFixedDuration, video_->idr[i % units]));
      // Sound up to this picture's time, as the two capture threads give it.
      for (; ai < kRounds * blocks && ai * 1024 * 30 <= i * 48000; ++ai) {
        const Bytes& frame = audio_->raw[ai % blocks];
        ASSERT_TRUE(w.WriteSample(
            a, frame.data(), static_cast<uint32_t>(frame.size()), 21, true));
      }
    }
    ASSERT_TRUE(w.Close());
    Bytes file = ReadBytes(rec);
    const FoundBox mdat = FindBox(file, "mdat");
    ASSERT_TRUE(mdat.found);
    file.resize(mdat.offset + mdat.size);
    std::fill(file.begin() + mdat.offset + 8, file.begin() + mdat.offset + 16,
              0);
    media_ = file;
    journal_ = ReadBytes(rec + ".info");
    samplesAt_ = Header().size();
    ASSERT_EQ(0u, (journal_.size() - samplesAt_) % 5);
  }
  // The journal with sample record n's byte at (0 kind, 1-4 size) changed.
  Bytes Damaged(size_t record, size_t at, uint8_t value) const {
    Bytes j = journal_;
    j[samplesAt_ + record * 5 + at] = value;
    return j;
  }
  // The number of the n-th video record.
  size_t VideoRecord(size_t n) const {
    for (size_t r = 0, seen = 0; samplesAt_ + r * 5 < journal_.size(); ++r) {
      if (journal_[samplesAt_ + r * 5] == 2 && seen++ == n) return r;
    }
    return 0;
  }
  uint32_t SizeOf(size_t record) const {
    const uint8_t* p = journal_.data() + samplesAt_ + record * 5 + 1;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
           p[3];
  }
  Bytes WithSize(size_t record, uint32_t size) const {
    Bytes j = journal_;
    uint8_t* p = j.data() + samplesAt_ + record * 5 + 1;
    p[0] = uint8_t(size >> 24);
    p[1] = uint8_t(size >> 16);
    p[2] = uint8_t(size >> 8);
    p[3] = uint8_t(size);
    return j;
  }

  static constexpr size_t kRounds = 3;
  Bytes media_, journal_;
  size_t samplesAt_ = 0;
};

// A damaged journal ends the sample tables at its first record that does
// not fit the file, but never costs the file a byte: every media byte stays
// in the media data box and the movie box goes after them. A flipped high
// bit in one size once cut the file to a twelfth.
TEST_F(DamagedJournalTest, EndsTheTablesButKeepsEveryMediaByte) {
  const size_t v10 = VideoRecord(10);
  const size_t v40 = VideoRecord(40);
  const size_t v50 = VideoRecord(50);
  // Chunks of 31 pictures: a damage inside a chunk keeps the pictures of
  // that chunk before it.
  struct Case {
    const char* name;
    Bytes journal;
    size_t video;  // video samples kept
  } cases[] = {
      {"clean", journal_, kRounds * video_->units.size()},
      {"high size bit of the 11th picture", Damaged(v10, 1, 0x01), 10},
      {"size of the 51st picture one short: its NAL lengths do not fill it",
       WithSize(v50, SizeOf(v50) - 1), 50},
      {"size of the 11th picture one long", WithSize(v10, SizeOf(v10) + 1), 10},
      // The chunks a close would write last are not in the file where the
      // journal's end puts them: only the whole first chunks stay.
      {"journal cut inside the 41st picture's record",
       Bytes(journal_.begin(), journal_.begin() + samplesAt_ + v40 * 5 + 3),
       31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Repair(media_, c.journal));
    Bytes out = ReadBytes(mp4_);
    const FoundBox mdat = FindBox(out, "mdat");
    ASSERT_TRUE(mdat.found);
    EXPECT_EQ(media_.size(), mdat.offset + mdat.size)
        << "media bytes discarded";
    EXPECT_TRUE(
        std::equal(media_.begin() + 40, media_.end(), out.begin() + 40));
    EXPECT_TRUE(FindBox(out, "moov").found);
    EXPECT_EQ(c.video, ProbePackets(mp4_, "v:0").size());
    std::string err;
    EXPECT_TRUE(DecodesCleanly(mp4_, &err)) << err;
    // Repairing again changes nothing.
    const auto first = FrameMd5(mp4_);
    ASSERT_TRUE(mp4::MP4Close2(mp4_, info_, 3));
    const Bytes again = ReadBytes(mp4_);
    EXPECT_EQ(out.size(), again.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + mdat.offset + mdat.size,
                           again.begin()));
    EXPECT_EQ(first, FrameMd5(mp4_));
  }
}

TEST_F(RepairTest, RefusesWithoutChangingTheFile) {
  Bytes noMdat = File();
  noMdat[28] = 'f';  // "mdat" -> "fdat": a box without size, nothing after
  Bytes shortMdat = File();
  shortMdat[27] = 0;  // 32-bit size field 0: an 8-byte media data header
  Bytes hugeFtyp = File();
  hugeFtyp[0] = 0x7F;  // ftyp runs past the end of the file
  Bytes garbage = {0x13, 0x37, 0xFF, 0x00, 0x42, 0x99, 0x61};
  Bytes wrongSize = Header();  // the first sample said 4 bytes shorter
  Sample(wrongSize, 2, static_cast<uint32_t>(v0_.size() - 4));
  Sample(wrongSize, 1, static_cast<uint32_t>(a0_.size()));
  Bytes cutRecord = Journal();
  cutRecord.resize(cutRecord.size() - 3);
  Bytes headerOnly = File();
  headerOnly.resize(40);
  Bytes zeroSps = {'v', 0x01, 0x40, 0x00, 0xF0, 0, 0, 0, 33, 3, 0x7F, 0, 0};
  Bytes audioOnlyWithVideoSamples = {'a', 0, 0, 0x03, 0xE8, 0, 0, 0,
                                     21,  2, 2, 0,    0,    0, 9};
  struct Case {
    const char* name;
    Bytes file;
    Bytes journal;
  } cases[] = {
      {"no media data box", noMdat, Journal()},
      {"media data box with a 32-bit size", shortMdat, Journal()},
      {"box before the media runs past the file", hugeFtyp, Journal()},
      {"garbage journal", File(), garbage},
      {"journal with zero-length SPS", File(), zeroSps},
      {"samples of a track the journal does not describe", File(),
       audioOnlyWithVideoSamples},
      {"empty journal", File(), {}},
      // No sample found in the file: there is nothing to play, and a movie
      // of empty tracks would only make players refuse the file.
      {"NAL lengths that do not fill the sample", File(), wrongSize},
      {"journal record cut in half, no media", headerOnly, cutRecord},
      {"track records only", File(), Header()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Repair(c.file, c.journal));
    EXPECT_EQ(c.file, ReadBytes(mp4_));
  }
  // No journal at all, no MP4 file, empty paths.
  WriteBytes(mp4_, File());
  EXPECT_FALSE(mp4::MP4Close2(mp4_, dir_.File("missing.info"), 3));
  EXPECT_EQ(File(), ReadBytes(mp4_));
  WriteBytes(info_, Journal());
  EXPECT_FALSE(mp4::MP4Close2(dir_.File("missing.mp4"), info_, 3));
  EXPECT_FALSE(port::FileExists(dir_.File("missing.mp4")));
  EXPECT_FALSE(mp4::MP4Close2("", info_, 3));
  VQE_RecloseBadMP4(nullptr, nullptr);
}

TEST_F(RepairTest, TrackWithoutSamplesIsLeftOut) {
  Bytes audioOnly = Header();
  Sample(audioOnly, 1, static_cast<uint32_t>(a0_.size()));
  Bytes videoOnly = Header();
  Sample(videoOnly, 2, static_cast<uint32_t>(v0_.size()));
  Sample(videoOnly, 2, static_cast<uint32_t>(v1_.size()));
  const Bytes full = File();
  const Bytes head(full.begin(),
                   full.begin() + 40);  // ftyp and the media header
  Bytes audioFile = head;
  audioFile.insert(audioFile.end(), a0_.begin(), a0_.end());
  Bytes videoFile = head;
  for (const Bytes* v : {&v0_, &v1_})
    videoFile.insert(videoFile.end(), v->begin(), v->end());
  struct Case {
    const char* name;
    Bytes file;
    Bytes journal;
    size_t video, audio;
  } cases[] = {
      {"recording stopped before its first picture", audioFile, audioOnly, 0,
       1},
      {"recording without any sound", videoFile, videoOnly, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Repair(c.file, c.journal));
    EXPECT_EQ(c.video, ProbePackets(mp4_, "v:0").size());
    EXPECT_EQ(c.audio, ProbePackets(mp4_, "a:0").size());
    const Bytes out = ReadBytes(mp4_);
    EXPECT_TRUE(FindBox(out, "moov/trak").found);
    EXPECT_FALSE(FindBox(out, "moov/trak#1").found)
        << "the empty track was written";
    std::string err;
    EXPECT_TRUE(DecodesCleanly(mp4_, &err)) << err;
  }
}

// Runs the repair on another thread; when it has not returned within the
// time, a writer is opened on each FIFO given so that a read blocked on it
// ends, and false is returned.
bool RepairReturnsPromptly(const std::string& mp4, const std::string& journal,
                           const std::vector<std::string>& fifos,
                           bool* result) {
  auto repair = std::async(std::launch::async,
                           [&] { return mp4::MP4Close2(mp4, journal, 3); });
  if (repair.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
    *result = repair.get();
    return true;
  }
  for (const std::string& f : fifos) {
    int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  *result = repair.get();
  return false;
}

TEST_F(RepairTest, RefusesAFifoInPlaceOfEitherFile) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct Case {
    const char* name;
    std::string mp4, journal;
  } cases[] = {
      {"journal", mp4_, fifo},
      {"MP4 file", fifo, info_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(mp4_, File());
    WriteBytes(info_, Journal());
    bool result = true;
    EXPECT_TRUE(RepairReturnsPromptly(c.mp4, c.journal, {fifo}, &result))
        << "blocked on a FIFO";
    EXPECT_FALSE(result);
    EXPECT_EQ(File(), ReadBytes(mp4_));
    EXPECT_EQ(Journal(), ReadBytes(info_));
    struct stat st;
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

TEST_F(RepairTest, KilledDuringTheClose) {
  // A close writes the journal out, then the last chunks, then the movie
  // box; the journal is deleted after that. Killed anywhere in between, the
  // repair gives the file the close would have given.
  mp4::Mp4Writer w;
  ASSERT_TRUE(w.Create(mp4_, info_, 1));
  uint32_t v = w.AddH264VideoTrack(1000, 33, 320, 240, video_->sps[1],
                                   video_->sps[2], video_->sps[3], 3);
  w.AddH264SequenceParameterSet(v, video_->sps.data(),
                                static_cast<uint16_t>(video_->sps.size()));
  w.AddH264PictureParameterSet(v, video_->pps.data(),
                               static_cast<uint16_t>(video_->pps.size()));
  uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
  w.SetAudioChannels(a, 2);
  w.SetAudioSampleRate(a, 48000);
  const uint8_t asc[] = {0x11, 0x90};
  w.SetTrackESConfiguration(a, asc, 2);
  ASSERT_TRUE(w.WriteSample(v, v0_.data(), static_cast<uint32_t>(v0_.size()),
                            33, true));
  ASSERT_TRUE(w.WriteSample(a, a0_.data(), static_cast<uint32_t>(a0_.size()),
                            21, true));
  ASSERT_TRUE(w.WriteSample(v, v1_.data(), static_cast<uint32_t>(v1_.size()),
                            33, false));
  ASSERT_TRUE(w.Close());
  const Bytes closed = ReadBytes(mp4_);
  const Bytes journal = ReadBytes(info_);
  const auto expected = FrameMd5(mp4_);
  const uint64_t moovAt = FindBox(closed, "moov").offset;
  for (uint64_t keep : {uint64_t(40 + v0_.size() + v1_.size()), moovAt,
                        moovAt + 100, uint64_t(closed.size())}) {
    SCOPED_TRACE(keep);
    Bytes f(closed.begin(), closed.begin() + static_cast<long>(keep));
    for (int i = 32; i < 40; ++i) f[i] = 0;  // media data size not yet set
    ASSERT_TRUE(Repair(f, journal));
    auto md5 = FrameMd5(mp4_);
    EXPECT_EQ(expected.at(0), md5[0]);
    // The audio chunk went out after the video chunk.
    if (keep > 40 + v0_.size() + v1_.size()) {
      EXPECT_EQ(expected.at(1), md5[1]);
    } else {
      EXPECT_TRUE(md5[1].empty());
    }
  }
}

TEST_F(RepairTest, UntrustedDurationsAndTimeScales) {
  // Largest fixed durations and time scales: the duration arithmetic must
  // hold (the sanitizer build stops on any overflow).
  Bytes j = Header();
  for (size_t at : {size_t(5), size_t(6), size_t(7), size_t(8)}) j[at] = 0xFF;
  const size_t a = j.size() - 10;
  for (size_t i = 1; i <= 8; ++i) j[a + i] = 0xFF;
  for (int i = 0; i < 3; ++i) {
    Sample(j, 2, static_cast<uint32_t>(v0_.size()));
    Sample(j, 1, 0);
  }
  EXPECT_TRUE(Repair(File(), j));
  Mp4FileInfo info;
  EXPECT_TRUE(info.Read(mp4_));
}

TEST(FrameDurationTest, RecoveredFromTimingOrUsualRates) {
  // x264's SPS at 30 frames/s (time base 1/30): 2 x 1 / 60 s.
  TempDir dir;
  REQUIRE_PROGRAM("ffmpeg");
  VideoMedia v = MakeVideo(dir.path(), 1, 30);
  EXPECT_EQ(333333, mp4::SpsFrameDuration(v.sps.data(), v.sps.size()));
  EXPECT_EQ(333333, mp4::RecoverFrameDuration(v.sps.data(), v.sps.size(), 33));
  const uint8_t noVui[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA,
                           0x02, 0x80, 0xBF, 0xE5, 0xC0};
  EXPECT_EQ(0, mp4::SpsFrameDuration(noVui, sizeof noVui));
  // Without timing in the SPS: the usual capture rate whose duration
  // truncates to the fixed one, else the fixed one itself.
  struct Case {
    const char* name;
    uint32_t fixedMs;
    int64_t frameDuration;
  } cases[] = {
      {"25 frames/s", 40, 400000},
      {"60 frames/s", 16, 166666},
      {"no usual rate", 7, 70000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.frameDuration,
              mp4::RecoverFrameDuration(noVui, sizeof noVui, c.fixedMs))
        << c.name;
  }
}

TEST(FrameDurationTest, DamagedScalingListIsRejectedNotWrapped) {
  // High profile with a scaling-list delta far outside a signed byte.
  const uint8_t bad[] = {0x76, 0x80, 0xbf, 0xe5, 0xc0, 0x00, 0x04, 0x68, 0xce,
                         0x3c, 0x80, 0x61, 0x00, 0x00, 0x03, 0xe8, 0x00, 0x00,
                         0x00, 0x15, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01, 0xff,
                         0xff, 0xff, 0x00, 0x04, 0x02, 0x00, 0x00};
  EXPECT_EQ(0, mp4::SpsFrameDuration(bad, sizeof bad));
}

}  // namespace
