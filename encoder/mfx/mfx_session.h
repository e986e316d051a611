// A hardware media session of the Intel Media SDK together with the device
// it runs on.
#ifndef KESTRIUM_ENCODER_MFX_MFX_SESSION_H_
#define KESTRIUM_ENCODER_MFX_MFX_SESSION_H_

#include "mfx/mfx_api.h"

namespace mfx {

class Session {
 public:
  explicit Session(const Api& api) : api_(api) {}
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Tries the devices in order: the first one whose VA display opens, on
  // which the SDK gives a hardware session through VA-API and takes the
  // display, becomes the session's device. MFX_ERR_NONE, else the last
  // failure (MFX_ERR_UNSUPPORTED when the machine has no device at all).
  mfxStatus Open();
  // Closes the session, then the device. Safe to call twice.
  void Close();

  bool IsOpen() const { return session_ != nullptr; }
  mfxSession get() const { return session_; }
  const Api& api() const { return api_; }

 private:
  // A hardware session on the open device_, or the failure.
  mfxStatus OpenOnDevice();

  const Api& api_;
  Device device_;
  bool deviceOpen_ = false;
  mfxSession session_ = nullptr;
};

}  // namespace mfx

#endif  // KESTRIUM_ENCODER_MFX_MFX_SESSION_H_
