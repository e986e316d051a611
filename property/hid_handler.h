// Capture devices on USB that report their signal through HID input
// reports. The handler keeps the HID interface of the device open from
// construction to destruction and reads the signal from input reports on
// the caller's thread; its serial number is the HID serial-number string.
#ifndef KESTRIUM_PROPERTY_HID_HANDLER_H_
#define KESTRIUM_PROPERTY_HID_HANDLER_H_

#include <memory>

#include "property/device_path.h"
#include "property/ks/hid_transport.h"
#include "property/property_handler.h"

namespace vqp {
constexpr int kHidMaxProcIndex = 3;
// The signal record, laid out as input report 0x40 (packed, little-endian):
// id, present, locked, a 16-bit 1, interlaced, 32-bit frame duration (the
// field duration for interlaced signals), 16-bit width and height, and a
// 32-bit value of the driver's.
constexpr size_t kHidSignalRecordSize = 18;
constexpr uint8_t kHidSignalReport = 0x40;
// The maker's device that gives its signal in two reports instead.
constexpr uint16_t kHidTwoReportVendor = 0x7E51;
constexpr uint16_t kHidTwoReportProduct = 4;
constexpr uint8_t kHidStateReport = 0x11;
constexpr size_t kHidStateReportSize = 59;
constexpr uint8_t kHidExtraReport = 0x12;
constexpr size_t kHidExtraReportSize = 34;

// Builds the signal record from the two reports of the two-report device.
void BuildHidSignalRecord(const uint8_t* state, const uint8_t* extra,
                          uint8_t* record);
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

  // A failed read counts as no signal.
  HRESULT IsSignalPresent();
  HRESULT IsSignalChanged();
  HRESULT IsSignalProgressive();
  // The frame duration, also for interlaced signals; E_FAIL when the
  // reports cannot be read.
  HRESULT GetSignalFormat(int* width, int* height, int* frameDuration);

  // The signal record from the device's input reports: S_OK or E_FAIL.
  HRESULT ReadHidSignal(uint8_t (&record)[vqp::kHidSignalRecordSize]);

  bool hasHidDevice() const { return hidDevice_ != nullptr; }
  const vqp::DevicePathInfo& pathInfo() const { return pathInfo_; }

 private:
  std::unique_ptr<IHidDevice> hidDevice_;
  vqp::DevicePathInfo pathInfo_ = {};
  uint8_t savedSignal_[vqp::kHidSignalRecordSize] = {};
};

#endif  // KESTRIUM_PROPERTY_HID_HANDLER_H_
