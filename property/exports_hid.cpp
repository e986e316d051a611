// The USB HID family exports: each checks the handle and calls one
// operation of the handler.
#include "libvqproperty.h"

#include "property/family_handle.h"
#include "property/hid_handler.h"

namespace {

// Uses the single-type overload, so only USB_HID handles pass. NULL or any other type yields NULL.
CVQHIDCapturePropertyHandler* Hid(VQP_PROPERTY_HANDLE handle) {
  return vqp::FamilyHandler<CVQHIDCapturePropertyHandler>(
      handle, VQP_DEVICE_TYPE_USB_HID);
}

}  // namespace

// Same expansion as the other families: it declares h and must be the whole body.
#define VQPHID_CALL(call) VQP_FAMILY_CALL(Hid(handle), call)

extern "C" {

// The signal-state exports return the handler's HRESULT directly; no outputs are involved.
VQP_API HRESULT VQPHID_IsSignalPresent(VQP_PROPERTY_HANDLE handle) {
  VQPHID_CALL(IsSignalPresent());
}
VQP_API HRESULT VQPHID_IsSignalChanged(VQP_PROPERTY_HANDLE handle) {
  VQPHID_CALL(IsSignalChanged());
}
VQP_API HRESULT VQPHID_IsSignalProgressive(VQP_PROPERTY_HANDLE handle) {
  VQPHID_CALL(IsSignalProgressive());
}
// This family's only settable state is the video processing parameters below.
VQP_API HRESULT VQPHID_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int* width,
                                       int* height, int* frameDuration) {
  VQPHID_CALL(GetSignalFormat(width, height, frameDuration));
}

// kHidMaxProcIndex bounds index for this family in all three calls.
VQP_API HRESULT VQPHID_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                              int index, int32_t* minimum,
                                              int32_t* maximum,
                                              int32_t* defaultValue) {
  VQPHID_CALL(GetVideoProcParamRange(index, vqp::kHidMaxProcIndex, minimum,
                                     maximum, defaultValue));
}
VQP_API HRESULT VQPHID_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                         int32_t* value) {
  VQPHID_CALL(GetVideoProcParam(index, vqp::kHidMaxProcIndex, value));
}
VQP_API HRESULT VQPHID_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                         int32_t value) {
  VQPHID_CALL(SetVideoProcParam(index, vqp::kHidMaxProcIndex, value));
}

}  // extern "C"
