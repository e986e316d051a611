// USB HID access for capture devices that report their signal through HID
// input reports: a list of the present HID interfaces, each with the
// instance id of its parent (the USB interface it belongs to), and an open
// interface that reads input reports and the serial-number string.
//
// Two transports exist: hidraw over sysfs for real devices
// (property/hidraw/), and the one a simulated capture filter offers through
// QueryInterface(IID_IHidTransport).
#ifndef KESTRIUM_PROPERTY_KS_HID_TRANSPORT_H_
#define KESTRIUM_PROPERTY_KS_HID_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "property/ks/unknown.h"

namespace ks {
// {6F0C1A52-93B7-4E0D-8C1E-5B2A7D40C3E9}: our own, not a platform value.
inline constexpr Guid IID_IHidTransport = {
    0x6F0C1A52,
    0x93B7,
    0x4E0D,
    {0x8C, 0x1E, 0x5B, 0x2A, 0x7D, 0x40, 0xC3, 0xE9}};

struct HidInterfaceEntry {
  std::string path;  // what Open takes
  std::u16string
      parentInstanceId;  // e.g. USB\VID_7E51&PID_0004&MI_04\1-2&0&0004
};

// The serial-number string is read into a buffer of this many characters.
constexpr size_t kHidSerialChars = 260;
}  // namespace ks

// An open HID interface; destroying it closes the device.
class IHidDevice {
 public:
  virtual ~IHidDevice() = default;
  // Reads input report report[0] into report (length bytes, the id first).
  virtual bool GetInputReport(uint8_t* report, size_t length) = 0;
  // Writes the serial-number string, zero-terminated, into serial
  // (capacity characters).
  virtual bool GetSerialNumberString(char16_t* serial, size_t capacity) = 0;
};

class IHidTransport : public IUnknown {
 public:
  // The present HID interfaces, in a stable order.
  virtual std::vector<ks::HidInterfaceEntry> EnumerateInterfaces() = 0;
  // Opens one for reading and writing; NULL when that fails.
  virtual std::unique_ptr<IHidDevice> OpenInterface(
      const std::string& path) = 0;
};

#endif  // KESTRIUM_PROPERTY_KS_HID_TRANSPORT_H_
