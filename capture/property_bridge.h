// The property handle of a video device, over the simulated property
// device of the property library.
#ifndef KESTRIUM_CAPTURE_PROPERTY_BRIDGE_H_
#define KESTRIUM_CAPTURE_PROPERTY_BRIDGE_H_

#include "libvqstream2.h"
#include "synthetic/sim_config.h"

namespace vqs {

VQP_PROPERTY_HANDLE OpenDevicePropertyHandle(const VideoDeviceConfig& device);

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_PROPERTY_BRIDGE_H_
