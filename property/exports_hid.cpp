// The USB HID family exports. The signal reports are not read yet: those
// exports check the handle and answer E_NOTIMPL.
#include "libvqproperty.h"

#include "property/hid_handler.h"

namespace {

CVQHIDCapturePropertyHandler* Hid(VQP_PROPERTY_HANDLE handle) {
  if (!handle) return nullptr;
  auto* base = static_cast<CVQPropertyHandler*>(handle);
  if (base->GetDeviceType() != VQP_DEVICE_TYPE_USB_HID) return nullptr;
  return static_cast<CVQHIDCapturePropertyHandler*>(base);
}

}  // namespace

extern "C" {

VQP_API HRESULT VQPHID_IsSignalPresent(VQP_PROPERTY_HANDLE handle) {
  if (!Hid(handle)) return E_INVALIDARG;
  return E_NOTIMPL;
}
VQP_API HRESULT VQPHID_IsSignalChanged(VQP_PROPERTY_HANDLE handle) {
  if (!Hid(handle)) return E_INVALIDARG;
  return E_NOTIMPL;
}
VQP_API HRESULT VQPHID_IsSignalProgressive(VQP_PROPERTY_HANDLE handle) {
  if (!Hid(handle)) return E_INVALIDARG;
  return E_NOTIMPL;
}
VQP_API HRESULT VQPHID_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int*, int*,
                                       int*) {
  if (!Hid(handle)) return E_INVALIDARG;
  return E_NOTIMPL;
}

VQP_API HRESULT VQPHID_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                              int index, int32_t* minimum,
                                              int32_t* maximum,
                                              int32_t* defaultValue) {
  auto* h = Hid(handle);
  if (!h) return E_INVALIDARG;
  return h->GetVideoProcParamRange(index, vqp::kHidMaxProcIndex, minimum,
                                   maximum, defaultValue);
}
VQP_API HRESULT VQPHID_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                         int32_t* value) {
  auto* h = Hid(handle);
  if (!h) return E_INVALIDARG;
  return h->GetVideoProcParam(index, vqp::kHidMaxProcIndex, value);
}
VQP_API HRESULT VQPHID_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                         int32_t value) {
  auto* h = Hid(handle);
  if (!h) return E_INVALIDARG;
  return h->SetVideoProcParam(index, vqp::kHidMaxProcIndex, value);
}

}  // extern "C"
