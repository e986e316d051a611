/*
 * Opens a hardware media session by walking the device list. Each device that opens is passed to
 * OpenOnDevice, which tries the implementation flags in order and binds the device handle to the
 * first session the SDK grants. A device whose session fails is closed before the next index is
 * tried, so at most one device stays open. Close releases the session before its device.
 */
#include "mfx/mfx_session.h"

#include "mfx/mfx_utils.h"
#include "port/log.h"

namespace mfx {

namespace {

// Any hardware first, then the default adapter, both through VA-API.
constexpr mfxIMPL kImplementations[] = {
    MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI,
    MFX_IMPL_HARDWARE | MFX_IMPL_VIA_VAAPI,
};

// Render nodes are numbered from 128 to 191; the bound only guards against
// a device list that never ends.
constexpr int kMaxDevices = 64;

}  // namespace

mfxStatus Session::OpenOnDevice() {
  mfxStatus status = MFX_ERR_UNSUPPORTED;
  for (mfxIMPL impl : kImplementations) {
    mfxVersion version{};
    version.Major = 1;
    version.Minor = 0;
    mfxSession s = nullptr;
    status = api_.Init(impl, &version, &s);
    if (status != MFX_ERR_NONE) {
      // A failed Init may still have produced a session, so it is closed before the next
      // implementation is tried.
      if (s) api_.Close(s);
      continue;
    }
    status = api_.SetHandle(s, device_.type, device_.handle);
    if (status != MFX_ERR_NONE) {
      port::LogDebug("mfx: the session refused the device: %s\n",
                     StatusName(status));
      api_.Close(s);
      continue;
    }
    session_ = s;
    return MFX_ERR_NONE;
  }
  // The caller gets the status of the last implementation tried.
  return status;
}

mfxStatus Session::Open() {
  // Any earlier session and device are released first, so reopening does not leave the old device
  // open.
  Close();
  mfxStatus status = MFX_ERR_UNSUPPORTED;
  for (int index = 0; index < kMaxDevices; ++index) {
    Device device;
    const DeviceResult r = api_.OpenDevice(index, &device);
    if (r == DeviceResult::kNoMore) break;
    if (r == DeviceResult::kFailed) continue;
    device_ = device;
    deviceOpen_ = true;
    status = OpenOnDevice();
    if (status == MFX_ERR_NONE) return status;
    api_.CloseDevice(&device_);
    deviceOpen_ = false;
  }
  return status;
}

void Session::Close() {
  if (session_) api_.Close(session_);
  session_ = nullptr;
  if (deviceOpen_) api_.CloseDevice(&device_);
  deviceOpen_ = false;
}

}  // namespace mfx
