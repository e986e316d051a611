#include "property/hid_handler.h"

#include "property/hid_search.h"

CVQHIDCapturePropertyHandler::CVQHIDCapturePropertyHandler(
    IHidTransport* transport, const wchar_t* devicePath) {
  (void)savedSignal_;
  hidDevice_ = vqp::FindHidInterface(transport, devicePath);
  if (hidDevice_) vqp::ParseDevicePath(devicePath, &pathInfo_);
}

// The HID interface closes with its member; procAmp is released by the
// video class's destructor, which runs next.
CVQHIDCapturePropertyHandler::~CVQHIDCapturePropertyHandler() = default;

HRESULT CVQHIDCapturePropertyHandler::GetDeviceInfo(
    const vqp::DeviceInfoOut& out) {
  if (!out.OnlySerial()) return E_FAIL;
  if (!out.serial) return S_OK;
  if (!hidDevice_) return E_FAIL;
  char16_t text[ks::kHidSerialChars] = {};
  if (!hidDevice_->GetSerialNumberString(text, ks::kHidSerialChars)) {
    return E_FAIL;
  }
  vqp::NarrowHidSerial(text, ks::kHidSerialChars, out.serial);
  return S_OK;
}
