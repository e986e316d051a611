// Finding the HID interface that belongs to a capture device: the HID
// interface whose parent instance id matches the id in the device path,
// interface digits aside.
#ifndef KESTRIUM_PROPERTY_HID_SEARCH_H_
#define KESTRIUM_PROPERTY_HID_SEARCH_H_

#include <memory>

#include "property/ks/hid_transport.h"

namespace vqp {

// The first matching interface of the transport's list that opens, or
// NULL. A path without an instance id matches nothing, and neither does an
// entry without a parent id.
std::unique_ptr<IHidDevice> FindHidInterface(IHidTransport* transport,
                                             const wchar_t* devicePath);

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_HID_SEARCH_H_
