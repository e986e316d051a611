// The export surface: NULL and stale handles, device lists from the
// simulation file, format negotiation, injected faults, picture controls,
// the dialogs, and VQS_Uninitialize.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "capture_test_util.h"
#include "common/test_support.h"
#include "libvqproperty.h"
#include "port/file_util.h"

namespace {

using capture_test::Library;
using capture_test::OpenAudio;
using capture_test::OpenVideo;
using capture_test::SimFile;

void CountFrame(const unsigned char*, int, void* user) {
  // The three counters ignore their data and add one to the std::atomic<int> passed as user; they
  // are atomic because the test thread reads them while the callbacks run.
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
}
void CountPcm(const unsigned char*, int, void* user) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
}
void CountLevel(int, void* user) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

// Every export that takes a handle, called with h / r / a.
void ExpectAllRefuse(VQSVideoCaptureHandle h, VQSVideoRendererHandle r,
                     VQSAudioCaptureHandle a) {
  // i, amp, rect and frame only give the calls valid addresses; each refusal is checked by the
  // return value alone, 0 or nullptr.
  int i = 0;
  AmpValueRecord amp{};
  VQSRect rect{0, 0, 10, 10};
  const unsigned char frame[64] = {};
  EXPECT_EQ(VQS_CloseVideoCapture(h), 0);
  EXPECT_EQ(VQS_OpenVideoCapturePropertyHandle(h), nullptr);
  EXPECT_EQ(VQS_TestVideoCaptureFormat(h, 3, 640, 480, 400000), 0);
  EXPECT_EQ(VQS_SetVideoCaptureFormat(h, 3, 640, 480, 400000), 0);
  EXPECT_EQ(VQS_GetVideoCaptureFormat(h, &i, &i, &i, &i), 0);
  EXPECT_EQ(VQS_SetVideoCaptureCallback(h, CountFrame, &i), 0);
  EXPECT_EQ(VQS_StartVideoCapture(h), 0);
  EXPECT_EQ(VQS_StopVideoCapture(h), 0);
  EXPECT_EQ(VQS_IsVideoCaptureStarted(h), 0);
  EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(h, u"/tmp/never.jpg", 75), 0);
  EXPECT_EQ(VQS_ShowVideoCapturePropertyDialog(h, 0), 0);
  EXPECT_EQ(VQS_ShowVideoCapturePinPropertyDialog(h, 0), 0);
  EXPECT_EQ(VQS_GetVideoCaptureAMPValue(h, 0, &amp), 0);
  EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, 0, 1, 2), 0);
  EXPECT_EQ(VQS_ResetVideoRenderer(r, nullptr, 0, 3, 64, 48, 0, 1), 0);
  EXPECT_EQ(VQS_DestroyVideoRenderer(r), 0);
  EXPECT_EQ(VQS_SetVideoRendererPosition(r, nullptr, &rect), 0);
  EXPECT_EQ(VQS_VideoRendererDrawImage(r, frame, 4, 1), 0);
  EXPECT_EQ(VQS_VideoRendererRepaintRect(r, nullptr), 0);
  EXPECT_EQ(VQS_GetVideoRendererDrawCount(r), 0);
  EXPECT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 10), 0);
  EXPECT_EQ(VQS_StartAudioCapture3(a), 0);
  EXPECT_EQ(VQS_StopAudioCapture3(a), 0);
  EXPECT_EQ(VQS_CloseAudioCapture3(a), 0);
  EXPECT_EQ(VQS_SetAudioMonitor3(a, 1), 0);
  EXPECT_EQ(VQS_SetAudioCaptureCallback3(a, CountPcm, &i), 0);
  EXPECT_EQ(VQS_SetAudioMeterCallback3(a, CountLevel, &i), 0);
  EXPECT_EQ(VQS_SetAudioWaveFileOutput3(a, nullptr), 0);
}

// Three kinds of bad handle are covered in turn: null, closed earlier, and a live handle of
// another kind.
TEST(CaptureApiTest, NullAndStaleHandlesAreRefused) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  ExpectAllRefuse(nullptr, nullptr, nullptr);

  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
  ASSERT_TRUE(h && a && r);
  // Each close of a live handle returns 1; ExpectAllRefuse then closes the same handles again and
  // expects 0.
  ASSERT_EQ(VQS_CloseVideoCapture(h), 1);
  ASSERT_EQ(VQS_CloseAudioCapture3(a), 1);
  ASSERT_EQ(VQS_DestroyVideoRenderer(r), 1);
  // Handles used after their close must not reach freed objects.
  ExpectAllRefuse(h, r, a);
  // Handles of the wrong kind are refused too.
  VQSVideoCaptureHandle live = OpenVideo();
  ASSERT_NE(live, nullptr);
  // A live video handle passed where an audio handle is expected is refused, and it is still a
  // valid video handle afterwards, so its close returns 1.
  EXPECT_EQ(
      VQS_StartAudioCapture3(reinterpret_cast<VQSAudioCaptureHandle>(live)), 0);
  EXPECT_EQ(VQS_CloseVideoCapture(live), 1);
}

// No Library object exists in this test, and every call returns 0 or nullptr, VQS_Uninitialize
// included.
TEST(CaptureApiTest, NothingWorksBeforeInitialize) {
  EXPECT_EQ(VQS_GetVideoCaptureCount(), 0);
  EXPECT_EQ(VQS_GetAudioCaptureCount3(), 0);
  VideoCaptureInfo info{};
  EXPECT_EQ(VQS_GetVideoCaptureInfo(0, &info), 0);
  EXPECT_EQ(VQS_OpenVideoCapture(u"sim:video:0"), nullptr);
  EXPECT_EQ(VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1), nullptr);
  EXPECT_EQ(VQS_Uninitialize(), 0);
}

// With no simulation file in place, each list holds a single synthetic device.
TEST(CaptureApiTest, DefaultListsHoldOneSyntheticDeviceEach) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  EXPECT_EQ(VQS_Initialize(), 1);  // a second call is harmless
  {
    // ... and does not read the simulation file again.
    SimFile failing("[Library]\nFailInitialize=1\n");
    // The same FailInitialize file makes VQS_Initialize return 0 in the list of bad files below;
    // here it still returns 1, because the library is already initialized.
    EXPECT_EQ(VQS_Initialize(), 1);
  }
  ASSERT_EQ(VQS_GetVideoCaptureCount(), 1);
  ASSERT_EQ(VQS_GetAudioCaptureCount3(), 1);
  VideoCaptureInfo v{};
  ASSERT_EQ(VQS_GetVideoCaptureInfo(0, &v), 1);
  EXPECT_EQ(port::Utf16ToUtf8(v.name), "Synthetic Video");
  EXPECT_NE(v.devicePath[0], 0);
  // With one device, only index 0 is valid: 1, -1 and a null out pointer all return 0.
  EXPECT_EQ(VQS_GetVideoCaptureInfo(1, &v), 0);
  EXPECT_EQ(VQS_GetVideoCaptureInfo(-1, &v), 0);
  EXPECT_EQ(VQS_GetVideoCaptureInfo(0, nullptr), 0);
  _AUDIO_CAPTURE_INFO a{};
  ASSERT_EQ(VQS_GetAudioCaptureInfo3(0, &a), 1);
  EXPECT_EQ(port::Utf16ToUtf8(a.name), "Synthetic Audio");
  EXPECT_EQ(VQS_GetAudioCaptureInfo3(1, &a), 0);
  // Opening by a path that matches no listed device returns nullptr rather than a handle.
  EXPECT_EQ(VQS_OpenVideoCapture(u"no such path"), nullptr);
  VQS_GUID unknown{};
  EXPECT_EQ(VQS_OpenAudioCapture3(&unknown), nullptr);
}

TEST(CaptureApiTest, SimulationFileSetsListsAndRefusesBadFiles) {
  {
    // Count=0 in both sections gives empty lists, and the library still counts as initialized.
    SimFile sim("[Video]\nCount=0\n[Audio]\nCount=0\n");
    Library lib;
    ASSERT_TRUE(lib.ok);  // no device is no failure of the library
    EXPECT_EQ(VQS_GetVideoCaptureCount(), 0);
    EXPECT_EQ(VQS_GetAudioCaptureCount3(), 0);
  }
  {
    // This file exercises the parser: a ';' line, an inline "; comment" with the spaces before it
    // trimmed, a UTF-8 name that must come back as UTF-16, and a [Video1] section that sets the
    // second device.
    SimFile sim(
        "; two cameras\n[Video]\nCount=2\n[Video1]\nName=Caméra 2  ; comment\n"
        "Path=/dev/sim1\nFamily=3\n[Audio]\nCount=3\n");
    Library lib;
    ASSERT_TRUE(lib.ok);
    ASSERT_EQ(VQS_GetVideoCaptureCount(), 2);
    VideoCaptureInfo v{};
    ASSERT_EQ(VQS_GetVideoCaptureInfo(1, &v), 1);
    EXPECT_EQ(std::u16string(v.name), u"Caméra 2");
    EXPECT_EQ(std::u16string(v.devicePath), u"/dev/sim1");
    // index is the position in the list, and propertyFamily comes from Family=3.
    EXPECT_EQ(v.index, 1);
    EXPECT_EQ(v.propertyFamily, 3);
    // A device opens by its Path value, the same string that GetVideoCaptureInfo reports as
    // devicePath.
    VQSVideoCaptureHandle h = VQS_OpenVideoCapture(u"/dev/sim1");
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(VQS_GetAudioCaptureCount3(), 3);
    // Each input opens by its own GUID.
    VQSAudioCaptureHandle a2 = OpenAudio(2);
    EXPECT_NE(a2, nullptr);
  }
  // Each file holds one bad line: an injected failure, a negative limit, an unknown clock word, a
  // non-numeric count, format code 9 (which negotiation also refuses), a malformed size, an
  // unknown fault name, an unknown flash state, an unclosed section header, or a key before any
  // section.
  const char* bad[] = {
      "[Library]\nFailInitialize=1\n",
      "[Library]\nRendererLimit=-2\n",
      "[Library]\nClock=sometimes\n",
      "[Video]\nCount=many\n",
      "[Video0]\nFormats=3,9\n",
      "[Video0]\nSizes=640by480\n",
      "[Video0]\nFail=open,explode\n",
      "[Video0]\nFlash=erased\n",
      "[Video0\nName=x\n",
      "Name=outside a section\n",
  };
  // With no Library in scope, Initialize is called directly with each file in place; a return of 0
  // and an empty list mean the file is refused as a whole, not just the bad line.
  for (const char* ini : bad) {
    SimFile sim(ini);
    EXPECT_EQ(VQS_Initialize(), 0) << ini;
    EXPECT_EQ(VQS_GetVideoCaptureCount(), 0) << ini;
  }
  // A simulation path that cannot be read also makes Initialize fail instead of falling back to
  // the default lists; unsetenv keeps the path from the tests that follow.
  setenv("KESTRIUM_SIM", "/nonexistent/sim.ini", 1);
  EXPECT_EQ(VQS_Initialize(), 0);
  unsetenv("KESTRIUM_SIM");
}

TEST(CaptureApiTest, FormatNegotiation) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_NE(h, nullptr);
  int code = 0, w = 0, ht = 0, d = 0;
  ASSERT_EQ(VQS_GetVideoCaptureFormat(h, &code, &w, &ht, &d), 1);
  // A freshly opened device starts at code 3, 640x480, duration 400000.
  EXPECT_EQ(code, 3);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(ht, 480);
  EXPECT_EQ(d, 400000);

  struct Case {
    // The cases mark the limits: 4096x2160 is accepted but 4098 wide or 2162 high is not, odd
    // sizes such as 641 or 481 are refused even though 2x2 is accepted, codes 0 and 9 are out of
    // range, and a duration must be above zero.
    int code, width, height, duration, accepted;
  } cases[] = {
      {3, 1920, 1080, 166666, 1},
      {7, 4096, 2160, 333333, 1},
      {1, 2, 2, 1, 1},
      {8, 1280, 720, 333667, 1},
      {2, 4098, 2160, 333333, 0},
      {2, 4096, 2162, 333333, 0},
      {3, 641, 480, 400000, 0},
      {3, 640, 481, 400000, 0},
      {3, 0, 480, 400000, 0},
      {3, 640, 480, 0, 0},
      {3, 640, 480, -400000, 0},
      {0, 640, 480, 400000, 0},
      {9, 640, 480, 400000, 0},
  };
  // Test and Set must agree on every case; because Set runs for each case, the last accepted one
  // ({8, 1280, 720, 333667}) is the format in place at the end.
  for (const Case& c : cases) {
    EXPECT_EQ(
        VQS_TestVideoCaptureFormat(h, c.code, c.width, c.height, c.duration),
        c.accepted)
        << c.code << " " << c.width << "x" << c.height << " " << c.duration;
    EXPECT_EQ(
        VQS_SetVideoCaptureFormat(h, c.code, c.width, c.height, c.duration),
        c.accepted);
  }
  // A refused format leaves the last accepted one in place.
  ASSERT_EQ(VQS_GetVideoCaptureFormat(h, &code, &w, &ht, &d), 1);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(d, 333667);
  int only = 0;
  // Any out pointer may be null; only the ones given are written, so here only the width is read
  // back.
  EXPECT_EQ(VQS_GetVideoCaptureFormat(h, nullptr, &only, nullptr, nullptr), 1);
  EXPECT_EQ(only, 1280);

  // No format change while the capture runs.
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 64, 48, 400000), 1);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  // Starting again while running still returns 1, but a format change is refused until the capture
  // stops; a second Stop returns 0.
  EXPECT_EQ(VQS_StartVideoCapture(h), 1);
  EXPECT_EQ(VQS_SetVideoCaptureFormat(h, 7, 64, 48, 400000), 0);
  EXPECT_EQ(VQS_StopVideoCapture(h), 1);
  EXPECT_EQ(VQS_StopVideoCapture(h), 0);  // was not running
  EXPECT_EQ(VQS_SetVideoCaptureFormat(h, 7, 64, 48, 400000), 1);
}

TEST(CaptureApiTest, DeviceAcceptsOnlyItsListedFormats) {
  // Both lists must allow a request: code 3 fails because it is not in Formats, and 1280x720 fails
  // because it is not in Sizes. The space after the comma in Sizes is accepted.
  SimFile sim("[Video0]\nFormats=7,8\nSizes=1920x1080, 640x480\n");
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VQS_TestVideoCaptureFormat(h, 7, 1920, 1080, 166666), 1);
  EXPECT_EQ(VQS_TestVideoCaptureFormat(h, 8, 640, 480, 400000), 1);
  EXPECT_EQ(VQS_TestVideoCaptureFormat(h, 3, 1920, 1080, 166666), 0);
  EXPECT_EQ(VQS_TestVideoCaptureFormat(h, 7, 1280, 720, 333333), 0);
}

TEST(CaptureApiTest, InjectedFaults) {
  // Each Fail= entry breaks one step of one device, so every fault can be checked on its own
  // handle.
  SimFile sim(
      "[Library]\nRendererLimit=2\n"
      "[Video]\nCount=3\n[Video0]\nFail=open\n[Video1]\nFail=start\n[Video2]"
      "\nFail=snapshot\n"
      "[Audio]\nCount=2\n[Audio0]\nFail=open\n[Audio1]\nFail=start\n");
  Library lib;
  ASSERT_TRUE(lib.ok);
  EXPECT_EQ(OpenVideo(0), nullptr);
  VQSVideoCaptureHandle noStart = OpenVideo(1);
  ASSERT_NE(noStart, nullptr);
  // With Fail=start the handle opens, but Start returns 0 and the device is not reported as
  // started.
  EXPECT_EQ(VQS_StartVideoCapture(noStart), 0);
  EXPECT_EQ(VQS_IsVideoCaptureStarted(noStart), 0);

  VQSVideoCaptureHandle noSnap = OpenVideo(2);
  ASSERT_NE(noSnap, nullptr);
  capture_test::FrameSink sink(capture_test::FrameBytes(3, 64, 48), 4);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(noSnap, 3, 64, 48, 100000), 1);
  ASSERT_EQ(VQS_SetVideoCaptureCallback(
                noSnap, capture_test::FrameSink::Callback, &sink),
            1);
  ASSERT_EQ(VQS_StartVideoCapture(noSnap), 1);
  // The snapshot is taken only after frames have arrived, so its failure comes from Fail=snapshot
  // and not from a stream that has nothing to save yet.
  ASSERT_TRUE(sink.WaitFor(2, 5000));
  testing_support::TempDir dir;
  const std::string path = dir.File("snap.jpg");
  EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(noSnap,
                                           port::Utf8ToUtf16(path).c_str(), 75),
            0);
  EXPECT_FALSE(port::FileExists(path));
  EXPECT_EQ(VQS_CloseVideoCapture(noSnap), 1);  // before the sink goes away

  EXPECT_EQ(OpenAudio(0), nullptr);
  VQSAudioCaptureHandle a = OpenAudio(1);
  ASSERT_NE(a, nullptr);
  // The audio Fail=start device behaves like the video one: it opens, but Start returns 0.
  EXPECT_EQ(VQS_StartAudioCapture3(a), 0);

  // Two renderers may be made in all, whatever was destroyed since.
  VQSVideoRendererHandle r1 =
      VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(VQS_DestroyVideoRenderer(r1), 1);
  VQSVideoRendererHandle r2 =
      VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
  EXPECT_NE(r2, nullptr);
  // The third creation is refused because two renderers have already been made, even though one of
  // them is destroyed.
  EXPECT_EQ(VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1), nullptr);
}

TEST(CaptureApiTest, PictureControlsStayWithTheDevice) {
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_NE(h, nullptr);
  AmpValueRecord r{};
  ASSERT_EQ(VQS_GetVideoCaptureAMPValue(h, kVQSAmpBrightness, &r), 1);
  // The default value lies within the range and is the current value on a fresh open.
  EXPECT_LE(r.minimum, r.defaultValue);
  EXPECT_GE(r.maximum, r.defaultValue);
  EXPECT_EQ(r.value, r.defaultValue);
  // The set is refused for a value above the maximum, for flags 7, for property 4, and for index
  // -1 or a null record on get.
  EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, kVQSAmpBrightness, r.maximum + 1, 2),
            0);
  EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, kVQSAmpBrightness, 40, 7), 0);
  EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, 4, 40, 2), 0);
  EXPECT_EQ(VQS_GetVideoCaptureAMPValue(h, -1, &r), 0);
  EXPECT_EQ(VQS_GetVideoCaptureAMPValue(h, 0, nullptr), 0);
  // The value and flags set here are still in place after the device is closed and opened again
  // within the same Library.
  ASSERT_EQ(VQS_SetVideoCaptureAMPValue(h, kVQSAmpBrightness, 40, 1), 1);
  ASSERT_EQ(VQS_CloseVideoCapture(h), 1);
  h = OpenVideo();
  AmpValueRecord again{};
  ASSERT_EQ(VQS_GetVideoCaptureAMPValue(h, kVQSAmpBrightness, &again), 1);
  EXPECT_EQ(again.value, 40);
  EXPECT_EQ(again.flags, 1);
}

TEST(CaptureApiTest, DialogsAndPropertyHandle) {
  {
    Library lib;
    VQSVideoCaptureHandle h = OpenVideo();
    // Without a PinDialog entry, both dialogs return 0 and change nothing.
    EXPECT_EQ(VQS_ShowVideoCapturePropertyDialog(h, 0), 0);
    EXPECT_EQ(VQS_ShowVideoCapturePinPropertyDialog(h, 0), 0);
  }
  SimFile sim("[Video0]\nPinDialog=7,1280x720,333333\n");
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  // With PinDialog set, the pin dialog returns 1 and applies the code, size and duration the entry
  // lists, as the format read back shows.
  ASSERT_EQ(VQS_ShowVideoCapturePinPropertyDialog(h, 0), 1);
  int code, w, ht, d;
  ASSERT_EQ(VQS_GetVideoCaptureFormat(h, &code, &w, &ht, &d), 1);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(ht, 720);
  EXPECT_EQ(d, 333333);
}

// The synthetic device carries a simulated property device: the handle it
// gives is the property library's, of the configured family, and answers
// with the configured serial number.
TEST(CaptureApiTest, PropertyHandleOverTheSimulatedDevice) {
  struct Row {
    const char* ini;
    // A deviceType of 0 marks a row whose property handle must be nullptr, which is what Family=0
    // gives.
    int deviceType;  // 0: no handle
    const char* serial;
  };
  const Row rows[] = {
      {"[Video0]\nSerial=KS-2026-0042\nFamily=2\n", 2, "KS-2026-0042"},
      {"[Video0]\nSerial=CV-7\nFamily=1\n", 1, "CV-7"},
      {"[Video0]\nSerial=OR-9\nFamily=4\n", 4, "OR-9"},
      {"[Video0]\nFamily=0\n", 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ini);
    SimFile sim(row.ini);
    Library lib;
    VQSVideoCaptureHandle h = OpenVideo();
    ASSERT_NE(h, nullptr);
    VQP_PROPERTY_HANDLE prop = VQS_OpenVideoCapturePropertyHandle(h);
    if (row.deviceType == 0) {
      EXPECT_EQ(prop, nullptr);
      continue;
    }
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(VQP_GetDeviceType(prop), row.deviceType);
    char serial[64];
    // The buffer is filled with 0x7f first, so the string check passes only if GetSerialNo writes
    // the whole serial and its terminator.
    std::memset(serial, 0x7f, sizeof serial);
    EXPECT_EQ(VQP_GetSerialNo(prop, serial), 0);
    EXPECT_STREQ(serial, row.serial);
    VQP_ClosePropertyHandle(prop);
  }
}

// The synthetic device's flash holds a small firmware image: a backup
// through its property handle gives the image file (the header as the
// device reports itself, 6000 image bytes), and that file upgrades the
// device again. With Flash=blank there is nothing to keep and the backup
// fails without a file.
TEST(CaptureApiTest, FirmwareOfTheSimulatedDevice) {
  const struct {
    const char* ini;
    HRESULT backup;
  } rows[] = {
      {"", S_OK},
      {"[Video0]\nFlash=firmware\n", S_OK},
      {"[Video0]\nFlash=blank\n", E_FAIL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ini);
    SimFile sim(row.ini);
    Library lib;
    VQSVideoCaptureHandle h = OpenVideo();
    ASSERT_NE(h, nullptr);
    VQP_PROPERTY_HANDLE prop = VQS_OpenVideoCapturePropertyHandle(h);
    ASSERT_NE(prop, nullptr);
    testing_support::TempDir dir;
    const std::string path = dir.File("backup.vfb");
    // The path is widened char by char, so each byte of the UTF-8 path becomes one wchar_t.
    const std::wstring wide(path.begin(), path.end());
    // BackupFirmware itself returns S_OK for every row; the outcome, including E_FAIL on blank
    // flash, comes from FinishFirmwareOperations.
    ASSERT_EQ(VQP_BackupFirmware(prop, wide.c_str(), nullptr, nullptr), S_OK);
    EXPECT_EQ(VQP_FinishFirmwareOperations(prop, 0), row.backup);
    const std::string file = testing_support::ReadFile(path);
    if (row.backup != S_OK) {
      EXPECT_TRUE(file.empty());
    } else {
      // The file is a 36-byte header followed by the 6000 image bytes.
      ASSERT_EQ(file.size(), 36u + 6000u);
      // le32 reads four bytes little-endian, from at+3 down to at; for example, bytes D2 04 00 00
      // give 0x04D2, which is 1234.
      auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
          v = v << 8 | static_cast<uint8_t>(file[at + k]);
        return v;
      };
      EXPECT_EQ(file.substr(0, 4), "VFB1");
      // The 16-byte name field holds "KSIM" padded with NUL bytes.
      EXPECT_EQ(file.substr(4, 16),
                std::string("KSIM") + std::string(12, '\0'));
      EXPECT_EQ(static_cast<uint8_t>(file[20]), 3);  // firmware version
      EXPECT_EQ(static_cast<uint8_t>(file[21]), 2);  // hardware version
      EXPECT_EQ(le32(24), 1234u);                    // build
      // The header's length field equals the image size that follows it.
      EXPECT_EQ(le32(28), 6000u);
      // The backup file is then accepted as an upgrade image by the same device.
      EXPECT_EQ(VQP_UpgradeFirmware(prop, wide.c_str(), nullptr, nullptr),
                S_OK);
      EXPECT_EQ(VQP_FinishFirmwareOperations(prop, 0), S_OK);
    }
    VQP_ClosePropertyHandle(prop);
  }
}

TEST(CaptureApiTest, AudioFormatIsFixed) {
  Library lib;
  VQSAudioCaptureHandle a = OpenAudio();
  ASSERT_NE(a, nullptr);
  // Only 48000 Hz, 2 channels, 1024 and a nonzero last value are accepted; changing any one of
  // them is refused.
  EXPECT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 10), 1);
  EXPECT_EQ(VQS_SetAudioCaptureFormat3(a, 44100, 2, 1024, 10), 0);
  EXPECT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 1, 1024, 10), 0);
  EXPECT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 512, 10), 0);
  EXPECT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 0), 0);
  EXPECT_EQ(VQS_SetAudioMonitor3(a, 1), 1);
  // Wave output accepts only null, which turns it off; a path is refused.
  EXPECT_EQ(VQS_SetAudioWaveFileOutput3(a, nullptr), 1);
  EXPECT_EQ(VQS_SetAudioWaveFileOutput3(a, u"/tmp/out.wav"), 0);
}

TEST(CaptureApiTest, UninitializeClosesEverythingAndStopsCallbacks) {
  // No Library object is used here, because the test itself calls Uninitialize and then checks the
  // state that follows.
  ASSERT_EQ(VQS_Initialize(), 1);
  std::atomic<int> frames{0}, blocks{0}, levels{0};
  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
  ASSERT_TRUE(h && a && r);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 64, 48, 100000), 1);
  VQS_SetVideoCaptureCallback(h, CountFrame, &frames);
  VQS_SetAudioCaptureCallback3(a, CountPcm, &blocks);
  VQS_SetAudioMeterCallback3(a, CountLevel, &levels);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  // Frames and levels are waited for so that both capture paths are known to be calling back
  // before Uninitialize.
  while (frames < 2 || levels < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  ASSERT_EQ(VQS_Uninitialize(), 1);
  // The counts are taken when Uninitialize returns and must not change over the next 100 ms, so no
  // callback may run after it returns.
  const int f = frames, b = blocks, l = levels;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(frames, f);
  EXPECT_EQ(blocks, b);
  EXPECT_EQ(levels, l);
  // The old handles now refer to closed objects, so they report that capture is not started and
  // the draw count is 0.
  EXPECT_EQ(VQS_IsVideoCaptureStarted(h), 0);
  EXPECT_EQ(VQS_GetVideoRendererDrawCount(r), 0);
  EXPECT_EQ(VQS_GetVideoCaptureCount(), 0);
  // The library can start over.
  ASSERT_EQ(VQS_Initialize(), 1);
  // A new Initialize builds the default lists again, with one device.
  EXPECT_EQ(VQS_GetVideoCaptureCount(), 1);
  EXPECT_EQ(VQS_Uninitialize(), 1);
}

}  // namespace
