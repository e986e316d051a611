/*
 * Tests the exported C property interface against simulated devices: null handles, handles of the
 * wrong family, device and hardware info texts kept inside their fields, serials from the HID and
 * PCIe families, feature-data lookup, picture controls per family, event notification and the
 * firmware exports. Each test builds a SimHandle for one family, opens it, and uses sim.device to
 * set the device's answers, inject a fault for one operation, make the device vanish or read back
 * the requests it received. Some device settings (offers, HID serial, feature block) are made
 * before Open and others after it, as each test needs.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "property/ks/property_sets.h"
#include "property/ks/video_proc_amp.h"
#include "property/property_handler.h"
#include "sim_fixture.h"

namespace {

using property_test::Same;
using property_test::SimHandle;
using simdevice::SimFamily;
using simdevice::SimInterface;
using simdevice::SimOp;

// Zero-fills the field, then copies at most N bytes, so a string of N or more bytes leaves the
// field with no terminator; the device-info test uses this to hand the handler unterminated texts.
template <size_t N>
void Fill(char (&field)[N], const std::string& bytes) {
  std::memset(field, 0, N);
  std::memcpy(field, bytes.data(), std::min(N, bytes.size()));
}

TEST(NullHandleTest, GeneralExportsAnswerZeroAndWriteNothing) {
  // Every output starts with a sentinel value; the checks after the calls confirm that no export
  // wrote through its pointers when the handle was null.
  char version = 'v', hw = 'h';
  int build = -7, value4 = -8;
  char serial[VQP_SERIAL_BUFFER_SIZE];
  std::memset(serial, '#', sizeof(serial));
  VQP_HARDWARE_INFO info;
  std::memset(&info, 0x5A, sizeof(info));
  uint32_t values[2] = {11, 12};

  EXPECT_EQ(VQP_GetDeviceType(nullptr), VQP_DEVICE_TYPE_NONE);
  EXPECT_EQ(VQP_GetHardwareInfo(nullptr, &info), 0);
  EXPECT_EQ(VQP_GetFirmwareVerInfo(nullptr, &version, &build, &hw), 0);
  EXPECT_EQ(VQP_GetFirmwareVerInfoEx(nullptr, &version, &build, &value4, &hw),
            0);
  EXPECT_EQ(VQP_GetSerialNo(nullptr, serial), 0);
  EXPECT_EQ(VQP_GetFeatureData(nullptr, 1, values), 0);
  // The two starts say they started nothing.
  EXPECT_EQ(VQP_BackupFirmware(nullptr, L"/tmp/x", nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(VQP_UpgradeFirmware(nullptr, L"/tmp/x", nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(VQP_FinishFirmwareOperations(nullptr, 1), 0);
  // Closing a null handle must simply return; nothing is checked afterwards except the untouched
  // outputs.
  VQP_ClosePropertyHandle(nullptr);

  EXPECT_EQ(version, 'v');
  EXPECT_EQ(hw, 'h');
  EXPECT_EQ(build, -7);
  EXPECT_EQ(value4, -8);
  EXPECT_EQ(serial[0], '#');
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&info)[0], 0x5A);
  EXPECT_EQ(values[0], 11u);
}

// Each family export on a NULL handle and on handles of the other families.
TEST(FamilyExportsTest, NullAndWrongFamilyGiveInvalidArg) {
  // One opened handle per family, so each family's exports can be tried on handles of every other
  // family.
  SimHandle cvbs(SimFamily::kCvbs), hd(SimFamily::kHd), hid(SimFamily::kUsbHid),
      pcie(SimFamily::kOrdalis);
  ASSERT_NE(cvbs.Open(), nullptr);
  ASSERT_NE(hd.Open(), nullptr);
  ASSERT_NE(hid.Open(), nullptr);
  ASSERT_NE(pcie.Open(), nullptr);
  int a = 0, b = 0, c = 0;
  int32_t v = 0;
  // The HD exports refuse null, CVBS and HID handles; the PCIe handle is left out because that
  // family answers them.
  for (VQP_PROPERTY_HANDLE h :
       {static_cast<VQP_PROPERTY_HANDLE>(nullptr), cvbs.handle, hid.handle}) {
    Same(VQPHD_GetInputType(h, &a), E_INVALIDARG);
    Same(VQPHD_GetVideoProcParam(h, 0, &v), E_INVALIDARG);
    Same(VQPHD_GetHDCPStatus(h, &a), E_INVALIDARG);
    Same(VQPHD_EnableEventNotify(h, 0, 0), E_INVALIDARG);
  }
  // The CVBS exports refuse every non-CVBS handle, including the PCIe one.
  for (VQP_PROPERTY_HANDLE h : {static_cast<VQP_PROPERTY_HANDLE>(nullptr),
                                hd.handle, hid.handle, pcie.handle}) {
    Same(VQPCVBS_IsSignalPresent(h), E_INVALIDARG);
    Same(VQPCVBS_GetSignalFormat(h, &a, &b, &c), E_INVALIDARG);
    Same(VQPCVBS_SetVideoProcParam(h, 0, 1), E_INVALIDARG);
  }
  // The HID exports refuse every non-HID handle.
  for (VQP_PROPERTY_HANDLE h : {static_cast<VQP_PROPERTY_HANDLE>(nullptr),
                                hd.handle, cvbs.handle, pcie.handle}) {
    Same(VQPHID_IsSignalPresent(h), E_INVALIDARG);
    Same(VQPHID_GetVideoProcParamRange(h, 0, &v, &v, &v), E_INVALIDARG);
  }
  // The PCIe family answers the HD exports.
  EXPECT_NE(VQPHD_GetVideoProcParam(pcie.handle, 0, &v), E_INVALIDARG);
}

TEST(DeviceInfoTest, VersionsBuildAndHardwareVersion) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // Of this hardware version only 7 is expected back in hw; version 3, build 1234 and value4 2
  // come from the simulated device's own record, since nothing here sets them.
  sim.device->SetHardwareVersion(0xABCD0107);
  char version = 0, hw = 0;
  int build = 0, value4 = 0;
  EXPECT_EQ(
      VQP_GetFirmwareVerInfoEx(sim.handle, &version, &build, &value4, &hw),
      S_OK);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(build, 1234);
  EXPECT_EQ(value4, 2);
  EXPECT_EQ(hw, 7);

  // The failing step's code comes back unchanged.
  sim.device->InjectFault(SimOp::kHardwareVersion,
                          static_cast<HRESULT>(0x80070015));
  EXPECT_EQ(VQP_GetFirmwareVerInfo(sim.handle, &version, &build, &hw),
            static_cast<HRESULT>(0x80070015));
  // Without asking for the hardware version that method is not called.
  EXPECT_EQ(VQP_GetFirmwareVerInfo(sim.handle, &version, &build, nullptr),
            S_OK);
  sim.device->InjectFault(SimOp::kDeviceInfo, E_UNEXPECTED);
  EXPECT_EQ(VQP_GetFirmwareVerInfo(sim.handle, &version, &build, nullptr),
            E_UNEXPECTED);
}

TEST(DeviceInfoTest, AllOutputsNullStillCallsTheDevice) {
  SimHandle sim(SimFamily::kCvbs);
  ASSERT_NE(sim.Open(), nullptr);
  auto* handler = static_cast<CVQPropertyHandler*>(sim.handle);
  // A default DeviceInfoOut asks for nothing, yet the device is still queried: the injected E_FAIL
  // on the next call shows through.
  EXPECT_EQ(handler->GetDeviceInfo(vqp::DeviceInfoOut()), S_OK);
  sim.device->InjectFault(SimOp::kDeviceInfo, E_FAIL);
  EXPECT_EQ(handler->GetDeviceInfo(vqp::DeviceInfoOut()), E_FAIL);
}

TEST(DeviceInfoTest, OverlongAndUnterminatedFieldsStayInBounds) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  auto* handler = static_cast<CVQPropertyHandler*>(sim.handle);

  VQP_DEVICE_INFO info = sim.device->DeviceInfo();
  // Every text fills its field with no terminator; the serial ends in the
  // middle of a two-byte character.
  Fill(info.name, std::string(9, 'N'));
  Fill(info.name2, std::string(4, 'M'));
  Fill(info.serial, std::string(23, 'S') + "\xC3\xA9");
  sim.device->SetDeviceInfo(info);

  // Each buffer is four bytes longer than the handler may use and prefilled with '#', so any write
  // past the allowed size would be visible.
  char name[vqp::kDeviceNameBuffer + 4];
  char name2[vqp::kDeviceName2Buffer + 4];
  char serial[VQP_SERIAL_BUFFER_SIZE + 4];
  std::memset(name, '#', sizeof(name));
  std::memset(name2, '#', sizeof(name2));
  std::memset(serial, '#', sizeof(serial));
  vqp::DeviceInfoOut out;
  out.name = name;
  out.name2 = name2;
  out.serial = serial;
  ASSERT_EQ(handler->GetDeviceInfo(out), S_OK);
  // Nine 'N' bytes with no terminator come back as eight: the handler keeps room for its own
  // terminator inside the buffer.
  EXPECT_EQ(std::string(name), std::string(8, 'N'));
  EXPECT_EQ(std::string(name2), std::string(3, 'M'));
  // The 23 'S' bytes plus the two-byte character come back as 23 'S': the character that does not
  // fit whole is dropped, not split.
  EXPECT_EQ(std::string(serial), std::string(23, 'S'));
  EXPECT_EQ(name[vqp::kDeviceNameBuffer], '#');

  // Through the export: 24 characters at most.
  Fill(info.serial, std::string(25, 'Q'));
  sim.device->SetDeviceInfo(info);
  ASSERT_EQ(VQP_GetSerialNo(sim.handle, serial), S_OK);
  EXPECT_EQ(std::string(serial), std::string(24, 'Q'));
}

TEST(DeviceInfoTest, HidSerialNumberAndRefusedFields) {
  SimHandle sim(SimFamily::kUsbHid);
  // The UTF-16 serial is returned as UTF-8, so the single unit U+00E9 becomes the two bytes C3 A9.
  sim.device->SetHidSerial(u"HID-\u00e9-42");
  ASSERT_NE(sim.Open(), nullptr);
  char serial[VQP_SERIAL_BUFFER_SIZE];
  ASSERT_EQ(VQP_GetSerialNo(sim.handle, serial), S_OK);
  EXPECT_STREQ(serial, "HID-\xC3\xA9-42");

  // Longer than the device buffer (arrives unterminated) and than ours.
  sim.device->SetHidSerial(std::u16string(300, u'9'));
  std::memset(serial, '#', sizeof(serial));
  ASSERT_EQ(VQP_GetSerialNo(sim.handle, serial), S_OK);
  EXPECT_EQ(std::string(serial), std::string(63, '9'));

  // Only the serial number is offered.
  char version = 0;
  int build = 0;
  // The HID family answers firmware-version requests with E_FAIL.
  EXPECT_EQ(VQP_GetFirmwareVerInfo(sim.handle, &version, &build, nullptr),
            E_FAIL);
  // A null serial buffer on this family is not an error.
  EXPECT_EQ(VQP_GetSerialNo(sim.handle, nullptr), S_OK);

  sim.device->Vanish();
  // A vanished HID device gives E_FAIL, not the simulator's device-gone code that other families
  // pass through.
  EXPECT_EQ(VQP_GetSerialNo(sim.handle, serial), E_FAIL);
}

TEST(DeviceInfoTest, PcieFamilyRecord) {
  SimHandle sim(SimFamily::kOrdalis);
  ASSERT_NE(sim.Open(), nullptr);
  auto* handler = static_cast<CVQPropertyHandler*>(sim.handle);
  char name[vqp::kDeviceNameBuffer], name2[vqp::kDeviceName2Buffer];
  char serial[VQP_SERIAL_BUFFER_SIZE];
  uint8_t flashCode = 77;
  vqp::DeviceInfoOut out;
  out.name = name;
  out.name2 = name2;
  out.serial = serial;
  out.flashCode = &flashCode;
  ASSERT_EQ(handler->GetDeviceInfo(out), S_OK);
  EXPECT_STREQ(name, "Ord-1a2b");
  EXPECT_STREQ(name2, "1a2b");
  EXPECT_STREQ(serial, "KSIM00000001");
  // flashCode keeps its sentinel 77: this family's record does not fill it.
  EXPECT_EQ(flashCode, 77);  // not part of this family's record

  // A serial that runs into the input-base byte is cut before it.
  std::vector<uint8_t> record = sim.device->FamilyRecord(3);
  std::memset(record.data() + 206, 'X', 18);
  sim.device->SetFamilyRecord(3, record);
  ASSERT_EQ(VQP_GetSerialNo(sim.handle, serial), S_OK);
  EXPECT_EQ(std::string(serial), std::string(16, 'X'));

  sim.device->InjectFault(SimOp::kFamilyControl, E_UNEXPECTED);
  // A failure of the family control request comes back as E_FAIL, not as the injected
  // E_UNEXPECTED.
  EXPECT_EQ(VQP_GetSerialNo(sim.handle, serial), E_FAIL);
}

TEST(HardwareInfoTest, TextsEndInsideTheirFields) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  VQP_HARDWARE_INFO answer;
  // Both texts are filled to the end of their arrays with no terminator.
  for (char16_t& c : answer.text) c = u'T';
  for (char16_t& c : answer.text2) c = u'U';
  // A high surrogate without its low half sits where text2 is cut; it is dropped, so text2 comes
  // back as 30 'U' units instead of 31.
  answer.text2[30] = 0xD83D;  // half a pair right before the cut
  answer.value = -5;
  answer.word0 = 0x1234;
  answer.word1 = 0xFEDC;
  sim.device->SetHardwareInfo(answer);

  VQP_HARDWARE_INFO info;
  ASSERT_EQ(VQP_GetHardwareInfo(sim.handle, &info), S_OK);
  EXPECT_EQ(std::u16string(info.text), std::u16string(255, u'T'));
  EXPECT_EQ(std::u16string(info.text2), std::u16string(30, u'U'));
  EXPECT_EQ(info.value, -5);
  EXPECT_EQ(info.word0, 0x1234);
  EXPECT_EQ(info.word1, 0xFEDC);

  EXPECT_EQ(VQP_GetHardwareInfo(sim.handle, nullptr), E_POINTER);
  sim.device->Vanish();
  // A vanished device's code is passed through unchanged here, unlike the HID serial path.
  EXPECT_EQ(VQP_GetHardwareInfo(sim.handle, &info), simdevice::kSimDeviceGone);
}

TEST(MethodAccessTest, WithoutControlInterfaceMethodsGivePointerError) {
  SimHandle sim(SimFamily::kHd);
  // The simulated device does not offer its control interface; the handle still opens.
  sim.device->SetOffers(SimInterface::kControl, false);
  ASSERT_NE(sim.Open(), nullptr);
  char serial[VQP_SERIAL_BUFFER_SIZE];
  VQP_HARDWARE_INFO info;
  uint32_t values[2];
  EXPECT_EQ(VQP_GetSerialNo(sim.handle, serial), E_POINTER);
  EXPECT_EQ(VQP_GetHardwareInfo(sim.handle, &info), E_POINTER);
  // Feature data reports E_FAIL rather than the E_POINTER the other control-interface calls give.
  EXPECT_EQ(VQP_GetFeatureData(sim.handle, 1, values), E_FAIL);
  EXPECT_EQ(VQPHD_EnableEventNotify(sim.handle, 0, 0), E_POINTER);
  // The picture controls go another way and still work.
  int32_t value = 0;
  EXPECT_EQ(VQPHD_GetVideoProcParam(sim.handle, 0, &value), S_OK);
}

// Builds a 256-byte feature block: eleven two-byte id slots from offset 18, all first set to
// 0xFFFF, and two 32-bit values per entry from offset 40; entry i gets its id little-endian at
// 18+2i and the values v and v+1 at 40+8i. For {5, 50} as entry 0, bytes 18 and 19 hold 5 and 0
// and offsets 40 and 44 hold 50 and 51.
std::vector<uint8_t> FeatureBlock(
    std::initializer_list<std::pair<uint16_t, uint32_t>> entries) {
  std::vector<uint8_t> block(256, 0);
  for (int i = 0; i < 11; ++i) block[18 + 2 * i] = block[19 + 2 * i] = 0xFF;
  int i = 0;
  for (const auto& e : entries) {
    block[18 + 2 * i] = static_cast<uint8_t>(e.first);
    block[19 + 2 * i] = static_cast<uint8_t>(e.first >> 8);
    for (int k = 0; k < 2; ++k) {
      uint32_t v = e.second + k;
      std::memcpy(&block[40 + 8 * i + 4 * k], &v, 4);
    }
    ++i;
  }
  return block;
}

TEST(FeatureDataTest, Lookup) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // Entry 1 is marked empty although it carries id 0xFFFF; id 9 occurs
  // twice, the first entry wins.
  sim.device->SetFeatureBlock(
      FeatureBlock({{5, 50}, {0xFFFF, 60}, {9, 90}, {9, 95}}));
  const struct {
    uint16_t id;
    HRESULT result;
    uint32_t first;
  } cases[] = {
      {5, S_OK, 50}, {9, S_OK, 90}, {0xFFFF, E_FAIL, 0}, {7, E_FAIL, 0}};
  for (const auto& c : cases) {
    uint32_t values[2] = {0, 0};
    EXPECT_EQ(VQP_GetFeatureData(sim.handle, c.id, values), c.result) << c.id;
    EXPECT_EQ(values[0], c.first) << c.id;
    if (c.result == S_OK) {
      EXPECT_EQ(values[1], c.first + 1) << c.id;
    }
  }
  sim.device->InjectFault(SimOp::kFeatureRead,
                          static_cast<HRESULT>(0x80070015));
  uint32_t values[2];
  EXPECT_EQ(VQP_GetFeatureData(sim.handle, 5, values), E_FAIL);
}

TEST(FeatureDataTest, ReadOfMoreThanTheBlockCopiesTwoHundredFiftySix) {
  SimHandle sim(SimFamily::kHd);
  std::vector<uint8_t> block(600);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 7 + 1);
  sim.device->SetFeatureBlock(block);
  ASSERT_NE(sim.Open(), nullptr);
  auto* handler = static_cast<CVQPropertyHandler*>(sim.handle);
  uint8_t out[300];
  std::memset(out, 0xEE, sizeof(out));
  // The request asks for 300 bytes from offset 10, but only 256 are copied; out[256] keeps its
  // 0xEE fill.
  ASSERT_EQ(handler->GetFeatureData(10, out, 300), S_OK);
  EXPECT_EQ(std::memcmp(out, block.data() + 10, 256), 0);
  EXPECT_EQ(out[256], 0xEE);
}

struct ProcAmpExports {
  const char* family;
  SimFamily kind;
  // The highest valid picture-control index for the family; maxIndex + 1 must be refused.
  int maxIndex;
  HRESULT (*range)(VQP_PROPERTY_HANDLE, int, int32_t*, int32_t*, int32_t*);
  HRESULT (*get)(VQP_PROPERTY_HANDLE, int, int32_t*);
  HRESULT (*set)(VQP_PROPERTY_HANDLE, int, int32_t);
};

class PictureControlTest : public ::testing::TestWithParam<ProcAmpExports> {};

TEST_P(PictureControlTest, RangeGetSetAndErrors) {
  const ProcAmpExports& e = GetParam();
  SimHandle sim(e.kind);
  ASSERT_NE(sim.Open(), nullptr);
  int32_t lo = 0, hi = 0, def = 0, value = 0;

  // Hue: property 2.
  ASSERT_EQ(e.range(sim.handle, 2, &lo, &hi, &def), S_OK);
  EXPECT_EQ(lo, -180);
  EXPECT_EQ(hi, 180);
  EXPECT_EQ(def, 0);
  ASSERT_EQ(e.set(sim.handle, 2, -40), S_OK);
  ASSERT_EQ(e.get(sim.handle, 2, &value), S_OK);
  EXPECT_EQ(value, -40);
  // Setting a value also marks the property as manual, and the last request the device saw is a
  // proc-amp write for id 2.
  EXPECT_EQ(sim.device->ProcAmp(ks::kProcAmpHue).flags,
            ks::kProcAmpFlagsManual);
  const auto writes = sim.device->Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().kind, simdevice::SimWrite::Kind::kProcAmp);
  EXPECT_EQ(writes.back().id, 2u);

  // Only automatic control: E_NOTIMPL, the range is written all the same.
  simdevice::SimProcAmp autoOnly;
  autoOnly.minimum = 1;
  autoOnly.maximum = 9;
  autoOnly.defaultValue = 5;
  autoOnly.caps = ks::kProcAmpFlagsAuto;
  sim.device->SetProcAmp(ks::kProcAmpContrast, autoOnly);
  // A contrast that supports only automatic control gives E_NOTIMPL, yet the range outputs are
  // still filled with 1, 9 and 5.
  EXPECT_EQ(e.range(sim.handle, 1, &lo, &hi, &def), E_NOTIMPL);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(def, 5);

  // Indexes outside the family's table.
  EXPECT_EQ(e.get(sim.handle, -1, &value), E_INVALIDARG);
  EXPECT_EQ(e.get(sim.handle, e.maxIndex + 1, &value), E_INVALIDARG);
  // Index 7 exceeds every family's maxIndex, so the set is refused in each instance.
  EXPECT_EQ(e.set(sim.handle, 7, 0), E_INVALIDARG);

  // A driver failure comes back unchanged.
  sim.device->InjectFault(SimOp::kProcAmpSet, static_cast<HRESULT>(0x8007001F));
  // A driver failure on set comes back unchanged, and after Vanish a get returns the simulator's
  // device-gone code.
  EXPECT_EQ(e.set(sim.handle, 0, 10), static_cast<HRESULT>(0x8007001F));
  sim.device->Vanish();
  EXPECT_EQ(e.get(sim.handle, 0, &value), simdevice::kSimDeviceGone);
}

INSTANTIATE_TEST_SUITE_P(
    Families, PictureControlTest,
    ::testing::Values(
        ProcAmpExports{"cvbs", SimFamily::kCvbs, 3,
                       VQPCVBS_GetVideoProcParamRange,
                       VQPCVBS_GetVideoProcParam, VQPCVBS_SetVideoProcParam},
        ProcAmpExports{"hd", SimFamily::kHd, 4, VQPHD_GetVideoProcParamRange,
                       VQPHD_GetVideoProcParam, VQPHD_SetVideoProcParam},
        ProcAmpExports{"pcie", SimFamily::kOrdalis, 4,
                       VQPHD_GetVideoProcParamRange, VQPHD_GetVideoProcParam,
                       VQPHD_SetVideoProcParam},
        ProcAmpExports{"hid", SimFamily::kUsbHid, 3,
                       VQPHID_GetVideoProcParamRange, VQPHID_GetVideoProcParam,
                       VQPHID_SetVideoProcParam}),
    [](const auto& info) { return std::string(info.param.family); });

TEST(PictureControlTest, HdColourEnableIsPropertySix) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // VQP_VIDEO_PROC_COLOR_ENABLE maps to the device's colour-enable proc-amp, whose value becomes
  // 0.
  ASSERT_EQ(VQPHD_SetVideoProcParam(sim.handle, VQP_VIDEO_PROC_COLOR_ENABLE, 0),
            S_OK);
  EXPECT_EQ(sim.device->ProcAmp(ks::kProcAmpColorEnable).value, 0);
}

TEST(EventTest, EnabledEventSignalsTheEventfd) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Only event type 2 is enabled: firing type 1 signals nothing, firing type 2 adds one to the
  // eventfd.
  ASSERT_EQ(VQPHD_EnableEventNotify(sim.handle, 2, fd), S_OK);
  EXPECT_EQ(sim.device->FireEvent(1), 0);
  EXPECT_EQ(sim.device->FireEvent(2), 1);
  uint64_t count = 0;
  EXPECT_EQ(read(fd, &count, sizeof(count)),
            static_cast<ssize_t>(sizeof(count)));
  EXPECT_EQ(count, 1u);
  // The request the driver saw: the events set, the type, enable, fd.
  const auto writes = sim.device->Writes();
  // Enabling produced exactly one request, in the event property set with id 2 for the event type.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].set, ks::kEventSet);
  EXPECT_EQ(writes[0].id, 2u);
  // The descriptor was created here as a plain int, so the test closes it itself.
  close(fd);
}

TEST(FirmwareExportsTest, NotStartedFinishReportsFailure) {
  SimHandle sim(SimFamily::kHd);
  ASSERT_NE(sim.Open(), nullptr);
  // Finishing with no firmware operation started reports E_FAIL.
  EXPECT_EQ(VQP_FinishFirmwareOperations(sim.handle, 0), E_FAIL);
  // A device without the flash methods cannot start one.
  sim.device->InjectFault(SimOp::kDeviceInfo, E_UNEXPECTED);
  // With device info failing, the backup cannot start and the export gives E_FAIL.
  EXPECT_EQ(VQP_BackupFirmware(sim.handle, L"/tmp/none.bin", nullptr, nullptr),
            E_FAIL);
}

}  // namespace
