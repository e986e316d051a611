// Frames lost on the way to the engine (a full capture queue on a busy
// machine) leave gaps in the capture times. The picture before a gap fills
// its places, so every picture of the file lands at its own capture time and
// none is shown before it was captured; a stop during a long fill ends it.
// The losses are the synthetic device's simulated ones, on the virtual
// clock, so the places are exact whatever the machine's load.
#include <chrono>
#include <set>
#include <string>

#include "engine_fixture.h"
#include "engine_media.h"
#include "port/ticks.h"

namespace engine_test {
namespace {

constexpr int kRecordTimeoutMs = 240000;

class FrameFill : public EngineTest {};

TEST_F(FrameFill, ThePictureBeforeAGapFillsItsPlaces) {
  // After frame 100 five frames are lost; frame 112 has a gap before it
  // and one after it; after frame 150 more than a second is lost. (The
  // recording starts a moment after the device, at a frame well before
  // 100.)
  struct Gap {
    uint32_t after, count;
  };
  const Gap gaps[] = {{100, 5}, {110, 1}, {112, 3}, {150, 40}};
  std::string sim = std::string(kVirtualClock) + "[Video0]\nGaps=";
  std::set<uint32_t> lost;
  for (const Gap& g : gaps) {
    sim += std::to_string(g.after) + ":" + std::to_string(g.count) + ",";
    for (uint32_t k = 1; k <= g.count; ++k) lost.insert(g.after + k);
  }
  sim.back() = '\n';
  constexpr int kW = 640, kH = 360;
  constexpr double kFrame = 1.0 / 25.0;
  Start(sim);
  ASSERT_TRUE(OpenDevices(0, kW, kH, 400000, true));
  settings_->SetH264Quality(2);
  settings_->SetH264KeyFrame(25);
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  ASSERT_TRUE(WaitForRecorded(9.0, kRecordTimeoutMs));
  engine_->StopRecord();
  const std::string path = engine_->GetRecordPath().toStdString();
  ASSERT_FALSE(path.empty());

  const NumberTrack track = FrameNumbers(path, kW, kH);
  ASSERT_EQ(track.numbers.size(), track.times.size());
  // The recording's first picture is whichever frame came first; places
  // count from it.
  const uint32_t first = track.numbers[0];
  ASSERT_LT(first, 100u);
  ASSERT_GT(first + track.numbers.size(), 200u);
  uint32_t shown = first;
  for (size_t p = 0; p < track.numbers.size(); ++p) {
    SCOPED_TRACE(testing::Message() << "place " << p);
    // One picture a place, the file's times a frame apart.
    EXPECT_NEAR(track.times[p] - track.times[0], p * kFrame, 0.002);
    // The newest frame captured by this place's time, which is the one
    // before the gap while frames are lost.
    const uint32_t at = first + static_cast<uint32_t>(p);
    if (!lost.count(at)) shown = at;
    ASSERT_EQ(track.numbers[p], shown) << "frame " << at;
  }
  uint64_t duplicated = 0, dropped = 0;
  engine_->GetSyncCounts(&duplicated, &dropped);
  EXPECT_EQ(dropped, 0u);
  EXPECT_GE(duplicated, 49u);
}

// A full queue drops its oldest frames, and while a slow encode drains it
// after a stop those are the last ones before the stop: their places are
// filled up to the stop and the picture ends with the sound. Here one
// frame in twenty comes (a picture every 0.8 s), so a stop lands in a gap
// but for one time in twenty, in each of two recordings; without the fill
// the picture ends up to 0.8 s before the sound. Every picture of the file
// is still the newest frame captured by its place's time.
TEST_F(FrameFill, PlacesLostJustBeforeTheStopAreFilled) {
  constexpr int kW = 320, kH = 240;
  constexpr double kFrame = 1.0 / 25.0;
  constexpr uint32_t kEvery = 20;
  std::string sim = std::string(kVirtualClock) + "[Video0]\nGaps=";
  for (uint32_t after = 0; after <= 20000; after += kEvery) {
    sim += std::to_string(after) + ":" + std::to_string(kEvery - 1) + ",";
  }
  sim.back() = '\n';
  Start(sim);
  ASSERT_TRUE(OpenDevices(0, kW, kH, 400000, true));
  settings_->SetH264Quality(2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "recording " << round);
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1);
    ASSERT_TRUE(WaitForRecorded(2.0 + round * 0.3, kRecordTimeoutMs));
    engine_->StopRecord();
    const std::string path = engine_->GetRecordPath().toStdString();
    ASSERT_FALSE(path.empty());
    const StreamInfo video = Probe(path, "v");
    const StreamInfo audio = Probe(path, "a");
    EXPECT_NEAR(video.duration, audio.duration, 2 * kFrame);
    const NumberTrack track = FrameNumbers(path, kW, kH);
    ASSERT_FALSE(track.numbers.empty());
    const uint32_t first = track.numbers[0];
    for (size_t p = 0; p < track.numbers.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "place " << p);
      const uint32_t at = first + static_cast<uint32_t>(p);
      ASSERT_EQ(track.numbers[p], at - at % kEvery) << "frame " << at;
    }
  }
}

TEST_F(FrameFill, AStopDuringALongFillEndsIt) {
  // Ten seconds lost after frame 3 of a 1080p picture: the fill puts the
  // same picture a hundred times, and the stop comes once it has begun.
  // The feeding is stopped first, as an error stops it (a user's stop
  // waits a while for what was captured before it, then does the same).
  Start(std::string(kVirtualClock) + "[Video0]\nGaps=3:100\n");
  ASSERT_TRUE(OpenDevices(0, 1920, 1080, 1000000, true));
  settings_->SetH264Quality(0);
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  // The engine counts the places of the fill before it puts them: its
  // count jumps by a hundred, where the sound adds half a block in 10 ms.
  uint64_t before = RecordedUnits();
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] {
        const uint64_t now = RecordedUnits();
        const bool jumped = now > before + 60;
        before = now;
        return jumped;
      },
      kRecordTimeoutMs));
  engine_->StopFeeding();
  engine_->StopRecord();
  const std::string path = engine_->GetRecordPath().toStdString();
  ASSERT_FALSE(path.empty());
  const StreamInfo video = Probe(path, "v");
  // Without the stop ending the fill, all of its puts would be in the
  // file.
  EXPECT_LT(video.frames, 100);
}

}  // namespace
}  // namespace engine_test
