// The muxer bound to the real software H.264 and AAC encoders, as the
// engine binds them: what the encoders still hold when the muxer closes must
// reach the file, and the file must play.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "libvqencoder.h"
#include "mp4_test_media.h"

namespace {

std::vector<unsigned char> MovingI420(int w, int h, int index) {
  std::vector<unsigned char> f(size_t(w) * h * 3 / 2, 128);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f[size_t(y) * w + x] =
          static_cast<unsigned char>((x + y + index * 4) & 0xFF);
  return f;
}

std::vector<unsigned char> TonePcm(int frames, int64_t* phase) {
  std::vector<unsigned char> pcm(size_t(frames) * 4);
  for (int i = 0; i < frames; ++i, ++*phase) {
    const int16_t s = static_cast<int16_t>(
        8000 * std::sin(2 * M_PI * 440.0 * double(*phase) / 48000.0));
    for (int c = 0; c < 2; ++c) {
      pcm[size_t(i) * 4 + c * 2] = static_cast<unsigned char>(s & 0xFF);
      pcm[size_t(i) * 4 + c * 2 + 1] =
          static_cast<unsigned char>((s >> 8) & 0xFF);
    }
  }
  return pcm;
}

TEST(Mp4RealEncodersTest, RecordingKeepsEveryPictureAndPlays) {
  testing_support::TempDir dir;
  const int w = 320, h = 240, kPictures = 90;  // 3 s at 30/s
  H264EncoderParams vp{};
  vp.width = w;
  vp.height = h;
  vp.frameDuration = 333333;
  vp.bitrate = 1500;
  vp.speed = 4;
  vp.profileIdc = 100;
  vp.keyFrameInterval = 30;
  vp.lowLatency = 0;  // look-ahead: pictures are held back until the drain
  H264EncoderHandle video = VQE_CreateH264Encoder(
      kH264EncoderSoftware, kColorI420, &vp, nullptr, nullptr);
  ASSERT_NE(video, nullptr);
  AACEncoderParams ap{2, 128, 100, 1};
  AACEncoderHandle audio = VQE_CreateAACEncoder(48000, &ap, nullptr, nullptr);
  ASSERT_NE(audio, nullptr);

  const std::string file = dir.File("rec.mp4");
  const std::wstring wide(file.begin(), file.end());
  int errors = 0;
  Mp4MuxerHandle mux = VQE_CreateMp4Muxer(
      wide.c_str(), video, audio, 0,
      [](int, void* user) { ++*static_cast<int*>(user); }, &errors);
  ASSERT_NE(mux, nullptr);

  // Audio in capture-sized blocks interleaved with the pictures, in step.
  int64_t phase = 0, audioFrames = 0;
  for (int i = 0; i < kPictures; ++i) {
    const auto frame = MovingI420(w, h, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(video, frame.data(), w), 1);
    const int64_t due = int64_t(i + 1) * 48000 / 30;
    while (audioFrames < due) {
      const auto pcm = TonePcm(1024, &phase);
      VQE_AACEncoderPutFrame(audio, pcm.data(), int(pcm.size()));
      audioFrames += 1024;
    }
  }
  EXPECT_EQ(VQE_DestroyMp4Muxer(mux), 1);
  VQE_DestroyAACEncoder(audio);
  VQE_DestroyH264Encoder(video);
  EXPECT_EQ(errors, 0);

  std::string decodeErrors;
  EXPECT_TRUE(mp4test::DecodesCleanly(file, &decodeErrors)) << decodeErrors;
  const auto videoPackets = mp4test::ProbePackets(file, "v:0");
  ASSERT_EQ(videoPackets.size(), size_t(kPictures));  // nothing lost at close
  EXPECT_TRUE(videoPackets[0].key);
  EXPECT_TRUE(videoPackets[30].key);
  const auto audioPackets = mp4test::ProbePackets(file, "a:0");
  // Every whole frame put comes out, plus the encoder's one frame of
  // priming at the start.
  const int64_t wholeFrames = audioFrames / 1024;
  EXPECT_GE(int64_t(audioPackets.size()), wholeFrames);
  EXPECT_LE(int64_t(audioPackets.size()), wholeFrames + 1);

  int64_t videoMs = 0, audioMs = 0;
  for (const auto& p : videoPackets) videoMs += p.duration;
  for (const auto& p : audioPackets) audioMs += p.duration;
  EXPECT_NEAR(double(videoMs), 3000.0, 34.0);
  EXPECT_NEAR(double(audioMs), double(videoMs), 50.0);
  EXPECT_EQ(mp4test::ProbeStream(file, "v:0")["codec_name"], "h264");
  EXPECT_EQ(mp4test::ProbeStream(file, "a:0")["codec_name"], "aac");
  // The journal goes with a clean close.
  EXPECT_EQ(testing_support::ReadFile(file + ".info"), "");
}

}  // namespace
