// The handler behind every property handle: kernel-streaming property
// access, the maker's methods and events, and the device and hardware
// information they give. The family classes derive from it.
#ifndef KESTRIUM_PROPERTY_PROPERTY_HANDLER_H_
#define KESTRIUM_PROPERTY_PROPERTY_HANDLER_H_

#include <cstdint>
#include <vector>

#include "libvqproperty.h"
#include "property/device_answers.h"
#include "property/ks/ks_control.h"
#include "property/ks/video_proc_amp.h"

namespace vqp {
constexpr size_t kFirmwarePathChars = 260;
constexpr size_t kDeviceNameChars = 12;
}  // namespace vqp

class CVQPropertyHandler {
 public:
  CVQPropertyHandler() = default;
  // Disables the events this handler enabled, then releases propertySet
  // and control.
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
  virtual HRESULT BackupFirmware(const wchar_t* path,
                                 VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                 void* user);
  virtual HRESULT UpgradeFirmware(const wchar_t* path,
                                  VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                  void* user);
  virtual HRESULT FinishFirmwareOperations(int cancel);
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

  // Firmware operation state (used once firmware operations are built).
  char16_t firmwarePath_[vqp::kFirmwarePathChars] = {};
  VQP_FIRMWARE_PROGRESS_CALLBACK progressCallback_ = nullptr;
  void* progressUser_ = nullptr;
  int32_t firmwareState_ = 0;
  int32_t cancelRequested_ = 0;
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
