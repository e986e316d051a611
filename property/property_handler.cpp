/*
 * Carries every property handle's traffic to the driver. Property gets and sets go through the
 * property interface after a support query, while methods and events go through the control
 * interface. Both interfaces come from AttachPropertySet, and until then every such call fails.
 * Fixed-size blocks are filled or decoded with the vqp helpers. Events that were enabled are
 * recorded so that destruction can disable them. The video handler adds picture controls, mapping
 * an exported index to a proc-amp property.
 */
#include "property/property_handler.h"

#include <cstring>

#include "property/ks/property_sets.h"

CVQPropertyHandler::~CVQPropertyHandler() {
  // A worker still running is cancelled and waited for: it uses control and
  // the firmware fields, which go next. It makes no virtual call on this
  // object, so the derived parts already gone are never reached.
  if (workerThread_.joinable()) {
    RequestFirmwareCancel();
    workerThread_.join();
  }
  if (control_) {
    for (ks::KsEventData& data : enabledEvents_) {
      uint32_t returned = 0;
      // With no header, the call hands back the same event data that was used to enable the event,
      // so the driver disables that registration.
      control_->KsEvent(nullptr, 0, &data, sizeof(data), &returned);
    }
  }
  enabledEvents_.clear();
  propertySet_.Reset();
  control_.Reset();
}

void CVQPropertyHandler::AttachPropertySet(IKsPropertySet* propertySet) {
  propertySet_.Attach(propertySet);
  // Control is dropped first so that a control taken from an earlier property set never stays
  // beside a new one. A failed query leaves it empty, and CallMethod and EnableEventNotify then
  // answer E_POINTER.
  control_.Reset();
  if (propertySet) control_.QueryFrom(propertySet, ks::IID_IKsControl);
}

IKsPropertySet* CVQPropertyHandler::DetachPropertySet() {
  control_.Reset();
  return propertySet_.Detach();
}

HRESULT CVQPropertyHandler::GetProperty(const ks::Guid& set, uint32_t id,
                                        void* data, uint32_t size) {
  if (!propertySet_) return E_FAIL;
  uint32_t support = 0;
  // Support is asked for first, so a direction the driver lacks answers E_NOTIMPL instead of
  // whatever failure Get or Set would give.
  HRESULT hr = propertySet_->QuerySupported(set, id, &support);
  if (FAILED(hr)) return hr;
  if (!(support & ks::kSupportGet)) return E_NOTIMPL;
  uint32_t returned = 0;
  return propertySet_->Get(set, id, nullptr, 0, data, size, &returned);
}

HRESULT CVQPropertyHandler::SetProperty(const ks::Guid& set, uint32_t id,
                                        const void* data, uint32_t size) {
  if (!propertySet_) return E_FAIL;
  uint32_t support = 0;
  HRESULT hr = propertySet_->QuerySupported(set, id, &support);
  if (FAILED(hr)) return hr;
  if (!(support & ks::kSupportSet)) return E_NOTIMPL;
  return propertySet_->Set(set, id, nullptr, 0, data, size);
}

HRESULT CVQPropertyHandler::GetWordProperty(const ks::Guid& set, uint32_t id,
                                            int* value) {
  // Zeroed so that a shorter answer still decodes. For example, the bytes 10 00 00 00 read as 16,
  // and FF FF FF FF become -1 through the cast.
  uint8_t block[4] = {};
  HRESULT hr = GetProperty(set, id, block, sizeof(block));
  if (FAILED(hr)) return hr;
  vqp::Out(value, static_cast<int>(vqp::ReadLe32(block)));
  return hr;
}

HRESULT CVQPropertyHandler::SetWordProperty(const ks::Guid& set, uint32_t id,
                                            int value) {
  uint8_t block[4];
  // The value's bits go out little-endian, so -1 is sent as FF FF FF FF.
  vqp::WriteLe32(block, static_cast<uint32_t>(value));
  return SetProperty(set, id, block, sizeof(block));
}

HRESULT CVQPropertyHandler::CallMethod(const ks::Guid& set, uint32_t id,
                                       void* data, uint32_t size) {
  if (!control_) return E_POINTER;
  ks::KsIdentifier method{set, id, ks::kMethodSend};
  uint32_t returned = 0;
  return control_->KsMethod(&method, sizeof(method), data, size, &returned);
}

HRESULT CVQPropertyHandler::GetDeviceInfo(const vqp::DeviceInfoOut& out) {
  // Zeroed first: whatever a short answer leaves out reads as zero.
  uint8_t block[ks::kDeviceInfoSize] = {};
  HRESULT hr = CallMethod(ks::kDeviceInfoMethodSet, ks::kMethodDeviceInfo,
                          block, sizeof(block));
  if (FAILED(hr)) return hr;
  vqp::ReadDeviceInfoBlock(block, out);
  return S_OK;
}

HRESULT CVQPropertyHandler::GetHardwareVersion(uint8_t* version) {
  uint8_t block[ks::kHardwareVersionSize] = {};
  HRESULT hr = CallMethod(ks::kDeviceInfoMethodSet, ks::kMethodHardwareVersion,
                          block, sizeof(block));
  if (FAILED(hr)) return hr;
  // Only the first byte of the block is reported. The rest is read and discarded.
  if (version) *version = block[0];
  return S_OK;
}

HRESULT CVQPropertyHandler::GetHardwareInfo(VQP_HARDWARE_INFO* info) {
  if (!info) return E_POINTER;
  uint8_t block[ks::kHardwareInfoSize] = {};
  HRESULT hr = CallMethod(ks::kDeviceInfoMethodSet, ks::kMethodHardwareInfo,
                          block, sizeof(block));
  if (FAILED(hr)) return hr;
  vqp::ReadHardwareInfoBlock(block, info);
  return S_OK;
}

HRESULT CVQPropertyHandler::GetFeatureData(uint32_t offset, void* buffer,
                                           uint32_t length) {
  // The request never asks for more than the block's data can carry.
  const uint32_t count =
      length < ks::kFeatureDataMax ? length : ks::kFeatureDataMax;
  // The block carries the offset as a 32-bit word at byte 0, the clamped count as 16 bits at byte
  // 4, and the answer at kFeatureDataOffset. For example, a length of 1000 requests, and copies,
  // only kFeatureDataMax bytes.
  uint8_t block[ks::kFeatureBlockSize] = {};
  vqp::WriteLe32(block, offset);
  vqp::WriteLe16(block + 4, static_cast<uint16_t>(count));
  HRESULT hr = CallMethod(ks::kFeatureMethodSet, ks::kMethodFeatureRead, block,
                          sizeof(block));
  if (FAILED(hr)) return hr;
  if (buffer) std::memcpy(buffer, block + ks::kFeatureDataOffset, count);
  return S_OK;
}

HRESULT CVQPropertyHandler::EnableEventNotify(const ks::Guid& set,
                                              uint32_t type,
                                              VQP_EVENT_HANDLE event) {
  if (!control_) return E_POINTER;
  ks::KsIdentifier header{set, type, ks::kEventEnable};
  ks::KsEventData data{ks::kNotifyEventHandle, event, {0, 0}};
  uint32_t returned = 0;
  HRESULT hr = control_->KsEvent(&header, sizeof(header), &data, sizeof(data),
                                 &returned);
  // Only an enable that succeeded is recorded, and the data is stored as it was sent, so the
  // destructor disables exactly these registrations.
  if (SUCCEEDED(hr)) enabledEvents_.push_back(data);
  return hr;
}

// ---- picture controls ------------------------------------------------------

namespace {

// The picture-control property behind an exported index, or -1.
int32_t ProcAmpProperty(int index, int maxIndex) {
  // The caller's maxIndex is checked before the table size. With maxIndex 3, index 4 gives -1 even
  // though the table has a fifth entry. With maxIndex 6, index 5 passes here and is refused by the
  // table bound.
  if (index < 0 || index > maxIndex) return -1;
  static const int32_t kProperties[] = {
      ks::kProcAmpBrightness, ks::kProcAmpContrast, ks::kProcAmpHue,
      ks::kProcAmpSaturation, ks::kProcAmpColorEnable};
  if (index >= static_cast<int>(sizeof(kProperties) / sizeof(kProperties[0]))) {
    return -1;
  }
  return kProperties[index];
}

}  // namespace

CVQVideoPropertyHandler::~CVQVideoPropertyHandler() { procAmp_.Reset(); }

HRESULT CVQVideoPropertyHandler::Init() {
  if (!propertySet_) return E_POINTER;
  // On failure procAmp stays empty, and the picture-control calls then answer E_POINTER.
  return procAmp_.QueryFrom(propertySet_.get(), ks::IID_IAMVideoProcAmp);
}

void CVQVideoPropertyHandler::ReleaseVideoInterfaces() { procAmp_.Reset(); }

HRESULT CVQVideoPropertyHandler::GetVideoProcParamRange(int index, int maxIndex,
                                                        int32_t* minimum,
                                                        int32_t* maximum,
                                                        int32_t* defaultValue) {
  const int32_t property = ProcAmpProperty(index, maxIndex);
  if (property < 0) return E_INVALIDARG;
  if (!procAmp_) return E_POINTER;
  int32_t lo = 0, hi = 0, step = 0, def = 0, caps = 0;
  HRESULT hr = procAmp_->GetRange(property, &lo, &hi, &step, &def, &caps);
  if (FAILED(hr)) return hr;
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  if (defaultValue) *defaultValue = def;
  // The range is written out before this check. A control without manual support therefore still
  // reports its bounds and default, but answers E_NOTIMPL.
  if (!(caps & ks::kProcAmpFlagsManual)) return E_NOTIMPL;
  return S_OK;
}

HRESULT CVQVideoPropertyHandler::GetVideoProcParam(int index, int maxIndex,
                                                   int32_t* value) {
  const int32_t property = ProcAmpProperty(index, maxIndex);
  if (property < 0) return E_INVALIDARG;
  if (!procAmp_) return E_POINTER;
  int32_t current = 0, flags = 0;
  HRESULT hr = procAmp_->Get(property, &current, &flags);
  // *value is written only when Get succeeded. The flags are read and discarded.
  if (SUCCEEDED(hr) && value) *value = current;
  return hr;
}

HRESULT CVQVideoPropertyHandler::SetVideoProcParam(int index, int maxIndex,
                                                   int32_t value) {
  const int32_t property = ProcAmpProperty(index, maxIndex);
  if (property < 0) return E_INVALIDARG;
  if (!procAmp_) return E_POINTER;
  // Every set asks for manual control.
  return procAmp_->Set(property, value, ks::kProcAmpFlagsManual);
}
