#include "property/cvbs_handler.h"

#include <cstring>

#include "property/ks/property_sets.h"

HRESULT CVQCVBSPropertyHandler::Init() {
  HRESULT hr = CVQVideoPropertyHandler::Init();
  if (FAILED(hr)) return hr;
  uint8_t status[vqp::kCvbsSignalStatusSize] = {};
  if (SUCCEEDED(GetProperty(ks::kCvbsPropertySet, vqp::kCvbsSignalStatusId,
                            status, sizeof(status)))) {
    std::memcpy(savedStatus_, status, sizeof(status));
  }
  return S_OK;
}
