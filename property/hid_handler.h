// Capture devices on USB that report their signal through HID input
// reports. The handler keeps the HID interface of the device open from
// construction to destruction; its serial number is the HID serial-number
// string. The signal reports are read once those operations are built.
#ifndef KESTRIUM_PROPERTY_HID_HANDLER_H_
#define KESTRIUM_PROPERTY_HID_HANDLER_H_

#include <memory>

#include "property/device_path.h"
#include "property/ks/hid_transport.h"
#include "property/property_handler.h"

namespace vqp {
constexpr int kHidMaxProcIndex = 3;
constexpr size_t kHidSignalRecordSize = 18;
}  // namespace vqp

class CVQHIDCapturePropertyHandler : public CVQVideoPropertyHandler {
 public:
  // Searches the HID interface of devicePath through transport and keeps
  // it open.
  CVQHIDCapturePropertyHandler(IHidTransport* transport,
                               const wchar_t* devicePath);
  // Closes the HID interface, releases procAmp.
  ~CVQHIDCapturePropertyHandler() override;

  VQP_DEVICE_TYPE GetDeviceType() const override {
    return VQP_DEVICE_TYPE_USB_HID;
  }
  // Only the serial number is offered: any other output gives E_FAIL.
  HRESULT GetDeviceInfo(const vqp::DeviceInfoOut& out) override;

  bool hasHidDevice() const { return hidDevice_ != nullptr; }
  const vqp::DevicePathInfo& pathInfo() const { return pathInfo_; }

 private:
  std::unique_ptr<IHidDevice> hidDevice_;
  vqp::DevicePathInfo pathInfo_ = {};
  uint8_t savedSignal_[vqp::kHidSignalRecordSize] = {};
};

#endif  // KESTRIUM_PROPERTY_HID_HANDLER_H_
