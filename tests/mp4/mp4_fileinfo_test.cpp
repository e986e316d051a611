// File information for the playback tab: from our recordings, from files
// ffmpeg wrote, and clean failures on unfinished or damaged files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp4/mp4_box_reader.h"
#include "mp4/mp4_file_info.h"
#include "mp4/mp4_writer.h"
#include "mp4_test_media.h"
#include "port/file_util.h"

using mp4test::Bytes;
using mp4test::FindBox;
using mp4test::ReadBytes;
using testing_support::TempDir;

namespace {

// A recording made by our writer: video 90 x 33 ms, audio 150 x 21 ms.
Bytes Record(const TempDir& dir, uint32_t flags) {
  // The file name carries the flags, so each flag set gets its own file, and
  // OurRecordingsInBothTimeWidths reopens it by the same name.
  const std::string file = dir.File("rec" + std::to_string(flags) + ".mp4");
  mp4::Mp4Writer w;
  EXPECT_TRUE(w.Create(file, "", flags));
  const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E};
  // Time scale 1000 with a fixed duration of 33, so each video sample lasts 33 ms; the three
  // profile bytes match bytes 1 to 3 of sps.
  uint32_t v = w.AddH264VideoTrack(1000, 33, 320, 240, 0x42, 0xC0, 0x1E, 3);
  w.AddH264SequenceParameterSet(v, sps, sizeof sps);
  uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
  const uint8_t data[64] = {};
  // 90 video samples of 33 ms give 2970 ms and 150 audio samples of 21 ms give 3150 ms, so the
  // movie lasts 3150 ms; video samples 0, 30 and 60 are key frames.
  for (int i = 0; i < 150; ++i) {
    if (i < 90) w.WriteSample(v, data, 40, mp4::kUseFixedDuration, i % 30 == 0);
    w.WriteSample(a, data, 20, mp4::kUseFixedDuration, true);
  }
  EXPECT_TRUE(w.Close());
  return ReadBytes(file);
}

TEST(Mp4FileInfoTest, OurRecordingsInBothTimeWidths) {
  TempDir dir;
  // Flags 3 gives the version-1 media header with 64-bit times that
  // HugeDurationsAreClampedNotWrapped patches; flags 1 is the other width.
  for (uint32_t flags : {1u, 3u}) {
    SCOPED_TRACE(flags);
    const int64_t now = time(nullptr);
    Bytes bytes = Record(dir, flags);
    Mp4FileInfo info;
    ASSERT_TRUE(info.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(3150, info.durationMs());  // the audio track is the longer
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), info.fileSize());
    // creationTime is compared with time(), so it is in the same seconds since the epoch; the 5 s
    // margin covers a slow recording.
    EXPECT_NEAR(now, info.creationTime(), 5);
    Mp4FileInfo fromFile;
    // Read on the path must agree with Parse on the same bytes.
    ASSERT_TRUE(
        fromFile.Read(dir.File("rec" + std::to_string(flags) + ".mp4")));
    EXPECT_EQ(info.durationMs(), fromFile.durationMs());
    EXPECT_EQ(info.fileSize(), fromFile.fileSize());
  }
}

TEST(Mp4FileInfoTest, FilesFfmpegWrote) {
  REQUIRE_PROGRAM("ffmpeg");
  TempDir dir;
  // Movie box after the media (the default) and before it.
  for (const char* movflags : {"+default_base_moof", "+faststart"}) {
    SCOPED_TRACE(movflags);
    const std::string file = dir.File(std::string("f") + movflags + ".mp4");
    // Two seconds of a 25 fps test pattern in H.264 from one encoder thread, so the expected
    // duration is exactly 2000 ms.
    auto r = testing_support::RunProcess(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "libx264",
         "-threads", "1", "-movflags", movflags, file});
    ASSERT_EQ(0, r.exitCode) << r.err;
    Mp4FileInfo info;
    ASSERT_TRUE(info.Read(file));
    EXPECT_EQ(2000, info.durationMs());
    // fileSize is the whole file on disk, not the movie box alone.
    EXPECT_EQ(port::FileSize(file), info.fileSize());
  }
}

TEST(Mp4FileInfoTest, HugeDurationsAreClampedNotWrapped) {
  // A 64-bit track duration whose milliseconds do not fit in 64 bits reads
  // as the largest duration, not as what the product wrapped to.
  TempDir dir;
  Bytes bytes = Record(dir, 3);
  const auto mdhd = FindBox(bytes, "moov/trak/mdia/mdhd");
  ASSERT_TRUE(mdhd.found);
  // Version 1: version and flags, two 64-bit times, time scale, duration.
  const uint64_t scaleAt = mdhd.offset + mdhd.header + 4 + 16;
  // A time scale of 1 makes milliseconds the duration times 1000, and 2^61 times 1000 is 2^64
  // times 125, which is 0 modulo 2^64.
  const uint8_t scaleOne[4] = {0, 0, 0, 1};
  const uint8_t twoTo61[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};  // x 1000 wraps to 0
  std::copy(scaleOne, scaleOne + 4, bytes.begin() + static_cast<long>(scaleAt));
  std::copy(twoTo61, twoTo61 + 8,
            bytes.begin() + static_cast<long>(scaleAt + 4));
  Mp4FileInfo info;
  ASSERT_TRUE(info.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(INT64_MAX, info.durationMs());
}

TEST(Mp4FileInfoTest, UnfinishedAndDamagedFilesFailCleanly) {
  TempDir dir;
  const Bytes good = Record(dir, 1);
  const auto moov = FindBox(good, "moov");
  const auto trak = FindBox(good, "moov/trak");
  const auto mdia = FindBox(good, "moov/trak/mdia");
  const auto mvhd = FindBox(good, "moov/mvhd");
  ASSERT_TRUE(moov.found && trak.found && mdia.found && mvhd.found);

  // Writes v big-endian into a copy, so good itself is never changed.
  auto patch32 = [](Bytes b, uint64_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
    return b;
  };
  // Keeps everything before the movie box, as a recording cut off before its close would be.
  Bytes unfinished(good.begin(), good.begin() + static_cast<long>(moov.offset));
  // Zeroing the two 32-bit halves at 32 and 36 sets the media data's 64-bit size to 0; by the rule
  // BoxReaderTest checks, the box then runs to the end, so no movie box follows it.
  unfinished =
      patch32(unfinished, 32, 0);  // 64-bit media data size 0, no movie box
  unfinished = patch32(unfinished, 36, 0);
  Bytes mvhdRenamed = good;
  // Changing the first letter of the type hides the movie header while every box size stays valid.
  mvhdRenamed[mvhd.offset + 4] = 'x';
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"unfinished recording", unfinished},
      {"movie box cut off", Bytes(good.begin(), good.end() - 10)},
      {"track box larger than the movie box",
       patch32(good, trak.offset, static_cast<uint32_t>(moov.size))},
      {"media box larger than its track",
       patch32(good, mdia.offset, static_cast<uint32_t>(trak.size + 8))},
      {"box smaller than its header", patch32(good, mvhd.offset, 4)},
      {"no movie header", mvhdRenamed},
      {"media data of size 0 before the movie box",
       patch32(patch32(good, 32, 0), 36, 0)},
      {"empty", {}},
      {"garbage", {0x13, 0x37, 0x00, 0x00, 0x42}},
  };
  // Each case must fail and leave duration and size at 0, so a failed parse gives no partial
  // values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mp4FileInfo info;
    EXPECT_FALSE(info.Parse(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(0, info.durationMs());
    EXPECT_EQ(0, info.fileSize());
  }
  Mp4FileInfo info;
  // A path that does not exist fails like damaged bytes.
  EXPECT_FALSE(info.Read(dir.File("missing.mp4")));
}

TEST(Mp4FileInfoTest, MovieBoxOfSizeZeroRunsToTheEnd) {
  TempDir dir;
  Bytes bytes = Record(dir, 1);
  const auto moov = FindBox(bytes, "moov");
  ASSERT_TRUE(moov.found);
  Mp4FileInfo whole;
  ASSERT_TRUE(whole.Parse(bytes.data(), bytes.size()));
  // Zeroing the movie box's 32-bit size makes it run to the end of the file; since it is the last
  // box, the parse must give the same duration as the whole file.
  std::fill(bytes.begin() + static_cast<long>(moov.offset),
            bytes.begin() + static_cast<long>(moov.offset + 4), 0);
  Mp4FileInfo info;
  ASSERT_TRUE(info.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(whole.durationMs(), info.durationMs());
}

TEST(Mp4FileInfoTest, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("f.mp4");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Runs on its own thread so that an open blocking on the FIFO cannot hang the test; the wait
  // gives it 10 s.
  auto read =
      std::async(std::launch::async, [&] { return Mp4FileInfo().Read(fifo); });
  const bool returned =
      read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    // Let the blocked open end so the test can finish.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(returned) << "blocked on a FIFO";
  // get waits for the thread, so the FIFO must have been refused, not read.
  EXPECT_FALSE(read.get());
}

// Through a descriptor the reader gives what it gives over the same bytes
// in memory: good files (one whose movie box spans many read windows, its
// second track far behind the first one's tables), and every damage.
TEST(Mp4FileInfoTest, ReadThroughADescriptorAgreesWithTheBytes) {
  TempDir dir;
  const Bytes good = Record(dir, 1);
  // 20000 sample pairs make sample tables long enough that the movie box exceeds four times 16384
  // bytes, which the assertion after this block checks.
  Bytes longer;
  {
    const std::string file = dir.File("long.mp4");
    mp4::Mp4Writer w;
    ASSERT_TRUE(w.Create(file, "", 1));
    const uint32_t v =
        w.AddH264VideoTrack(1000, 33, 320, 240, 0x42, 0xC0, 0x1E, 3);
    const uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
    const uint8_t data[8] = {};
    for (int i = 0; i < 20000; ++i) {
      w.WriteSample(v, data, 8, mp4::kUseFixedDuration, i % 30 == 0);
      w.WriteSample(a, data, 4, mp4::kUseFixedDuration, true);
    }
    ASSERT_TRUE(w.Close());
    longer = ReadBytes(file);
  }
  const auto moov = FindBox(longer, "moov");
  // Below this size the movie box would fit in a few read windows and the long-box cases would not
  // test reads across them.
  ASSERT_GT(moov.size, 4 * 16384u);
  struct Case {
    const char* name;
    Bytes bytes;
  } const cases[] = {
      {"our recording", good},
      {"a long movie box", longer},
      {"movie box cut off", Bytes(good.begin(), good.end() - 10)},
      {"long movie box cut off", Bytes(longer.begin(), longer.end() - 100)},
      {"header only", Bytes(good.begin(), good.begin() + 40)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("case.mp4");
    ASSERT_TRUE(testing_support::WriteFile(
        file, std::string(c.bytes.begin(), c.bytes.end())));
    Mp4FileInfo fromBytes, fromFd;
    // Parse over memory is the reference; ReadFd must give the same result and the same three
    // values, also on the cases that fail.
    const bool parsed = fromBytes.Parse(c.bytes.data(), c.bytes.size());
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(parsed, fromFd.ReadFd(fd));
    close(fd);
    EXPECT_EQ(fromBytes.durationMs(), fromFd.durationMs());
    EXPECT_EQ(fromBytes.fileSize(), fromFd.fileSize());
    EXPECT_EQ(fromBytes.creationTime(), fromFd.creationTime());
  }
  // Only a regular file is read: a pipe's end is refused, not waited on.
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  // A pipe is not a regular file, so it is refused at once; an invalid descriptor is refused too.
  EXPECT_FALSE(Mp4FileInfo().ReadFd(pipeEnds[0]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_FALSE(Mp4FileInfo().ReadFd(-1));
}

TEST(BoxReaderTest, HeadersAgainstTheirParent) {
  // A 40-byte parent; each case puts a header at offset 0.
  struct Case {
    const char* name;
    Bytes header;
    mp4::BoxStatus status;
    uint32_t headerBytes;
    uint64_t end;
    bool toEnd;
  } cases[] = {
      {"32-bit size",
       {0, 0, 0, 24, 'f', 'r', 'e', 'e'},
       mp4::BoxStatus::kOk,
       8,
       24,
       false},
      {"64-bit size",
       {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 32},
       mp4::BoxStatus::kOk,
       16,
       32,
       false},
      {"size 0 runs to the parent's end",
       {0, 0, 0, 0, 'm', 'o', 'o', 'v'},
       mp4::BoxStatus::kOk,
       8,
       40,
       true},
      {"64-bit size 0 runs to the parent's end",
       {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0},
       mp4::BoxStatus::kOk,
       16,
       40,
       true},
      {"exactly the parent",
       {0, 0, 0, 40, 'f', 'r', 'e', 'e'},
       mp4::BoxStatus::kOk,
       8,
       40,
       false},
      {"past the parent",
       {0, 0, 0, 41, 'f', 'r', 'e', 'e'},
       mp4::BoxStatus::kPastParent,
       8,
       41,
       false},
      {"64-bit size past everything",
       {0, 0, 0, 1, 'm', 'd', 'a', 't', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF},
       mp4::BoxStatus::kPastParent,
       16,
       UINT64_MAX,
       false},
      {"size below the header",
       {0, 0, 0, 7, 'f', 'r', 'e', 'e'},
       mp4::BoxStatus::kDamaged,
       0,
       0,
       false},
      {"64-bit size below its header",
       {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 15},
       mp4::BoxStatus::kDamaged,
       0,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes parent = c.header;
    // Pads every header with zeros into the same 40-byte parent, so the size-0 cases end at 40.
    parent.resize(40, 0);
    // Tests offset first so that parent.size() - offset cannot wrap around before n is compared
    // with it.
    auto readAt = [&parent](uint64_t offset, uint8_t* buf, size_t n) {
      if (offset > parent.size() || n > parent.size() - offset) return false;
      std::copy_n(parent.begin() + static_cast<long>(offset), n, buf);
      return true;
    };
    mp4::BoxHeader box;
    // Reads at offset 0 with the parent ending at its size; a damaged header leaves box undefined,
    // so its fields are checked only otherwise.
    ASSERT_EQ(c.status, mp4::ReadBoxHeader(readAt, 0, parent.size(), &box));
    if (c.status == mp4::BoxStatus::kDamaged) continue;
    EXPECT_EQ(0, std::memcmp(box.type, c.header.data() + 4, 4));
    EXPECT_EQ(c.headerBytes, box.headerBytes);
    EXPECT_EQ(c.end, box.end);
    // toEnd marks sizes of 0, whose end is taken from the parent rather than from the header.
    EXPECT_EQ(c.toEnd, box.toEnd);
    // Read within a shorter parent, the header itself no longer fits.
    EXPECT_EQ(mp4::BoxStatus::kDamaged,
              mp4::ReadBoxHeader(readAt, 0, c.headerBytes - 1, &box));
  }
}

}  // namespace
