// The engine's audio input: the selected input index, the current capture
// handle and, after a periodic reopen, the pending handle that takes over
// on its first block; the user pointers given with each handle's
// callbacks; and the last level the input reported.
//
// Threads: every operation runs on the GUI thread except TakeBlock (the
// audio thread of either handle, at the start of each block) and SetLevel
// (the audio thread). During a hand-over, blocks of the current and of the
// pending handle may arrive on two threads at once.
//
// Stopping or closing a handle waits until its thread has left the
// callback, and that thread may be waiting for the audio-device lock (the
// hand-over) or for the audio-encoder lock (the feed that follows it). So
// handles are detached under the lock and stopped and closed only after
// it has been released, never under any engine lock.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_AUDIO_INPUT_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_AUDIO_INPUT_H_

#include <atomic>
#include <map>
#include <memory>

#include "libvqstream2.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"

class ObserverList;
class VQDevice;
class VQSettings;

using VQAudioHandle = VQSAudioCaptureHandle;

class AudioInput {
 public:
  // The user pointer given with a handle's callbacks: the engine whose
  // static callbacks receive it, and the handle its blocks come from. Lives
  // until the handle is closed.
  struct Context {
    VQDevice* engine;
    VQAudioHandle handle;
  };

  // engine is the user of the callbacks registered for each handle
  // (VQDevice::AudioCaptureCallback and VQDevice::AudioMeterCallback).
  // Everything given must outlive the input.
  AudioInput(VQDevice* engine, VQSettings* settings,
             const ObserverList* observers);
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  // Opens input index (48 kHz stereo, 1024-frame blocks) in place of the
  // current one and tells the observers. 0 when it does not open; the
  // choice is then forgotten (index -1), so choosing it again opens it.
  int Select(int index);
  // Closes the current and any pending handle; index -1; the observers are
  // told -1.
  void Release();
  // Opens the current input again as the pending handle; it takes over on
  // its first block. 0 while a pending handle exists or when the input does
  // not open; 1 without an input.
  int Reopen();
  // Stops and closes a handle the observers took at a hand-over (a handle
  // still in use is detached first).
  void CloseHandle(VQAudioHandle handle);
  int SetMonitor(bool on);
  // The capture library closed every handle (its uninitialise): forget
  // them without touching them.
  void Forget();

  // Audio thread, at the start of each block: true when the block is to be
  // fed. A block of the pending handle hands over first (the observers are
  // asked to close the replaced handle; when none does, it is closed here).
  // Blocks of any other handle are ignored.
  bool TakeBlock(VQAudioHandle handle);

  void SetLevel(int level) { level_ = level; }
  int Level() const { return level_; }
  // GUI thread.
  int Index() const { return index_; }
  // The handle in use, or NULL. Any thread, without a lock.
  VQAudioHandle Current() const { return current_; }

 private:
  // Opened, formatted, with callbacks registered and not yet started;
  // NULL on failure.
  VQAudioHandle Open(int index, bool monitor);
  // Clears the callbacks, stops and closes handle, frees its context.
  void Shut(VQAudioHandle handle);
  // The pending handle's first block: it becomes current. Returns the
  // replaced handle when no observer took it (the caller closes it once the
  // lock is released), else NULL.
  VQAudioHandle HandOverLocked(VQAudioHandle handle) REQUIRES(lock_);

  VQDevice* const engine_;
  VQSettings* const settings_;
  const ObserverList* const observers_;

  // The audio-device lock. Never held together with another engine lock:
  // it is taken on the GUI thread and at the start of a block on the audio
  // thread, and released before the block reaches the audio-encoder lock.
  // Only the observer list's leaf lock is taken under it (the hand-over
  // asks the observers).
  port::CriticalSection lock_;
  // Written under lock_. Atomic because it is also read without it: the
  // frame feed asks whether an input is in use while it holds the
  // video-encoder lock (with which this lock is never held), and every
  // block of the current handle is recognised without taking the lock.
  std::atomic<VQAudioHandle> current_{nullptr};
  VQAudioHandle pending_ GUARDED_BY(lock_) = nullptr;
  std::map<VQAudioHandle, std::unique_ptr<Context>> contexts_ GUARDED_BY(lock_);
  int index_ = -1;  // GUI thread only
  // Written by the level callback on the audio thread, read by the GUI's
  // level timer: a plain value, a stale one costs one meter update.
  std::atomic<int> level_{0};
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_AUDIO_INPUT_H_
