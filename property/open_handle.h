// Choosing the handler class of a capture filter.
#ifndef KESTRIUM_PROPERTY_OPEN_HANDLE_H_
#define KESTRIUM_PROPERTY_OPEN_HANDLE_H_

#include "property/property_handler.h"

class IHidTransport;

namespace vqp {

// The handler of the filter's device family, initialised, or NULL (then no
// reference on the filter is held). HID interfaces are searched through
// the filter's own HID transport when it offers one (a simulated device
// does), else through systemHid; systemHid may be NULL.
CVQPropertyHandler* OpenPropertyHandler(IUnknown* filter,
                                        const wchar_t* devicePath,
                                        IHidTransport* systemHid);

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_OPEN_HANDLE_H_
