// The general exports: thin calls into the handle's handler.
#include "libvqproperty.h"

#include "property/hidraw/hidraw_transport.h"
#include "property/ks/hid_transport.h"
#include "property/open_handle.h"
#include "property/property_handler.h"

namespace {

// The opaque handle is the handler pointer itself, cast back without any check. Each export tests
// it for NULL before calling this.
CVQPropertyHandler* Handler(VQP_PROPERTY_HANDLE handle) {
  return static_cast<CVQPropertyHandler*>(handle);
}

// The firmware and device-information reads of the two version exports.
HRESULT GetVersionInfo(CVQPropertyHandler* handler, char* version, int* build,
                       int* value4, char* hardwareVersion) {
  // Only version, build and value4 are requested; the other DeviceInfoOut pointers stay NULL. The
  // caller's char version buffer is reinterpreted as the byte output.
  vqp::DeviceInfoOut out;
  out.version = reinterpret_cast<uint8_t*>(version);
  out.build = build;
  out.value4 = value4;
  HRESULT hr = handler->GetDeviceInfo(out);
  // If the device-information read fails, the hardware version is never queried and
  // hardwareVersion is left untouched.
  if (FAILED(hr)) return hr;
  if (hardwareVersion) {
    // hw starts at zero, and *hardwareVersion is written only after GetHardwareVersion succeeds.
    uint8_t hw = 0;
    hr = handler->GetHardwareVersion(&hw);
    if (FAILED(hr)) return hr;
    *hardwareVersion = static_cast<char>(hw);
  }
  return S_OK;
}

}  // namespace

extern "C" {

VQP_API VQP_PROPERTY_HANDLE VQP_OpenPropertyHandle(IUnknown* filter,
                                                   const wchar_t* devicePath) {
  // A NULL filter yields a NULL handle. Every export treats that handle as absent.
  if (!filter) return nullptr;
  // Real HID interfaces are found through hidraw; the transport lives only
  // as long as the search.
  ks::ComPtr<IHidTransport> system;
  // Attach adopts the reference CreateHidrawTransport returns, so the ComPtr releases it when the
  // function returns.
  system.Attach(vqp::CreateHidrawTransport("/sys", "/dev"));
  return vqp::OpenPropertyHandler(filter, devicePath, system.get());
}

VQP_API void VQP_ClosePropertyHandle(VQP_PROPERTY_HANDLE handle) {
  // Deleting a NULL handle does nothing. Any other handle must not be used again after this call.
  delete Handler(handle);
}

VQP_API VQP_DEVICE_TYPE VQP_GetDeviceType(VQP_PROPERTY_HANDLE handle) {
  if (!handle) return VQP_DEVICE_TYPE_NONE;
  return Handler(handle)->GetDeviceType();
}

VQP_API HRESULT VQP_GetHardwareInfo(VQP_PROPERTY_HANDLE handle,
                                    VQP_HARDWARE_INFO* info) {
  // A NULL handle answers S_OK without writing info.
  if (!handle) return S_OK;
  return Handler(handle)->GetHardwareInfo(info);
}

VQP_API HRESULT VQP_GetFirmwareVerInfo(VQP_PROPERTY_HANDLE handle,
                                       char* version, int* build,
                                       char* hardwareVersion) {
  if (!handle) return S_OK;
  // The plain version export passes no value4 output.
  return GetVersionInfo(Handler(handle), version, build, nullptr,
                        hardwareVersion);
}

VQP_API HRESULT VQP_GetFirmwareVerInfoEx(VQP_PROPERTY_HANDLE handle,
                                         char* version, int* build, int* value4,
                                         char* hardwareVersion) {
  if (!handle) return S_OK;
  return GetVersionInfo(Handler(handle), version, build, value4,
                        hardwareVersion);
}

VQP_API HRESULT VQP_GetSerialNo(VQP_PROPERTY_HANDLE handle, char* serial) {
  if (!handle) return S_OK;
  vqp::DeviceInfoOut out;
  // Only the serial output is set, which is exactly the case DeviceInfoOut::OnlySerial reports.
  out.serial = serial;
  return Handler(handle)->GetDeviceInfo(out);
}

VQP_API HRESULT VQP_GetFeatureData(VQP_PROPERTY_HANDLE handle,
                                   uint16_t featureId, uint32_t value[2]) {
  if (!handle) return S_OK;
  // The block is zeroed and sized to VQP_FEATURE_BLOCK. Both a failed read and an id that is
  // absent from the block come back as E_FAIL.
  uint8_t block[sizeof(VQP_FEATURE_BLOCK)] = {};
  if (FAILED(Handler(handle)->GetFeatureData(0, block, sizeof(block)))) {
    return E_FAIL;
  }
  return vqp::FindFeature(block, featureId, value) ? S_OK : E_FAIL;
}

VQP_API HRESULT VQP_BackupFirmware(VQP_PROPERTY_HANDLE handle,
                                   const wchar_t* path,
                                   VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                   void* user) {
  // A start that does nothing must not read as a started operation.
  if (!handle) return E_INVALIDARG;
  // The handler's result is returned unchanged, including whatever it reports about the start.
  return Handler(handle)->BackupFirmware(path, callback, user);
}

VQP_API HRESULT VQP_UpgradeFirmware(VQP_PROPERTY_HANDLE handle,
                                    const wchar_t* path,
                                    VQP_FIRMWARE_PROGRESS_CALLBACK callback,
                                    void* user) {
  // A start that does nothing must not read as a started operation.
  if (!handle) return E_INVALIDARG;
  return Handler(handle)->UpgradeFirmware(path, callback, user);
}

VQP_API HRESULT VQP_FinishFirmwareOperations(VQP_PROPERTY_HANDLE handle,
                                             int cancel) {
  // Unlike backup and upgrade, finishing with a NULL handle answers S_OK. The cancel flag is
  // passed through as given.
  if (!handle) return S_OK;
  return Handler(handle)->FinishFirmwareOperations(cancel);
}

}  // extern "C"
