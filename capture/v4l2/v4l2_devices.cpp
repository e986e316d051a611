/*
 * Scans the device folder for video<N> nodes in number order and opens each one through the system
 * table. It keeps only the nodes whose QUERYCAP reports streaming video capture, and builds each
 * kept node's device path from its place in sysfs: a USB interface, a PCI function, or otherwise
 * the driver's bus info. The machine's USB HID nodes are listed once per scan and shared by every
 * node's family check. FindDevice reruns the whole scan, so a path is matched against the nodes
 * present at the time of the call.
 */
#include "v4l2/v4l2_devices.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "port/sysfs.h"
#include "port/usb_device.h"
#include "v4l2/v4l2_system.h"

namespace fs = std::filesystem;

namespace vqs {
namespace v4l2 {

namespace {

constexpr uint16_t kMakerVendorId = 0x7E51;
// The kernel-streaming capture category, as the device paths of capture
// filters carry it.
constexpr const char* kCaptureCategory =
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

// A 16-bit id from sysfs: USB attributes hold bare hex digits, PCI ones
// ("vendor", "device") the same after "0x".
bool ReadHex(const fs::path& file, unsigned* value) {
  // The "0x" prefix is dropped first. For example, "0x8086" reads as 0x8086, while an empty text,
  // "12345" (wider than 16 bits) or any non-hex character fails and leaves value untouched.
  std::string text = port::ReadSysfsAttribute(file.string());
  if (text.compare(0, 2, "0x") == 0) text.erase(0, 2);
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(),
                   [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  *value = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 16));
  return true;
}

// N of "videoN", or -1.
long NodeNumber(const std::string& name) {
  // "video" alone and names with any non-digit after it give -1. The bound on n before each step
  // keeps the number well inside a long. For example, "video12" gives 12.
  if (name.size() <= 5 || name.compare(0, 5, "video") != 0) return -1;
  long n = 0;
  for (size_t i = 5; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string Hex4(unsigned v) {
  char text[8];
  // The mask keeps the text at the field width: Hex4(0x12345) prints "2345".
  snprintf(text, sizeof text, "%04x", v & 0xFFFFu);
  return text;
}

std::string Hex2(unsigned v) {
  char text[8];
  snprintf(text, sizeof text, "%02x", v & 0xFFu);
  return text;
}

// A bus info or port text made safe for a path field: no '#', '\' or
// braces, which separate the fields.
std::string PathField(std::string text) {
  // '&' is replaced too because it separates the subfields of a USB path, and control characters
  // are replaced as well.
  for (char& c : text) {
    if (c == '#' || c == '\\' || c == '{' || c == '}' || c == '&' ||
        static_cast<unsigned char>(c) < 0x20)
      c = '_';
  }
  // An empty text becomes "unknown", so the field between two separators is never empty.
  return text.empty() ? std::string("unknown") : text;
}

bool IsCaptureNode(const v4l2_capability& cap) {
  // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone rather than the whole
  // device. This keeps out a metadata node that belongs to a capture device.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS)
                            ? cap.device_caps
                            : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::string CardName(const v4l2_capability& cap) {
  const char* card = reinterpret_cast<const char*>(cap.card);
  // strnlen bounds the read because a card name may fill the array with no terminating NUL.
  return std::string(card, strnlen(card, sizeof cap.card));
}

std::string BusInfo(const v4l2_capability& cap) {
  const char* bus = reinterpret_cast<const char*>(cap.bus_info);
  return std::string(bus, strnlen(bus, sizeof cap.bus_info));
}

// Whether the maker's HID interface sits on the USB device at port; hid
// holds the machine's USB HID nodes, listed once for the whole scan.
int FamilyOf(const NodePlace& place,
             const std::vector<port::UsbHidrawNode>& hid) {
  // A node that is not on USB is always family 0. A match needs the same port name, the vendor id
  // and a product id from 1 to 3.
  if (place.bus != NodePlace::kUsb) return 0;
  for (const port::UsbHidrawNode& n : hid) {
    if (n.usbName == place.port && n.vendorId == kMakerVendorId &&
        n.productId >= 1 && n.productId <= 3)
      return 3;
  }
  return 0;
}

bool Describe(const std::string& name,
              const std::vector<port::UsbHidrawNode>& hid, DeviceInfo* out) {
  const System& sys = Sys();
  const std::string node = sys.devRoot + "/" + name;
  // The node is closed again when fd leaves scope, on every return.
  NodeFd fd = OpenNode(node);
  if (!fd) return false;
  v4l2_capability cap;
  std::memset(&cap, 0, sizeof cap);
  if (Ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0 || !IsCaptureNode(cap))
    return false;
  const NodePlace place = ReadNodePlace(sys.sysfsRoot, name);
  out->node = node;
  out->name = CardName(cap);
  // An empty card name falls back to the node's file name, for example "video0".
  if (out->name.empty()) out->name = name;
  out->path = DevicePath(place, BusInfo(cap));
  out->family = FamilyOf(place, hid);
  return true;
}

}  // namespace

// A missing index attribute leaves index 0, which makes "global". canonical resolves the device
// link to its real folder, so its parent is the USB device. If that fails, the place stays kOther
// with only the index.
NodePlace ReadNodePlace(const std::string& sysfsRoot, const std::string& node) {
  NodePlace place;
  const fs::path cls = fs::path(sysfsRoot) / "class/video4linux" / node;
  const std::string index = port::ReadSysfsAttribute((cls / "index").string());
  if (!index.empty()) place.index = atoi(index.c_str());
  std::error_code ec;
  const fs::path device = fs::canonical(cls / "device", ec);
  if (ec) return place;
  unsigned iface = 0, vendor = 0, product = 0;
  // A USB interface: its folder holds bInterfaceNumber, the USB device's
  // folder above it the ids.
  if (ReadHex(device / "bInterfaceNumber", &iface) &&
      ReadHex(device.parent_path() / "idVendor", &vendor) &&
      ReadHex(device.parent_path() / "idProduct", &product)) {
    place.bus = NodePlace::kUsb;
    place.vendor = vendor;
    place.product = product;
    place.interfaceNumber = iface;
    place.port = device.parent_path().filename().string();
    return place;
  }
  // A PCI function's own folder holds both ids, and the folder name is its address.
  if (ReadHex(device / "vendor", &vendor) &&
      ReadHex(device / "device", &product)) {
    place.bus = NodePlace::kPci;
    place.vendor = vendor;
    place.product = product;
    place.port = device.filename().string();
  }
  return place;
}

std::string DevicePath(const NodePlace& place, const std::string& busInfo) {
  // Index 0 gives "global" and index 2 gives "index2".
  const std::string node =
      place.index == 0 ? "global" : "index" + std::to_string(place.index);
  std::string path = "\\\\?\\";
  switch (place.bus) {
    case NodePlace::kUsb:
      path += "usb#vid_" + Hex4(place.vendor) + "&pid_" + Hex4(place.product) +
              "&mi_" + Hex2(place.interfaceNumber) + "#" +
              PathField(place.port) + "&0&00" + Hex2(place.interfaceNumber);
      break;
    case NodePlace::kPci:
      path += "pci#ven_" + Hex4(place.vendor) + "&dev_" + Hex4(place.product) +
              "#" + PathField(place.port);
      break;
    default: path += "v4l2#" + PathField(busInfo); break;
  }
  return path + "#" + kCaptureCategory + "\\" + node;
}

std::vector<DeviceInfo> ListDevices() {
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code ec;
  // increment(ec) reports errors without throwing. A read error ends the loop and keeps the nodes
  // found so far.
  for (fs::directory_iterator it(Sys().devRoot, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long n = NodeNumber(name);
    if (n >= 0) nodes.emplace_back(n, name);
  }
  // Sorting by number puts video2 before video10, which a sort by name would not.
  std::sort(nodes.begin(), nodes.end());
  // The HID list is skipped when no node was found.
  const std::vector<port::UsbHidrawNode> hid =
      nodes.empty() ? std::vector<port::UsbHidrawNode>()
                    : port::ListUsbHidrawNodes(Sys().sysfsRoot, Sys().devRoot);
  std::vector<DeviceInfo> out;
  for (const auto& n : nodes) {
    DeviceInfo info;
    // Nodes that do not open, fail QUERYCAP or cannot stream capture are skipped without a trace.
    if (!Describe(n.second, hid, &info)) continue;
    // Two nodes that end up with one path (a driver without distinct
    // indices): only the first is offered, so a path always names one.
    const bool taken =
        std::any_of(out.begin(), out.end(),
                    [&](const DeviceInfo& d) { return d.path == info.path; });
    if (!taken) out.push_back(std::move(info));
  }
  return out;
}

bool FindDevice(const std::string& path, DeviceInfo* out) {
  // Each call is a full rescan. Because ListDevices keeps one node per path, at most one entry can
  // match.
  for (DeviceInfo& d : ListDevices()) {
    if (d.path == path) {
      *out = std::move(d);
      return true;
    }
  }
  return false;
}

}  // namespace v4l2
}  // namespace vqs
