/*
 * Implements a test observer that stores each engine notification under one mutex, and a fixture
 * that drives a capture engine. Started, stopped and device-error events signal a condition
 * variable that WaitForError blocks on, and optional hooks let a test steer the engine's answers.
 * Tests call Start, then OpenDevices, then Record; TearDown undoes whatever part of that ran.
 */
#include "engine_fixture.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "port/file_util.h"

namespace engine_test {

namespace {
std::string Text(const QString& s) { return s.toUtf8().toStdString(); }
}  // namespace

void RecordingObserver::OnRecordStarted(QString fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_.push_back(Text(fileName));
  changed_.notify_all();
}

void RecordingObserver::OnRecordStopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++stopped_;
  changed_.notify_all();
}

void RecordingObserver::OnSnapshotTaken(QString fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshots_.push_back(Text(fileName));
}

void RecordingObserver::OnAudioDeviceSelected(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  audio_.push_back(index);
}

void RecordingObserver::OnSetUnPreview(bool unPreview) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unPreview) ++unPreview_;
}

bool RecordingObserver::OnQueryStartStream(bool) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++queries_;
  }
  // The hook runs after the lock is released, so it may call the getters without deadlocking on
  // the non-recursive mutex; with no hook the answer is true.
  return onQuery ? onQuery() : true;
}

void RecordingObserver::OnDeviceError(int error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only codes 1 and 2 are counted; other codes still wake waiters but change no count.
    if (error >= 1 && error <= 2) ++errors_[error];
    changed_.notify_all();
  }
  // Called outside the lock for the same reason as onQuery; it runs on the engine's thread.
  if (onDeviceError) onDeviceError(error);
}

bool RecordingObserver::OnCloseAudioHandle(void* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns true only when takeAudioHandles is set, recording the handle in handed_.
  if (!takeAudioHandles) return false;
  handed_.push_back(handle);
  return true;
}

void RecordingObserver::OnVideoFormatChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++formatChanges_;
}

void RecordingObserver::OnVideoDeviceName(QString name) {
  std::lock_guard<std::mutex> lock(mutex_);
  names_.push_back(Text(name));
}

bool RecordingObserver::OnRendererMissing() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++rendererMissing_;
  // The answer is atomic so a test may flip it while the engine is calling.
  return answerRendererMissing.load();
}

int RecordingObserver::rendererMissing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendererMissing_;
}

int RecordingObserver::unPreviews() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unPreview_;
}
int RecordingObserver::formatChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return formatChanges_;
}
std::vector<std::string> RecordingObserver::deviceNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

std::vector<std::string> RecordingObserver::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}
std::vector<std::string> RecordingObserver::snapshots() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshots_;
}
int RecordingObserver::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}
int RecordingObserver::queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}
int RecordingObserver::errors(int code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (code >= 1 && code <= 2) ? errors_[code] : 0;
}
std::vector<int> RecordingObserver::audioSelections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_;
}
std::vector<void*> RecordingObserver::handedAudio() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handed_;
}

bool RecordingObserver::WaitForError(int code, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before waiting and on each wakeup, so an error counted earlier
  // returns true at once.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return errors_[code] > 0; });
}

void UseSimulation(const std::string& folder, const std::string& ini) {
  // Empty text removes the variable so the synthetic devices use their defaults.
  if (ini.empty()) {
    unsetenv("KESTRIUM_SIM");
    return;
  }
  const std::string path = folder + "/sim.ini";
  testing_support::WriteFile(path, ini);
  setenv("KESTRIUM_SIM", path.c_str(), 1);
}

void EngineTest::SetUp() {
  // The renderer only counts frames under the offscreen platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void EngineTest::TearDown() {
  if (engine_) {
    // Each step runs whether or not the test reached it; UninitDevice runs only when InitDevice
    // succeeded.
    engine_->StopRecord();
    engine_->ReleaseAudioDevice();
    engine_->CloseVideoDevice();
    if (initialised_) engine_->UninitDevice();
    initialised_ = false;
  }
  // The engine is destroyed before the settings because it was built with a raw pointer to them.
  engine_.reset();
  settings_.reset();
  unsetenv("KESTRIUM_SIM");
}

void EngineTest::Start(const std::string& simIni) {
  // The simulation file must be in place before InitDevice.
  UseSimulation(dir_.path(), simIni);
  settings_ = std::make_unique<VQSettings>();
  settings_->clear();
  settings_->SetRootStorage(QString::fromStdString(storage()));
  settings_->SetEnableRecord(true);
  settings_->SetEnableRtmp(false);
  settings_->SetVideoPreview(true);
  engine_ = std::make_unique<VQDevice>(settings_.get());
  // The observer is added before InitDevice so notifications sent during initialisation reach it.
  engine_->AddNotify(&observer_);
  engine_->SetHidRoots(hidSysfs_, hidDev_);
  // Any nonzero result counts as success; TearDown reads initialised_ to decide on UninitDevice.
  initialised_ = engine_->InitDevice() != 0;
  ASSERT_TRUE(initialised_);
}

bool EngineTest::OpenDevices(int colorIndex, int width, int height,
                             int duration, bool audio) {
  settings_->SetColorSpace(colorIndex);
  settings_->SetVideoFormat(width, height, duration);
  // A window id is only handed to the renderer, which counts frames under
  // the offscreen platform.
  if (!engine_->SelectVideoDevice(0, 1)) return false;
  engine_->SetMonitorPower(true);
  if (audio && !engine_->SelectAudioDevice(0)) return false;
  // Success means capture is running, not merely that the selection calls returned true.
  return engine_->IsVideoCaptureStarted() != 0;
}

std::string EngineTest::Record(int ms) {
  int err = 0;
  if (!engine_->StartRecord(&err)) return std::string();
  const std::string path = engine_->GetRecordPath().toUtf8().toStdString();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  engine_->StopRecord();
  return path;
}

}  // namespace engine_test
