// Publishing and recording at once, with nginx's RTMP module on loopback as
// the server: the state goes connecting then publishing, the FLV nginx
// records and our MP4 both decode, and a server that goes away drops the
// state to disconnected.
#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engine_media.h"
#include "rtmp/rtmp_peers.h"

namespace engine_test {
namespace {

bool WaitForState(VQDevice* engine, RtmpState state, int timeoutMs) {
  return testing_support::WaitUntil(
      [&] { return engine->GetRtmpState() == state; }, timeoutMs);
}

class Rtmp : public EngineTest {};

TEST_F(Rtmp, PublishAndRecordThenLoseTheServer) {
  REQUIRE_PROGRAM("nginx");
  rtmp_test::NginxRtmp nginx;
  std::string why;
  ASSERT_TRUE(nginx.Start(dir_.path(), &why)) << why;
  Start(kVirtualClock);
  ASSERT_TRUE(OpenDevices(0, 640, 360, 333333, true));
  settings_->SetEnableRtmp(true);
  settings_->SetRtmpUrl(QString::fromStdString(nginx.Url("engine")));
  settings_->SetH264Quality(2);
  settings_->SetH264KeyFrame(30);
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  EXPECT_EQ(observer_.queries(), 1);
  const RtmpState first = engine_->GetRtmpState();
  // Connecting right after the start (publishing already, on a fast
  // loopback, is just as good).
  EXPECT_NE(first, RtmpDisconnected);
  EXPECT_TRUE(WaitForState(engine_.get(), RtmpPublishing, 30000));
  // Three seconds of picture and sound more go out while publishing (the
  // server records from the next key frame on, one a second).
  const uint64_t atPublishing = RecordedUnits();
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return RecordedUnits() >= atPublishing + 3 * (30 + 47); }, 120000));

  nginx.Stop();
  EXPECT_TRUE(WaitForState(engine_.get(), RtmpDisconnected, 30000));
  engine_->StopRecord();
  const std::string mp4 = engine_->GetRecordPath().toStdString();

  std::string errors;
  const std::string flv = nginx.RecordPath("engine");
  EXPECT_EQ(Probe(flv, "v").codec, "h264");
  EXPECT_EQ(Probe(flv, "a").codec, "aac");
  EXPECT_GT(Probe(flv, "v").frames, 30);
  EXPECT_TRUE(DecodesCleanly(flv, &errors)) << errors;
  // The stream's time stamps keep the picture on its sound: the flashes
  // nginx received have their beeps as late as the AAC encoder's priming
  // of 1024 samples (to within the 5 ms the beep is found in and FLV's
  // whole milliseconds) in the middle, and none more than three frames
  // further off.
  std::vector<double> offsets =
      BeepOffsets(FlashTimes(VideoLuma(flv)), BeepTimes(DecodeAudio(flv)));
  ASSERT_GE(offsets.size(), 2u);
  std::string all;
  for (double offset : offsets) all += " " + std::to_string(offset);
  std::sort(offsets.begin(), offsets.end());
  EXPECT_NEAR(offsets[offsets.size() / 2], kAacPriming, 0.008) << all;
  for (double offset : offsets) {
    EXPECT_NEAR(offset, kAacPriming, 0.1) << all;
  }
  EXPECT_EQ(Probe(mp4, "v").codec, "h264");
  EXPECT_EQ(Probe(mp4, "a").codec, "aac");
  EXPECT_TRUE(DecodesCleanly(mp4, &errors)) << errors;
}

}  // namespace
}  // namespace engine_test
