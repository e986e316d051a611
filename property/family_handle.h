// The handler behind a family export's handle. Every family export first
// checks that its handle is of the family (a NULL handle is not) and
// answers E_INVALIDARG otherwise; the check and that answer live here once.
#ifndef KESTRIUM_PROPERTY_FAMILY_HANDLE_H_
#define KESTRIUM_PROPERTY_FAMILY_HANDLE_H_

#include "libvqproperty.h"
#include "property/property_handler.h"

namespace vqp {

// The handler behind handle as the family class Handler when its device
// type is type or alsoType (the HD exports also serve the PCIe family);
// NULL for a NULL handle or another device type.
template <typename Handler>
Handler* FamilyHandler(VQP_PROPERTY_HANDLE handle, VQP_DEVICE_TYPE type,
                       VQP_DEVICE_TYPE alsoType) {
  if (!handle) return nullptr;
  auto* base = static_cast<CVQPropertyHandler*>(handle);
  const VQP_DEVICE_TYPE actual = base->GetDeviceType();
  if (actual != type && actual != alsoType) return nullptr;
  return static_cast<Handler*>(base);
}

template <typename Handler>
Handler* FamilyHandler(VQP_PROPERTY_HANDLE handle, VQP_DEVICE_TYPE type) {
  return FamilyHandler<Handler>(handle, type, type);
}

}  // namespace vqp

// The body of a family export: E_INVALIDARG when lookup finds no handler,
// else the result of the handler's operation call.
#define VQP_FAMILY_CALL(lookup, call) \
  auto* h = (lookup);                 \
  if (!h) return E_INVALIDARG;        \
  return h->call

#endif  // KESTRIUM_PROPERTY_FAMILY_HANDLE_H_
