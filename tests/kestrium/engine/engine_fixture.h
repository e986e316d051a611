// A capture engine on the synthetic devices, with a storage folder of its
// own and an observer that records what the engine tells it. Checks of the
// engine's own logic run the devices on the stand-in's virtual clock
// (kVirtualClock) and wait for the engine's counts, so they hold on a
// loaded machine.
#ifndef KESTRIUM_TESTS_KESTRIUM_ENGINE_ENGINE_FIXTURE_H_
#define KESTRIUM_TESTS_KESTRIUM_ENGINE_ENGINE_FIXTURE_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "ivqdevicenotify.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace engine_test {

class RecordingObserver : public IVQDeviceNotify {
 public:
  void OnRecordStarted(QString fileName) override;
  void OnRecordStopped() override;
  void OnSnapshotTaken(QString fileName) override;
  void OnAudioDeviceSelected(int index) override;
  void OnSetUnPreview(bool unPreview) override;
  bool OnQueryStartStream(bool fromUi) override;
  void OnDeviceError(int error) override;
  bool OnCloseAudioHandle(void* handle) override;
  void OnVideoFormatChanged() override;
  void OnVideoDeviceName(QString name) override;
  bool OnRendererMissing() override;

  // Hooks run inside the operations (may be empty).
  std::function<bool()> onQuery;           // answer of OnQueryStartStream
  std::function<void(int)> onDeviceError;  // engine thread
  bool takeAudioHandles = false;
  std::atomic<bool> answerRendererMissing{false};
  // Runs inside OnRendererMissing, on the capture's callback thread, with
  // no lock of the observer's held (set before frames flow).
  std::function<void()> onRendererMissing;

  std::vector<std::string> started() const;
  std::vector<std::string> snapshots() const;
  int stopped() const;
  int queries() const;
  int errors(int code) const;
  std::vector<int> audioSelections() const;
  std::vector<void*> handedAudio() const;
  int unPreviews() const;  // OnSetUnPreview(true) calls
  int formatChanges() const;
  int rendererMissing() const;
  // Monotonic milliseconds of each OnRendererMissing.
  std::vector<uint64_t> rendererMissingTimes() const;
  // OnCloseAudioHandle calls, answered true or not.
  int closeAudioAsks() const;
  std::vector<std::string> deviceNames() const;
  // Waits until errors(code) > 0; false after timeoutMs.
  bool WaitForError(int code, int timeoutMs);

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::vector<std::string> started_, snapshots_, names_;
  int formatChanges_ = 0;
  std::vector<uint64_t> rendererMissing_;
  int closeAudioAsks_ = 0;
  std::vector<int> audio_;
  std::vector<void*> handed_;
  int stopped_ = 0, queries_ = 0, unPreview_ = 0;
  int errors_[3] = {0, 0, 0};
};

// The simulation text that runs the synthetic devices on the stand-in's
// virtual clock: frames and audio blocks in time order, none lost however
// slowly the engine takes them.
constexpr const char* kVirtualClock = "[Library]\nClock=virtual\n";

// Writes a KESTRIUM_SIM file for the synthetic devices and points the
// environment at it (empty text: the defaults).
void UseSimulation(const std::string& folder, const std::string& ini);

// Settings over the storage folder (recording to a file on, RTMP off,
// preview on) and an engine with observer registered, initialised; false
// when the engine does not initialise. For a test's child process too.
// The USB HID lookup searches the two roots.
bool MakeEngine(const std::string& storage, IVQDeviceNotify* observer,
                std::unique_ptr<VQSettings>* settings,
                std::unique_ptr<VQDevice>* engine,
                const std::string& hidSysfs = "/sys",
                const std::string& hidDev = "/dev");
// Opens video device 0 in the given format with the monitor on, and audio
// input 0 when audio; true when frames flow.
bool OpenEngineDevices(VQSettings* settings, VQDevice* engine, int colorIndex,
                       int width, int height, int duration, bool audio);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the simulation (before InitDevice), builds settings and engine
  // and initialises it. The storage folder is dir_ with its sub-folders.
  void Start(const std::string& simIni = std::string());
  // Opens video device 0 in the given format, and audio input 0 when
  // audio; the monitor is on and frames flow when it returns true.
  bool OpenDevices(int colorIndex, int width, int height, int duration,
                   bool audio);
  // Records for ms milliseconds with the current settings; the MP4 path,
  // or "" when the start failed.
  std::string Record(int ms);
  // Frames and audio blocks the running (or last) recording holds, from
  // the engine's own counts.
  uint64_t RecordedUnits() const;
  // Waits until the recording holds `seconds` of picture and sound by the
  // engine's counts (on the virtual clock, however long that takes on this
  // machine, up to timeoutMs); false on time-out.
  bool WaitForRecorded(double seconds, int timeoutMs);

  std::string storage() const { return dir_.path() + "/storage"; }

  // Where the engine looks for USB HID interfaces (set before Start).
  std::string hidSysfs_ = "/sys";
  std::string hidDev_ = "/dev";

  testing_support::TempDir dir_;
  std::unique_ptr<VQSettings> settings_;
  std::unique_ptr<VQDevice> engine_;
  RecordingObserver observer_;
  bool initialised_ = false;
};

}  // namespace engine_test

#endif  // KESTRIUM_TESTS_KESTRIUM_ENGINE_ENGINE_FIXTURE_H_
