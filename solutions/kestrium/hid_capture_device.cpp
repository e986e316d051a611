/*
 * Finds the hidraw node that belongs to a capture device given by its device path, and opens it
 * with its USB serial number. The path is parsed into vendor, product and USB device name. The
 * hidraw entries under sysfs are then walked in number order, and each is resolved to its USB
 * device, whose idVendor, idProduct and name must all match. The first matching node that opens
 * read-write becomes a HidCaptureDevice, which owns and closes the descriptor. GetHidSerialNumber
 * copies that serial into a caller's buffer.
 */
#include "hid_capture_device.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "port/file_util.h"
#include "port/sysfs.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMakerVendorId = 0x7E51;
constexpr size_t kSerialChars = 127;

// What the capture device's path says about its USB device.
struct UsbIdentity {
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  std::string usbName;  // the USB device's name in sysfs, e.g. "1-2"
};

// Reads at most 8 hex digits from start, so the value fits in 32 bits: "1a2b&pid" gives 0x1A2B.
// False when no digit is there.
bool ParseHex(const std::string& text, size_t start, uint32_t* value) {
  size_t end = start;
  while (end < text.size() && end - start < 8 && isxdigit(static_cast<unsigned char>(text[end]))) {
    ++end;
  }
  if (end == start) return false;
  *value = static_cast<uint32_t>(std::strtoul(text.substr(start, end - start).c_str(), nullptr, 16));
  return true;
}

// "\\?\usb#vid_vvvv&pid_pppp[&mi_ii]#<usb name>&...#{class}" -> identity.
bool ParseUsbPath(const std::u16string& devicePath, UsbIdentity* id) {
  std::string path = port::Utf16ToUtf8(devicePath);
  // Lowered so that upper-case and lower-case paths and hex digits match alike.
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t usb = path.find("usb#vid_");
  if (usb == std::string::npos) return false;
  // 8 is the length of "usb#vid_".
  const size_t vid = usb + 8;
  const size_t pid = path.find("&pid_", vid);
  const size_t hash = path.find('#', vid);
  // The pid must come before the first '#' after the vid, that is, in the same segment.
  if (pid == std::string::npos || hash == std::string::npos || pid > hash) {
    return false;
  }
  if (!ParseHex(path, vid, &id->vendorId) ||
      !ParseHex(path, pid + 5, &id->productId)) {
    return false;
  }
  const size_t nameStart = hash + 1;
  // The USB name runs to the next '&' or '#': in "#1-2#{" it is "1-2".
  size_t nameEnd = path.find_first_of("&#", nameStart);
  if (nameEnd == std::string::npos) nameEnd = path.size();
  id->usbName = path.substr(nameStart, nameEnd - nameStart);
  // The name is compared with a sysfs folder name, so an empty name, one holding '/', '.' or '..'
  // is refused.
  return !id->usbName.empty() && id->usbName.find('/') == std::string::npos &&
         id->usbName != "." && id->usbName != "..";
}

long NodeNumber(const std::string& name) {
  // Only "hidraw" followed by decimal digits gives a number: "hidraw12" gives 12, while "hidraw"
  // or "hidrawX" gives -1. The cap checked before each multiply keeps n from overflowing.
  if (name.compare(0, 6, "hidraw") != 0 || name.size() == 6) return -1;
  long n = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

HidCaptureDevice::HidCaptureDevice(int fd, std::u16string serial)
    : fd_(fd), serial_(std::move(serial)) {}

HidCaptureDevice::~HidCaptureDevice() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<HidCaptureDevice> FindHidCaptureDevice(
    const std::u16string& devicePath, const std::string& sysfsRoot,
    const std::string& devRoot) {
  UsbIdentity wanted;
  if (!ParseUsbPath(devicePath, &wanted)) return nullptr;
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code ec;
  const fs::path classDir = fs::path(sysfsRoot) / "class" / "hidraw";
  // An iterator error ends the walk with what was gathered so far; a missing class folder gives no
  // nodes.
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long number = NodeNumber(name);
    if (number >= 0) nodes.emplace_back(number, name);
  }
  // Sorted by number, so hidraw2 comes before hidraw10 and the lowest matching node wins.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    const fs::path hidDir =
        fs::canonical(classDir / node.second / "device", ec);
    if (ec) continue;
    // HID devices are named bus:vendor:product.instance; bus 0003 is USB.
    if (hidDir.filename().string().compare(0, 5, "0003:") != 0) continue;
    // The interface's parent: the USB device folder holding idVendor, idProduct and serial.
    const fs::path usbDir = hidDir.parent_path().parent_path();
    uint32_t vendorId = 0, productId = 0;
    if (!port::ReadSysfsHexAttribute((usbDir / "idVendor").string(), &vendorId) ||
        !port::ReadSysfsHexAttribute((usbDir / "idProduct").string(), &productId)) {
      continue;
    }
    // Only this vendor id with product ids 1 to 3 is taken, before the path's own identity is
    // compared.
    if (vendorId != kMakerVendorId || productId < 1 || productId > 3) continue;
    // The interface must sit on the capture device's own USB device.
    if (usbDir.filename().string() != wanted.usbName ||
        vendorId != wanted.vendorId || productId != wanted.productId) {
      continue;
    }
    const std::string nodePath = (fs::path(devRoot) / node.second).string();
    int fd;
    // Retried while a signal interrupts; any other failure moves on to the next node.
    do {
      fd = ::open(nodePath.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) continue;
    std::u16string serial = port::Utf8ToUtf16(port::ReadSysfsAttribute((usbDir / "serial").string()));
    if (serial.size() > kSerialChars) serial.resize(kSerialChars);
    return std::make_unique<HidCaptureDevice>(fd, std::move(serial));
  }
  return nullptr;
}

int GetHidSerialNumber(const HidCaptureDevice* handle, char16_t* buffer,
                       size_t size) {
  if (!handle || !buffer) return 0;
  const std::u16string& text = handle->serial();
  // The serial and its terminating zero must fit: with size 8, a serial of at most 7 units is
  // copied; otherwise 0 is returned and the buffer is left untouched.
  if (text.size() >= size) return 0;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return 1;
}
