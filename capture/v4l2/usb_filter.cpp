/*
 * Opens the property library's handle for a USB device path. It hands the library a
 * reference-counted filter object whose property-set methods all fail, and releases its own
 * reference once the handle is made.
 */
#include "v4l2/usb_filter.h"

#include <atomic>

#include "libvqproperty.h"
#include "property/ks/ks_property_set.h"

namespace vqs {
namespace v4l2 {

namespace {

class NoPropertySets : public IKsPropertySet {
 public:
  // Answers only for IUnknown and the property-set interface, adding a reference for the caller;
  // any other interface gets null.
  HRESULT QueryInterface(const ks::Guid& iid, void** object) override {
    if (iid == ks::IID_IUnknown || iid == ks::IID_IKsPropertySet) {
      AddRef();
      *object = static_cast<IKsPropertySet*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  // The object deletes itself on its last release; the private destructor leaves Release as the
  // only way.
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Set(const ks::Guid&, uint32_t, const void*, uint32_t, const void*,
              uint32_t) override {
    return E_NOTIMPL;
  }
  HRESULT Get(const ks::Guid&, uint32_t, const void*, uint32_t, void*, uint32_t,
              uint32_t* returned) override {
    // Out counts are zeroed so that a caller reading them despite the error sees nothing returned.
    if (returned) *returned = 0;
    return E_NOTIMPL;
  }
  HRESULT QuerySupported(const ks::Guid&, uint32_t,
                         uint32_t* support) override {
    if (support) *support = 0;
    return E_NOTIMPL;
  }

 private:
  ~NoPropertySets() override = default;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace

VQP_PROPERTY_HANDLE OpenUsbPropertyHandle(const std::string& devicePath) {
  if (devicePath.find("usb#") == std::string::npos) return nullptr;
  // A byte-for-byte widening, right only for ASCII paths.
  const std::wstring path(devicePath.begin(), devicePath.end());  // ASCII
  // Starts with one reference, which is dropped once the handle is open.
  IUnknown* filter = new NoPropertySets();
  VQP_PROPERTY_HANDLE handle = VQP_OpenPropertyHandle(filter, path.c_str());
  filter->Release();  // the handle holds references of its own
  return handle;
}

}  // namespace v4l2
}  // namespace vqs
