/*
 * Keeps the library's global state behind one mutex. Initialize loads the simulation file, scans
 * real V4L2 and ALSA devices when the file asks for them, and builds the video and audio lists:
 * the real entries first, then one entry per simulation section. Counting a list rescans the real
 * devices. Opening a device yields either a synthetic object sharing the virtual clock or a real
 * capture found anew. Opened objects go into a handle table under numbers that only grow. Closing
 * or uninitialising shuts them down outside the lock, and an object that cannot be joined from its
 * own thread waits in a graveyard that later Add, Close and Uninitialize calls retry.
 */
#include "library.h"

#include <algorithm>

#include "alsa/alsa_capture.h"
#include "alsa/alsa_devices.h"
#include "port/log.h"
#include "synthetic/synthetic_audio.h"
#include "synthetic/synthetic_video.h"
#include "v4l2/v4l2_capture.h"
#include "v4l2/v4l2_devices.h"

namespace vqs {

namespace {

// Equal only when all four fields match, the eight bytes of data4 included.
bool SameGuid(const VQS_GUID& a, const VQS_GUID& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::equal(a.data4, a.data4 + 8, b.data4);
}

std::vector<VideoEntry> ScanVideo() {
  std::vector<VideoEntry> out;
  for (const v4l2::DeviceInfo& d : v4l2::ListDevices()) {
    VideoEntry e;
    e.name = d.name;
    e.path = d.path;
    e.family = d.family;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<AudioEntry> ScanAudio() {
  std::vector<AudioEntry> out;
  for (const alsa::Input& in : alsa::ListInputs()) {
    AudioEntry e;
    e.name = in.name;
    e.guid = in.guid;
    e.pcm = in.pcm;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

Library& Library::Get() {
  static Library* library = new Library();  // lives until the process ends
  return *library;
}

bool Library::Initialize() {
  // Already initialised is success whatever the simulation file says now.
  if (IsInitialized()) return true;
  SimConfig cfg;
  std::string error;
  // A file that does not load fails the initialisation and logs why, and the library stays
  // uninitialised.
  if (!LoadSimConfig(&cfg, &error)) {
    port::LogInfo("VQS_Initialize: simulation file: %s\n", error.c_str());
    return false;
  }
  // The simulation can ask for a failed initialisation outright.
  if (cfg.failInitialize) return false;
  // A fresh line for each initialisation: it starts at 0 now.
  std::shared_ptr<VirtualClock> clock =
      cfg.virtualClock ? std::make_shared<VirtualClock>() : nullptr;
  // The real devices are looked for before the lock is taken: opening
  // device nodes and PCMs can take a while.
  std::vector<VideoEntry> video;
  std::vector<AudioEntry> audio;
  if (cfg.realVideo) video = ScanVideo();
  if (cfg.realAudio) audio = ScanAudio();
  port::MutexLock lock(mutex_);
  // Checked again under the lock, since another thread may have finished an Initialize while this
  // one scanned; that one wins, and the config, clock and scans made here are dropped.
  if (initialized_) return true;
  config_ = std::move(cfg);
  clock_ = std::move(clock);
  // The renderer limit counts anew from 0 on each initialisation.
  renderersCreated_ = 0;
  controls_.clear();
  // One picture-control set per synthetic video section, indexed alike so OpenVideo's i picks the
  // matching set; they are cleared only by Uninitialize or the next Initialize, so settings
  // outlive closing and reopening a device.
  for (size_t i = 0; i < config_.video.size(); ++i)
    controls_.push_back(std::make_shared<PictureControls>());
  realVideo_ = std::move(video);
  realAudio_ = std::move(audio);
  RebuildLists();
  initialized_ = true;
  return true;
}

// Real devices first, then synthetic ones in section order; for example, two V4L2 cameras and one
// video section give indexes 0 and 1 real and index 2 with synthetic 0, so indexes shift when a
// rescan finds a different number of real devices.
void Library::RebuildLists() {
  video_ = realVideo_;
  for (size_t i = 0; i < config_.video.size(); ++i) {
    VideoEntry e;
    e.name = config_.video[i].name;
    e.path = config_.video[i].path;
    e.family = config_.video[i].family;
    e.synthetic = static_cast<int>(i);
    video_.push_back(std::move(e));
  }
  audio_ = realAudio_;
  for (size_t i = 0; i < config_.audio.size(); ++i) {
    AudioEntry e;
    e.name = config_.audio[i].name;
    e.guid = config_.audio[i].guid;
    e.synthetic = static_cast<int>(i);
    audio_.push_back(std::move(e));
  }
}

bool Library::Uninitialize() {
  std::map<const void*, std::shared_ptr<HandleObject>> open;
  {
    port::MutexLock lock(mutex_);
    // initialized_ goes false before the handles are shut down, so exports running meanwhile
    // already see an uninitialised library; Shutdown may join a thread, so it runs outside the
    // lock.
    if (!initialized_) return false;
    initialized_ = false;
    open.swap(handles_);
  }
  for (auto& entry : open) ShutdownOrBury(entry.second);
  open.clear();
  // Also retries objects buried by earlier closes; any still running on their own thread stay in
  // the graveyard past this call.
  ReapGraveyard();
  port::MutexLock lock(mutex_);
  config_ = SimConfig();
  clock_.reset();
  controls_.clear();
  realVideo_.clear();
  realAudio_.clear();
  video_.clear();
  audio_.clear();
  return true;
}

bool Library::IsInitialized() {
  port::MutexLock lock(mutex_);
  return initialized_;
}

bool Library::WantsRealVideo() {
  port::MutexLock lock(mutex_);
  return initialized_ && config_.realVideo;
}

bool Library::WantsRealAudio() {
  port::MutexLock lock(mutex_);
  return initialized_ && config_.realAudio;
}

bool Library::TakeRendererCreation() {
  port::MutexLock lock(mutex_);
  if (!initialized_) return false;
  // A negative limit means no limit; a limit of 2 lets the first two calls count and refuses the
  // third.
  if (config_.rendererLimit >= 0 && renderersCreated_ >= config_.rendererLimit)
    return false;
  ++renderersCreated_;
  return true;
}

void Library::RescanVideo() {
  if (!WantsRealVideo()) return;
  std::vector<VideoEntry> found = ScanVideo();
  port::MutexLock lock(mutex_);
  // The scan ran outside the lock, so Uninitialize may have run meanwhile; without this check a
  // stale scan would refill the cleared lists.
  if (!initialized_) return;
  realVideo_ = std::move(found);
  RebuildLists();
}

void Library::RescanAudio() {
  if (!WantsRealAudio()) return;
  std::vector<AudioEntry> found = ScanAudio();
  port::MutexLock lock(mutex_);
  if (!initialized_) return;
  realAudio_ = std::move(found);
  RebuildLists();
}

int Library::VideoCount() {
  RescanVideo();
  port::MutexLock lock(mutex_);
  return initialized_ ? static_cast<int>(video_.size()) : 0;
}

int Library::AudioCount() {
  RescanAudio();
  port::MutexLock lock(mutex_);
  return initialized_ ? static_cast<int>(audio_.size()) : 0;
}

// A rescan between VideoCount and this call can shift indexes, so the range is checked each time
// and the entry is copied out.
bool Library::VideoAt(int index, VideoEntry* out) {
  port::MutexLock lock(mutex_);
  if (!initialized_ || index < 0 || index >= static_cast<int>(video_.size()))
    return false;
  *out = video_[index];
  return true;
}

bool Library::AudioAt(int index, AudioEntry* out) {
  port::MutexLock lock(mutex_);
  if (!initialized_ || index < 0 || index >= static_cast<int>(audio_.size()))
    return false;
  *out = audio_[index];
  return true;
}

std::shared_ptr<VideoDevice> Library::OpenVideo(const std::string& path) {
  VideoDeviceConfig synthetic;
  std::shared_ptr<PictureControls> controls;
  std::shared_ptr<VirtualClock> clock;
  bool real = false;
  {
    port::MutexLock lock(mutex_);
    if (!initialized_) return nullptr;
    // Matched against the simulation sections rather than the list, so a synthetic device wins
    // over a real one with the same path.
    for (size_t i = 0; i < config_.video.size(); ++i) {
      if (config_.video[i].path == path) {
        synthetic = config_.video[i];
        controls = controls_[i];
        clock = clock_;
        break;
      }
    }
    // A path found in no section opens as real only when the file asks for real video.
    real = !controls && config_.realVideo;
  }
  if (controls) {
    if (synthetic.failOpen) return nullptr;
    return std::make_shared<SyntheticVideo>(
        std::move(synthetic), std::move(controls), std::move(clock));
  }
  if (!real) return nullptr;
  v4l2::DeviceInfo device;
  // Looked up again by path rather than taken from video_, so the current device node is used.
  if (!v4l2::FindDevice(path, &device)) return nullptr;
  return V4l2Capture::Open(device);
}

std::shared_ptr<AudioDevice> Library::OpenAudio(const VQS_GUID& guid) {
  AudioEntry entry;
  AudioInputConfig synthetic;
  std::shared_ptr<VirtualClock> clock;
  {
    port::MutexLock lock(mutex_);
    if (!initialized_) return nullptr;
    auto it = std::find_if(
        audio_.begin(), audio_.end(),
        [&](const AudioEntry& e) { return SameGuid(e.guid, guid); });
    // Unlike video, audio is matched in the current list, so a real input opens only if the last
    // scan saw it.
    if (it == audio_.end()) return nullptr;
    entry = *it;
    if (entry.synthetic >= 0)
      synthetic = config_.audio[static_cast<size_t>(entry.synthetic)];
    clock = clock_;
  }
  if (entry.synthetic >= 0) {
    if (synthetic.failOpen) return nullptr;
    return std::make_shared<SyntheticAudio>(std::move(synthetic),
                                            std::move(clock));
  }
  return AlsaCapture::Open(entry.pcm);
}

void* Library::Add(std::shared_ptr<HandleObject> object) {
  // Reaping here joins objects closed from their own threads once some later call comes from
  // another thread.
  ReapGraveyard();
  port::MutexLock lock(mutex_);
  // A number of its own, not the object's address: the memory of a closed
  // object is soon reused, and its stale handle would then name the new one.
  void* handle = reinterpret_cast<void*>(++lastHandle_);
  handles_[handle] = std::move(object);
  return handle;
}

std::shared_ptr<HandleObject> Library::Find(const void* handle) {
  // Null is never a handle, because lastHandle_ starts at 0 and is incremented before use.
  if (!handle) return nullptr;
  port::MutexLock lock(mutex_);
  auto it = handles_.find(handle);
  // The shared reference keeps the object alive even if another thread closes the handle
  // meanwhile.
  return it == handles_.end() ? nullptr : it->second;
}

bool Library::Close(const void* handle) {
  if (!handle) return false;
  std::shared_ptr<HandleObject> object;
  {
    port::MutexLock lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    // Taken out under the lock; Shutdown runs after the lock is released, since it may join a
    // thread and mutex_ is a leaf.
    object = std::move(it->second);
    handles_.erase(it);
  }
  ShutdownOrBury(object);
  ReapGraveyard();
  return true;
}

void Library::ShutdownOrBury(const std::shared_ptr<HandleObject>& object) {
  // False means the call came on the object's own thread, which cannot join itself; the graveyard
  // keeps the object alive until a call from another thread succeeds.
  if (object->Shutdown()) return;
  port::MutexLock lock(mutex_);
  graveyard_.push_back(object);
}

void Library::ReapGraveyard() {
  std::vector<std::shared_ptr<HandleObject>> buried;
  {
    port::MutexLock lock(mutex_);
    // Swapped out so that ShutdownOrBury can take the lock again and re-bury whatever still cannot
    // be joined.
    buried.swap(graveyard_);
  }
  for (auto& object : buried) ShutdownOrBury(object);
}

}  // namespace vqs
