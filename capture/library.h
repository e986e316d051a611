// The library's one global state: whether it is initialised, the device
// lists, the picture controls of each video device, and the table of open
// handles. An export looks its handle up here and gets a shared reference,
// so a handle closed on another thread meanwhile stays valid for the rest
// of the call, and a stale handle is refused instead of used.
#ifndef KESTRIUM_CAPTURE_LIBRARY_H_
#define KESTRIUM_CAPTURE_LIBRARY_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "handle_object.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "sim_config.h"
#include "virtual_clock.h"

namespace vqs {

struct AmpValue {
  int minimum, maximum, step, defaultValue, flags, value;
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

  int VideoCount() EXCLUDES(mutex_);
  int AudioCount() EXCLUDES(mutex_);
  bool VideoDevice(int index, VideoDeviceConfig* out) EXCLUDES(mutex_);
  bool AudioInput(int index, AudioInputConfig* out) EXCLUDES(mutex_);
  // Index of the device with this path / input with this GUID, or -1.
  int FindVideoByPath(const std::string& path) EXCLUDES(mutex_);
  int FindAudioByGuid(const VQS_GUID& guid) EXCLUDES(mutex_);
  // The time line the synthetic devices share when the simulation asks for
  // a virtual clock; null for CLOCK_MONOTONIC.
  std::shared_ptr<VirtualClock> Clock() EXCLUDES(mutex_);

  bool GetAmp(int device, int property, AmpValue* out) EXCLUDES(mutex_);
  bool SetAmp(int device, int property, int value, int flags) EXCLUDES(mutex_);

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
  void ShutdownOrBury(const std::shared_ptr<HandleObject>& object) EXCLUDES(mutex_);
  void ReapGraveyard() EXCLUDES(mutex_);

  // Never held while a thread is joined, a callback runs or another lock
  // is taken: a leaf.
  port::Mutex mutex_;
  bool initialized_ GUARDED_BY(mutex_) = false;
  SimConfig config_ GUARDED_BY(mutex_);
  std::shared_ptr<VirtualClock> clock_ GUARDED_BY(mutex_);
  int renderersCreated_ GUARDED_BY(mutex_) = 0;
  std::vector<std::array<AmpValue, 4>> amps_ GUARDED_BY(mutex_);
  std::map<const void*, std::shared_ptr<HandleObject>> handles_ GUARDED_BY(mutex_);
  // Handle values are never given twice.
  uintptr_t lastHandle_ GUARDED_BY(mutex_) = 0;
  // Objects closed from their own callback thread, waiting to be joined.
  std::vector<std::shared_ptr<HandleObject>> graveyard_ GUARDED_BY(mutex_);
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_LIBRARY_H_
