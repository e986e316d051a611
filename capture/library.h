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
#include <mutex>
#include <vector>

#include "handle_object.h"
#include "sim_config.h"

namespace vqs {

struct AmpValue {
  int minimum, maximum, step, defaultValue, flags, value;
};

class Library {
 public:
  static Library& Get();

  bool Initialize();
  bool Uninitialize();
  bool IsInitialized();
  // Counts one renderer creation; false when the simulation's renderer
  // limit is used up.
  bool TakeRendererCreation();

  int VideoCount();
  int AudioCount();
  bool VideoDevice(int index, VideoDeviceConfig* out);
  bool AudioInput(int index, AudioInputConfig* out);
  // Index of the device with this path / input with this GUID, or -1.
  int FindVideoByPath(const std::string& path);
  int FindAudioByGuid(const VQS_GUID& guid);

  bool GetAmp(int device, int property, AmpValue* out);
  bool SetAmp(int device, int property, int value, int flags);

  // Handle table. Add returns a new handle value for the object, one that
  // no earlier object had.
  void* Add(std::shared_ptr<HandleObject> object);
  std::shared_ptr<HandleObject> Find(const void* handle);
  // Removes the handle and shuts the object down outside the lock.
  bool Close(const void* handle);

  template <class T>
  std::shared_ptr<T> FindAs(const void* handle) {
    return std::dynamic_pointer_cast<T>(Find(handle));
  }

 private:
  Library() = default;
  void ShutdownOrBury(const std::shared_ptr<HandleObject>& object);
  void ReapGraveyard();

  std::mutex mutex_;  // guards everything below; never held while a
                      // thread is joined or a callback runs
  bool initialized_ = false;
  SimConfig config_;
  int renderersCreated_ = 0;
  std::vector<std::array<AmpValue, 4>> amps_;
  std::map<const void*, std::shared_ptr<HandleObject>> handles_;
  uintptr_t lastHandle_ = 0;  // handle values are never given twice
  // Objects closed from their own callback thread, waiting to be joined.
  std::vector<std::shared_ptr<HandleObject>> graveyard_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_LIBRARY_H_
