// The CVBS family exports. Those whose device side is not built yet check
// the handle and answer E_NOTIMPL.
#include "libvqproperty.h"

#include "property/cvbs_handler.h"

namespace {

CVQCVBSPropertyHandler* Cvbs(VQP_PROPERTY_HANDLE handle) {
  if (!handle) return nullptr;
  auto* base = static_cast<CVQPropertyHandler*>(handle);
  if (base->GetDeviceType() != VQP_DEVICE_TYPE_CVBS) return nullptr;
  return static_cast<CVQCVBSPropertyHandler*>(base);
}

}  // namespace

#define VQPCVBS_NOT_BUILT              \
  if (!Cvbs(handle)) return E_INVALIDARG; \
  return E_NOTIMPL

extern "C" {

VQP_API HRESULT VQPCVBS_IsSignalPresent(VQP_PROPERTY_HANDLE handle) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_IsSignalChanged(VQP_PROPERTY_HANDLE handle) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int*, int*,
                                        int*) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_IsSquarePixelMode(VQP_PROPERTY_HANDLE handle) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_SetSquarePixelMode(VQP_PROPERTY_HANDLE handle, int) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_GetClip(VQP_PROPERTY_HANDLE handle, int*, int*, int*,
                                int*) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_SetClip(VQP_PROPERTY_HANDLE handle, int, int, int,
                                int) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_GetScaleType(VQP_PROPERTY_HANDLE handle, int*) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_SetScaleType(VQP_PROPERTY_HANDLE handle, int) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_GetDeinterlaceType(VQP_PROPERTY_HANDLE handle, int*) {
  VQPCVBS_NOT_BUILT;
}
VQP_API HRESULT VQPCVBS_SetDeinterlaceType(VQP_PROPERTY_HANDLE handle, int) {
  VQPCVBS_NOT_BUILT;
}

VQP_API HRESULT VQPCVBS_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                               int index, int32_t* minimum,
                                               int32_t* maximum,
                                               int32_t* defaultValue) {
  auto* h = Cvbs(handle);
  if (!h) return E_INVALIDARG;
  return h->GetVideoProcParamRange(index, vqp::kCvbsMaxProcIndex, minimum,
                                   maximum, defaultValue);
}
VQP_API HRESULT VQPCVBS_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                          int32_t* value) {
  auto* h = Cvbs(handle);
  if (!h) return E_INVALIDARG;
  return h->GetVideoProcParam(index, vqp::kCvbsMaxProcIndex, value);
}
VQP_API HRESULT VQPCVBS_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                          int32_t value) {
  auto* h = Cvbs(handle);
  if (!h) return E_INVALIDARG;
  return h->SetVideoProcParam(index, vqp::kCvbsMaxProcIndex, value);
}

}  // extern "C"
