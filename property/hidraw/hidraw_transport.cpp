#include "property/hidraw/hidraw_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "port/file_util.h"
#include "port/sysfs.h"
#include "property/text_fields.h"

namespace fs = std::filesystem;

namespace vqp {

namespace {

// The number of "hidrawN", for a stable numeric order; -1 otherwise.
long NodeNumber(const std::string& name) {
  if (name.compare(0, 6, "hidraw") != 0 || name.size() == 6) return -1;
  long n = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

class HidrawDevice : public IHidDevice {
 public:
  HidrawDevice(int fd, std::string serial) : fd_(fd), serial_(std::move(serial)) {}
  ~HidrawDevice() override { ::close(fd_); }

  bool GetInputReport(uint8_t* report, size_t length) override {
    if (!report || length == 0 || length > 4096) return false;
    int r;
    do {
      r = ::ioctl(fd_, HIDIOCGINPUT(length), report);
    } while (r < 0 && errno == EINTR);
    return r >= 0;
  }

  bool GetSerialNumberString(char16_t* serial, size_t capacity) override {
    if (!serial || capacity == 0 || serial_.empty()) return false;
    const std::u16string text = port::Utf8ToUtf16(serial_);
    CopyFieldText16(serial, capacity, text.c_str(), text.size() + 1);
    return true;
  }

 private:
  int fd_;
  std::string serial_;  // UTF-8, from the USB device's sysfs attribute
};

class HidrawTransport : public IHidTransport {
 public:
  HidrawTransport(std::string sysfsRoot, std::string devRoot)
      : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)) {}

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
    std::vector<std::pair<long, ks::HidInterfaceEntry>> found;
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot_) / "class" / "hidraw";
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const long number = NodeNumber(name);
      if (number < 0) continue;
      ks::HidInterfaceEntry entry;
      if (!Describe(name, &entry, nullptr)) continue;
      found.emplace_back(number, std::move(entry));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ks::HidInterfaceEntry> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
  }

  std::unique_ptr<IHidDevice> OpenInterface(const std::string& path) override {
    // Only nodes of this transport's list are opened.
    const std::string name = fs::path(path).filename().string();
    ks::HidInterfaceEntry entry;
    std::string serial;
    if (NodeNumber(name) < 0 || !Describe(name, &entry, &serial) ||
        entry.path != path) {
      return nullptr;
    }
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::make_unique<HidrawDevice>(fd, std::move(serial));
  }

 private:
  // Fills the entry of /class/hidraw/<name>; false when the node is not a
  // HID interface of a USB device or its attributes cannot be read.
  bool Describe(const std::string& name, ks::HidInterfaceEntry* entry,
                std::string* serial) const {
    std::error_code ec;
    const fs::path link = fs::path(sysfsRoot_) / "class" / "hidraw" / name / "device";
    const fs::path hidDir = fs::canonical(link, ec);
    if (ec) return false;
    // HID devices are named bus:vendor:product.instance; bus 0003 is USB.
    if (hidDir.filename().string().compare(0, 5, "0003:") != 0) return false;
    const fs::path interfaceDir = hidDir.parent_path();
    const fs::path usbDir = interfaceDir.parent_path();
    uint32_t interfaceNumber = 0, vendorId = 0, productId = 0;
    if (!port::ReadSysfsHexAttribute((interfaceDir / "bInterfaceNumber").string(), &interfaceNumber) ||
        !port::ReadSysfsHexAttribute((usbDir / "idVendor").string(), &vendorId) ||
        !port::ReadSysfsHexAttribute((usbDir / "idProduct").string(), &productId)) {
      return false;
    }
    entry->path = (fs::path(devRoot_) / name).string();
    entry->parentInstanceId =
        UsbInterfaceInstanceId(static_cast<uint16_t>(vendorId),
                               static_cast<uint16_t>(productId), interfaceNumber,
                               usbDir.filename().string());
    if (serial) *serial = port::ReadSysfsAttribute((usbDir / "serial").string());
    return true;
  }

  const std::string sysfsRoot_;
  const std::string devRoot_;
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
  return new (std::nothrow) HidrawTransport(sysfsRoot, devRoot);
}

}  // namespace vqp
