// The library's one global state: whether it is initialised, the device
// lists (real devices first, then the synthetic ones), the picture controls
// of each synthetic device, and the table of open handles. An export looks
// its handle up here and gets a shared reference, so a handle closed on
// another thread meanwhile stays valid for the rest of the call, and a
// stale handle is refused instead of used.
#ifndef KESTRIUM_CAPTURE_LIBRARY_H_
#define KESTRIUM_CAPTURE_LIBRARY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_device.h"
#include "handle_object.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "synthetic/picture_controls.h"
#include "synthetic/sim_config.h"
#include "synthetic/virtual_clock.h"
#include "video_device.h"

namespace vqs {

// One entry of the video list.
struct VideoEntry {
  std::string name;
  std::string path;
  int family = 0;      // VQP_DEVICE_TYPE of its property handle, 0 none
  int synthetic = -1;  // index of its simulation section; -1: a V4L2 device
};

// One entry of the audio list.
struct AudioEntry {
  std::string name;
  VQS_GUID guid{};
  int synthetic = -1;  // index of its simulation section; -1: an ALSA PCM
  std::string pcm;     // the ALSA PCM name
};

class Library {
 public:
  static Library& Get();

  bool Initialize() EXCLUDES(mutex_);
  bool Uninitialize() EXCLUDES(mutex_);
  bool IsInitialized() EXCLUDES(mutex_);
  // Counts one renderer creation; false when the simulation's renderer
  // limit is used up.
  bool TakeRendererCreation() EXCLUDES(mutex_);

  // Looks for real devices again (a device plugged in since shows up),
  // then counts the list.
  int VideoCount() EXCLUDES(mutex_);
  int AudioCount() EXCLUDES(mutex_);
  bool VideoAt(int index, VideoEntry* out) EXCLUDES(mutex_);
  bool AudioAt(int index, AudioEntry* out) EXCLUDES(mutex_);
  // Opens the device with this path / the input with this GUID; null when
  // there is none or it does not open. A real device is looked for anew,
  // so one plugged in again (under another node) opens by its old path.
  std::shared_ptr<VideoDevice> OpenVideo(const std::string& path)
      EXCLUDES(mutex_);
  std::shared_ptr<AudioDevice> OpenAudio(const VQS_GUID& guid) EXCLUDES(mutex_);

  // Handle table. Add returns a new handle value for the object, one that
  // no earlier object had.
  void* Add(std::shared_ptr<HandleObject> object) EXCLUDES(mutex_);
  std::shared_ptr<HandleObject> Find(const void* handle) EXCLUDES(mutex_);
  // Removes the handle and shuts the object down outside the lock.
  bool Close(const void* handle) EXCLUDES(mutex_);

  template <class T>
  std::shared_ptr<T> FindAs(const void* handle) {
    return std::dynamic_pointer_cast<T>(Find(handle));
  }

 private:
  Library() = default;
  void ShutdownOrBury(const std::shared_ptr<HandleObject>& object)
      EXCLUDES(mutex_);
  void ReapGraveyard() EXCLUDES(mutex_);
  // Whether the real back end is asked for devices at all.
  bool WantsRealVideo() EXCLUDES(mutex_);
  bool WantsRealAudio() EXCLUDES(mutex_);
  void RescanVideo() EXCLUDES(mutex_);
  void RescanAudio() EXCLUDES(mutex_);
  void RebuildLists() REQUIRES(mutex_);

  // Never held while a thread is joined, a callback runs, a device is
  // opened or scanned, or another lock is taken: a leaf.
  port::Mutex mutex_;
  bool initialized_ GUARDED_BY(mutex_) = false;
  SimConfig config_ GUARDED_BY(mutex_);
  std::shared_ptr<VirtualClock> clock_ GUARDED_BY(mutex_);
  int renderersCreated_ GUARDED_BY(mutex_) = 0;
  std::vector<std::shared_ptr<PictureControls>> controls_ GUARDED_BY(mutex_);
  std::vector<VideoEntry> realVideo_ GUARDED_BY(mutex_);
  std::vector<AudioEntry> realAudio_ GUARDED_BY(mutex_);
  std::vector<VideoEntry> video_ GUARDED_BY(mutex_);
  std::vector<AudioEntry> audio_ GUARDED_BY(mutex_);
  std::map<const void*, std::shared_ptr<HandleObject>> handles_
      GUARDED_BY(mutex_);
  // Handle values are never given twice.
  uintptr_t lastHandle_ GUARDED_BY(mutex_) = 0;
  // Objects closed from their own callback thread, waiting to be joined.
  std::vector<std::shared_ptr<HandleObject>> graveyard_ GUARDED_BY(mutex_);
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_LIBRARY_H_
