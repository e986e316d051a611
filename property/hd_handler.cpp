#include "property/hd_handler.h"

#include "property/ks/property_sets.h"

HRESULT CVQHDCapturePropertyHandler::Init() {
  HRESULT hr = CVQVideoPropertyHandler::Init();
  if (FAILED(hr)) return hr;
  uint8_t status[vqp::kHdSignalStatusSize] = {};
  hr = GetProperty(ks::kHdPropertySet, vqp::kHdSignalStatusId, status,
                   sizeof(status));
  if (FAILED(hr)) return hr;
  savedFormatId_ = static_cast<int32_t>(vqp::ReadLe32(status));
  return S_OK;
}

// Not built yet; each answers E_NOTIMPL until its device side stands.
HRESULT CVQHDCapturePropertyHandler::IsAutoDetectInputType() { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetAutoDetectInputType(int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetSupportedInputTypes(int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetInputType(int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetInputType(int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::IsSignalPresent() { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::IsSignalProgressive() { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::IsSignalChanged() { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetSignalFormat(int*, int*, int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetScaleType(int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetScaleType(int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetDeinterlaceType(int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetDeinterlaceType(int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetFlipMode(int*, int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetFlipMode(int, int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetRGBComponentProcParam(int*, int*, int*, int*,
                                                              int*, int*) {
  return E_NOTIMPL;
}
HRESULT CVQHDCapturePropertyHandler::SetRGBComponentProcParam(int, int, int, int, int,
                                                              int) {
  return E_NOTIMPL;
}
HRESULT CVQHDCapturePropertyHandler::GetSamplingPhaseRange(char*, char*, char*) {
  return E_NOTIMPL;
}
HRESULT CVQHDCapturePropertyHandler::GetSamplingPhase(char*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetSamplingPhase(int, int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetSamplingCountRange(int*, int*, int*) {
  return E_NOTIMPL;
}
HRESULT CVQHDCapturePropertyHandler::GetSamplingCount(int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetSamplingCount(int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetDefClip(int*, int*, int*, int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetClip(int*, int*, int*, int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetClip(int, int, int, int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::IsHDMIPropertySupported() { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetHDMIInfoFrame(int, unsigned char*) {
  return E_NOTIMPL;
}
HRESULT CVQHDCapturePropertyHandler::GetAKSV(unsigned char*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetRepeaterMode(const unsigned char*) {
  return E_NOTIMPL;
}
HRESULT CVQHDCapturePropertyHandler::SetEDID(const unsigned char*, int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetEDID(unsigned char*, int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetHDCPStatus(int*) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::SetHDCPContent(int) { return E_NOTIMPL; }
HRESULT CVQHDCapturePropertyHandler::GetHDCPContent(int*) { return E_NOTIMPL; }
