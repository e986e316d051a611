#include "property_bridge.h"

#include <string>

#include "libvqproperty.h"
#include "simdevice/sim_device.h"

namespace vqs {
namespace {

// The simulated device's family names, by device-type code.
const char* FamilyName(int family) {
  switch (family) {
    case 1: return "cvbs";
    case 2: return "hd";
    case 3: return "hid";
    case 4: return "ordalis";
    default: return "none";
  }
}

}  // namespace

VQP_PROPERTY_HANDLE OpenDevicePropertyHandle(const VideoDeviceConfig& device) {
  // The synthetic device carries a simulated property device of its
  // configured family, serial number and flash; the property library opens its
  // handle over it exactly as over a real capture filter.
  std::wstring path;
  IUnknown* filter = simdevice::CreateSimulatedCaptureFilter(
      FamilyName(device.family),
      device.serial.empty() ? nullptr : device.serial.c_str(), &path,
      device.blankFlash);
  if (!filter) return nullptr;
  VQP_PROPERTY_HANDLE handle = VQP_OpenPropertyHandle(filter, path.c_str());
  filter->Release();  // the handle holds references of its own
  return handle;
}

}  // namespace vqs
