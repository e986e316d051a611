// Monitor power: the engine hears "on" at start, then each change of the
// source once; without a display or DPMS the monitor is always on.
#include <vector>

#include <gtest/gtest.h>

#include "monitor_power.h"
#include "qt_application.h"

namespace {

class FakeSource : public monitor_power::Source {
 public:
  explicit FakeSource(bool* on) : on_(on) {}
  bool IsOn() override { return *on_; }

 private:
  bool* on_;
};

TEST(MonitorPowerTest, OnAtStartThenChanges) {
  startup_test::Application();
  bool on = false;  // off already: the start says "on" all the same
  std::vector<bool> told;
  monitor_power::Watch watch(std::make_unique<FakeSource>(&on),
                             [&](bool state) { told.push_back(state); });
  watch.Start(60000);
  EXPECT_EQ(told, std::vector<bool>{true});
  watch.Poll();
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  watch.Poll();
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  on = true;
  watch.Poll();
  watch.Poll();
  EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

TEST(MonitorPowerTest, TimerPolls) {
  startup_test::Application();
  bool on = true;
  std::vector<bool> told;
  monitor_power::Watch watch(std::make_unique<FakeSource>(&on),
                             [&](bool state) { told.push_back(state); });
  watch.Start(10);
  on = false;
  EXPECT_TRUE(
      startup_test::ProcessEventsUntil([&] { return told.size() == 2; }, 5000));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(MonitorPowerTest, AlwaysOnWithoutDpms) {
  EXPECT_TRUE(monitor_power::MakeFor("offscreen")->IsOn());
  EXPECT_EQ(monitor_power::MakeX11Dpms(":none"), nullptr);
}

}  // namespace
