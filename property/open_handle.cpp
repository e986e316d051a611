#include "property/open_handle.h"

#include <new>

#include "property/cvbs_handler.h"
#include "property/hd_handler.h"
#include "property/hid_handler.h"
#include "property/hid_search.h"
#include "property/ks/property_sets.h"
#include "property/ordalis_handler.h"

namespace vqp {

namespace {

bool OffersGet(IKsPropertySet* propertySet, const ks::Guid& set) {
  uint32_t support = 0;
  HRESULT hr = propertySet->QuerySupported(set, 0, &support);
  return SUCCEEDED(hr) && (support & ks::kSupportGet);
}

}  // namespace

CVQPropertyHandler* OpenPropertyHandler(IUnknown* filter,
                                        const wchar_t* devicePath,
                                        IHidTransport* systemHid) {
  if (!filter) return nullptr;
  // The temporary holder: it owns the property interface until a handler
  // of the right class takes it over.
  CVQPropertyHandler holder;
  {
    ks::ComPtr<IKsPropertySet> propertySet;
    if (FAILED(propertySet.QueryFrom(filter, ks::IID_IKsPropertySet))) {
      return nullptr;
    }
    holder.AttachPropertySet(propertySet.Detach());
  }

  CVQPropertyHandler* handler = nullptr;
  if (OffersGet(holder.propertySet(), ks::kCvbsPropertySet)) {
    handler = new (std::nothrow) CVQCVBSPropertyHandler();
  } else if (OffersGet(holder.propertySet(), ks::kHdPropertySet)) {
    handler = new (std::nothrow) CVQHDCapturePropertyHandler();
  } else {
    ks::ComPtr<IOrdalisFilterControl> family;
    if (SUCCEEDED(family.QueryFrom(filter, ks::IID_IOrdalisFilterControl))) {
      family.Reset();
      handler = new (std::nothrow) COrdalisPropertyHandler(filter);
    } else {
      ks::ComPtr<IHidTransport> own;
      IHidTransport* transport = systemHid;
      if (SUCCEEDED(own.QueryFrom(filter, ks::IID_IHidTransport))) {
        transport = own.get();
      }
      if (!FindHidInterface(transport, devicePath)) return nullptr;
      // The found interface is closed again; the handler opens its own.
      handler = new (std::nothrow)
          CVQHIDCapturePropertyHandler(transport, devicePath);
    }
  }
  if (!handler) return nullptr;

  handler->AttachPropertySet(holder.DetachPropertySet());
  // A failed start-up still gives a handle; its operations fail one by one.
  handler->Init();
  return handler;
}

}  // namespace vqp
