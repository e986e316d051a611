#include "property/hidraw/hidraw_transport.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <utility>

#include "port/fd.h"
#include "port/file_util.h"
#include "port/usb_device.h"
#include "property/hidraw/hidraw_kernel.h"
#include "property/text_fields.h"

namespace vqp {

namespace {

class HidrawDevice : public IHidDevice {
 public:
  HidrawDevice(std::shared_ptr<IHidrawKernel> kernel, port::UniqueFd fd,
               std::string serial)
      : kernel_(std::move(kernel)),
        fd_(std::move(fd)),
        serial_(std::move(serial)) {}

  bool GetInputReport(uint8_t* report, size_t length) override {
    if (!report || length == 0 || length > port::kMaxHidReportBytes)
      return false;
    return kernel_->GetInputReport(fd_.Get(), report, length);
  }

  bool GetSerialNumberString(char16_t* serial, size_t capacity) override {
    if (!serial || capacity == 0 || serial_.empty()) return false;
    const std::u16string text = port::Utf8ToUtf16(serial_);
    CopyFieldText16(serial, capacity, text.c_str(), text.size() + 1);
    return true;
  }

 private:
  std::shared_ptr<IHidrawKernel> kernel_;
  port::UniqueFd fd_;
  std::string serial_;  // UTF-8: the device's unique id or sysfs serial
};

ks::HidInterfaceEntry EntryOf(const port::UsbHidrawNode& node) {
  return ks::HidInterfaceEntry{
      node.nodePath,
      UsbInterfaceInstanceId(node.vendorId, node.productId,
                             node.interfaceNumber, node.usbName)};
}

class HidrawTransport : public IHidTransport {
 public:
  HidrawTransport(std::string sysfsRoot, std::string devRoot,
                  std::shared_ptr<IHidrawKernel> kernel)
      : sysfsRoot_(std::move(sysfsRoot)),
        devRoot_(std::move(devRoot)),
        kernel_(std::move(kernel)) {}

  HRESULT QueryInterface(const ks::Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == ks::IID_IUnknown || iid == ks::IID_IHidTransport) {
      AddRef();
      *object = static_cast<IHidTransport*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  std::vector<ks::HidInterfaceEntry> EnumerateInterfaces() override {
    std::vector<ks::HidInterfaceEntry> out;
    for (const port::UsbHidrawNode& node :
         port::ListUsbHidrawNodes(sysfsRoot_, devRoot_)) {
      out.push_back(EntryOf(node));
    }
    return out;
  }

  std::unique_ptr<IHidDevice> OpenInterface(const std::string& path) override {
    // Only nodes of this transport's list are opened: the path must be the
    // one its own entry names.
    const size_t slash = path.rfind('/');
    const std::string name =
        slash == std::string::npos ? path : path.substr(slash + 1);
    port::UsbHidrawNode node;
    if (!port::DescribeUsbHidrawNode(sysfsRoot_, devRoot_, name, &node) ||
        node.nodePath != path) {
      return nullptr;
    }
    port::UniqueFd fd = kernel_->Open(node.nodePath);
    if (!fd || !IsTheDescribedDevice(fd.Get(), node)) return nullptr;
    // The kernel's unique id is the USB serial number string; sysfs has it
    // too, for kernels that leave the unique id empty.
    std::string serial;
    if (!kernel_->GetUniq(fd.Get(), &serial) || serial.empty()) {
      serial = port::ReadUsbSerial(node);
    }
    return std::unique_ptr<IHidDevice>(new (std::nothrow) HidrawDevice(
        kernel_, std::move(fd), std::move(serial)));
  }

 private:
  // The open node must be the USB HID device sysfs described: a node
  // number freed and taken by another device between the listing and the
  // open, or a file that is no hidraw node, is not read. A device without
  // a report descriptor has no reports to read either.
  bool IsTheDescribedDevice(int fd, const port::UsbHidrawNode& node) {
    HidrawInfo info;
    if (!kernel_->GetRawInfo(fd, &info) || info.busType != kHidBusUsb ||
        info.vendorId != node.vendorId || info.productId != node.productId) {
      return false;
    }
    int descriptorSize = 0;
    return kernel_->GetDescriptorSize(fd, &descriptorSize) &&
           descriptorSize > 0;
  }

  const std::string sysfsRoot_;
  const std::string devRoot_;
  const std::shared_ptr<IHidrawKernel> kernel_;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace

std::u16string UsbInterfaceInstanceId(uint16_t vendorId, uint16_t productId,
                                      uint32_t interfaceNumber,
                                      const std::string& usbName) {
  char head[64];
  std::snprintf(head, sizeof(head), "USB\\VID_%04X&PID_%04X&MI_%02X\\",
                vendorId, productId, interfaceNumber & 0xFF);
  char tail[16];
  std::snprintf(tail, sizeof(tail), "&0&%04X", interfaceNumber & 0xFF);
  return port::Utf8ToUtf16(std::string(head) + usbName + tail);
}

IHidTransport* CreateHidrawTransport(const std::string& sysfsRoot,
                                     const std::string& devRoot) {
  return CreateHidrawTransport(sysfsRoot, devRoot, SystemHidrawKernel());
}

IHidTransport* CreateHidrawTransport(const std::string& sysfsRoot,
                                     const std::string& devRoot,
                                     std::shared_ptr<IHidrawKernel> kernel) {
  if (!kernel) return nullptr;
  return new (std::nothrow)
      HidrawTransport(sysfsRoot, devRoot, std::move(kernel));
}

}  // namespace vqp
