// The USB HID interface of a capture device that has no property handle,
// found through sysfs and the kernel's hidraw nodes, and its serial-number
// string.
//
// A matching interface belongs to the same USB device as the capture
// device (the vendor, product and USB device name of its path, as
// "\\?\usb#vid_7e51&pid_0002&mi_00#1-2&0&0000#..."), has vendor id 0x7E51
// and product id 1, 2 or 3, has a HID description that can be read (a
// report descriptor that is not empty), and its node opens for reading and
// writing.
// Another capture device of the same maker on the machine never matches.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_HID_CAPTURE_DEVICE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_HID_CAPTURE_DEVICE_H_

#include <memory>
#include <string>

#include "port/fd.h"

// An open HID interface; the node is closed on destruction.
class HidCaptureDevice {
 public:
  HidCaptureDevice(port::UniqueFd fd, std::u16string serial);
  HidCaptureDevice(const HidCaptureDevice&) = delete;
  HidCaptureDevice& operator=(const HidCaptureDevice&) = delete;
  // The serial-number string read when the interface was found (at most
  // 127 characters are kept, never half of a surrogate pair).
  const std::u16string& serial() const { return serial_; }

 private:
  port::UniqueFd fd_;
  std::u16string serial_;
};

// The HID interface of the capture device with devicePath, or NULL.
// sysfsRoot is "/sys" and devRoot "/dev" on a real system.
std::unique_ptr<HidCaptureDevice> FindHidCaptureDevice(
    const std::u16string& devicePath, const std::string& sysfsRoot,
    const std::string& devRoot);

// Copies the serial string with its terminator into buffer (size in
// characters). 0 when handle or buffer is NULL or the text has size
// characters or more.
int GetHidSerialNumber(const HidCaptureDevice* handle, char16_t* buffer,
                       size_t size);

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_HID_CAPTURE_DEVICE_H_
