// Opening the video device and negotiating its format against what the
// synthetic device accepts; settings changes and the pin dialog; failed
// opens that must leave nothing open.
#include <chrono>
#include <thread>

#include "engine_fixture.h"

namespace engine_test {
namespace {

struct Format {
  int code, width, height, duration;
};

Format EngineFormat(VQDevice* engine) {
  Format f{};
  engine->GetVideoFormat(&f.code, &f.width, &f.height, &f.duration);
  return f;
}

class VideoDevice : public EngineTest {};

TEST_F(VideoDevice, NegotiationFallsBackToWhatTheDeviceAccepts) {
  struct Case {
    const char* name;
    std::string ini;
    int colorIndex;
    Format asked;
    int result;
    Format got;       // engine format after the open
    int storedIndex;  // ColorSpace afterwards
    Format stored;    // VideoWidth/Height/Duration afterwards
  };
  const std::vector<Case> cases = {
      {"accepted as asked",
       "",
       2,
       {0, 1280, 720, 333333},
       1,
       {kColorNV12, 1280, 720, 333333},
       2,
       {0, 1280, 720, 333333}},
      {"size refused: 640 x 480 at 25",
       "[Video0]\nSizes=640x480\n",
       0,
       {0, 1920, 1080, 166666},
       1,
       {kColorYUYV, 640, 480, 400000},
       0,
       {0, 640, 480, 400000}},
      // Above 2048 x 2048 needs a hardware encoder, which this machine
      // lacks, whatever the device says.
      {"large size without hardware encoder",
       "",
       1,
       {0, 2560, 1440, 333333},
       1,
       {kColorI420, 640, 480, 400000},
       1,
       {0, 640, 480, 400000}},
      // The size falls back first, then the colours are tried in turn.
      {"colour refused: the next of YUYV, I420, NV12, RGB32",
       "[Video0]\nFormats=8\n",
       0,
       {0, 640, 360, 333333},
       1,
       {kColorNV12, 640, 480, 400000},
       2,
       {0, 640, 480, 400000}},
      {"nothing acceptable",
       "[Video0]\nFormats=1\n",
       1,
       {0, 640, 360, 333333},
       0,
       {kColorYUYV, 640, 480, 400000},
       0,
       {0, 640, 480, 400000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    Start(c.ini);
    settings_->SetColorSpace(c.colorIndex);
    settings_->SetVideoFormat(c.asked.width, c.asked.height, c.asked.duration);
    const int unPreviews = observer_.unPreviews();
    EXPECT_EQ(engine_->SelectVideoDevice(0, 1), c.result);
    const Format got = EngineFormat(engine_.get());
    EXPECT_EQ(got.code, c.got.code);
    EXPECT_EQ(got.width, c.got.width);
    EXPECT_EQ(got.height, c.got.height);
    EXPECT_EQ(got.duration, c.got.duration);
    EXPECT_EQ(settings_->GetColorSpace(), c.storedIndex);
    int w = 0, h = 0, d = 0;
    settings_->GetVideoFormat(w, h, d);
    EXPECT_EQ(w, c.stored.width);
    EXPECT_EQ(h, c.stored.height);
    EXPECT_EQ(d, c.stored.duration);
    EXPECT_EQ(engine_->IsVideoCaptureStarted(), c.result);
    if (!c.result) {
      // Nothing stays open and the user interface shows no live picture.
      EXPECT_EQ(engine_->GetVideoDeviceIndex(), -1);
      EXPECT_GT(observer_.unPreviews(), unPreviews);
    }
  }
}

TEST_F(VideoDevice, FailedOpenOrStartLeavesNothingOpen) {
  for (const char* fault : {"open", "start"}) {
    SCOPED_TRACE(fault);
    TearDown();
    Start(std::string("[Video0]\nFail=") + fault + "\n");
    EXPECT_EQ(engine_->SelectVideoDevice(0, 1), 0);
    EXPECT_EQ(engine_->GetVideoDeviceIndex(), -1);
    EXPECT_EQ(engine_->IsVideoCaptureStarted(), 0);
    // A snapshot needs an open device: none is left behind.
    int err = 0;
    EXPECT_EQ(engine_->CreateSnapshot(&err), 0);
    EXPECT_EQ(err, 0);
    int value = 0;
    EXPECT_EQ(engine_->GetAMPValue(0, &value, nullptr), 0);
  }
  // No window at all is a failure too.
  TearDown();
  Start();
  EXPECT_EQ(engine_->SelectVideoDevice(0, 0), 0);
}

TEST_F(VideoDevice, SettingsChangesReapplyOrReopen) {
  Start("[Video0]\nPinDialog=7,320x240,333333\n");
  ASSERT_TRUE(OpenDevices(0, 640, 360, 333333, false));
  ASSERT_EQ(observer_.deviceNames().back(), "Synthetic Video");
  // The same index again reopens nothing.
  const int changes = observer_.formatChanges();
  EXPECT_EQ(engine_->SelectVideoDevice(0, 1), 1);
  EXPECT_EQ(observer_.formatChanges(), changes);

  // Only the rate: the format is applied again on the open device.
  settings_->SetVideonFrameDuration(166666);
  EXPECT_EQ(engine_->ApplySettings(), 1);
  EXPECT_EQ(EngineFormat(engine_.get()).duration, 166666);
  EXPECT_GT(observer_.formatChanges(), changes);
  // Nothing changed: nothing happens.
  const int after = observer_.formatChanges();
  EXPECT_EQ(engine_->ApplySettings(), 1);
  EXPECT_EQ(observer_.formatChanges(), after);

  // The colour space: the device is reopened in the same window.
  settings_->SetColorSpace(3);
  EXPECT_EQ(engine_->ApplySettings(), 1);
  EXPECT_EQ(EngineFormat(engine_.get()).code, kColorRGB32);
  EXPECT_EQ(engine_->GetVideoDeviceIndex(), 0);
  EXPECT_EQ(engine_->IsVideoCaptureStarted(), 1);

  // The pin dialog's choice becomes the format and is stored.
  engine_->ShowPinPropertyDialog();
  const Format pin = EngineFormat(engine_.get());
  EXPECT_EQ(pin.code, kColorI420);
  EXPECT_EQ(pin.width, 320);
  EXPECT_EQ(pin.height, 240);
  EXPECT_EQ(settings_->GetColorSpace(), 1);
  int w = 0, h = 0, d = 0;
  settings_->GetVideoFormat(w, h, d);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(d, 333333);
  EXPECT_EQ(engine_->IsVideoCaptureStarted(), 1);

  // Picture controls of the open device.
  int value = -1, flags = -1;
  ASSERT_EQ(engine_->GetAMPValue(0, &value, &flags), 1);
  ASSERT_EQ(engine_->SetAMPValue(0, value == 100 ? 90 : 100, 2), 1);
  int again = -1;
  ASSERT_EQ(engine_->GetAMPValue(0, &again, nullptr), 1);
  EXPECT_EQ(again, value == 100 ? 90 : 100);
}

// Monitor off: the renderer goes and nothing is drawn or asked for; on:
// it comes back and the format is applied again.
TEST_F(VideoDevice, MonitorPowerDestroysAndRecreatesTheRenderer) {
  Start();
  ASSERT_TRUE(OpenDevices(0, 320, 240, 333333, false));
  const int changes = observer_.formatChanges();
  engine_->SetMonitorPower(false);
  EXPECT_EQ(observer_.formatChanges(), changes);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(observer_.rendererMissing(), 0);
  engine_->SetMonitorPower(true);
  EXPECT_GT(observer_.formatChanges(), changes);
  EXPECT_EQ(engine_->IsVideoCaptureStarted(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(observer_.rendererMissing(), 0);
}

// A renderer that cannot be made again after the monitor comes back: frames
// still flow and nothing crashes, and while they do the observers are asked
// for a new renderer at most once every 2000 ms, in order until one takes
// the request.
class MissingRenderer : public VideoDevice {
 protected:
  RecordingObserver second;  // outlives the engine, which TearDown ends
};

TEST_F(MissingRenderer, AskedForAtMostEveryTwoSecondsInObserverOrder) {
  using testing_support::WaitUntil;
  Start("[Library]\nRendererLimit=1\n");
  engine_->AddNotify(&second);
  ASSERT_TRUE(OpenDevices(0, 320, 240, 333333, false));
  engine_->SetMonitorPower(false);
  engine_->SetMonitorPower(true);  // the second renderer cannot be made
  EXPECT_EQ(engine_->IsVideoCaptureStarted(), 1);
  // Asked at the first frame, then again once more than 2 s have passed;
  // the first observer says no, so the second is asked each time too.
  ASSERT_TRUE(WaitUntil([&] { return second.rendererMissing() >= 3; }, 60000));
  // The engine reads its tick just before it asks, so the asks are a
  // little over 2 s apart (less only by a delay of the capture thread
  // between the two, which no load stretches to half a second).
  const std::vector<uint64_t> times = observer_.rendererMissingTimes();
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GT(times[i] - times[i - 1], 1500u) << "ask " << i;
  }

  // Now the first observer takes the request: the second is asked no more
  // (once an ask that began before the answer changed has ended).
  observer_.answerRendererMissing = true;
  engine_->CreateRenderer();  // the main window's answer; fails again
  const int asked = observer_.rendererMissing();
  ASSERT_TRUE(WaitUntil(
      [&] { return observer_.rendererMissing() >= asked + 2; }, 60000));
  const int secondBefore = second.rendererMissing();
  ASSERT_TRUE(WaitUntil(
      [&] { return observer_.rendererMissing() >= asked + 3; }, 60000));
  EXPECT_EQ(second.rendererMissing(), secondBefore);
  EXPECT_EQ(engine_->IsVideoCaptureStarted(), 1);
}

}  // namespace
}  // namespace engine_test
