/*
 * Tests that opening a property handle over a simulated device picks the handler of the device's
 * family, or gives no handle, and that closing it gives back every filter reference, open HID
 * device and family event registration it took. SimHandle holds the simulated device and its
 * filter: the device is shaped first (SetPropertyBlock, SetOffers, AddHidDecoy, InjectFault), then
 * Open builds the handle, because the handler is chosen there. After Close, FilterRefs must read 1
 * again, the count the handle found before it took its own.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "property/ks/ks_control.h"
#include "property/ks/property_sets.h"
#include "sim_fixture.h"

namespace {

using property_test::SimHandle;
using simdevice::SimFamily;
using simdevice::SimInterface;

// One row of the parameterized test; name becomes the test's suffix through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct ChoiceCase {
  const char* name;
  SimFamily family;
  VQP_DEVICE_TYPE expected;  // NONE: no handle
};

class HandlerChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(HandlerChoiceTest, PicksTheFamilyAndBalancesReferences) {
  const ChoiceCase& c = GetParam();
  SimHandle sim(c.family);
  VQP_PROPERTY_HANDLE h = sim.Open();
  // The kNone family has no handler, so Open must return null, yet the balance checks after Close
  // still run.
  if (c.expected == VQP_DEVICE_TYPE_NONE) {
    EXPECT_EQ(h, nullptr);
  } else {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VQP_GetDeviceType(h), c.expected);
    // The handle holds references of its own on the filter.
    EXPECT_GT(sim.FilterRefs(), 1u);
  }
  sim.Close();
  // Whether or not a handle was made, every reference, HID open and registration it took must be
  // gone after Close.
  EXPECT_EQ(sim.FilterRefs(), 1u);
  EXPECT_EQ(sim.device->OpenHidDevices(), 0);
  EXPECT_EQ(sim.device->ActiveFamilyRegistrations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Families, HandlerChoiceTest,
    ::testing::Values(
        ChoiceCase{"cvbs", SimFamily::kCvbs, VQP_DEVICE_TYPE_CVBS},
        ChoiceCase{"hd", SimFamily::kHd, VQP_DEVICE_TYPE_HD},
        ChoiceCase{"pcie", SimFamily::kOrdalis, VQP_DEVICE_TYPE_ORDALIS},
        ChoiceCase{"hid", SimFamily::kUsbHid, VQP_DEVICE_TYPE_USB_HID},
        ChoiceCase{"none", SimFamily::kNone, VQP_DEVICE_TYPE_NONE}),
    [](const auto& info) { return std::string(info.param.name); });

// An HD device that also answers a Get of CVBS property 0 is reported as CVBS, so the CVBS set is
// asked before the HD one.
TEST(HandlerChoiceTest, CvbsSetIsAskedFirst) {
  SimHandle sim(SimFamily::kHd);
  sim.device->SetPropertyBlock(ks::kCvbsPropertySet, 0,
                               std::vector<uint8_t>(4, 0), ks::kSupportGet);
  ASSERT_NE(sim.Open(), nullptr);
  EXPECT_EQ(VQP_GetDeviceType(sim.handle), VQP_DEVICE_TYPE_CVBS);
}

TEST(HandlerChoiceTest, SetWithoutGetBitDoesNotCount) {
  SimHandle sim(SimFamily::kHd);
  // CVBS property 0 that can only be written: not a CVBS device.
  sim.device->SetPropertyBlock(ks::kCvbsPropertySet, 0,
                               std::vector<uint8_t>(4, 0), ks::kSupportSet);
  ASSERT_NE(sim.Open(), nullptr);
  EXPECT_EQ(VQP_GetDeviceType(sim.handle), VQP_DEVICE_TYPE_HD);
}

// Without the property-set interface no handle is made and no reference is kept; a null filter
// gives no handle either.
TEST(HandlerChoiceTest, NoPropertyInterfaceGivesNoHandleAndNoReference) {
  SimHandle sim(SimFamily::kHd);
  sim.device->SetOffers(SimInterface::kPropertySet, false);
  EXPECT_EQ(sim.Open(), nullptr);
  EXPECT_EQ(sim.FilterRefs(), 1u);
  EXPECT_EQ(VQP_OpenPropertyHandle(nullptr, L"usb#x"), nullptr);
}

TEST(HandlerChoiceTest, HidOnlyWhenThePathMatchesAnInterface) {
  SimHandle sim(SimFamily::kUsbHid);
  // The filter is made by hand so that paths can be tried without Open choosing one.
  sim.filter = simdevice::CreateSimFilter(sim.device);
  // Another device's path: no HID interface of it, no handle.
  EXPECT_EQ(VQP_OpenPropertyHandle(
                sim.filter,
                L"\\\\?\\usb#vid_7e51&pid_0011&mi_00#1-2&0&0000#{g}\\global"),
            nullptr);
  EXPECT_EQ(VQP_OpenPropertyHandle(sim.filter, nullptr), nullptr);
  EXPECT_EQ(sim.FilterRefs(), 1u);
  EXPECT_EQ(sim.device->OpenHidDevices(), 0);

  // Decoys that do not match, or match and fail to open, are passed over.
  sim.device->AddHidDecoy(
      {"decoy:other", u"USB\\VID_1234&PID_0001&MI_04\\1-2&0&0004", true});
  sim.device->AddHidDecoy(
      {"decoy:broken", sim.device->HidParentInstanceId(), false});
  ASSERT_NE(sim.Open(), nullptr);
  EXPECT_EQ(VQP_GetDeviceType(sim.handle), VQP_DEVICE_TYPE_USB_HID);
  // The search of the handle choice closed its device: one stays open.
  EXPECT_EQ(sim.device->OpenHidDevices(), 1);
  sim.Close();
  EXPECT_EQ(sim.device->OpenHidDevices(), 0);
}

TEST(HandlerChoiceTest, HandleOutlivesTheCallersFilterReference) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // Dropping the caller's filter reference first shows that the handle keeps working on references
  // of its own.
  sim.filter->Release();
  sim.filter = nullptr;
  char serial[VQP_SERIAL_BUFFER_SIZE] = {};
  EXPECT_EQ(VQP_GetSerialNo(sim.handle, serial), S_OK);
  EXPECT_STREQ(serial, "KSIM00000001");
  // Closing frees the last references; ASan reports any imbalance.
  sim.Close();
}

TEST(HandlerChoiceTest, FailedStartUpStillGivesAHandle) {
  SimHandle sim(SimFamily::kHd);
  sim.device->InjectFault(simdevice::SimOp::kPropertyGet, E_FAIL);
  ASSERT_NE(sim.Open(), nullptr);
  EXPECT_EQ(VQP_GetDeviceType(sim.handle), VQP_DEVICE_TYPE_HD);

  // A CVBS device without the proc-amp interface still opens, but its proc-amp calls answer
  // E_POINTER instead of reaching the device.
  SimHandle bare(SimFamily::kCvbs);
  bare.device->SetOffers(SimInterface::kProcAmp, false);
  ASSERT_NE(bare.Open(), nullptr);
  int32_t value = 0;
  EXPECT_EQ(VQPCVBS_GetVideoProcParam(bare.handle, 0, &value), E_POINTER);
  bare.Close();
  EXPECT_EQ(bare.FilterRefs(), 1u);
}

TEST(HandlerChoiceTest, ClosingUnregistersPcieEvents) {
  SimHandle sim(SimFamily::kOrdalis);
  ASSERT_NE(sim.Open(), nullptr);
  // The eventfd counter adds one for each signal; a read returns the 8-byte count and, without
  // EFD_SEMAPHORE, resets it to zero.
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(VQPHD_EnableEventNotify(sim.handle, 1, fd), S_OK);
  EXPECT_EQ(VQPHD_EnableEventNotify(sim.handle, 3, fd), S_OK);
  // Events 1 and 3 registered on the same fd count as two registrations; Close must remove both.
  EXPECT_EQ(sim.device->ActiveFamilyRegistrations(), 2u);
  EXPECT_EQ(sim.device->FireEvent(3), 1);
  uint64_t count = 0;
  EXPECT_EQ(read(fd, &count, sizeof(count)),
            static_cast<ssize_t>(sizeof(count)));
  EXPECT_EQ(count, 1u);
  sim.Close();
  EXPECT_EQ(sim.device->ActiveFamilyRegistrations(), 0u);
  EXPECT_EQ(sim.FilterRefs(), 1u);
  close(fd);
}

}  // namespace
