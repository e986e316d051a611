// The handler behind every property handle: kernel-streaming property
// access, the maker's methods and events, and the device and hardware
// information they give. The family classes derive from it.
#ifndef KESTRIUM_PROPERTY_PROPERTY_HANDLER_H_
#define KESTRIUM_PROPERTY_PROPERTY_HANDLER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libvqproperty.h"
#include "property/device_answers.h"
#include "property/ks/ks_control.h"
#include "property/ks/video_proc_amp.h"

namespace vqp {
constexpr size_t kDeviceNameChars = 12;
}  // namespace vqp

class CVQPropertyHandler {
 public:
  CVQPropertyHandler() = default;
  // Cancels and joins a firmware worker still running, disables the events
  // this handler enabled, then releases propertySet and control.
  virtual ~CVQPropertyHandler();
  CVQPropertyHandler(const CVQPropertyHandler&) = delete;
  CVQPropertyHandler& operator=(const CVQPropertyHandler&) = delete;

  // Device-information method 5 into *info.
  virtual HRESULT GetHardwareInfo(VQP_HARDWARE_INFO* info);
  // Asks the driver to signal event when the event of this type occurs,
  // until the handler is destroyed.
  virtual HRESULT EnableEventNotify(const ks::Guid& set, uint32_t type,
                                    VQP_EVENT_HANDLE event);
  virtual VQP_DEVICE_TYPE GetDeviceType() const { return VQP_DEVICE_TYPE_NONE; }
  // Device-information method 0; each output of out may be NULL.
  virtual HRESULT GetDeviceInfo(const vqp::DeviceInfoOut& out);
  // Feature method 1: min(length, 256) bytes from offset.
  virtual HRESULT GetFeatureData(uint32_t offset, void* buffer,
                                 uint32_t length);
  // Start a firmware worker (property/firmware.cpp): E_FAIL when one was
  // started and not finished, or the device cannot tell its flash.
  virtual HRESULT BackupFirmware(const wchar_t* path,
                                 VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                 void* user);
  virtual HRESULT UpgradeFirmware(const wchar_t* path,
                                  VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                  void* user);
  // Cancels (cancel not 0), waits for the worker: S_OK when it ended done,
  // E_FAIL otherwise, also when none was started.
  virtual HRESULT FinishFirmwareOperations(int cancel);
  // What FinishFirmwareOperations does first with a cancel; safe from any
  // thread, the progress callback included.
  void RequestFirmwareCancel() { cancelRequested_ = 1; }
  // The last worker's result: 0 done, or its negative failure code.
  int32_t firmwareResult() const { return firmwareResult_; }
  // Test seam: the firmware workers' buffer requests above limit bytes
  // fail as a machine out of memory would. Set only while no worker runs.
  void SetFirmwareBufferLimitForTest(size_t limit) {
    firmwareBufferLimit_ = limit;
  }
  // Runs once after the handler took over its interfaces.
  virtual HRESULT Init() { return S_OK; }
  virtual void ReleaseVideoInterfaces() {}

  // Device-information method 4; its low byte into *version (may be NULL).
  HRESULT GetHardwareVersion(uint8_t* version);

  // Takes over a reference on the filter's property interface and asks it
  // for the method interface (whose absence is not an error).
  void AttachPropertySet(IKsPropertySet* propertySet);
  // Gives up the property interface without releasing it and drops the
  // method interface.
  IKsPropertySet* DetachPropertySet();

  IKsPropertySet* propertySet() const { return propertySet_.get(); }
  IKsControl* control() const { return control_.get(); }

  // The property get and set: E_FAIL without the property interface,
  // E_NOTIMPL when the driver does not offer that direction.
  HRESULT GetProperty(const ks::Guid& set, uint32_t id, void* data,
                      uint32_t size);
  HRESULT SetProperty(const ks::Guid& set, uint32_t id, const void* data,
                      uint32_t size);
  // A property whose block is one little-endian 32-bit word; the get
  // writes *value (may be NULL) only when it succeeds.
  HRESULT GetWordProperty(const ks::Guid& set, uint32_t id, int* value);
  HRESULT SetWordProperty(const ks::Guid& set, uint32_t id, int value);
  // A method with an in-and-out data block; E_POINTER without control.
  HRESULT CallMethod(const ks::Guid& set, uint32_t id, void* data,
                     uint32_t size);

 protected:
  ks::ComPtr<IKsPropertySet> propertySet_;
  ks::ComPtr<IKsControl> control_;
  // The events enabled through control, each disabled again on
  // destruction so the driver signals no descriptor after the handle is
  // gone.
  std::vector<ks::KsEventData> enabledEvents_;

  // ---- firmware operations. The worker thread reads the fields below and
  // control alone; the caller's thread writes them only while no worker
  // runs (before the start, after the join). The state and the cancel
  // flag are the two both threads touch while it runs: atomics, no lock.
  enum class FirmwareStart { kBackup, kUpgrade };
  HRESULT StartFirmwareOperation(FirmwareStart kind, const wchar_t* path,
                                 VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                 void* user);
  // Hardware version, device information and flash size, every field
  // zeroed first so nothing of an earlier device or read stays.
  HRESULT ReadFlashInformation();
  int32_t BackupWorker();
  int32_t UpgradeWorker();
  // The one buffer each worker allocates (a backup's header and image, an
  // upgrade's whole file): nullptr when memory is short, never a throw.
  std::unique_ptr<uint8_t[]> AllocateFirmwareBuffer(size_t size) const;
  // Sets the stage and reports it with percent 0.
  void SetStage(int32_t stage);
  void Report(int32_t stage, uint32_t done, uint32_t total);
  // Flash methods in pieces of at most one block's data. A read fails at
  // once when a cancel was asked for; erasing and writing go on.
  bool ReadFlash(uint32_t offset, uint8_t* data, uint32_t length);
  bool WriteFlash(uint32_t offset, const uint8_t* data, uint32_t length);
  bool EraseFlash();
  // The upgrade file, read once: the same bytes are checked and written.
  int32_t LoadUpgradeFile(std::unique_ptr<uint8_t[]>* file, size_t* size);

  std::string firmwarePath_;  // UTF-8, never cut
  VQP_FIRMWARE_PROGRESS_CALLBACK progressCallback_ = nullptr;
  void* progressUser_ = nullptr;
  std::atomic<int32_t> firmwareState_{0};
  std::thread workerThread_;
  std::atomic<int32_t> cancelRequested_{0};
  std::atomic<int32_t> firmwareResult_{0};
  size_t firmwareBufferLimit_ = SIZE_MAX;
  uint8_t firmwareVersion_ = 0;
  uint8_t hardwareVersion_ = 0;
  uint8_t flashCode_ = 0;
  int32_t firmwareBuild_ = 0;
  uint32_t flashSize_ = 0;
  char deviceName_[vqp::kDeviceNameChars] = {};
};

// The families with picture controls.
class CVQVideoPropertyHandler : public CVQPropertyHandler {
 public:
  // Releases procAmp before the base releases the rest.
  ~CVQVideoPropertyHandler() override;
  // Asks the property interface for the picture-control interface.
  HRESULT Init() override;
  void ReleaseVideoInterfaces() override;

  // Picture controls by exported index (0 to maxIndex): E_INVALIDARG for
  // another index, E_POINTER without the picture-control interface.
  HRESULT GetVideoProcParamRange(int index, int maxIndex, int32_t* minimum,
                                 int32_t* maximum, int32_t* defaultValue);
  HRESULT GetVideoProcParam(int index, int maxIndex, int32_t* value);
  HRESULT SetVideoProcParam(int index, int maxIndex, int32_t value);

  IAMVideoProcAmp* procAmp() const { return procAmp_.get(); }

 protected:
  ks::ComPtr<IAMVideoProcAmp> procAmp_;
};

#endif  // KESTRIUM_PROPERTY_PROPERTY_HANDLER_H_
