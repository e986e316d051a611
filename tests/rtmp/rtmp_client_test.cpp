// The RTMP client through its exports, publishing to real servers on
// loopback: nginx with its RTMP module (recording every stream) and
// "ffmpeg -listen 1". What arrived is read back with ffprobe and decoded.
// Scripted loopback servers stand for servers that stall or misbehave.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "libvqencoder.h"
#include "libvqprotocol.h"
#include "net/host_name_resolver.h"
#include "net/socket_errors.h"
#include "port/log.h"
#include "rtmp/rtmp_auth_server.h"
#include "rtmp/rtmp_client.h"
#include "rtmp/rtmp_peers.h"

namespace {

using rtmp_test::AuthCredentials;
using rtmp_test::AuthRtmpServer;
using rtmp_test::AuthStep;
using rtmp_test::BackgroundProcess;
using rtmp_test::MediaClip;
using rtmp_test::NginxRtmp;
using rtmp_test::ScriptedRtmpServer;
using testing_support::TempDir;

// Collects the events of one client.
class Events {
 public:
  static void Callback(VQL_EVENT event, void* user) {
    auto* self = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->list_.push_back(event);
    self->cond_.notify_all();
  }
  bool WaitFor(int event, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (int e : list_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  // Either of two events.
  bool WaitForEither(int a, int b, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (int e : list_) {
        if (e == a || e == b) return true;
      }
      return false;
    });
  }
  bool WaitForCount(int event, int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      int n = 0;
      for (int e : list_) n += e == event;
      return n >= count;
    });
  }
  int Count(int event) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (int e : list_) n += e == event;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int> list_;
};

// Everything the library logs while it lives.
class LogCapture {
 public:
  LogCapture() { port::SetLogHandler(&LogCapture::Handle, this); }
  ~LogCapture() { port::SetLogHandler(nullptr, nullptr); }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  static void Handle(port::LogLevel, const char* message, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->text_ += message;
    self->text_ += '\n';
  }
  std::mutex mutex_;
  std::string text_;
};

std::string Url(int port, const std::string& path) {
  return "rtmp://127.0.0.1:" + std::to_string(port) + "/" + path;
}

EncodedFrameInfo Info(bool key) {
  EncodedFrameInfo info{};
  info.isKeyFrame = key ? 1 : 0;
  return info;
}

// Writes the first access unit until the client takes it (publishing has
// started), then the rest with the audio interleaved as an encoder pair
// would deliver it; paced at real time when asked. Returns the number of
// audio frames written.
size_t PublishClip(void* client, const MediaClip& clip, bool realTime) {
  const auto start = std::chrono::steady_clock::now();
  EncodedFrameInfo info = Info(clip.key[0]);
  for (int i = 0; i < 1000; ++i) {
    if (VQL_WriteRTMPData(client, 1, clip.video[0].data(),
                          static_cast<int>(clip.video[0].size()), &info,
                          sizeof info) == 1) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  size_t audio = 0;
  for (size_t v = 0; v < clip.video.size(); ++v) {
    if (v > 0) {
      if (realTime) {
        std::this_thread::sleep_until(
            start + std::chrono::milliseconds(v * 1000 / clip.fps));
      }
      info = Info(clip.key[v]);
      EXPECT_EQ(VQL_WriteRTMPData(client, 1, clip.video[v].data(),
                                  static_cast<int>(clip.video[v].size()), &info,
                                  sizeof info),
                1);
    }
    // Audio up to the end of this picture.
    while (audio < clip.audio.size() &&
           audio * 1024 * clip.fps < (v + 1) * 48000) {
      info = Info(false);
      EXPECT_EQ(VQL_WriteRTMPData(client, 0, clip.audio[audio].data(),
                                  static_cast<int>(clip.audio[audio].size()),
                                  &info, sizeof info),
                1);
      ++audio;
    }
  }
  return audio;
}

void* CreateClient(const std::string& url, Events* events) {
  void* client = VQL_CreateRTMPClient(url.c_str(), nullptr, nullptr, 5000,
                                      &Events::Callback, events);
  if (client) {
    VQL_SetRTMPAutoReconnect(client, 100);
    VQL_SetRTMPVideoFormat(client, 320, 240, 400000, 10);
    VQL_SetRTMPAudioFormat(client, 48000, 2, 1024);
  }
  return client;
}

// What ffprobe and a full decode say about a recording of the clip.
void ExpectRecording(const std::string& path, const MediaClip& clip,
                     size_t audioFrames) {
  const auto p = rtmp_test::Probe(path);
  auto get = [&p](const std::string& k) {
    auto it = p.find(k);
    return it == p.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(get("video.codec_name"), "h264");
  EXPECT_EQ(get("video.width"), std::to_string(clip.width));
  EXPECT_EQ(get("video.height"), std::to_string(clip.height));
  EXPECT_EQ(get("video.nb_read_frames"), std::to_string(clip.video.size()));
  size_t keys = 0;
  for (bool k : clip.key) keys += k;
  EXPECT_EQ(get("video.keys"), std::to_string(keys));
  EXPECT_EQ(get("audio.codec_name"), "aac");
  EXPECT_EQ(get("audio.profile"), "LC");
  EXPECT_EQ(get("audio.sample_rate"), "48000");
  EXPECT_EQ(get("audio.channels"), "2");
  EXPECT_EQ(get("audio.nb_read_frames"), std::to_string(audioFrames));
  // One picture every 40 ms, without gaps.
  std::string expected;
  const int64_t step = 1000 / clip.fps;
  const std::string pts = get("video.pts");
  const int64_t first = std::atoll(pts.c_str());
  for (size_t i = 0; i < clip.video.size(); ++i) {
    expected += std::to_string(first + static_cast<int64_t>(i) * step) + " ";
  }
  EXPECT_EQ(pts, expected);
  EXPECT_EQ(rtmp_test::DecodeErrors(path), "");
}

class RtmpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(VQL_Initialize(), 1);
    clipDir_ = new TempDir();
    clip_ = new MediaClip();
    clipMade_ = rtmp_test::MakeClip(clipDir_->path(), 320, 240, 25, 3, clip_);
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete clipDir_;
    VQL_Uninitialize();
  }
  void SetUp() override {
    REQUIRE_PROGRAM("ffmpeg");
    ASSERT_TRUE(clipMade_);
  }

  static TempDir* clipDir_;
  static MediaClip* clip_;
  static bool clipMade_;
};

TempDir* RtmpClientTest::clipDir_ = nullptr;
MediaClip* RtmpClientTest::clip_ = nullptr;
bool RtmpClientTest::clipMade_ = false;

TEST_F(RtmpClientTest, PublishesToNginxWhileAViewerWatches) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  Events events;
  void* client =
      CreateClient(Url(nginx.port(), "live/cam?key=k3y&token=t0k3n"), &events);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(events.WaitFor(VQL_EVENT_RTMP_CONNECTED, 5000));

  // A viewer waits for the stream, then copies a second of it while it is
  // published.
  BackgroundProcess viewer;
  const std::string watched = dir.File("viewer.flv");
  ASSERT_TRUE(viewer.Start(
      {"ffmpeg", "-v", "error", "-rw_timeout", "20000000", "-i",
       Url(nginx.port(), "live/cam"), "-t", "1", "-c", "copy", "-y", watched},
      dir.File("viewer.log")));
  ASSERT_TRUE(nginx.WaitForLog("play: name='cam'", 20000)) << nginx.ErrorLog();
  const size_t audio = PublishClip(client, *clip_, true);
  int viewerExit = -1;
  EXPECT_TRUE(viewer.Wait(10000, &viewerExit));
  EXPECT_EQ(viewerExit, 0) << testing_support::ReadFile(dir.File("viewer.log"));
  const auto seen = rtmp_test::Probe(watched);
  EXPECT_EQ(seen.count("video.codec_name") ? seen.at("video.codec_name") : "",
            "h264");
  EXPECT_EQ(seen.count("audio.codec_name") ? seen.at("audio.codec_name") : "",
            "aac");

  VQL_DestroyRTMPClient(client);
  EXPECT_EQ(events.Count(VQL_EVENT_CONNECTED), 1);
  EXPECT_EQ(events.Count(VQL_EVENT_CONNECT_FAILED), 0);
  // The recorder closes the file when the publisher leaves (the viewer
  // left before it).
  EXPECT_TRUE(nginx.WaitForPublisherGone("cam", 10000)) << nginx.ErrorLog();
  nginx.Stop();
  ExpectRecording(nginx.RecordPath("cam"), *clip_, audio);
}

// What the capture engine does: our own H.264 and AAC encoders hand each
// unit from their callbacks straight to the client.
struct EncoderSink {
  void* client = nullptr;
  int video = 0;  // units the client took
  int audio = 0;  // counted from the first picture on: audio waits for it
  static void Video(const unsigned char* data, int bytes,
                    const EncodedFrameInfo* info, int infoBytes, void* user) {
    auto* self = static_cast<EncoderSink*>(user);
    self->video +=
        VQL_WriteRTMPData(self->client, 1, data, bytes, info, infoBytes);
  }
  static void Audio(const unsigned char* data, int bytes,
                    const EncodedFrameInfo* info, int infoBytes, void* user) {
    auto* self = static_cast<EncoderSink*>(user);
    const int taken =
        VQL_WriteRTMPData(self->client, 0, data, bytes, info, infoBytes);
    if (self->video > 0) self->audio += taken;
  }
};

TEST_F(RtmpClientTest, PublishesOurEncodersToNginx) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  Events events;
  auto* client = static_cast<CRTMPClient*>(
      CreateClient(Url(nginx.port(), "live/enc"), &events));
  ASSERT_NE(client, nullptr);
  for (int i = 0; i < 500 && client->stage() < rtmp::RtmpStage::kStarting;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(client->stage(), rtmp::RtmpStage::kStarting);

  EncoderSink sink;
  sink.client = client;
  H264EncoderParams vp{};
  vp.width = 320;
  vp.height = 240;
  vp.frameDuration = 400000;
  vp.bitrate = 800;
  vp.speed = 7;
  vp.profileIdc = 100;
  vp.keyFrameInterval = 25;
  vp.lowLatency = 1;
  H264EncoderHandle video = VQE_CreateH264Encoder(
      kH264EncoderSoftware, kColorI420, &vp, &EncoderSink::Video, &sink);
  ASSERT_NE(video, nullptr);
  AACEncoderParams ap{2, 128, 100, 0};  // raw frames
  AACEncoderHandle audio =
      VQE_CreateAACEncoder(48000, &ap, &EncoderSink::Audio, &sink);
  ASSERT_NE(audio, nullptr);

  std::vector<unsigned char> frame(320 * 240 * 3 / 2);
  std::vector<int16_t> pcm(1920 * 2);  // 40 ms of 48 kHz stereo
  size_t sample = 0;
  for (int n = 0; n < 75; ++n) {
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) frame[y * 320 + x] = (x + y + 4 * n) & 0xFF;
    }
    std::fill(frame.begin() + 320 * 240, frame.end(), 96 + n);
    ASSERT_EQ(VQE_H264EncoderPutFrame(video, frame.data(), 320), 1);
    for (size_t i = 0; i < 1920; ++i, ++sample) {
      const auto v = static_cast<int16_t>(
          8000 * std::sin(2 * 3.14159265 * 440 * sample / 48000.0));
      pcm[2 * i] = pcm[2 * i + 1] = v;
    }
    VQE_AACEncoderPutFrame(audio,
                           reinterpret_cast<const unsigned char*>(pcm.data()),
                           static_cast<int>(pcm.size() * 2));
  }
  VQE_DestroyH264Encoder(video);
  VQE_DestroyAACEncoder(audio);
  VQL_DestroyRTMPClient(client);
  // The recorder closes the file when the publisher leaves.
  EXPECT_TRUE(nginx.WaitForPublisherGone("enc", 10000)) << nginx.ErrorLog();
  nginx.Stop();

  const auto p = rtmp_test::Probe(nginx.RecordPath("enc"));
  auto get = [&p](const std::string& k) {
    auto it = p.find(k);
    return it == p.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(get("video.codec_name"), "h264");
  EXPECT_EQ(get("video.width"), "320");
  EXPECT_EQ(get("video.height"), "240");
  EXPECT_EQ(get("video.nb_read_frames"), std::to_string(sink.video));
  EXPECT_GE(sink.video, 70);  // all but what the encoder still held
  EXPECT_EQ(get("video.keys"), std::to_string((sink.video + 24) / 25));
  EXPECT_EQ(get("audio.codec_name"), "aac");
  EXPECT_EQ(get("audio.profile"), "LC");
  EXPECT_EQ(get("audio.sample_rate"), "48000");
  EXPECT_EQ(get("audio.channels"), "2");
  EXPECT_EQ(get("audio.nb_read_frames"), std::to_string(sink.audio));
  EXPECT_EQ(rtmp_test::DecodeErrors(nginx.RecordPath("enc")), "");
}

// nginx cuts everything it sends at the chunk size it announces, here
// 64 KiB: the client reads the replies at that size, so the connect is
// answered and the stream published on the first connection.
TEST_F(RtmpClientTest, PublishesToNginxThatAnnouncesLargeChunks) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why, 0, 65536), why);
  LogCapture log;
  Events events;
  void* client = CreateClient(Url(nginx.port(), "live/wide"), &events);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(events.WaitForEither(VQL_EVENT_RTMP_CONNECTED,
                                   VQL_EVENT_CLOSED_WITH_ERROR, 10000));
  ASSERT_EQ(events.Count(VQL_EVENT_RTMP_CONNECTED), 1)
      << "the replies were misread";
  // nginx said the size before its replies.
  EXPECT_NE(log.text().find("SetChunkSize to 65536 "), std::string::npos);
  const size_t audio = PublishClip(client, *clip_, false);
  VQL_DestroyRTMPClient(client);
  EXPECT_EQ(events.Count(VQL_EVENT_CONNECTED), 1);
  EXPECT_EQ(events.Count(VQL_EVENT_CLOSED_WITH_ERROR), 0);
  // The recorder closes the file when the publisher leaves.
  EXPECT_TRUE(nginx.WaitForLog("disconnect, client", 10000))
      << nginx.ErrorLog();
  nginx.Stop();
  ExpectRecording(nginx.RecordPath("wide"), *clip_, audio);
}

TEST_F(RtmpClientTest, PublishesToFfmpegListener) {
  TempDir dir;
  const int port = rtmp_test::FreeLoopbackPort();
  BackgroundProcess server;
  const std::string out = dir.File("out.flv");
  ASSERT_TRUE(
      server.Start({"ffmpeg", "-v", "error", "-y", "-listen", "1", "-f", "flv",
                    "-i", Url(port, "live/x"), "-c", "copy", out},
                   dir.File("ffmpeg.log")));
  ASSERT_TRUE(rtmp_test::WaitForListener(port, 10000));
  Events events;
  void* client = CreateClient(Url(port, "live/x?key=k3y&token=t0k3n"), &events);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(VQL_SetRTMPMetaData(client, "Other title", "Other author"), 1);
  ASSERT_TRUE(events.WaitFor(VQL_EVENT_RTMP_CONNECTED, 5000));
  const size_t audio = PublishClip(client, *clip_, false);
  VQL_DestroyRTMPClient(client);
  ASSERT_TRUE(server.Wait(15000));
  ExpectRecording(out, *clip_, audio);
  // This server keeps the metadata it received: the fixed texts are there,
  // the key and token of the address are not.
  const std::string flv = testing_support::ReadFile(out);
  EXPECT_NE(flv.find("Author"), std::string::npos);
  EXPECT_EQ(flv.find("Other"), std::string::npos);
  EXPECT_EQ(flv.find("k3y"), std::string::npos);
  EXPECT_EQ(flv.find("t0k3n"), std::string::npos);
}

TEST_F(RtmpClientTest, RefusedConnectAndBadAddresses) {
  EXPECT_EQ(VQL_CreateRTMPClient("rtmp://127.0.0.1/live", nullptr, nullptr,
                                 5000, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(VQL_CreateRTMPClient("no address", nullptr, nullptr, 5000, nullptr,
                                 nullptr),
            nullptr);
  VQL_DestroyRTMPClient(nullptr);
  EXPECT_EQ(VQL_SetRTMPMetaData(nullptr, "a", "b"), 1);
  // A host nobody knows.
  vqnet::SetHostLookupForTest([](const char*, uint32_t*) {
    return static_cast<int>(vqnet::kSockHostNotFound);
  });
  EXPECT_EQ(VQL_CreateRTMPClient("rtmp://nowhere.invalid/live/x", nullptr,
                                 nullptr, 5000, nullptr, nullptr),
            nullptr);
  vqnet::SetHostLookupForTest(nullptr);

  // Nothing listens on a port just freed.
  Events events;
  const int port = rtmp_test::FreeLoopbackPort();
  void* client = VQL_CreateRTMPClient(Url(port, "live/x").c_str(), "", "", 5000,
                                      &Events::Callback, &events);
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(events.WaitFor(VQL_EVENT_CONNECT_FAILED, 5000));
  const unsigned char unit[] = {0, 0, 0, 1, 0x65, 0x88};
  EncodedFrameInfo info = Info(true);
  EXPECT_EQ(VQL_WriteRTMPData(client, 1, unit, sizeof unit, &info, sizeof info),
            0);
  VQL_DestroyRTMPClient(client);
  EXPECT_EQ(events.Count(VQL_EVENT_CONNECTED), 0);
}

// Writes the first unit until the client takes it; false when publishing
// does not start within about 5 s.
bool WaitUntilPublishing(void* client, const MediaClip& clip) {
  EncodedFrameInfo info = Info(true);
  for (int i = 0; i < 500; ++i) {
    if (VQL_WriteRTMPData(client, 1, clip.video[0].data(),
                          static_cast<int>(clip.video[0].size()), &info,
                          sizeof info) == 1) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What a publisher that resumes in the middle of a group of pictures can
// expect to arrive: the pictures from the first key picture on, and the
// sound from that picture on.
struct Resumed {
  size_t firstKey = 0;  // index of the first key picture written
  size_t keys = 0;      // key pictures written
  size_t audio = 0;     // audio frames written from firstKey on
};

// Writes the clip's units from `from` on, with the audio interleaved.
Resumed ResumeMidGroup(void* client, const MediaClip& clip, size_t from) {
  Resumed r;
  r.firstKey = from;
  while (r.firstKey < clip.video.size() && !clip.key[r.firstKey]) ++r.firstKey;
  size_t audio = 0;
  for (size_t v = from; v < clip.video.size(); ++v) {
    EncodedFrameInfo info = Info(clip.key[v]);
    EXPECT_EQ(VQL_WriteRTMPData(client, 1, clip.video[v].data(),
                                static_cast<int>(clip.video[v].size()), &info,
                                sizeof info),
              1);
    r.keys += clip.key[v] ? 1 : 0;
    for (;
         audio < clip.audio.size() && audio * 1024 * clip.fps < (v + 1) * 48000;
         ++audio) {
      info = Info(false);
      VQL_WriteRTMPData(client, 0, clip.audio[audio].data(),
                        static_cast<int>(clip.audio[audio].size()), &info,
                        sizeof info);
      r.audio += v >= r.firstKey ? 1 : 0;
    }
  }
  return r;
}

// nginx goes away mid-publish and comes back on the same port: the client
// reconnects by itself, publishes again from the next key picture (the
// pictures before it would not decode without the ones the old connection
// carried), and what the new connection recorded decodes.
TEST_F(RtmpClientTest, ReconnectsWhenTheServerComesBack) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  const int port = nginx.port();
  Events events;
  auto* client =
      static_cast<CRTMPClient*>(CreateClient(Url(port, "live/again"), &events));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitUntilPublishing(client, *clip_));

  nginx.Stop();
  ASSERT_TRUE(events.WaitForEither(VQL_EVENT_CLOSED,
                                   VQL_EVENT_CLOSED_WITH_ERROR, 5000));
  // Attempts fail while nothing listens, one per delay.
  ASSERT_TRUE(events.WaitForCount(VQL_EVENT_CONNECT_FAILED, 2, 5000));
  const unsigned char unit[] = {0, 0, 0, 1, 0x41, 0x9A};
  EncodedFrameInfo info = Info(false);
  EXPECT_EQ(VQL_WriteRTMPData(client, 1, unit, sizeof unit, &info, sizeof info),
            0);

  ASSERT_TRUE(nginx.Start(dir.path(), &why, port)) << why;
  EXPECT_TRUE(events.WaitForCount(VQL_EVENT_RTMP_CONNECTED, 2, 5000));
  // The parameter sets are known from the first connection: media flows
  // as soon as the server starts the stream.
  ASSERT_TRUE(testing_support::WaitUntil(
      [client] { return client->stage() == rtmp::RtmpStage::kPublishing; },
      5000));
  // The encoder goes on in the middle of a group of pictures: from unit 5
  // on, with the sound beside it.
  const MediaClip& clip = *clip_;
  ASSERT_FALSE(clip.key[5]);
  const uint64_t droppedBefore = client->droppedMedia();
  const Resumed sent = ResumeMidGroup(client, clip, 5);
  // The pictures before the key picture were held back by the client (the
  // recorder would also skip them, so this is where it shows).
  EXPECT_EQ(client->droppedMedia() - droppedBefore, sent.firstKey - 5);
  VQL_DestroyRTMPClient(client);
  // The recorder closes the file when the publisher leaves.
  EXPECT_TRUE(nginx.WaitForPublisherGone("again", 10000)) << nginx.ErrorLog();
  nginx.Stop();

  // The recording of the new connection (it replaced the first one).
  const std::string path = nginx.RecordPath("again");
  const auto p = rtmp_test::Probe(path);
  auto get = [&p](const std::string& k) {
    auto it = p.find(k);
    return it == p.end() ? std::string("(none)") : it->second;
  };
  EXPECT_EQ(get("video.codec_name"), "h264");
  EXPECT_EQ(get("video.nb_read_frames"),
            std::to_string(clip.video.size() - sent.firstKey));
  EXPECT_EQ(get("video.keys"), std::to_string(sent.keys));
  EXPECT_EQ(get("audio.codec_name"), "aac");
  EXPECT_EQ(get("audio.nb_read_frames"), std::to_string(sent.audio));
  EXPECT_EQ(rtmp_test::DecodeErrors(path), "");
}

// Encoder threads write video and audio without pause while the server's
// replies arrive and the format changes (each change publishes again): no
// lock order between the worker and the writers may deadlock.
TEST_F(RtmpClientTest, RepublishWhileWritersRunDoesNotDeadlock) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  Events events;
  auto* client = static_cast<CRTMPClient*>(
      CreateClient(Url(nginx.port(), "live/load"), &events));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(events.WaitFor(VQL_EVENT_RTMP_CONNECTED, 5000));

  std::atomic<bool> stop{false};
  auto writer = [&](bool video) {
    size_t i = 0;
    while (!stop) {
      if (video) {
        const auto& u = clip_->video[i % clip_->video.size()];
        EncodedFrameInfo info = Info(clip_->key[i % clip_->video.size()]);
        VQL_WriteRTMPData(client, 1, u.data(), static_cast<int>(u.size()),
                          &info, sizeof info);
      } else {
        const auto& a = clip_->audio[i % clip_->audio.size()];
        EncodedFrameInfo info = Info(false);
        VQL_WriteRTMPData(client, 0, a.data(), static_cast<int>(a.size()),
                          &info, sizeof info);
      }
      ++i;
      std::this_thread::sleep_for(std::chrono::milliseconds(video ? 4 : 2));
    }
  };
  auto run = std::async(std::launch::async, [&] {
    std::thread v(writer, true), a(writer, false);
    for (int round = 0; round < 4; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      VQL_SetRTMPVideoFormat(client, 320, 240, 400000, 10);
    }
    // Publishing resumes after the last change.
    for (int i = 0; i < 300 && client->stage() != rtmp::RtmpStage::kPublishing;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool publishing = client->stage() == rtmp::RtmpStage::kPublishing;
    stop = true;
    v.join();
    a.join();
    VQL_DestroyRTMPClient(client);
    return publishing;
  });
  if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "writers or destroy hang";
    std::abort();
  }
  EXPECT_TRUE(run.get());
  EXPECT_EQ(events.Count(VQL_EVENT_CLOSED_WITH_ERROR), 0);
}

// An event callback that holds the socket worker: the timer event keeps it
// inside the callback, and so inside the socket's locks, until released.
class HeldWorker {
 public:
  static void Callback(VQL_EVENT event, void* user) {
    auto* self = static_cast<HeldWorker*>(user);
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->events_.push_back(event);
    self->cond_.notify_all();
    if (event != VQL_EVENT_TIMER) return;
    self->held_ = true;
    self->cond_.notify_all();
    // Bounded, so a client that never lets go cannot hang the test.
    self->cond_.wait_for(lock, std::chrono::seconds(60),
                         [self] { return self->released_; });
    self->held_ = false;
  }
  bool WaitFor(int event, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }
  bool WaitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int> events_;
  bool held_ = false;
  bool released_ = false;
};

// The encoder threads write while the socket worker is busy in a callback,
// holding the socket's locks: no write waits for it. What they wrote waits
// in the client's queue and reaches nginx once the worker moves on, every
// picture and sound frame of it.
TEST_F(RtmpClientTest, WritesNeverWaitForTheSocketWorker) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  HeldWorker held;
  auto* client = static_cast<CRTMPClient*>(
      VQL_CreateRTMPClient(Url(nginx.port(), "live/held").c_str(), nullptr,
                           nullptr, 5000, &HeldWorker::Callback, &held));
  ASSERT_NE(client, nullptr);
  VQL_SetRTMPVideoFormat(client, 320, 240, 400000, 10);
  VQL_SetRTMPAudioFormat(client, 48000, 2, 1024);
  ASSERT_TRUE(held.WaitFor(VQL_EVENT_RTMP_CONNECTED, 5000));
  for (int i = 0; i < 500 && client->stage() != rtmp::RtmpStage::kStarting;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(client->stage(), rtmp::RtmpStage::kStarting);

  client->SetTimer(0, 77, 0, 0);
  ASSERT_TRUE(held.WaitUntilHeld(5000));
  auto writes = std::async(std::launch::async,
                           [&] { return PublishClip(client, *clip_, false); });
  const bool finished =
      writes.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  held.Release();
  EXPECT_TRUE(finished) << "a write waited for the socket worker";
  const size_t audio = writes.get();

  // Everything queued goes out before the destroy's unpublish.
  for (int i = 0; i < 500 && client->GetPendingSendCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(client->droppedMedia(), 0u);
  VQL_DestroyRTMPClient(client);
  // The recorder closes the file when the publisher leaves.
  EXPECT_TRUE(nginx.WaitForPublisherGone("held", 10000)) << nginx.ErrorLog();
  nginx.Stop();
  ExpectRecording(nginx.RecordPath("held"), *clip_, audio);
}

// A write leaves the socket worker asleep: the encoder thread makes no
// system call to wake it (on a busy machine the woken worker, and whatever
// else waits there, would take the encoder's CPU for milliseconds). The
// worker's next pass sends what was written, every picture and sound frame.
TEST_F(RtmpClientTest, WritesLeaveTheSocketWorkerAsleep) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  Events events;
  auto* client = static_cast<CRTMPClient*>(
      CreateClient(Url(nginx.port(), "live/asleep"), &events));
  ASSERT_NE(client, nullptr);
  const uint64_t wakes = client->GetWakeCount();
  const size_t audio = PublishClip(client, *clip_, true);
  EXPECT_EQ(client->GetWakeCount(), wakes) << "a write woke the socket worker";
  EXPECT_EQ(client->droppedMedia(), 0u);
  VQL_DestroyRTMPClient(client);
  // The recorder closes the file when the publisher leaves.
  EXPECT_TRUE(nginx.WaitForPublisherGone("asleep", 10000)) << nginx.ErrorLog();
  nginx.Stop();
  ExpectRecording(nginx.RecordPath("asleep"), *clip_, audio);
}

// The worker makes the buffers a key picture of the video format may need
// while the server answers, before it starts the publish: once the
// encoders' writes are let in, those buffers wait with their pages
// touched, and no encoder thread faults them in.
TEST_F(RtmpClientTest, KeyPictureBuffersAreMadeBeforeThePublishStarts) {
  TempDir dir;
  NginxRtmp nginx;
  std::string why;
  REQUIRE_PEER(nginx.Start(dir.path(), &why), why);
  auto* client = static_cast<CRTMPClient*>(
      VQL_CreateRTMPClient(Url(nginx.port(), "live/ahead").c_str(), nullptr,
                           nullptr, 5000, nullptr, nullptr));
  ASSERT_NE(client, nullptr);
  VQL_SetRTMPVideoFormat(client, 1920, 1080, 333333, 10);
  for (int i = 0; i < 500 && client->stage() < rtmp::RtmpStage::kStarting;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(client->stage(), rtmp::RtmpStage::kStarting);
  // An eighth of the raw picture, and below it the halves down to the
  // smallest size made ahead.
  EXPECT_GE(client->preparedBytes(), size_t{1920} * 1080 * 3 / 16);
  VQL_DestroyRTMPClient(client);
}

// A server that completes the handshake and then announces a message far
// longer than any reply: the client must close with an event, not read on.
TEST(RtmpHostileServerTest, OversizedMessageClosesWithAnEvent) {
  ASSERT_EQ(VQL_Initialize(), 1);
  // S0, S1, S2, then a command message of 16 MiB - 1 on chunk stream 3.
  rtmp_test::Bytes reply = ScriptedRtmpServer::HandshakeReply();
  const uint8_t bogus[] = {0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                           20,   0, 0, 0, 0,    0x02, 0x00};
  reply.insert(reply.end(), bogus, bogus + sizeof bogus);
  ScriptedRtmpServer server(reply);
  ASSERT_NE(server.port(), 0);
  Events events;
  void* client =
      VQL_CreateRTMPClient(Url(server.port(), "live/x").c_str(), nullptr,
                           nullptr, 5000, &Events::Callback, &events);
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(events.WaitFor(VQL_EVENT_CLOSED_WITH_ERROR, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // One close, raised once, through the one close path.
  EXPECT_EQ(events.Count(VQL_EVENT_CLOSED_WITH_ERROR), 1);
  EXPECT_EQ(events.Count(VQL_EVENT_CLOSED), 0);
  EXPECT_EQ(events.Count(VQL_EVENT_CONNECTED), 1);
  EXPECT_EQ(events.Count(VQL_EVENT_RTMP_CONNECTED), 0);
  const unsigned char unit[] = {0, 0, 0, 1, 0x65, 0x88};
  EXPECT_EQ(VQL_WriteRTMPData(client, 1, unit, sizeof unit, nullptr, 0), 0);
  VQL_DestroyRTMPClient(client);
  VQL_Uninitialize();
}

// A loopback server that announces a chunk size beyond 65534 before its
// replies and cuts them, and a data message of two 64 KiB chunks before
// them, at that size: the client reads them all at that size and
// publishes on its first connection.
TEST(RtmpServerChunkSizeTest, RepliesCutAtTheAnnouncedSizeAreRead) {
  ASSERT_EQ(VQL_Initialize(), 1);
  for (uint32_t size : {65535u, 65536u, 0xFFFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(size);
    AuthStep accept;
    accept.chunkSize = size;
    accept.dataBytes = 70000;
    AuthRtmpServer server({accept}, AuthCredentials());
    ASSERT_NE(server.port(), 0);
    Events events;
    void* client =
        VQL_CreateRTMPClient(Url(server.port(), "live/x").c_str(), nullptr,
                             nullptr, 5000, &Events::Callback, &events);
    ASSERT_NE(client, nullptr);
    VQL_SetRTMPVideoFormat(client, 320, 240, 400000, 10);
    EXPECT_TRUE(events.WaitForEither(VQL_EVENT_RTMP_CONNECTED,
                                     VQL_EVENT_CLOSED_WITH_ERROR, 10000));
    EXPECT_EQ(events.Count(VQL_EVENT_RTMP_CONNECTED), 1);
    if (events.Count(VQL_EVENT_RTMP_CONNECTED) == 1) {
      EXPECT_TRUE(server.WaitForPublish(10000));
    }
    VQL_DestroyRTMPClient(client);
    EXPECT_EQ(events.Count(VQL_EVENT_CLOSED_WITH_ERROR), 0);
    EXPECT_EQ(server.connections(), 1);
  }
  VQL_Uninitialize();
}

// Servers that take the TCP connection and then leave the client waiting:
// one never answers the handshake, one never answers the connect command.
// Without a limit the client stayed "connecting" for ever without an event.
struct UnansweredServer {
  const char* name;
  bool answersHandshake;
};

class UnansweredConnectTest
    : public ::testing::TestWithParam<UnansweredServer> {
 protected:
  static constexpr int kLimitMs = 300;
  void SetUp() override {
    ASSERT_EQ(VQL_Initialize(), 1);
    CRTMPClient::SetConnectTimeoutForTest(kLimitMs);
    server_ = std::make_unique<ScriptedRtmpServer>(
        GetParam().answersHandshake ? ScriptedRtmpServer::HandshakeReply()
                                    : rtmp_test::Bytes());
    ASSERT_NE(server_->port(), 0);
    created_ = std::chrono::steady_clock::now();
    client_ =
        VQL_CreateRTMPClient(Url(server_->port(), "live/x").c_str(), nullptr,
                             nullptr, 5000, &Events::Callback, &events_);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_) VQL_DestroyRTMPClient(client_);
    server_.reset();
    CRTMPClient::SetConnectTimeoutForTest(0);
    VQL_Uninitialize();
  }

  std::unique_ptr<ScriptedRtmpServer> server_;
  Events events_;
  void* client_ = nullptr;
  std::chrono::steady_clock::time_point created_;
};

TEST_P(UnansweredConnectTest, EndsInTheClosedWithErrorEvent) {
  ASSERT_TRUE(events_.WaitFor(VQL_EVENT_CONNECTED, 5000));
  ASSERT_TRUE(events_.WaitFor(VQL_EVENT_CLOSED_WITH_ERROR, 10000));
  // Not before the limit, which starts once TCP is up, after the create.
  // (Measured from the create: this thread may see the connected event
  // late on a loaded machine.) The socket's timers run on whole
  // milliseconds of the tick counter, so the limit may end up to one
  // millisecond early in real time.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - created_);
  EXPECT_GE(waited.count(), kLimitMs - 1);
  const unsigned char unit[] = {0, 0, 0, 1, 0x65, 0x88};
  EncodedFrameInfo info = Info(true);
  EXPECT_EQ(
      VQL_WriteRTMPData(client_, 1, unit, sizeof unit, &info, sizeof info), 0);
  // No reconnect was asked for: the client stays closed.
  EXPECT_FALSE(server_->WaitForConnections(2, 3 * kLimitMs));
  EXPECT_EQ(events_.Count(VQL_EVENT_CLOSED_WITH_ERROR), 1);
  EXPECT_EQ(events_.Count(VQL_EVENT_CLOSED), 0);
  EXPECT_EQ(events_.Count(VQL_EVENT_RTMP_CONNECTED), 0);
  VQL_DestroyRTMPClient(client_);
  client_ = nullptr;
  EXPECT_EQ(events_.Count(VQL_EVENT_CLOSED_WITH_ERROR), 1);
}

TEST_P(UnansweredConnectTest, AutomaticReconnectTakesOver) {
  VQL_SetRTMPAutoReconnect(client_, 100);
  // Each attempt ends at the limit and the next follows the delay.
  EXPECT_TRUE(server_->WaitForConnections(3, 10000));
  EXPECT_TRUE(events_.WaitForCount(VQL_EVENT_CLOSED_WITH_ERROR, 2, 10000));
  EXPECT_TRUE(events_.WaitForCount(VQL_EVENT_CONNECTED, 3, 10000));
  EXPECT_EQ(events_.Count(VQL_EVENT_RTMP_CONNECTED), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UnansweredConnectTest,
    ::testing::Values(UnansweredServer{"Silent", false},
                      UnansweredServer{"HandshakeOnly", true}),
    [](const ::testing::TestParamInfo<UnansweredServer>& info) {
      return std::string(info.param.name);
    });

// The limit without the test seam: ten seconds.
TEST(RtmpConnectLimitTest, DefaultLimitIsTenSeconds) {
  ASSERT_EQ(VQL_Initialize(), 1);
  ScriptedRtmpServer server({});
  ASSERT_NE(server.port(), 0);
  Events events;
  // Measured from the create (the limit starts later, once TCP is up):
  // this thread may see the connected event late on a loaded machine.
  const auto created = std::chrono::steady_clock::now();
  void* client =
      VQL_CreateRTMPClient(Url(server.port(), "live/x").c_str(), nullptr,
                           nullptr, 5000, &Events::Callback, &events);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(events.WaitFor(VQL_EVENT_CONNECTED, 5000));
  EXPECT_TRUE(events.WaitFor(VQL_EVENT_CLOSED_WITH_ERROR, 20000));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - created);
  EXPECT_GE(waited.count(), 10000 - 1);  // whole-millisecond timer ticks
  VQL_DestroyRTMPClient(client);
  VQL_Uninitialize();
}

// The address rules at the export: no port and port 0 both mean 1935, and
// an address that ends right after the application's "/" opens (with an
// empty stream name) rather than being refused.
TEST(RtmpAddressPortTest, DefaultPortAndEmptyStreamName) {
  ASSERT_EQ(VQL_Initialize(), 1);
  ScriptedRtmpServer standard({}, 1935);
  if (standard.port() == 0) {
    VQL_Uninitialize();
    GTEST_SKIP() << "127.0.0.1:1935 is taken: " << std::strerror(errno);
  }
  ScriptedRtmpServer other({});
  ASSERT_NE(other.port(), 0);
  const std::string otherPort = std::to_string(other.port());
  struct Case {
    std::string url;
    ScriptedRtmpServer* reached;
  } cases[] = {
      {"rtmp://127.0.0.1/live/x", &standard},
      {"rtmp://127.0.0.1:0/live/x", &standard},
      {"rtmp://127.0.0.1/live/", &standard},
      {"rtmp://127.0.0.1:0/live/", &standard},
      {"rtmp://127.0.0.1:" + otherPort + "/live/", &other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const int before = c.reached->connections();
    Events events;
    void* client = VQL_CreateRTMPClient(c.url.c_str(), nullptr, nullptr, 5000,
                                        &Events::Callback, &events);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(c.reached->WaitForConnections(before + 1, 5000));
    EXPECT_TRUE(events.WaitFor(VQL_EVENT_CONNECTED, 5000));
    VQL_DestroyRTMPClient(client);
  }
  VQL_Uninitialize();
}

}  // namespace
