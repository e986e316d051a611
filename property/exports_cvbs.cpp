// The CVBS family exports: each checks the handle and calls one operation
// of the handler.
#include "libvqproperty.h"

#include "property/cvbs_handler.h"
#include "property/family_handle.h"

namespace {

// This is the single-type overload of FamilyHandler, which passes CVBS as both accepted types. It
// yields NULL for a NULL handle or any other device type.
CVQCVBSPropertyHandler* Cvbs(VQP_PROPERTY_HANDLE handle) {
  return vqp::FamilyHandler<CVQCVBSPropertyHandler>(handle,
                                                    VQP_DEVICE_TYPE_CVBS);
}

}  // namespace

// The macro expands to a local h, an E_INVALIDARG return when h is NULL, and return h->call. It
// must therefore form the whole function body, and it relies on a parameter named handle.
#define VQPCVBS_CALL(call) VQP_FAMILY_CALL(Cvbs(handle), call)

extern "C" {

// The presence test's HRESULT comes straight from the handler, so its meaning is the handler's.
VQP_API HRESULT VQPCVBS_IsSignalPresent(VQP_PROPERTY_HANDLE handle) {
  VQPCVBS_CALL(IsSignalPresent());
}
VQP_API HRESULT VQPCVBS_IsSignalChanged(VQP_PROPERTY_HANDLE handle) {
  VQPCVBS_CALL(IsSignalChanged());
}
// The three output pointers are forwarded unchanged; this export does no NULL check of its own.
VQP_API HRESULT VQPCVBS_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int* width,
                                        int* height, int* frameDuration) {
  VQPCVBS_CALL(GetSignalFormat(width, height, frameDuration));
}
VQP_API HRESULT VQPCVBS_IsSquarePixelMode(VQP_PROPERTY_HANDLE handle) {
  VQPCVBS_CALL(IsSquarePixelMode());
}
// enable is passed on as the caller's int, without being reduced to 0 or 1 here.
VQP_API HRESULT VQPCVBS_SetSquarePixelMode(VQP_PROPERTY_HANDLE handle,
                                           int enable) {
  VQPCVBS_CALL(SetSquarePixelMode(enable));
}
VQP_API HRESULT VQPCVBS_GetClip(VQP_PROPERTY_HANDLE handle, int* left, int* top,
                                int* width, int* height) {
  VQPCVBS_CALL(GetClip(left, top, width, height));
}
// Clip values go to the handler unvalidated; any range check happens there.
VQP_API HRESULT VQPCVBS_SetClip(VQP_PROPERTY_HANDLE handle, int left, int top,
                                int width, int height) {
  VQPCVBS_CALL(SetClip(left, top, width, height));
}
VQP_API HRESULT VQPCVBS_GetScaleType(VQP_PROPERTY_HANDLE handle, int* type) {
  VQPCVBS_CALL(GetScaleType(type));
}
// The scale type is forwarded as a raw int.
VQP_API HRESULT VQPCVBS_SetScaleType(VQP_PROPERTY_HANDLE handle, int type) {
  VQPCVBS_CALL(SetScaleType(type));
}
VQP_API HRESULT VQPCVBS_GetDeinterlaceType(VQP_PROPERTY_HANDLE handle,
                                           int* type) {
  VQPCVBS_CALL(GetDeinterlaceType(type));
}
VQP_API HRESULT VQPCVBS_SetDeinterlaceType(VQP_PROPERTY_HANDLE handle,
                                           int type) {
  VQPCVBS_CALL(SetDeinterlaceType(type));
}

// kCvbsMaxProcIndex is passed so the handler bounds index with this family's limit. The HD and HID
// exports make the same calls with their own limits.
VQP_API HRESULT VQPCVBS_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                               int index, int32_t* minimum,
                                               int32_t* maximum,
                                               int32_t* defaultValue) {
  VQPCVBS_CALL(GetVideoProcParamRange(index, vqp::kCvbsMaxProcIndex, minimum,
                                      maximum, defaultValue));
}
VQP_API HRESULT VQPCVBS_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                          int32_t* value) {
  VQPCVBS_CALL(GetVideoProcParam(index, vqp::kCvbsMaxProcIndex, value));
}
// The value is not range-checked here. Callers can use GetVideoProcParamRange to learn the bounds.
VQP_API HRESULT VQPCVBS_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                          int32_t value) {
  VQPCVBS_CALL(SetVideoProcParam(index, vqp::kCvbsMaxProcIndex, value));
}

}  // extern "C"
