#include "library.h"

#include "port/log.h"

namespace vqs {

namespace {

std::array<AmpValue, 4> DefaultAmps() {
  // brightness, contrast, hue, saturation; flags 2 = manual
  return {{{0, 255, 1, 128, 2, 128},
           {0, 255, 1, 128, 2, 128},
           {-128, 127, 1, 0, 2, 0},
           {0, 255, 1, 128, 2, 128}}};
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
  if (!LoadSimConfig(&cfg, &error)) {
    port::LogInfo("VQS_Initialize: simulation file: %s\n", error.c_str());
    return false;
  }
  if (cfg.failInitialize) return false;
  // A fresh line for each initialisation: it starts at 0 now.
  std::shared_ptr<VirtualClock> clock =
      cfg.virtualClock ? std::make_shared<VirtualClock>() : nullptr;
  port::MutexLock lock(mutex_);
  if (initialized_) return true;
  config_ = std::move(cfg);
  clock_ = std::move(clock);
  renderersCreated_ = 0;
  amps_.assign(config_.video.size(), DefaultAmps());
  initialized_ = true;
  return true;
}

bool Library::Uninitialize() {
  std::map<const void*, std::shared_ptr<HandleObject>> open;
  {
    port::MutexLock lock(mutex_);
    if (!initialized_) return false;
    initialized_ = false;
    open.swap(handles_);
  }
  for (auto& entry : open) ShutdownOrBury(entry.second);
  open.clear();
  ReapGraveyard();
  port::MutexLock lock(mutex_);
  config_ = SimConfig();
  clock_.reset();
  amps_.clear();
  return true;
}

bool Library::IsInitialized() {
  port::MutexLock lock(mutex_);
  return initialized_;
}

bool Library::TakeRendererCreation() {
  port::MutexLock lock(mutex_);
  if (!initialized_) return false;
  if (config_.rendererLimit >= 0 && renderersCreated_ >= config_.rendererLimit) return false;
  ++renderersCreated_;
  return true;
}

int Library::VideoCount() {
  port::MutexLock lock(mutex_);
  return initialized_ ? static_cast<int>(config_.video.size()) : 0;
}

int Library::AudioCount() {
  port::MutexLock lock(mutex_);
  return initialized_ ? static_cast<int>(config_.audio.size()) : 0;
}

bool Library::VideoDevice(int index, VideoDeviceConfig* out) {
  port::MutexLock lock(mutex_);
  if (!initialized_ || index < 0 || index >= static_cast<int>(config_.video.size()))
    return false;
  *out = config_.video[index];
  return true;
}

bool Library::AudioInput(int index, AudioInputConfig* out) {
  port::MutexLock lock(mutex_);
  if (!initialized_ || index < 0 || index >= static_cast<int>(config_.audio.size()))
    return false;
  *out = config_.audio[index];
  return true;
}

int Library::FindVideoByPath(const std::string& path) {
  port::MutexLock lock(mutex_);
  if (!initialized_) return -1;
  for (size_t i = 0; i < config_.video.size(); ++i) {
    if (config_.video[i].path == path) return static_cast<int>(i);
  }
  return -1;
}

int Library::FindAudioByGuid(const VQS_GUID& guid) {
  port::MutexLock lock(mutex_);
  if (!initialized_) return -1;
  for (size_t i = 0; i < config_.audio.size(); ++i) {
    const VQS_GUID& g = config_.audio[i].guid;
    if (g.data1 == guid.data1 && g.data2 == guid.data2 && g.data3 == guid.data3 &&
        std::equal(g.data4, g.data4 + 8, guid.data4))
      return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<VirtualClock> Library::Clock() {
  port::MutexLock lock(mutex_);
  return clock_;
}

bool Library::GetAmp(int device, int property, AmpValue* out) {
  port::MutexLock lock(mutex_);
  if (device < 0 || device >= static_cast<int>(amps_.size()) || property < 0 ||
      property > 3)
    return false;
  *out = amps_[device][property];
  return true;
}

bool Library::SetAmp(int device, int property, int value, int flags) {
  port::MutexLock lock(mutex_);
  if (device < 0 || device >= static_cast<int>(amps_.size()) || property < 0 ||
      property > 3)
    return false;
  AmpValue& a = amps_[device][property];
  if (value < a.minimum || value > a.maximum || (flags != 1 && flags != 2)) return false;
  a.value = value;
  a.flags = flags;
  return true;
}

void* Library::Add(std::shared_ptr<HandleObject> object) {
  ReapGraveyard();
  port::MutexLock lock(mutex_);
  // A number of its own, not the object's address: the memory of a closed
  // object is soon reused, and its stale handle would then name the new one.
  void* handle = reinterpret_cast<void*>(++lastHandle_);
  handles_[handle] = std::move(object);
  return handle;
}

std::shared_ptr<HandleObject> Library::Find(const void* handle) {
  if (!handle) return nullptr;
  port::MutexLock lock(mutex_);
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

bool Library::Close(const void* handle) {
  if (!handle) return false;
  std::shared_ptr<HandleObject> object;
  {
    port::MutexLock lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    object = std::move(it->second);
    handles_.erase(it);
  }
  ShutdownOrBury(object);
  ReapGraveyard();
  return true;
}

void Library::ShutdownOrBury(const std::shared_ptr<HandleObject>& object) {
  if (object->Shutdown()) return;
  port::MutexLock lock(mutex_);
  graveyard_.push_back(object);
}

void Library::ReapGraveyard() {
  std::vector<std::shared_ptr<HandleObject>> buried;
  {
    port::MutexLock lock(mutex_);
    buried.swap(graveyard_);
  }
  for (auto& object : buried) ShutdownOrBury(object);
}

}  // namespace vqs
