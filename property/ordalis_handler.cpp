#include "property/ordalis_handler.h"

#include "property/ks/property_sets.h"
#include "property/text_fields.h"

COrdalisPropertyHandler::COrdalisPropertyHandler(IUnknown* filter) {
  (void)unused_;
  (void)savedSignal_;
  if (FAILED(filterControl_.QueryFrom(filter, ks::IID_IOrdalisFilterControl))) {
    return;
  }
  uint8_t record[ks::kOrdalisDeviceInfoSize] = {};
  // A new handler has no event registrations yet: nothing to undo here.
  if (SUCCEEDED(filterControl_->GetDeviceInformation(record))) {
    inputBase_ = record[ks::kOrdalisInputBaseOffset];
  } else {
    filterControl_.Reset();
  }
}

COrdalisPropertyHandler::~COrdalisPropertyHandler() {
  UnregisterEvents();
  filterControl_.Reset();
  // procAmp goes with the video class's destructor, which runs next.
}

void COrdalisPropertyHandler::UnregisterEvents() {
  if (filterControl_) {
    for (const ks::OrdalisEventRegistration& r : eventRegistrations_) {
      filterControl_->UnregisterEvent(r.word0, r.word1);
    }
  }
  eventRegistrations_.clear();
}

HRESULT COrdalisPropertyHandler::Init() {
  HRESULT hr = CVQVideoPropertyHandler::Init();
  if (FAILED(hr)) return hr;
  // What start-up reads is not used later; only its failure is reported.
  uint8_t status[vqp::kHdSignalStatusSize] = {};
  hr = GetProperty(ks::kHdPropertySet, vqp::kHdSignalStatusId, status,
                   sizeof(status));
  if (FAILED(hr)) return hr;
  if (!filterControl_) return E_FAIL;
  uint8_t signal[ks::kOrdalisSignalSize] = {};
  hr = filterControl_->GetSignalInfo(signal);
  if (FAILED(hr)) return hr;
  uint8_t state[ks::kOrdalisStatusSize] = {};
  hr = filterControl_->GetStatus(state);
  if (FAILED(hr)) return hr;
  uint8_t extra[ks::kOrdalisExtraStatusSize] = {};
  return filterControl_->GetExtraStatus(extra);
}

HRESULT COrdalisPropertyHandler::GetHardwareInfo(VQP_HARDWARE_INFO* info) {
  if (!info) return E_POINTER;
  if (!filterControl_) return E_FAIL;
  char16_t text[ks::kOrdalisHardwareTextChars] = {};
  uint32_t capacity = ks::kOrdalisHardwareTextChars;
  if (FAILED(filterControl_->GetHardwareText(text, &capacity))) return E_FAIL;
  vqp::CopyFieldText16(info->text, 256, text, ks::kOrdalisHardwareTextChars);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::EnableEventNotify(const ks::Guid& set,
                                                   uint32_t type,
                                                   VQP_EVENT_HANDLE event) {
  if (set != ks::kEventSet) return E_FAIL;
  if (!filterControl_) return E_FAIL;
  const uint32_t mask = type <= 4 ? (1u << type) : 0;
  ks::OrdalisEventRegistration registration{0, 0};
  HRESULT hr = filterControl_->RegisterEvent(event, 0, mask, &registration);
  if (SUCCEEDED(hr)) eventRegistrations_.push_back(registration);
  return hr;
}

HRESULT COrdalisPropertyHandler::GetDeviceInfo(const vqp::DeviceInfoOut& out) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisDeviceInfoSize] = {};
  if (FAILED(filterControl_->GetDeviceInformation(record))) return E_FAIL;
  // value0 and the flash code are not part of this family's record.
  vqp::DeviceInfoOut reported = out;
  reported.value0 = nullptr;
  reported.flashCode = nullptr;
  vqp::ReadOrdalisDeviceRecord(record, reported);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetFeatureData(uint32_t, void*, uint32_t) {
  return E_NOTIMPL;
}
