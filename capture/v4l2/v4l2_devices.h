// Finding V4L2 capture devices: every video<N> node that can capture video
// frames by streaming (metadata-only nodes and output nodes are left out),
// named by VIDIOC_QUERYCAP, with a device path that stays the same across
// reboots and re-plugging into the same port. The path is built from the
// node's place in sysfs, in the shape the property library and the HID
// serial lookup read (libvqproperty.h):
//   USB: \\?\usb#vid_VVVV&pid_PPPP&mi_II#<port>&0&00II#{guid}\<node>
//   PCI: \\?\pci#ven_VVVV&dev_DDDD#<pci address>#{guid}\<node>
//   else \\?\v4l2#<bus info of QUERYCAP>#{guid}\<node>
// where <port> is the USB device's sysfs name ("1-2", "3-1.4"), the same
// for every device plugged into that port, and <node> is "global" for the
// first capture node of the interface, "index<K>" for the K-th other (the
// node's sysfs index).
#ifndef KESTRIUM_CAPTURE_V4L2_V4L2_DEVICES_H_
#define KESTRIUM_CAPTURE_V4L2_V4L2_DEVICES_H_

#include <string>
#include <vector>

namespace vqs {
namespace v4l2 {

struct DeviceInfo {
  std::string node;  // "/dev/video0"
  std::string name;  // the card name of QUERYCAP
  std::string path;  // the stable device path (above)
  int family = 0;    // 3 when the maker's HID interface sits on the same
                     // USB device, else 0
};

// Every capture node, in node-number order.
std::vector<DeviceInfo> ListDevices();
// The node that has this device path now; false when none has.
bool FindDevice(const std::string& path, DeviceInfo* out);

// What sysfs says about where a node sits (for the path).
struct NodePlace {
  enum Bus { kOther, kUsb, kPci } bus = kOther;
  unsigned vendor = 0, product = 0;  // USB ids, or PCI vendor and device
  unsigned interfaceNumber = 0;      // USB
  std::string port;                  // USB device name or PCI address
  int index = 0;                     // the node's index on its device
};
// Reads the place of node "videoN" under sysfsRoot.
NodePlace ReadNodePlace(const std::string& sysfsRoot, const std::string& node);
// The device path of a node at place; busInfo is QUERYCAP's bus_info.
std::string DevicePath(const NodePlace& place, const std::string& busInfo);

}  // namespace v4l2
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_V4L2_V4L2_DEVICES_H_
