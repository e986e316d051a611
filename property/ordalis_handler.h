// The PCIe capture family: an HD handler whose operations go through the
// family's own filter interface. Built so far: construction, device and
// hardware information, event registration and its undoing on close; the
// HD operations still answer as the HD class does.
#ifndef KESTRIUM_PROPERTY_ORDALIS_HANDLER_H_
#define KESTRIUM_PROPERTY_ORDALIS_HANDLER_H_

#include <vector>

#include "property/hd_handler.h"
#include "property/ks/ordalis_filter.h"

class COrdalisPropertyHandler : public CVQHDCapturePropertyHandler {
 public:
  // Asks filter for the family interface and reads the device information
  // (its input base); without either the handler has no interface.
  explicit COrdalisPropertyHandler(IUnknown* filter);
  // Unregisters every event registration, releases the interface.
  ~COrdalisPropertyHandler() override;

  VQP_DEVICE_TYPE GetDeviceType() const override {
    return VQP_DEVICE_TYPE_ORDALIS;
  }
  HRESULT Init() override;
  HRESULT GetHardwareInfo(VQP_HARDWARE_INFO* info) override;
  HRESULT EnableEventNotify(const ks::Guid& set, uint32_t type,
                            VQP_EVENT_HANDLE event) override;
  HRESULT GetDeviceInfo(const vqp::DeviceInfoOut& out) override;
  HRESULT GetFeatureData(uint32_t offset, void* buffer,
                         uint32_t length) override;

  IOrdalisFilterControl* filterControl() const { return filterControl_.get(); }
  uint8_t inputBase() const { return inputBase_; }
  size_t eventRegistrationCount() const { return eventRegistrations_.size(); }

 private:
  void UnregisterEvents();

  int32_t unused_ = -1;
  ks::ComPtr<IOrdalisFilterControl> filterControl_;
  uint8_t inputBase_ = 0;
  std::vector<ks::OrdalisEventRegistration> eventRegistrations_;
  uint32_t savedSignal_[4] = {};
};

#endif  // KESTRIUM_PROPERTY_ORDALIS_HANDLER_H_
