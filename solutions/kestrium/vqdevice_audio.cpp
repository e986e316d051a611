// Audio inputs: selection, release, the periodic reopen with its hand-over
// on the audio thread, and the audio feed into the AAC encoder.
//
// Stopping or closing an audio handle waits until its thread has left the
// callback, and that thread may be waiting for the audio-device lock (the
// hand-over) or the audio-encoder lock (the feed). So handles are detached
// from the engine under the audio-device lock and only stopped and closed
// after it has been released, never under an engine lock.
#include <cstring>

#include "port/ticks.h"
#include "vqdevice.h"
#include "vqsettings.h"

VQAudioHandle VQDevice::OpenAudioInput(int index, bool monitor) {
  _AUDIO_CAPTURE_INFO info;
  memset(&info, 0, sizeof(info));
  if (!VQS_GetAudioCaptureInfo3(index, &info)) return nullptr;
  VQAudioHandle handle = VQS_OpenAudioCapture3(&info.guid);
  if (!handle) return nullptr;
  VQS_SetAudioCaptureFormat3(handle, 48000, 2, 1024, 10);
  if (monitor) VQS_SetAudioMonitor3(handle, 1);
  AudioContext* context;
  {
    CAutoLock lock(audioDeviceLock_);
    auto owned = std::make_unique<AudioContext>();
    owned->engine = this;
    owned->handle = handle;
    context = owned.get();
    audioContexts_[handle] = std::move(owned);
  }
  // Callbacks before the start, so no block of the new input is lost.
  VQS_SetAudioCaptureCallback3(handle, &VQDevice::AudioCaptureCallback,
                               context);
  VQS_SetAudioMeterCallback3(handle, &VQDevice::AudioMeterCallback, context);
  return handle;
}

void VQDevice::ForgetAudioContext(VQAudioHandle handle) {
  CAutoLock lock(audioDeviceLock_);
  audioContexts_.erase(handle);
}

void VQDevice::ShutAudioHandle(VQAudioHandle handle) {
  if (!handle) return;
  VQS_SetAudioCaptureCallback3(handle, nullptr, nullptr);
  VQS_SetAudioMeterCallback3(handle, nullptr, nullptr);
  VQS_StopAudioCapture3(handle);
  VQS_CloseAudioCapture3(handle);
  // No callback of the handle runs any more: its context can go.
  ForgetAudioContext(handle);
}

int VQDevice::SelectAudioDevice(int index) {
  if (index == audioIndex_) return 1;
  audioIndex_ = index;
  VQAudioHandle current, pending;
  {
    CAutoLock lock(audioDeviceLock_);
    current = currentAudio_.exchange(nullptr);
    // Choosing another input cancels a reopen of the old one.
    pending = pendingAudio_.exchange(nullptr);
  }
  ShutAudioHandle(current);
  ShutAudioHandle(pending);
  audioLevel_ = 0;
  VQAudioHandle handle = OpenAudioInput(index, false);
  if (!handle) {
    // Forget the choice, so choosing it again really opens it.
    audioIndex_ = -1;
    return 0;
  }
  {
    CAutoLock lock(audioDeviceLock_);
    currentAudio_ = handle;
  }
  VQS_StartAudioCapture3(handle);
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnAudioDeviceSelected(index);
  }
  return 1;
}

void VQDevice::ReleaseAudioDevice() {
  VQAudioHandle current = nullptr, pending;
  {
    CAutoLock lock(audioDeviceLock_);
    if (audioIndex_ != -1) current = currentAudio_.exchange(nullptr);
    pending = pendingAudio_.exchange(nullptr);
    audioIndex_ = -1;
  }
  ShutAudioHandle(current);
  audioLevel_ = 0;
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnAudioDeviceSelected(-1);
  }
  ShutAudioHandle(pending);
  audioLevel_ = 0;  // the pending input may have reported a level meanwhile
}

int VQDevice::ReopenAudioDevice() {
  if (pendingAudio_) return 0;
  const int index = audioIndex_;
  if (index < 0) return 1;
  VQAudioHandle handle = OpenAudioInput(index, settings_->GetAudioMonitor());
  if (!handle) return 0;
  {
    CAutoLock lock(audioDeviceLock_);
    pendingAudio_ = handle;
  }
  VQS_StartAudioCapture3(handle);
  return 1;
}

void VQDevice::CloseAudioHandle(void* handle) {
  VQAudioHandle h = static_cast<VQAudioHandle>(handle);
  if (!h) return;
  {
    // A handle still in use is detached first, so no block of it is fed
    // after it is closed.
    CAutoLock lock(audioDeviceLock_);
    if (currentAudio_ == h) currentAudio_ = nullptr;
    if (pendingAudio_ == h) pendingAudio_ = nullptr;
  }
  ShutAudioHandle(h);
}

int VQDevice::SetAudioMonitor(bool on) {
  VQAudioHandle handle = currentAudio_;
  if (!handle) return 0;
  return VQS_SetAudioMonitor3(handle, on ? 1 : 0) ? 1 : 0;
}

void VQDevice::OnAudioFrame(const unsigned char* pcm, int bytes,
                            VQAudioHandle handle) {
  const uint64_t entered = port::MonotonicNanos();
  if (!handle) return;
  if (handle != currentAudio_) {
    if (handle != pendingAudio_) return;  // neither current nor pending
    VQAudioHandle replaced = nullptr;
    {
      CAutoLock lock(audioDeviceLock_);
      if (handle != pendingAudio_) {
        if (handle != currentAudio_) return;
      } else {
        VQAudioHandle old = currentAudio_;
        if (old) {
          VQS_SetAudioCaptureCallback3(old, nullptr, nullptr);
          VQS_SetAudioMeterCallback3(old, nullptr, nullptr);
        }
        bool taken = false;
        for (IVQDeviceNotify* n : Observers()) {
          if (n && n->OnCloseAudioHandle(old)) {
            taken = true;
            break;
          }
        }
        currentAudio_ = handle;
        pendingAudio_ = nullptr;
        if (!taken) replaced = old;
      }
    }
    // Nobody took the replaced input: it is closed here rather than left
    // running for ever (its callbacks are already cleared, and no lock is
    // held that its thread could wait for).
    if (replaced) ShutAudioHandle(replaced);
  }
  FeedAudio(pcm, bytes, entered);
}
