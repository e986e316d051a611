// Audio inputs: selection, release, the periodic reopen and its hand-over
// on the audio thread.
#include "audio_input.h"

#include <cstring>
#include <utility>

#include "observer_list.h"
#include "vqdevice.h"
#include "vqsettings.h"

AudioInput::AudioInput(VQDevice* engine, VQSettings* settings,
                       const ObserverList* observers)
    : engine_(engine), settings_(settings), observers_(observers) {}

VQAudioHandle AudioInput::Open(int index, bool monitor) {
  _AUDIO_CAPTURE_INFO info;
  memset(&info, 0, sizeof(info));
  if (!VQS_GetAudioCaptureInfo3(index, &info)) return nullptr;
  VQAudioHandle handle = VQS_OpenAudioCapture3(&info.guid);
  if (!handle) return nullptr;
  VQS_SetAudioCaptureFormat3(handle, 48000, 2, 1024, 10);
  if (monitor) VQS_SetAudioMonitor3(handle, 1);
  Context* context;
  {
    CAutoLock lock(lock_);
    auto owned = std::make_unique<Context>();
    owned->engine = engine_;
    owned->handle = handle;
    context = owned.get();
    contexts_[handle] = std::move(owned);
  }
  // Callbacks before the start, so no block of the new input is lost.
  VQS_SetAudioCaptureCallback3(handle, &VQDevice::AudioCaptureCallback,
                               context);
  VQS_SetAudioMeterCallback3(handle, &VQDevice::AudioMeterCallback, context);
  return handle;
}

void AudioInput::Shut(VQAudioHandle handle) {
  if (!handle) return;
  VQS_SetAudioCaptureCallback3(handle, nullptr, nullptr);
  VQS_SetAudioMeterCallback3(handle, nullptr, nullptr);
  VQS_StopAudioCapture3(handle);
  VQS_CloseAudioCapture3(handle);
  // No callback of the handle runs any more: its context can go.
  CAutoLock lock(lock_);
  contexts_.erase(handle);
}

int AudioInput::Select(int index) {
  if (index == index_) return 1;
  index_ = index;
  VQAudioHandle current, pending;
  {
    CAutoLock lock(lock_);
    current = current_.exchange(nullptr);
    // Choosing another input cancels a reopen of the old one.
    pending = std::exchange(pending_, nullptr);
  }
  Shut(current);
  Shut(pending);
  level_ = 0;
  VQAudioHandle handle = Open(index, false);
  if (!handle) {
    // Forget the choice, so choosing it again really opens it.
    index_ = -1;
    return 0;
  }
  {
    CAutoLock lock(lock_);
    current_ = handle;
  }
  VQS_StartAudioCapture3(handle);
  observers_->ForEach(
      [index](IVQDeviceNotify* n) { n->OnAudioDeviceSelected(index); });
  return 1;
}

void AudioInput::Release() {
  VQAudioHandle current = nullptr, pending;
  {
    CAutoLock lock(lock_);
    if (index_ != -1) current = current_.exchange(nullptr);
    pending = std::exchange(pending_, nullptr);
    index_ = -1;
  }
  Shut(current);
  level_ = 0;
  observers_->ForEach([](IVQDeviceNotify* n) { n->OnAudioDeviceSelected(-1); });
  Shut(pending);
  level_ = 0;  // the pending input may have reported a level meanwhile
}

int AudioInput::Reopen() {
  {
    CAutoLock lock(lock_);
    if (pending_) return 0;
  }
  const int index = index_;
  if (index < 0) return 1;
  // Only this (GUI) thread makes a handle pending, so none appears while
  // the input opens.
  VQAudioHandle handle = Open(index, settings_->GetAudioMonitor());
  if (!handle) return 0;
  {
    CAutoLock lock(lock_);
    pending_ = handle;
  }
  VQS_StartAudioCapture3(handle);
  return 1;
}

void AudioInput::CloseHandle(VQAudioHandle handle) {
  if (!handle) return;
  {
    // A handle still in use is detached first, so no block of it is fed
    // after it is closed.
    CAutoLock lock(lock_);
    if (current_ == handle) current_ = nullptr;
    if (pending_ == handle) pending_ = nullptr;
  }
  Shut(handle);
}

int AudioInput::SetMonitor(bool on) {
  VQAudioHandle handle = current_;
  if (!handle) return 0;
  return VQS_SetAudioMonitor3(handle, on ? 1 : 0) ? 1 : 0;
}

void AudioInput::Forget() {
  {
    CAutoLock lock(lock_);
    current_ = nullptr;
    pending_ = nullptr;
    contexts_.clear();
  }
  index_ = -1;
}

VQAudioHandle AudioInput::HandOverLocked(VQAudioHandle handle) {
  VQAudioHandle old = current_;
  if (old) {
    VQS_SetAudioCaptureCallback3(old, nullptr, nullptr);
    VQS_SetAudioMeterCallback3(old, nullptr, nullptr);
  }
  const bool taken = observers_->AskUntil(
      true, [old](IVQDeviceNotify* n) { return n->OnCloseAudioHandle(old); });
  current_ = handle;
  pending_ = nullptr;
  return taken ? nullptr : old;
}

bool AudioInput::TakeBlock(VQAudioHandle handle) {
  if (!handle) return false;
  if (handle == current_) return true;
  VQAudioHandle replaced;
  {
    CAutoLock lock(lock_);
    // Neither current nor pending: ignored. Current by now: a block of the
    // pending handle on another thread handed over first.
    if (handle != pending_) return handle == current_;
    replaced = HandOverLocked(handle);
  }
  // Nobody took the replaced input: it is closed here rather than left
  // running for ever (its callbacks are already cleared, and no lock is
  // held that its thread could wait for).
  if (replaced) Shut(replaced);
  return true;
}
