#include "port/usb_device.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "port/sysfs.h"

namespace fs = std::filesystem;

namespace port {

namespace {

// Node numbers above this are not the kernel's (it counts from 0 and
// keeps a few hundred at most); the bound keeps the parse from overflowing.
constexpr long kMaxNodeNumber = 1000000;

bool ReadHex(const fs::path& file, uint32_t limit, uint32_t* value) {
  return ReadSysfsHexAttribute(file.string(), value) && *value <= limit;
}

}  // namespace

long HidrawNodeNumber(const std::string& name) {
  static const std::string kPrefix = "hidraw";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0 ||
      name.size() == kPrefix.size()) {
    return -1;
  }
  long n = 0;
  for (size_t i = kPrefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > kMaxNodeNumber) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

bool DescribeUsbHidrawNode(const std::string& sysfsRoot,
                           const std::string& devRoot, const std::string& name,
                           UsbHidrawNode* node) {
  // The name check also keeps "..", "/" and the like out of the paths.
  if (!node || HidrawNodeNumber(name) < 0) return false;
  std::error_code ec;
  const fs::path hidDir = fs::canonical(
      fs::path(sysfsRoot) / "class" / "hidraw" / name / "device", ec);
  if (ec) return false;
  // HID devices are named bus:vendor:product.instance; bus 0003 is USB.
  if (hidDir.filename().string().compare(0, 5, "0003:") != 0) return false;
  const fs::path interfaceDir = hidDir.parent_path();
  const fs::path usbDir = interfaceDir.parent_path();
  uint32_t interfaceNumber = 0, vendorId = 0, productId = 0;
  // Ids that do not fit their USB fields are no USB device's.
  if (!ReadHex(interfaceDir / "bInterfaceNumber", 0xFF, &interfaceNumber) ||
      !ReadHex(usbDir / "idVendor", 0xFFFF, &vendorId) ||
      !ReadHex(usbDir / "idProduct", 0xFFFF, &productId)) {
    return false;
  }
  node->name = name;
  node->nodePath = (fs::path(devRoot) / name).string();
  node->usbDir = usbDir.string();
  node->usbName = usbDir.filename().string();
  node->vendorId = static_cast<uint16_t>(vendorId);
  node->productId = static_cast<uint16_t>(productId);
  node->interfaceNumber = static_cast<uint8_t>(interfaceNumber);
  return true;
}

std::vector<UsbHidrawNode> ListUsbHidrawNodes(const std::string& sysfsRoot,
                                              const std::string& devRoot) {
  std::vector<std::pair<long, UsbHidrawNode>> found;
  std::error_code ec;
  const fs::path classDir = fs::path(sysfsRoot) / "class" / "hidraw";
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long number = HidrawNodeNumber(name);
    UsbHidrawNode node;
    if (number < 0 || !DescribeUsbHidrawNode(sysfsRoot, devRoot, name, &node)) {
      continue;
    }
    found.emplace_back(number, std::move(node));
  }
  // The directory's own order is the file system's: sort for a stable one.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<UsbHidrawNode> nodes;
  nodes.reserve(found.size());
  for (auto& f : found) nodes.push_back(std::move(f.second));
  return nodes;
}

std::string ReadUsbSerial(const UsbHidrawNode& node) {
  return ReadSysfsAttribute((fs::path(node.usbDir) / "serial").string());
}

UniqueFd OpenHidrawNode(const UsbHidrawNode& node) {
  return OpenFd(node.nodePath.c_str(), O_RDWR);
}

bool GetHidInputReport(int fd, uint8_t* report, size_t length) {
  if (fd < 0 || !report || length == 0 || length > kMaxHidReportBytes) {
    return false;
  }
  return RetryOnEintr(
             [&] { return ::ioctl(fd, HIDIOCGINPUT(length), report); }) >= 0;
}

}  // namespace port
