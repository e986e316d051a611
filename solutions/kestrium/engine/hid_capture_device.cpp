#include "hid_capture_device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "port/fd.h"
#include "port/file_util.h"
#include "port/usb_device.h"

namespace {

constexpr uint32_t kMakerVendorId = 0x7E51;
constexpr size_t kSerialChars = 127;

// What the capture device's path says about its USB device.
struct UsbIdentity {
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  std::string usbName;  // the USB device's name in sysfs, e.g. "1-2"
};

bool ParseHex(const std::string& text, size_t start, uint32_t* value) {
  size_t end = start;
  while (end < text.size() && end - start < 8 &&
         isxdigit(static_cast<unsigned char>(text[end]))) {
    ++end;
  }
  if (end == start) return false;
  *value = static_cast<uint32_t>(
      std::strtoul(text.substr(start, end - start).c_str(), nullptr, 16));
  return true;
}

// "\\?\usb#vid_vvvv&pid_pppp[&mi_ii]#<usb name>&...#{class}" -> identity.
bool ParseUsbPath(const std::u16string& devicePath, UsbIdentity* id) {
  std::string path = port::Utf16ToUtf8(devicePath);
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  const size_t usb = path.find("usb#vid_");
  if (usb == std::string::npos) return false;
  const size_t vid = usb + 8;
  const size_t pid = path.find("&pid_", vid);
  const size_t hash = path.find('#', vid);
  if (pid == std::string::npos || hash == std::string::npos || pid > hash) {
    return false;
  }
  if (!ParseHex(path, vid, &id->vendorId) ||
      !ParseHex(path, pid + 5, &id->productId)) {
    return false;
  }
  const size_t nameStart = hash + 1;
  size_t nameEnd = path.find_first_of("&#", nameStart);
  if (nameEnd == std::string::npos) nameEnd = path.size();
  id->usbName = path.substr(nameStart, nameEnd - nameStart);
  return !id->usbName.empty() && id->usbName.find('/') == std::string::npos &&
         id->usbName != "." && id->usbName != "..";
}

bool IsCaptureHidInterface(const port::UsbHidrawNode& node) {
  return node.vendorId == kMakerVendorId && node.productId >= 1 &&
         node.productId <= 3;
}

// Whether the interface's HID description can be read: the report
// descriptor the kernel parsed the device's reports from (the same bytes
// HIDIOCGRDESCSIZE measures on the node). An interface without one has no
// reports to read and is not taken.
bool HasReportDescriptor(const std::string& sysfsRoot,
                         const port::UsbHidrawNode& node) {
  const std::string path =
      sysfsRoot + "/class/hidraw/" + node.name + "/device/report_descriptor";
  port::UniqueFd fd = port::OpenRegularFileForReading(path.c_str());
  if (!fd) return false;
  uint8_t first = 0;
  return port::ReadFull(fd.Get(), &first, 1) == 1;
}

// The USB device's serial string as UTF-16, cut to what the serial buffer
// keeps. A cut between the two halves of a surrogate pair would leave half
// a character: the whole character goes instead.
std::u16string SerialOf(const port::UsbHidrawNode& node) {
  std::u16string serial = port::Utf8ToUtf16(port::ReadUsbSerial(node));
  if (serial.size() > kSerialChars) {
    size_t keep = kSerialChars;
    const char16_t last = serial[keep - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --keep;
    serial.resize(keep);
  }
  return serial;
}

}  // namespace

HidCaptureDevice::HidCaptureDevice(port::UniqueFd fd, std::u16string serial)
    : fd_(std::move(fd)), serial_(std::move(serial)) {}

std::unique_ptr<HidCaptureDevice> FindHidCaptureDevice(
    const std::u16string& devicePath, const std::string& sysfsRoot,
    const std::string& devRoot) {
  UsbIdentity wanted;
  if (!ParseUsbPath(devicePath, &wanted)) return nullptr;
  for (const port::UsbHidrawNode& node :
       port::ListUsbHidrawNodes(sysfsRoot, devRoot)) {
    if (!IsCaptureHidInterface(node)) continue;
    // The interface must sit on the capture device's own USB device.
    if (node.usbName != wanted.usbName || node.vendorId != wanted.vendorId ||
        node.productId != wanted.productId) {
      continue;
    }
    if (!HasReportDescriptor(sysfsRoot, node)) continue;
    port::UniqueFd fd = port::OpenHidrawNode(node);
    if (!fd) continue;
    return std::make_unique<HidCaptureDevice>(std::move(fd), SerialOf(node));
  }
  return nullptr;
}

int GetHidSerialNumber(const HidCaptureDevice* handle, char16_t* buffer,
                       size_t size) {
  if (!handle || !buffer) return 0;
  const std::u16string& text = handle->serial();
  if (text.size() >= size) return 0;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return 1;
}
