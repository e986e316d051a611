// A simulated device with its filter, as the capture stand-in would hold
// it, for the property suites.
#ifndef KESTRIUM_TESTS_PROPERTY_SIM_FIXTURE_H_
#define KESTRIUM_TESTS_PROPERTY_SIM_FIXTURE_H_

#include <memory>
#include <string>

#include "libvqproperty.h"
#include "property/ks/unknown.h"
#include "simdevice/sim_device.h"

namespace property_test {

struct SimHandle {
  explicit SimHandle(simdevice::SimFamily family)
      : device(std::make_shared<simdevice::SimDevice>(family)) {}
  ~SimHandle() {
    Close();
    if (filter) filter->Release();
  }

  VQP_PROPERTY_HANDLE Open() {
    if (!filter) filter = simdevice::CreateSimFilter(device);
    handle = VQP_OpenPropertyHandle(filter, device->DevicePath().c_str());
    return handle;
  }
  void Close() {
    VQP_ClosePropertyHandle(handle);
    handle = nullptr;
  }
  uint32_t FilterRefs() { return ks::RefCountOf(filter); }

  std::shared_ptr<simdevice::SimDevice> device;
  IUnknown* filter = nullptr;
  VQP_PROPERTY_HANDLE handle = nullptr;
};

}  // namespace property_test

#endif  // KESTRIUM_TESTS_PROPERTY_SIM_FIXTURE_H_
