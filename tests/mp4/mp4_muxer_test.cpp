// The muxer records real H.264 and AAC output; ffprobe and ffmpeg read what
// it wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp4/mp4_muxer_module.h"
#include "mp4_test_media.h"
#include "port/file_util.h"

using namespace mp4test;
using testing_support::TempDir;

namespace {

class MuxerTest : public MediaSuite<4> {
 protected:
  void SetUp() override {
    MediaSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_GE(video_->units.size(), 90u);
    ASSERT_GE(audio_->adts.size(), 140u);
  }
  std::wstring Wide(const std::string& s) { return port::Utf8ToWide(s); }

  TempDir dir_;
};

uint64_t ExpectedDuration(int64_t n, int64_t num, int64_t den) {
  return static_cast<uint64_t>((n + 1) * num / den - n * num / den);
}

struct ErrorCount {
  int calls = 0;
  int lastCode = 0;
};
void CountError(int code, void* user) {
  auto* e = static_cast<ErrorCount*>(user);
  e->calls++;
  e->lastCode = code;
}

TEST_F(MuxerTest, RecordsRealStreamsThatFfmpegReads) {
  for (int use64 : {0, 1}) {
    SCOPED_TRACE(use64);
    const std::string file = dir_.File("rec" + std::to_string(use64) + ".mp4");
    FakeVideoEncoder video(video_, /*holdBack=*/3);
    FakeAudioEncoder audio(audio_, /*adts=*/true, /*holdBack=*/2);
    ErrorCount errors;
    Mp4MuxerHandle mux =
        VQE_CreateMp4Muxer(Wide(file).c_str(), Handle(&video), Handle(&audio),
                           use64, CountError, &errors);
    ASSERT_NE(mux, nullptr);
    EXPECT_TRUE(port::FileExists(file + ".info"));
    const size_t nv = 90, na = 140;
    Feed(&video, nv, &audio, na);
    ASSERT_EQ(1, VQE_DestroyMp4Muxer(mux));
    // Destroying drained the held-back output and took the sinks back.
    EXPECT_EQ(1, video.flushes);
    EXPECT_EQ(1, audio.flushes);
    EXPECT_EQ(nullptr, video.sink());
    EXPECT_EQ(nullptr, audio.sink());
    EXPECT_EQ(0, errors.calls);
    EXPECT_FALSE(port::FileExists(file + ".info"));

    auto vp = ProbePackets(file, "v:0");
    auto ap = ProbePackets(file, "a:0");
    ASSERT_EQ(nv, vp.size());
    ASSERT_EQ(na, ap.size());
    for (size_t i = 0; i < nv; ++i) {
      EXPECT_EQ(ExpectedDuration(i, 333333 * 1000LL, 10000000),
                static_cast<uint64_t>(vp[i].duration))
          << i;
      EXPECT_EQ(video_->idr[i], vp[i].key) << i;
    }
    for (size_t i = 0; i < na; ++i) {
      EXPECT_EQ(ExpectedDuration(i, 1000 * 1024, 48000),
                static_cast<uint64_t>(ap[i].duration))
          << i;
      EXPECT_EQ(audio_->raw[i].size(), static_cast<size_t>(ap[i].size))
          << i;  // ADTS header gone
    }
    std::vector<int64_t> firstVideo;
    for (size_t i = 0; i < 7; ++i) firstVideo.push_back(vp[i].duration);
    EXPECT_EQ((std::vector<int64_t>{33, 33, 33, 34, 33, 33, 34}), firstVideo);
    EXPECT_EQ(
        (std::vector<int64_t>{21, 21, 22}),
        (std::vector<int64_t>{ap[0].duration, ap[1].duration, ap[2].duration}));

    auto vs = ProbeStream(file, "v:0");
    EXPECT_EQ("h264", vs["codec_name"]);
    EXPECT_EQ("320", vs["width"]);
    auto as = ProbeStream(file, "a:0");
    EXPECT_EQ("aac", as["codec_name"]);
    EXPECT_EQ("LC", as["profile"]);
    EXPECT_EQ("48000", as["sample_rate"]);
    EXPECT_EQ("2", as["channels"]);

    // The atom tree.
    Bytes bytes = ReadBytes(file);
    FoundBox ftyp = FindBox(bytes, "ftyp");
    ASSERT_TRUE(ftyp.found);
    EXPECT_EQ(0u, ftyp.offset);
    FoundBox mdat = FindBox(bytes, "mdat");
    ASSERT_TRUE(mdat.found);
    EXPECT_EQ(16u, mdat.header) << "64-bit media data size";
    FoundBox moov = FindBox(bytes, "moov");
    ASSERT_TRUE(moov.found);
    EXPECT_EQ(mdat.offset + mdat.size, moov.offset)
        << "movie box after the media";
    EXPECT_EQ(bytes.size(), moov.offset + moov.size);
    FoundBox mvhd = FindBox(bytes, "moov/mvhd");
    ASSERT_TRUE(mvhd.found);
    EXPECT_EQ(use64, bytes[mvhd.offset + 8]) << "mvhd version";
    for (const char* t : {"moov/trak#0/mdia/minf/stbl/co64",
                          "moov/trak#1/mdia/minf/stbl/co64"}) {
      EXPECT_TRUE(FindBox(bytes, t).found) << t;
    }
    EXPECT_FALSE(FindBox(bytes, "moov/trak#0/mdia/minf/stbl/stco").found);
    FoundBox avcC = FindBox(bytes, "moov/trak#0/mdia/minf/stbl/stsd/avc1/avcC");
    ASSERT_TRUE(avcC.found);
    EXPECT_EQ(0xFF, bytes[avcC.offset + 12]) << "4-byte NAL lengths";
    FoundBox esds = FindBox(bytes, "moov/trak#1/mdia/minf/stbl/stsd/mp4a/esds");
    ASSERT_TRUE(esds.found);
    const uint8_t asc[] = {0x05, 0x02, 0x11, 0x90};
    EXPECT_NE(
        std::search(bytes.begin() + static_cast<long>(esds.offset),
                    bytes.begin() + static_cast<long>(esds.offset + esds.size),
                    asc, asc + 4),
        bytes.begin() + static_cast<long>(esds.offset + esds.size))
        << "AudioSpecificConfig 11 90";

    std::string err;
    EXPECT_TRUE(DecodesCleanly(file, &err)) << err;
  }
}

TEST_F(MuxerTest, SeveralSlicesMakeOneSampleAndRawAacEqualsAdts) {
  VideoMedia sliced = MakeVideo(media_->path(), 1, 15, 4);
  ASSERT_EQ(30u, sliced.units.size());
  std::map<int, std::vector<std::string>> md5[2];
  for (int adts : {0, 1}) {
    const std::string file = dir_.File("s" + std::to_string(adts) + ".mp4");
    FakeVideoEncoder video(&sliced);
    FakeAudioEncoder audio(audio_, adts != 0);
    Mp4MuxerHandle mux =
        VQE_CreateMp4Muxer(Wide(file).c_str(), Handle(&video), Handle(&audio),
                           0, nullptr, nullptr);
    ASSERT_NE(mux, nullptr);
    Feed(&video, 30, &audio, 47);
    ASSERT_EQ(1, VQE_DestroyMp4Muxer(mux));
    EXPECT_EQ(30u, ProbePackets(file, "v:0").size());
    std::string err;
    EXPECT_TRUE(DecodesCleanly(file, &err)) << err;
    md5[adts] = FrameMd5(file);
  }
  EXPECT_EQ(md5[0], md5[1]);
}

TEST_F(MuxerTest, UnitsTheMuxerShapes) {
  // Hand-made units through the module: SPS/PPS/SEI are left out, an access
  // unit delimiter too, bytes before the first start code are not written,
  // and an AAC unit of 0 bytes is an empty sample with its full duration.
  const std::string file = dir_.File("units.mp4");
  CMP4MuxerModule m;
  ASSERT_EQ(1, m.Open(Wide(file).c_str(), 0));
  const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
  const uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
  CMuxerSink* vs = nullptr;
  CMuxerSink* as = nullptr;
  ASSERT_EQ(1, m.AddVideoStream(&vs, 333333, 320, 240, sps, sizeof sps, pps,
                                sizeof pps));
  ASSERT_EQ(1, m.AddAudioStream(&as, 48000, 2, 1024));
  const uint8_t unit[] = {0xAA, 0,    0,    0, 1, 0x09, 0xF0, 0,    0,   0, 1,
                          0x67, 0x42, 0,    0, 0, 1,    0x68, 0xCE, 0,   0, 1,
                          0x65, 0x88, 0x84, 0, 0, 1,    0x06, 0x05, 0x01};
  EncodedFrameInfo key{};
  key.isKeyFrame = 1;
  ASSERT_EQ(1, vs->OnData(unit, sizeof unit, &key, sizeof key));
  const uint8_t sei[] = {0, 0, 0, 1, 0x06, 0x05};
  ASSERT_EQ(1, vs->OnData(sei, sizeof sei, &key,
                          sizeof key));  // no picture: no sample
  const uint8_t adts[] = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x3F, 0xFC, 0x21, 0x10};
  const uint8_t raw[] = {0x21, 0x10, 0x04};
  ASSERT_EQ(1, as->OnData(adts, sizeof adts, &key, sizeof key));
  ASSERT_EQ(1, as->OnData(raw, sizeof raw, &key, sizeof key));
  // A second open is refused and leaves the running recording's sample
  // count (and so the next duration) alone.
  EXPECT_EQ(0, m.Open(Wide(dir_.File("other.mp4")).c_str(), 0));
  ASSERT_EQ(1, as->OnData(nullptr, 0, &key, sizeof key));
  ASSERT_EQ(1, m.Close());

  Bytes bytes = ReadBytes(file);
  FoundBox mdat = FindBox(bytes, "mdat");
  ASSERT_TRUE(mdat.found);
  const Bytes media(bytes.begin() + static_cast<long>(mdat.offset + 16),
                    bytes.begin() + static_cast<long>(mdat.offset + mdat.size));
  const Bytes expected = {
      0,    0,    0,    3,    0x65, 0x88, 0x84,  // the one video sample
      0x21, 0x10, 0x21, 0x10, 0x04};  // two audio samples and an empty one
  EXPECT_EQ(expected, media);
  auto ap = ProbePackets(file, "a:0");
  ASSERT_EQ(3u, ap.size());
  EXPECT_EQ(0, ap[2].size);
  EXPECT_EQ(22, ap[2].duration);
  auto vp = ProbePackets(file, "v:0");
  ASSERT_EQ(1u, vp.size());
  EXPECT_TRUE(vp[0].key);
}

TEST_F(MuxerTest, TracksWithoutSamplesAreLeftOut) {
  // A recording stopped before its first picture keeps its sound, one
  // stopped before its first sound its pictures; with no sample at all
  // there is no file to keep.
  struct Case {
    const char* name;
    bool bindVideo, bindAudio;
    size_t videoUnits, audioUnits;
    int closeResult;
  } cases[] = {
      {"no picture", true, true, 0, 20, 1},
      {"no sound", true, true, 15, 0, 1},
      {"neither", true, true, 0, 0, 0},
      {"video bound alone, no picture", true, false, 0, 0, 0},
      {"audio bound alone, no sound", false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.File(std::string(c.name) + ".mp4");
    FakeVideoEncoder video(video_);
    FakeAudioEncoder audio(audio_, true);
    Mp4MuxerHandle mux = VQE_CreateMp4Muxer(
        Wide(file).c_str(), c.bindVideo ? Handle(&video) : nullptr,
        c.bindAudio ? Handle(&audio) : nullptr, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, mux);
    Feed(c.bindVideo ? &video : nullptr, c.videoUnits,
         c.bindAudio ? &audio : nullptr, c.audioUnits);
    EXPECT_EQ(c.closeResult, VQE_DestroyMp4Muxer(mux));
    EXPECT_FALSE(port::FileExists(file + ".info"));
    if (c.closeResult == 0) {
      EXPECT_FALSE(port::FileExists(file))
          << "a file without any sample was kept";
      continue;
    }
    EXPECT_EQ(c.videoUnits, ProbePackets(file, "v:0").size());
    EXPECT_EQ(c.audioUnits, ProbePackets(file, "a:0").size());
    const Bytes bytes = ReadBytes(file);
    EXPECT_TRUE(FindBox(bytes, "moov/trak").found);
    EXPECT_FALSE(FindBox(bytes, "moov/trak#1").found)
        << "the empty track was written";
    std::string err;
    EXPECT_TRUE(DecodesCleanly(file, &err)) << err;
  }
}

TEST_F(MuxerTest, JournalNameAlreadyTakenRefusesTheRecording) {
  // The journal is created as a new file: a link planted under its name is
  // not followed (its target keeps its bytes, a missing target is not
  // made), and an earlier recording's journal is not emptied. Without a
  // journal the recording could not be repaired, so it does not start, and
  // the MP4 file it had made is gone again.
  const std::string target = dir_.File("target");
  struct Case {
    const char* name;
    std::function<void(const std::string& journal)> plant;
  } cases[] = {
      {"link to a file with content",
       [&](const std::string& j) {
         testing_support::WriteFile(target, "precious");
         ASSERT_EQ(0, symlink(target.c_str(), j.c_str()));
       }},
      {"link to nothing",
       [&](const std::string& j) {
         ::unlink(target.c_str());
         ASSERT_EQ(0, symlink(target.c_str(), j.c_str()));
       }},
      {"an earlier journal",
       [&](const std::string& j) {
         testing_support::WriteFile(j, "precious");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.File(std::string(c.name) + ".mp4");
    const std::string journal = file + ".info";
    c.plant(journal);
    const std::string before = testing_support::ReadFile(journal);
    const bool targetExisted = port::FileExists(target);
    FakeVideoEncoder video(video_);
    FakeAudioEncoder audio(audio_, true);
    EXPECT_EQ(nullptr, VQE_CreateMp4Muxer(Wide(file).c_str(), Handle(&video),
                                          Handle(&audio), 0, nullptr, nullptr));
    EXPECT_EQ(nullptr, video.sink());
    EXPECT_EQ(nullptr, audio.sink());
    EXPECT_FALSE(port::FileExists(file));
    EXPECT_EQ(before, testing_support::ReadFile(journal));
    EXPECT_EQ(targetExisted, port::FileExists(target));
    struct stat st;
    EXPECT_EQ(0, lstat(journal.c_str(), &st)) << "the planted name was removed";
  }
}

TEST(AudioConfigTest, BytesByRateAndChannels) {
  struct Case {
    int rate, channels;
    uint8_t b0, b1;
  } cases[] = {{44100, 2, 0x12, 0x10},
               {48000, 2, 0x11, 0x90},
               {7350, 2, 0x12, 0x10},
               {8000, 1, 0x15, 0x88},
               {96000, 2, 0x10, 0x10}};
  for (const Case& c : cases) {
    uint8_t out[2];
    MakeAudioSpecificConfig(c.rate, c.channels, out);
    EXPECT_EQ(c.b0, out[0]) << c.rate;
    EXPECT_EQ(c.b1, out[1]) << c.rate;
  }
}

TEST_F(MuxerTest, CreateFailuresAndEdges) {
  // An existing file is never emptied.
  const std::string existing = dir_.File("existing.mp4");
  testing_support::WriteFile(existing, "precious");
  EXPECT_EQ(nullptr, VQE_CreateMp4Muxer(Wide(existing).c_str(), nullptr,
                                        nullptr, 0, nullptr, nullptr));
  EXPECT_EQ("precious", testing_support::ReadFile(existing));

  // Missing folders are made; both handles NULL gives a file with no track,
  // which holds nothing to play: its close fails and removes it.
  const std::string nested = dir_.File("Rec/2017/a.mp4");
  Mp4MuxerHandle mux = VQE_CreateMp4Muxer(Wide(nested).c_str(), nullptr,
                                          nullptr, 0, nullptr, nullptr);
  ASSERT_NE(nullptr, mux);
  EXPECT_TRUE(port::FileExists(nested));
  EXPECT_TRUE(port::FileExists(nested + ".info"));
  EXPECT_EQ(0, VQE_DestroyMp4Muxer(mux));
  EXPECT_FALSE(port::FileExists(nested));
  EXPECT_FALSE(port::FileExists(nested + ".info"));
  EXPECT_TRUE(port::IsDirectory(dir_.File("Rec/2017")));

  // A video encoder without parameter sets fails the create; the file stays
  // closed and its journal is gone.
  FakeVideoEncoder video(video_);
  video.failParams = true;
  const std::string noParams = dir_.File("noparams.mp4");
  EXPECT_EQ(nullptr, VQE_CreateMp4Muxer(Wide(noParams).c_str(), Handle(&video),
                                        nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(port::FileExists(noParams + ".info"));
  EXPECT_EQ(nullptr, video.sink());

  // An AAC encoder without parameters fails the create after the video sink
  // was installed: the sink is taken back, nothing is drained.
  FakeVideoEncoder goodVideo(video_);
  FakeAudioEncoder audio(audio_, true);
  audio.failParams = true;
  const std::string noAudio = dir_.File("noaudio.mp4");
  EXPECT_EQ(nullptr,
            VQE_CreateMp4Muxer(Wide(noAudio).c_str(), Handle(&goodVideo),
                               Handle(&audio), 0, nullptr, nullptr));
  EXPECT_EQ(nullptr, goodVideo.sink());
  EXPECT_EQ(0, goodVideo.flushes);
  EXPECT_FALSE(port::FileExists(noAudio + ".info"));

  // A journal path over 259 characters.
  std::string longName = dir_.path() + "/" + std::string(260, 'x') + ".mp4";
  EXPECT_EQ(nullptr, VQE_CreateMp4Muxer(Wide(longName).c_str(), nullptr,
                                        nullptr, 0, nullptr, nullptr));
}

}  // namespace
