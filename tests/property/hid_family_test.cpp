// The USB HID family's signal exports against the simulated device's HID
// interface: report 0x40, or reports 0x11 and 0x12 of the maker's device
// 7E51:0004, turned into one signal record.
#include <vector>

#include <gtest/gtest.h>

#include "property/hid_handler.h"
#include "sim_fixture.h"

namespace {

using property_test::False;
using property_test::Same;
using property_test::True;
using property_test::SimHandle;
using simdevice::SimFamily;
using simdevice::SimOp;

struct SignalCase {
  const char* name;
  uint16_t productId;
  bool present, locked, interlaced;
  uint32_t frameDuration;
  // The record, its format, and the three yes/no answers.
  std::vector<uint8_t> record;
  int width, height, duration;
  HRESULT present_, progressive;
};

std::vector<uint8_t> Record(uint8_t present, uint8_t locked, uint8_t interlaced,
                            uint32_t duration, uint16_t width, uint16_t height,
                            uint32_t extra) {
  std::vector<uint8_t> r = {0x40, present, locked, 1, 0, interlaced};
  for (int i = 0; i < 4; ++i)
    r.push_back(static_cast<uint8_t>(duration >> (8 * i)));
  r.push_back(static_cast<uint8_t>(width));
  r.push_back(static_cast<uint8_t>(width >> 8));
  r.push_back(static_cast<uint8_t>(height));
  r.push_back(static_cast<uint8_t>(height >> 8));
  for (int i = 0; i < 4; ++i)
    r.push_back(static_cast<uint8_t>(extra >> (8 * i)));
  return r;
}

TEST(HidFamilyTest, SignalFromTheReports) {
  const SignalCase cases[] = {
      // Locked, interlaced, 400000 a frame: the record holds the field.
      {"two reports, locked interlaced", 4, true, true, true, 400000,
       Record(1, 1, 1, 200000, 1920, 1080, 0xBEEF), 1920, 1080, 400000, S_OK,
       S_FALSE},
      // State 1: present but not locked.
      {"two reports, not locked", 4, true, false, false, 166833,
       Record(1, 0, 0, 166833, 1920, 1080, 0xBEEF), 1920, 1080, 166833, S_OK,
       S_OK},
      {"two reports, no signal", 4, false, false, false, 166833,
       Record(0, 0, 0, 166833, 1920, 1080, 0xBEEF), 1920, 1080, 166833, S_FALSE,
       S_OK},
      // The maker's vendor with another product reads report 0x40.
      {"report 0x40", 0x10, true, true, true, 400000,
       Record(1, 1, 1, 200000, 1920, 1080, 0xBEEF), 1920, 1080, 400000, S_OK,
       S_FALSE},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimHandle sim(SimFamily::kUsbHid);
    sim.device->SetUsbIdentity(0x7E51, c.productId, 0, 4, "1-2");
    simdevice::SimSignal s;
    s.present = c.present;
    s.locked = c.locked;
    s.interlaced = c.interlaced;
    s.frameDuration = c.frameDuration;
    s.extra = 0xBEEF;
    sim.device->SetSignal(s);
    ASSERT_NE(sim.Open(), nullptr);
    auto* handler = static_cast<CVQHIDCapturePropertyHandler*>(sim.handle);
    uint8_t record[vqp::kHidSignalRecordSize];
    ASSERT_EQ(handler->ReadHidSignal(record), S_OK);
    Same(std::vector<uint8_t>(record, record + sizeof(record)), c.record);
    int width = 0, height = 0, duration = 0;
    Same(VQPHID_GetSignalFormat(sim.handle, &width, &height, &duration), S_OK);
    Same(width, c.width);
    Same(height, c.height);
    Same(duration, c.duration);
    Same(VQPHID_IsSignalPresent(sim.handle), c.present_);
    Same(VQPHID_IsSignalProgressive(sim.handle), c.progressive);
  }
}

TEST(HidFamilyTest, ChangeIsSeenOnceFromTheFirstRead) {
  SimHandle sim(SimFamily::kUsbHid);
  ASSERT_NE(sim.Open(), nullptr);
  // The saved record starts all zero; a read one begins with 0x40.
  Same(VQPHID_IsSignalChanged(sim.handle), S_OK);
  Same(VQPHID_IsSignalChanged(sim.handle), S_FALSE);
  simdevice::SimSignal s;
  s.width = 1280;
  s.height = 720;
  sim.device->SetSignal(s);
  Same(VQPHID_IsSignalChanged(sim.handle), S_OK);
  Same(VQPHID_IsSignalChanged(sim.handle), S_FALSE);
}

TEST(HidFamilyTest, UnreadableReports) {
  // A report the device does not give, a failing read, a device gone.
  const struct {
    const char* name;
    void (*breakIt)(simdevice::SimDevice&);
  } cases[] = {
      {"no report 0x12",
       [](simdevice::SimDevice& d) { d.SetHidReport(0x12, {}); }},
      {"read fails",
       [](simdevice::SimDevice& d) {
         d.InjectFault(SimOp::kHidReport, E_FAIL);
       }},
      {"device gone", [](simdevice::SimDevice& d) { d.Vanish(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHandle sim(SimFamily::kUsbHid);
    sim.device->SetUsbIdentity(0x7E51, 4, 0, 4, "1-2");
    ASSERT_NE(sim.Open(), nullptr);
    c.breakIt(*sim.device);
    int width = 7;
    Same(VQPHID_IsSignalPresent(sim.handle), S_FALSE);
    Same(VQPHID_IsSignalChanged(sim.handle), S_FALSE);
    Same(VQPHID_IsSignalProgressive(sim.handle), S_FALSE);
    Same(VQPHID_GetSignalFormat(sim.handle, &width, nullptr, nullptr), E_FAIL);
    Same(width, 7);
  }
}

}  // namespace
