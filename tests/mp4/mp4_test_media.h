// Real encoded media for the MP4 tests, made by ffmpeg at test time, and
// encoder doubles that replay it through the module interfaces the muxer
// binds to.
#ifndef KESTRIUM_TESTS_MP4_MP4_TEST_MEDIA_H_
#define KESTRIUM_TESTS_MP4_MP4_TEST_MEDIA_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_module_base.h"
#include "common/test_support.h"
#include "h264_module_base.h"
#include "libvqencoder.h"

namespace mp4test {

using Bytes = std::vector<uint8_t>;

struct VideoMedia {
  std::vector<Bytes> units;  // Annex-B access units
  std::vector<bool> idr;     // unit holds an IDR slice
  Bytes sps, pps;            // without start codes
  int width = 0, height = 0;
};

struct AudioMedia {
  std::vector<Bytes> adts;  // whole ADTS frames
  std::vector<Bytes> raw;   // the same frames without their header
};

// libx264 at 30 frames/s, no B-frames, an IDR picture every gop pictures;
// slices > 1 gives access units with several slice NAL units.
VideoMedia MakeVideo(const std::string& dir, int seconds, int gop,
                     int slices = 1);
// AAC LC, 48000 Hz, stereo.
AudioMedia MakeAudio(const std::string& dir, int seconds);

// A suite whose tests share media that ffmpeg makes once for the suite:
// Seconds of video (an IDR picture every 30) and of audio. Without ffmpeg
// the media stay NULL and SetUp skips each test; a suite that sets up more
// calls SetUp first and returns when IsSkipped().
template <int Seconds>
class MediaSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing_support::HaveProgram("ffmpeg")) return;
    media_ = new testing_support::TempDir;
    video_ = new VideoMedia(MakeVideo(media_->path(), Seconds, 30));
    audio_ = new AudioMedia(MakeAudio(media_->path(), Seconds));
  }
  static void TearDownTestSuite() {
    delete video_;
    delete audio_;
    delete media_;
    video_ = nullptr;
    audio_ = nullptr;
    media_ = nullptr;
  }
  void SetUp() override {
    REQUIRE_PEER(video_ != nullptr, "ffmpeg is not installed");
  }

  static testing_support::TempDir* media_;
  static VideoMedia* video_;
  static AudioMedia* audio_;
};

template <int Seconds>
testing_support::TempDir* MediaSuite<Seconds>::media_ = nullptr;
template <int Seconds>
VideoMedia* MediaSuite<Seconds>::video_ = nullptr;
template <int Seconds>
AudioMedia* MediaSuite<Seconds>::audio_ = nullptr;

// Splits an Annex-B stream into access units.
std::vector<Bytes> SplitAccessUnits(const Bytes& stream);

class FakeVideoEncoder : public IH264EncoderBaseModule {
 public:
  // Holds back the last holdBack units until Flush, as an encoder with
  // look-ahead does.
  FakeVideoEncoder(const VideoMedia* media, int holdBack = 0);
  void Destroy() override {}
  int GetOutputParams(int* frameDuration, int* width, int* height,
                      unsigned char* sps, int* spsBytes, unsigned char* pps,
                      int* ppsBytes) override;
  void ForceKeyFrame() override {}
  // Takes the next picture; delivers the unit holdBack pictures older.
  int PutFrame(const unsigned char*, int) override;
  int Flush() override;

  IVoIPSink* sink() const { return sink_; }
  bool failParams = false;
  int flushes = 0;
  std::vector<int> results;  // what the sink returned, per delivered unit

 private:
  void Deliver(size_t i);
  const VideoMedia* media_;
  int holdBack_;
  size_t taken_ = 0;
  size_t delivered_ = 0;
};

class FakeAudioEncoder : public IAudioEncoderBaseModule {
 public:
  FakeAudioEncoder(const AudioMedia* media, bool adts, int holdBack = 0);
  int GetAudioParams(int* sampleRate, int* channels,
                     int* samplesPerFrame) override;
  void SetSink(IVoIPSink* sink) override { sink_ = sink; }
  void Flush() override;
  void Put();

  IVoIPSink* sink() const { return sink_; }
  bool failParams = false;
  int flushes = 0;
  std::vector<int> results;

 private:
  void Deliver(size_t i);
  const AudioMedia* media_;
  bool adts_;
  int holdBack_;
  IVoIPSink* sink_ = nullptr;
  size_t taken_ = 0;
  size_t delivered_ = 0;
};

inline H264EncoderHandle Handle(FakeVideoEncoder* e) {
  return reinterpret_cast<H264EncoderHandle>(
      static_cast<IH264EncoderBaseModule*>(e));
}
inline AACEncoderHandle Handle(FakeAudioEncoder* e) {
  return reinterpret_cast<AACEncoderHandle>(
      static_cast<IAudioEncoderBaseModule*>(e));
}

// Feeds videoUnits pictures and audioUnits frames in the order of their
// times (30 frames/s, 1024 samples at 48000 Hz). pauseUs > 0 sleeps that
// long after each unit. stopAfter >= 0 raises SIGKILL once that many units
// were put (for crash tests).
void Feed(FakeVideoEncoder* video, size_t videoUnits, FakeAudioEncoder* audio,
          size_t audioUnits, int pauseUs = 0, long stopAfter = -1);

// ffprobe of one stream's packets: duration (ms), size, key flag.
struct Packet {
  int64_t duration = 0;
  int64_t size = 0;
  bool key = false;
};
std::vector<Packet> ProbePackets(const std::string& file, const char* stream);
// "key=value" lines of ffprobe -show_streams for one stream.
std::map<std::string, std::string> ProbeStream(const std::string& file,
                                               const char* stream);
// ffmpeg -c copy -f framemd5 lines, grouped by stream index.
std::map<int, std::vector<std::string>> FrameMd5(const std::string& file);
// ffmpeg decodes the whole file with nothing on stderr.
bool DecodesCleanly(const std::string& file, std::string* errors);
// FrameMd5 and DecodesCleanly of one file.
struct ReadBack {
  std::map<int, std::vector<std::string>> md5;
  bool decodesCleanly = false;
  std::string errors;
};
// ReadBack of each file, in order, from one run of ffmpeg for a test that
// reads many short files (starting ffmpeg costs far more than reading one).
// A file without a movie box has no packets and does not decode. When the
// run reports an error, each file is read again by a run of its own, so
// every file has only its own errors. Leaves "<file>.md5" beside each file.
std::vector<ReadBack> ReadFilesBack(const std::vector<std::string>& files);

// A box found in a file: offset, header size, total size, version byte.
struct FoundBox {
  bool found = false;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t header = 0;
};
// The box at a path such as "moov/trak/mdia/minf/stbl/co64" (the n-th
// "trak" with "trak#1").
FoundBox FindBox(const Bytes& file, const std::string& path);

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& data);

}  // namespace mp4test

#endif  // KESTRIUM_TESTS_MP4_MP4_TEST_MEDIA_H_
