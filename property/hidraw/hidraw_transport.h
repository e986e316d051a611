// USB HID interfaces of real devices through the kernel's hidraw nodes.
// The list comes from sysfs (port/usb_device.h): each hidraw node whose
// HID device sits on USB gives one entry, with the parent instance id
// built from its USB interface and device:
//   USB\VID_vvvv&PID_pppp&MI_ii\<usb device name>&0&00ii
// (hexadecimal, upper case). Both roots are parameters so tests can point
// them at a fake tree, and the kernel calls on a node go through
// IHidrawKernel so they can put a fake kernel behind it.
//
// Opening a node checks, with the node open, that the kernel describes the
// same USB device (HIDIOCGRAWINFO) and that it has a report descriptor
// (HIDIOCGRDESCSIZE). The serial number is the kernel's unique id of the
// device (HIDIOCGRAWUNIQ), else the USB device's sysfs serial. Input
// reports are read with HIDIOCGINPUT.
#ifndef KESTRIUM_PROPERTY_HIDRAW_HIDRAW_TRANSPORT_H_
#define KESTRIUM_PROPERTY_HIDRAW_HIDRAW_TRANSPORT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "property/ks/hid_transport.h"

namespace vqp {

// The parent instance id of a HID interface of USB interface
// interfaceNumber of the USB device usbName.
std::u16string UsbInterfaceInstanceId(uint16_t vendorId, uint16_t productId,
                                      uint32_t interfaceNumber,
                                      const std::string& usbName);

// A new transport with one reference for the caller. sysfsRoot is "/sys"
// on a real system, devRoot "/dev".
IHidTransport* CreateHidrawTransport(const std::string& sysfsRoot,
                                     const std::string& devRoot);

class IHidrawKernel;
// The same over another kernel (tests); NULL for a NULL kernel.
IHidTransport* CreateHidrawTransport(const std::string& sysfsRoot,
                                     const std::string& devRoot,
                                     std::shared_ptr<IHidrawKernel> kernel);

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_HIDRAW_HIDRAW_TRANSPORT_H_
