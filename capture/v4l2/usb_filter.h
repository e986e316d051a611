// The property handle of a real capture device. A V4L2 device has none of
// the maker's kernel-streaming property sets; what the property library
// can still reach is the maker's USB HID interface on the same USB device,
// which it finds from the device path. The filter handed to it therefore
// offers a property-set interface that supports nothing, and the library
// falls through to its HID search.
#ifndef KESTRIUM_CAPTURE_V4L2_USB_FILTER_H_
#define KESTRIUM_CAPTURE_V4L2_USB_FILTER_H_

#include <string>

#include "libvqstream2.h"

namespace vqs {
namespace v4l2 {

// NULL for a device path that is not a USB one, or when the property
// library finds no interface of the maker there.
VQP_PROPERTY_HANDLE OpenUsbPropertyHandle(const std::string& devicePath);

}  // namespace v4l2
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_V4L2_USB_FILTER_H_
