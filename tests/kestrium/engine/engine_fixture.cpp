/*
 * Implements the fixture: RecordingObserver stores each engine notification under one mutex and
 * wakes waiters on changed_. The free helpers write the simulation file, build and initialise an
 * engine, and open its devices. EngineTest ties these together: Start must run before OpenDevices,
 * and TearDown undoes them in reverse. RecordedUnits and WaitForRecorded measure a recording's
 * progress from the engine's estimate of its MP4 index size, so no file has to be read while it is
 * written.
 */
#include "engine_fixture.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "port/file_util.h"
#include "port/ticks.h"

namespace engine_test {

namespace {
// QString to std::string through UTF-8, so non-ASCII file and device names survive.
std::string Text(const QString& s) { return s.toUtf8().toStdString(); }
}  // namespace

// Notifies so that any waiter on changed_ rechecks its predicate.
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

// The count is taken under the lock, but onQuery runs after the lock is released, so the hook may
// call this observer's getters without blocking on the non-recursive mutex.
bool RecordingObserver::OnQueryStartStream(bool) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++queries_;
  }
  return onQuery ? onQuery() : true;
}

// Only codes 1 and 2 are counted, and slot 0 of errors_ stays unused. Every code still reaches
// onDeviceError, which runs outside the lock.
void RecordingObserver::OnDeviceError(int error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error >= 1 && error <= 2) ++errors_[error];
    changed_.notify_all();
  }
  if (onDeviceError) onDeviceError(error);
}

// Every ask is counted, but the handle is kept only when takeAudioHandles is set, and the answer
// tells the engine whether it was taken.
bool RecordingObserver::OnCloseAudioHandle(void* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++closeAudioAsks_;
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

// The hook runs before the lock is taken. Each call is then stamped in monotonic milliseconds for
// rendererMissingTimes.
bool RecordingObserver::OnRendererMissing() {
  if (onRendererMissing) onRendererMissing();
  std::lock_guard<std::mutex> lock(mutex_);
  rendererMissing_.push_back(port::TickCount64());
  return answerRendererMissing.load();
}

int RecordingObserver::rendererMissing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(rendererMissing_.size());
}

std::vector<uint64_t> RecordingObserver::rendererMissingTimes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendererMissing_;
}

int RecordingObserver::closeAudioAsks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closeAudioAsks_;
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
// Codes outside 1..2 read as 0 rather than indexing past errors_.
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

// The predicate is checked before the first wait, so an error already seen returns true at once.
// Spurious wake-ups only recheck it.
bool RecordingObserver::WaitForError(int code, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return errors_[code] > 0; });
}

void UseSimulation(const std::string& folder, const std::string& ini) {
  // Always a file, even for the defaults: with one set, the machine's own
  // cameras and sound cards stay out of the device list, so device 0 is
  // the synthetic one wherever the tests run.
  const std::string path = folder + "/sim.ini";
  testing_support::WriteFile(path, ini.empty() ? "[Library]\n" : ini);
  setenv("KESTRIUM_SIM", path.c_str(), 1);
}

void EngineTest::SetUp() {
  // The renderer only counts frames under the offscreen platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Recording stops before audio and video are released, and UninitDevice runs only after an
// InitDevice that succeeded. engine_ is reset before settings_, whose pointer it was constructed
// with.
void EngineTest::TearDown() {
  if (engine_) {
    engine_->StopRecord();
    engine_->ReleaseAudioDevice();
    engine_->CloseVideoDevice();
    if (initialised_) engine_->UninitDevice();
    initialised_ = false;
  }
  engine_.reset();
  settings_.reset();
  unsetenv("KESTRIUM_SIM");
}

bool MakeEngine(const std::string& storage, IVQDeviceNotify* observer,
                std::unique_ptr<VQSettings>* settings,
                std::unique_ptr<VQDevice>* engine, const std::string& hidSysfs,
                const std::string& hidDev) {
  *settings = std::make_unique<VQSettings>();
  (*settings)->clear();
  (*settings)->SetRootStorage(QString::fromStdString(storage));
  (*settings)->SetEnableRecord(true);
  (*settings)->SetEnableRtmp(false);
  (*settings)->SetVideoPreview(true);
  *engine = std::make_unique<VQDevice>(settings->get());
  (*engine)->AddNotify(observer);
  (*engine)->SetHidRoots(hidSysfs, hidDev);
  // InitDevice reports success as nonzero.
  return (*engine)->InitDevice() != 0;
}

bool OpenEngineDevices(VQSettings* settings, VQDevice* engine, int colorIndex,
                       int width, int height, int duration, bool audio) {
  // The colour space and format are set before the device is selected, so the selection uses them.
  settings->SetColorSpace(colorIndex);
  settings->SetVideoFormat(width, height, duration);
  // A window id is only handed to the renderer, which counts frames under
  // the offscreen platform.
  if (!engine->SelectVideoDevice(0, 1)) return false;
  engine->SetMonitorPower(true);
  // With audio, a failed audio selection fails the whole open even though video already runs.
  if (audio && !engine->SelectAudioDevice(0)) return false;
  return engine->IsVideoCaptureStarted() != 0;
}

void EngineTest::Start(const std::string& simIni) {
  UseSimulation(dir_.path(), simIni);
  initialised_ = MakeEngine(storage(), &observer_, &settings_, &engine_,
                            hidSysfs_, hidDev_);
  ASSERT_TRUE(initialised_);
}

bool EngineTest::OpenDevices(int colorIndex, int width, int height,
                             int duration, bool audio) {
  return OpenEngineDevices(settings_.get(), engine_.get(), colorIndex, width,
                           height, duration, audio);
}

std::string EngineTest::Record(int ms) {
  int err = 0;
  // A failed start returns "" before any sleep. The path is read while recording, before
  // StopRecord.
  if (!engine_->StartRecord(&err)) return std::string();
  const std::string path = engine_->GetRecordPath().toUtf8().toStdString();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  engine_->StopRecord();
  return path;
}

// For example, an estimate of 2288 bytes gives (2288 - 2048) / 8 = 30 frames and audio blocks.
uint64_t EngineTest::RecordedUnits() const {
  // The engine's estimate of the room its index needs is 8 bytes for each
  // frame and each 1024 audio samples, and 2 KiB.
  return (engine_->GetMp4TailSize() - 2048) / 8;
}

bool EngineTest::WaitForRecorded(double seconds, int timeoutMs) {
  int code = 0, width = 0, height = 0, duration = 0;
  engine_->GetVideoFormat(&code, &width, &height, &duration);
  // The duration is in 100 ns units, so 333333 gives about 30 frames a second. With audio, 48000 /
  // 1024 = 46.875 blocks are added, about 76.9 units a second, so 2 seconds waits for 153 units.
  const double perSecond =
      1e7 / duration +
      (engine_->GetAudioDeviceIndex() >= 0 ? 48000.0 / 1024 : 0);
  const uint64_t units = static_cast<uint64_t>(seconds * perSecond);
  return testing_support::WaitUntil([&] { return RecordedUnits() >= units; },
                                    timeoutMs);
}

}  // namespace engine_test
