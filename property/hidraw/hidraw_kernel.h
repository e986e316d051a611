// The kernel calls the hidraw transport makes on a node, behind a small
// interface so tests can put a fake kernel behind the transport (the build
// machines have no HID devices and cannot load uhid).
#ifndef KESTRIUM_PROPERTY_HIDRAW_HIDRAW_KERNEL_H_
#define KESTRIUM_PROPERTY_HIDRAW_HIDRAW_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "port/fd.h"

namespace vqp {

// What HIDIOCGRAWINFO tells of a node's HID device.
struct HidrawInfo {
  uint32_t busType = 0;  // BUS_USB is 3
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

constexpr uint32_t kHidBusUsb = 3;
// The longest unique-id text (the USB serial number) asked of the kernel.
constexpr size_t kHidrawUniqBytes = 256;

class IHidrawKernel {
 public:
  virtual ~IHidrawKernel() = default;
  // The node opened for reading and writing; invalid on failure.
  virtual port::UniqueFd Open(const std::string& nodePath) = 0;
  // HIDIOCGRAWINFO.
  virtual bool GetRawInfo(int fd, HidrawInfo* info) = 0;
  // HIDIOCGRDESCSIZE: the report descriptor's size in bytes.
  virtual bool GetDescriptorSize(int fd, int* size) = 0;
  // HIDIOCGRAWUNIQ: the device's unique id, for USB its serial number
  // (UTF-8); empty when it has none.
  virtual bool GetUniq(int fd, std::string* uniq) = 0;
  // HIDIOCGINPUT: input report report[0] into report (length bytes).
  virtual bool GetInputReport(int fd, uint8_t* report, size_t length) = 0;
};

// The real kernel.
std::shared_ptr<IHidrawKernel> SystemHidrawKernel();

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_HIDRAW_HIDRAW_KERNEL_H_
