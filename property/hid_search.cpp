/*
 * Searches the transport's HID interfaces for the one whose parent instance id matches the device
 * path's instance id.
 */
#include "property/hid_search.h"

#include "property/device_path.h"

namespace vqp {

std::unique_ptr<IHidDevice> FindHidInterface(IHidTransport* transport,
                                             const wchar_t* devicePath) {
  if (!transport) return nullptr;
  DevicePathInfo info;
  ParseDevicePath(devicePath, &info);
  const std::u16string instanceId(info.instanceId);
  if (instanceId.empty()) return nullptr;
  for (const ks::HidInterfaceEntry& entry : transport->EnumerateInterfaces()) {
    if (entry.parentInstanceId.empty()) continue;
    if (!CompareDeviceIds(instanceId, entry.parentInstanceId)) continue;
    // An entry that matches but fails to open does not end the search; the next matching entry is
    // tried.
    std::unique_ptr<IHidDevice> device = transport->OpenInterface(entry.path);
    if (device) return device;
  }
  return nullptr;
}

}  // namespace vqp
