// A capture engine on the synthetic devices, with a storage folder of its
// own and an observer that records what the engine tells it.
#ifndef KESTRIUM_TESTS_ENGINE_ENGINE_FIXTURE_H_
#define KESTRIUM_TESTS_ENGINE_ENGINE_FIXTURE_H_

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
  std::function<bool()> onQuery;          // answer of OnQueryStartStream
  std::function<void(int)> onDeviceError;  // engine thread
  bool takeAudioHandles = false;
  std::atomic<bool> answerRendererMissing{false};

  std::vector<std::string> started() const;
  std::vector<std::string> snapshots() const;
  int stopped() const;
  int queries() const;
  int errors(int code) const;
  std::vector<int> audioSelections() const;
  std::vector<void*> handedAudio() const;
  int unPreviews() const;       // OnSetUnPreview(true) calls
  int formatChanges() const;
  int rendererMissing() const;
  std::vector<std::string> deviceNames() const;
  // Waits until errors(code) > 0; false after timeoutMs.
  bool WaitForError(int code, int timeoutMs);

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::vector<std::string> started_, snapshots_, names_;
  int formatChanges_ = 0;
  int rendererMissing_ = 0;
  std::vector<int> audio_;
  std::vector<void*> handed_;
  int stopped_ = 0, queries_ = 0, unPreview_ = 0;
  int errors_[3] = {0, 0, 0};
};

// Writes a KESTRIUM_SIM file for the synthetic devices and points the
// environment at it (empty text: the defaults).
void UseSimulation(const std::string& folder, const std::string& ini);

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

#endif  // KESTRIUM_TESTS_ENGINE_ENGINE_FIXTURE_H_
