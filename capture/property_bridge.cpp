#include "property_bridge.h"

namespace vqs {

VQP_PROPERTY_HANDLE OpenDevicePropertyHandle(const VideoDeviceConfig& device) {
  // NOT WIRED YET: the simulated property device (serial number and family
  // from the device's configuration) comes from the property library. Until
  // it is connected here, no device offers a property handle, which callers
  // treat as "no serial number".
  (void)device;
  return nullptr;
}

}  // namespace vqs
