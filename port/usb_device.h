// USB HID interfaces as sysfs and the kernel's hidraw nodes show them: the
// hidraw nodes whose HID device sits on a USB interface, the USB device
// each belongs to, its attributes, and the node opened for input reports.
// The property library's HID back end and the engine's HID serial lookup
// both find their devices through these.
//
// The kernel lays a node out as
//   <sysfs>/class/hidraw/hidrawN/device -> the HID device
//   .../devices/.../<usb>/<usb>:<config>.<interface>/<bus>:<vid>:<pid>.<n>
// where bus 0003 is USB, the folder above the HID device is the USB
// interface (bInterfaceNumber) and the one above that the USB device
// (idVendor, idProduct, serial), named like "1-2" or "3-1.4".
//
// Both roots are parameters ("/sys" and "/dev" on a real system) so tests
// point them at a fake tree.
#ifndef KESTRIUM_PORT_USB_DEVICE_H_
#define KESTRIUM_PORT_USB_DEVICE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/fd.h"

namespace port {

// A hidraw node of a USB HID interface.
struct UsbHidrawNode {
  std::string name;      // "hidraw3"
  std::string nodePath;  // <devRoot>/hidraw3
  std::string usbDir;    // the USB device's sysfs folder
  std::string usbName;   // the USB device's name, e.g. "1-2"
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint8_t interfaceNumber = 0;
};

// N of a node named "hidrawN" (decimal digits only), or -1.
long HidrawNodeNumber(const std::string& name);

// Describes <sysfsRoot>/class/hidraw/<name>. False when the name is not a
// hidraw node's, its HID device is not on USB, or the USB device's
// idVendor and idProduct or the interface's bInterfaceNumber cannot be
// read as hexadecimal.
bool DescribeUsbHidrawNode(const std::string& sysfsRoot,
                           const std::string& devRoot, const std::string& name,
                           UsbHidrawNode* node);

// Every USB HID node, in numeric order (hidraw2 before hidraw10); empty
// when the class folder is missing.
std::vector<UsbHidrawNode> ListUsbHidrawNodes(const std::string& sysfsRoot,
                                              const std::string& devRoot);

// The USB device's serial-number string (UTF-8, as the kernel gives it),
// or "" when it has none.
std::string ReadUsbSerial(const UsbHidrawNode& node);

// The node opened for reading and writing; invalid (errno set) on failure.
UniqueFd OpenHidrawNode(const UsbHidrawNode& node);

// Largest report a hidraw node hands over.
constexpr size_t kMaxHidReportBytes = 4096;

// Reads input report report[0] into report (length bytes, the id first),
// retried on EINTR. False for a length of 0 or over kMaxHidReportBytes, or
// when the kernel refuses (a node that is no hidraw device included).
bool GetHidInputReport(int fd, uint8_t* report, size_t length);

}  // namespace port

#endif  // KESTRIUM_PORT_USB_DEVICE_H_
