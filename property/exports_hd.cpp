// The HD family exports (HD and PCIe family handles): each checks the
// handle and calls one operation of the handler.
#include "libvqproperty.h"

#include "property/family_handle.h"
#include "property/hd_handler.h"
#include "property/ks/property_sets.h"

namespace {

// Accepts both HD and ORDALIS device types and views either as CVQHDCapturePropertyHandler. Every
// export in this file therefore serves the PCIe family too. A NULL handle or any other type makes
// the macro answer E_INVALIDARG.
CVQHDCapturePropertyHandler* Hd(VQP_PROPERTY_HANDLE handle) {
  return vqp::FamilyHandler<CVQHDCapturePropertyHandler>(
      handle, VQP_DEVICE_TYPE_HD, VQP_DEVICE_TYPE_ORDALIS);
}

}  // namespace

// Expands to the whole export body, declaring h and reading the parameter named handle.
#define VQPHD_CALL(call) VQP_FAMILY_CALL(Hd(handle), call)

extern "C" {

// The answer is the handler's HRESULT as is; no separate output is written.
VQP_API HRESULT VQPHD_IsAutoDetectInputType(VQP_PROPERTY_HANDLE handle) {
  VQPHD_CALL(IsAutoDetectInputType());
}
VQP_API HRESULT VQPHD_SetAutoDetectInputType(VQP_PROPERTY_HANDLE handle,
                                             int enable) {
  VQPHD_CALL(SetAutoDetectInputType(enable));
}
// The mask is a single int output filled by the handler.
VQP_API HRESULT VQPHD_GetSupportedInputTypes(VQP_PROPERTY_HANDLE handle,
                                             int* mask) {
  VQPHD_CALL(GetSupportedInputTypes(mask));
}
VQP_API HRESULT VQPHD_GetInputType(VQP_PROPERTY_HANDLE handle, int* type) {
  VQPHD_CALL(GetInputType(type));
}
// type is forwarded as a raw int; whether it lies within the supported mask is left to the
// handler.
VQP_API HRESULT VQPHD_SetInputType(VQP_PROPERTY_HANDLE handle, int type) {
  VQPHD_CALL(SetInputType(type));
}
VQP_API HRESULT VQPHD_IsSignalPresent(VQP_PROPERTY_HANDLE handle) {
  VQPHD_CALL(IsSignalPresent());
}
VQP_API HRESULT VQPHD_IsSignalProgressive(VQP_PROPERTY_HANDLE handle) {
  VQPHD_CALL(IsSignalProgressive());
}
// The change test likewise returns the handler's HRESULT directly.
VQP_API HRESULT VQPHD_IsSignalChanged(VQP_PROPERTY_HANDLE handle) {
  VQPHD_CALL(IsSignalChanged());
}
VQP_API HRESULT VQPHD_GetSignalFormat(VQP_PROPERTY_HANDLE handle, int* width,
                                      int* height, int* frameDuration) {
  VQPHD_CALL(GetSignalFormat(width, height, frameDuration));
}
VQP_API HRESULT VQPHD_GetScaleType(VQP_PROPERTY_HANDLE handle, int* type) {
  VQPHD_CALL(GetScaleType(type));
}
VQP_API HRESULT VQPHD_SetScaleType(VQP_PROPERTY_HANDLE handle, int type) {
  VQPHD_CALL(SetScaleType(type));
}
VQP_API HRESULT VQPHD_GetDeinterlaceType(VQP_PROPERTY_HANDLE handle,
                                         int* type) {
  VQPHD_CALL(GetDeinterlaceType(type));
}
VQP_API HRESULT VQPHD_SetDeinterlaceType(VQP_PROPERTY_HANDLE handle, int type) {
  VQPHD_CALL(SetDeinterlaceType(type));
}
// Two separate flags come back, one per axis; both pointers are forwarded unchanged.
VQP_API HRESULT VQPHD_GetFlipMode(VQP_PROPERTY_HANDLE handle, int* horizontal,
                                  int* vertical) {
  VQPHD_CALL(GetFlipMode(horizontal, vertical));
}
VQP_API HRESULT VQPHD_SetFlipMode(VQP_PROPERTY_HANDLE handle, int horizontal,
                                  int vertical) {
  VQPHD_CALL(SetFlipMode(horizontal, vertical));
}
// All six component values are forwarded in order, p1 through p6, with no reordering.
VQP_API HRESULT VQPHD_GetRGBComponentProcParam(VQP_PROPERTY_HANDLE handle,
                                               int* p1, int* p2, int* p3,
                                               int* p4, int* p5, int* p6) {
  VQPHD_CALL(GetRGBComponentProcParam(p1, p2, p3, p4, p5, p6));
}
VQP_API HRESULT VQPHD_SetRGBComponentProcParam(VQP_PROPERTY_HANDLE handle,
                                               int p1, int p2, int p3, int p4,
                                               int p5, int p6) {
  VQPHD_CALL(SetRGBComponentProcParam(p1, p2, p3, p4, p5, p6));
}
// Sampling phase uses char outputs, while the sampling count range below uses int.
VQP_API HRESULT VQPHD_GetSamplingPhaseRange(VQP_PROPERTY_HANDLE handle,
                                            char* minimum, char* maximum,
                                            char* defaultValue) {
  VQPHD_CALL(GetSamplingPhaseRange(minimum, maximum, defaultValue));
}
VQP_API HRESULT VQPHD_GetSamplingPhase(VQP_PROPERTY_HANDLE handle,
                                       char* phase) {
  VQPHD_CALL(GetSamplingPhase(phase));
}
// Takes both an automatic flag and a phase value; both go to the handler together.
VQP_API HRESULT VQPHD_SetSamplingPhase(VQP_PROPERTY_HANDLE handle,
                                       int automatic, int phase) {
  VQPHD_CALL(SetSamplingPhase(automatic, phase));
}
VQP_API HRESULT VQPHD_GetSamplingCountRange(VQP_PROPERTY_HANDLE handle,
                                            int* minimum, int* maximum,
                                            int* defaultValue) {
  VQPHD_CALL(GetSamplingCountRange(minimum, maximum, defaultValue));
}
VQP_API HRESULT VQPHD_GetSamplingCount(VQP_PROPERTY_HANDLE handle, int* count) {
  VQPHD_CALL(GetSamplingCount(count));
}
VQP_API HRESULT VQPHD_SetSamplingCount(VQP_PROPERTY_HANDLE handle, int count) {
  VQPHD_CALL(SetSamplingCount(count));
}
// The default clip is read-only; only the current clip has a setter.
VQP_API HRESULT VQPHD_GetDefClip(VQP_PROPERTY_HANDLE handle, int* x, int* y,
                                 int* width, int* height) {
  VQPHD_CALL(GetDefClip(x, y, width, height));
}
VQP_API HRESULT VQPHD_GetClip(VQP_PROPERTY_HANDLE handle, int* x, int* y,
                              int* width, int* height) {
  VQPHD_CALL(GetClip(x, y, width, height));
}
VQP_API HRESULT VQPHD_SetClip(VQP_PROPERTY_HANDLE handle, int x, int y,
                              int width, int height) {
  VQPHD_CALL(SetClip(x, y, width, height));
}
VQP_API HRESULT VQPHD_IsHDMIPropertySupported(VQP_PROPERTY_HANDLE handle) {
  VQPHD_CALL(IsHDMIPropertySupported());
}
// The buffer is passed without a size, so its required length is set by the handler for the given
// type.
VQP_API HRESULT VQPHD_GetHDMIInfoFrame(VQP_PROPERTY_HANDLE handle, int type,
                                       unsigned char* buffer) {
  VQPHD_CALL(GetHDMIInfoFrame(type, buffer));
}
// aksv is a bare byte pointer; its length is fixed by the handler.
VQP_API HRESULT VQPHD_GetAKSV(VQP_PROPERTY_HANDLE handle, unsigned char* aksv) {
  VQPHD_CALL(GetAKSV(aksv));
}
VQP_API HRESULT VQPHD_SetRepeaterMode(VQP_PROPERTY_HANDLE handle,
                                      const unsigned char* block) {
  VQPHD_CALL(SetRepeaterMode(block));
}
// length travels as an int by value here; GetEDID takes it as a pointer.
VQP_API HRESULT VQPHD_SetEDID(VQP_PROPERTY_HANDLE handle,
                              const unsigned char* data, int length) {
  VQPHD_CALL(SetEDID(data, length));
}
VQP_API HRESULT VQPHD_GetEDID(VQP_PROPERTY_HANDLE handle, unsigned char* data,
                              int* length) {
  VQPHD_CALL(GetEDID(data, length));
}
// kHdMaxProcIndex is this family's index bound, the same one the get and set calls below use.
VQP_API HRESULT VQPHD_GetVideoProcParamRange(VQP_PROPERTY_HANDLE handle,
                                             int index, int32_t* minimum,
                                             int32_t* maximum,
                                             int32_t* defaultValue) {
  VQPHD_CALL(GetVideoProcParamRange(index, vqp::kHdMaxProcIndex, minimum,
                                    maximum, defaultValue));
}
VQP_API HRESULT VQPHD_GetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                        int32_t* value) {
  VQPHD_CALL(GetVideoProcParam(index, vqp::kHdMaxProcIndex, value));
}
VQP_API HRESULT VQPHD_SetVideoProcParam(VQP_PROPERTY_HANDLE handle, int index,
                                        int32_t value) {
  VQPHD_CALL(SetVideoProcParam(index, vqp::kHdMaxProcIndex, value));
}
// type is cast to uint32_t and paired with ks::kEventSet, so a negative type wraps. For example,
// -1 becomes 0xFFFFFFFF.
VQP_API HRESULT VQPHD_EnableEventNotify(VQP_PROPERTY_HANDLE handle, int type,
                                        VQP_EVENT_HANDLE event) {
  VQPHD_CALL(
      EnableEventNotify(ks::kEventSet, static_cast<uint32_t>(type), event));
}
// The HDCP exports are declared with void* handles and int32_t results. The same macro still
// answers E_INVALIDARG for a handle of another family.
VQP_API int32_t VQPHD_GetHDCPStatus(void* handle, int* status) {
  VQPHD_CALL(GetHDCPStatus(status));
}
// content is forwarded as a raw int.
VQP_API int32_t VQPHD_SetHDCPContent(void* handle, int content) {
  VQPHD_CALL(SetHDCPContent(content));
}
// The single output is filled by the handler.
VQP_API int32_t VQPHD_GetHDCPContent(void* handle, int* content) {
  VQPHD_CALL(GetHDCPContent(content));
}

}  // extern "C"
