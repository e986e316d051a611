// The video device: opening and closing, format negotiation, the preview
// renderer and monitor power, and the preview half of the frame callback.
#include <cstring>

#include "port/log.h"
#include "port/ticks.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace {

// ColorSpace setting index -> ColorFormatCode (any other index: YUYV).
int ColorCodeFromIndex(int index) {
  switch (index) {
    case 1: return kColorI420;
    case 2: return kColorNV12;
    case 3: return kColorRGB32;
    default: return kColorYUYV;
  }
}

// ColorFormatCode -> ColorSpace setting index.
int IndexFromColorCode(int code) {
  switch (code) {
    case kColorRGB32: return 3;
    case kColorI420: return 1;
    case kColorNV12: return 2;
    default: return 0;
  }
}

// Renderers draw RGB bottom-up (flag 0) and everything else top-down.
int DrawFlag(int colorCode) {
  return (colorCode == kColorRGB24 || colorCode == kColorRGB32) ? 0 : 1;
}

// On Linux there is no older system that needs the overlap mode.
constexpr int kOverlapFlag = 0;

}  // namespace

int VQDevice::ColorCodeFromSetting() const {
  return ColorCodeFromIndex(settings_->GetColorSpace());
}

int VQDevice::TestVideoFormat(int colorCode, int width, int height,
                              double fps) {
  // A rate of 0 or less (a broken setting) never reaches the division.
  if (!(fps > 0.0)) return 0;
  const double duration = 10000000.0 / fps;
  if (duration < 1.0 || duration > 2147483647.0) return 0;
  // Truncated as a whole number, with a nudge so that 10,000,000 / 29.97...
  // gives back 333667 and not 333666.99999.
  if (!VQS_TestVideoCaptureFormat(capture_, colorCode, width, height,
                                  static_cast<int>(duration + 1e-6))) {
    return 0;
  }
  // Sizes above 2048 x 2048 need a hardware encoder.
  if (width <= 2048 && height <= 2048) return 1;
  return (intelAvailable_ || nvidiaAvailable_) ? 1 : 0;
}

int VQDevice::ApplyVideoFormat(bool fromSettings) {
  if (fromSettings) {
    int w = 0, h = 0, d = 0;
    settings_->GetVideoFormat(w, h, d);
    width_ = w;
    height_ = h;
    frameDuration_ = d;
  }
  auto fps = [this]() {
    return frameDuration_ > 0 ? 10000000.0 / frameDuration_ : 0.0;
  };
  if (!TestVideoFormat(colorCode_, width_, height_, fps())) {
    width_ = 640;
    height_ = 480;
    frameDuration_ = 400000;
    settings_->SetVideoFormat(640, 480, 400000);
  }
  if (!TestVideoFormat(colorCode_, width_, height_, fps())) {
    bool found = false;
    for (int code : {kColorYUYV, kColorI420, kColorNV12, kColorRGB32}) {
      colorCode_ = code;
      settings_->SetColorSpace(IndexFromColorCode(code));
      if (TestVideoFormat(code, width_, height_, fps())) {
        found = true;
        break;
      }
    }
    if (!found) {
      colorCode_ = kColorYUYV;
      settings_->SetColorSpace(0);
      NotifyUnPreview(true);
      return 0;
    }
  }
  is4K_ = width_ >= 3840 ? 1 : 0;
  VQS_StopVideoCapture(capture_);
  VQS_SetVideoCaptureFormat(capture_, colorCode_, width_, height_,
                            frameDuration_);
  VQS_SetVideoCaptureCallback(capture_, &VQDevice::VideoCaptureCallback, this);
  {
    CAutoLock lock(rendererLock_);
    if (renderer_) {
      VQS_ResetVideoRenderer(renderer_, &monitorGuid_, previewWindow_,
                             colorCode_, width_, height_, kOverlapFlag, 1);
    }
  }
  const int started = VQS_StartVideoCapture(capture_) ? 1 : 0;
  bool haveRenderer;
  {
    CAutoLock lock(rendererLock_);
    haveRenderer = renderer_ != nullptr;
  }
  if (haveRenderer) RepositionRenderer();
  NotifyVideoFormatChanged();
  NotifyUnPreview(!(settings_->GetVideoPreview() && started && haveRenderer));
  return started;
}

bool VQDevice::CreateRendererLocked() {
  if (renderer_) return true;
  renderer_ = VQS_CreateVideoRenderer(&monitorGuid_, previewWindow_, colorCode_,
                                      width_, height_, kOverlapFlag, 1);
  return renderer_ != nullptr;
}

void VQDevice::DestroyRendererLocked() {
  if (!renderer_) return;
  VQRendererHandle r = renderer_;
  renderer_ = nullptr;
  VQS_DestroyVideoRenderer(r);
}

int VQDevice::SelectVideoDevice(int index, VQSWindow window) {
  if (index == videoIndex_ && index >= 0) return 1;
  CloseVideoDevice();
  bool ok = false;
  VideoCaptureInfo info;
  memset(&info, 0, sizeof(info));
  if ((window || previewWindow_) && VQS_GetVideoCaptureInfo(index, &info)) {
    capture_ = VQS_OpenVideoCapture(info.devicePath);
  }
  if (capture_) {
    if (window) previewWindow_ = window;
    if (!VQS_GetMonitorGUIDFromWindow(previewWindow_, &monitorGuid_)) {
      memset(&monitorGuid_, 0, sizeof(monitorGuid_));
    }
    colorCode_ = ColorCodeFromSetting();
    // The renderer lock is held through negotiation: the new capture only
    // starts inside it, so its frames wait for the renderer to be ready.
    CAutoLock lock(rendererLock_);
    if (CreateRendererLocked()) {
      videoIndex_ = index;
      if (ApplyVideoFormat(true)) {
        NotifyVideoDeviceName(QString::fromUtf16(info.name));
        ok = true;
      }
    }
  }
  if (ok) return 1;
  // Whatever was opened before the failing step is closed again.
  CloseVideoDevice();
  NotifyVideoDeviceName(QString());
  NotifyVideoFormatChanged();
  NotifyUnPreview(true);
  return 0;
}

void VQDevice::CloseVideoDevice() {
  // Closes handles even when the index was never set: a failed open may
  // have left a capture handle or a renderer behind.
  if (capture_) {
    VQCaptureHandle capture = capture_;
    VQS_StopVideoCapture(capture);
    capture_ = nullptr;
    VQS_CloseVideoCapture(capture);
  }
  {
    // The capture has stopped, so no frame waits on this lock.
    CAutoLock lock(rendererLock_);
    DestroyRendererLocked();
  }
  videoIndex_ = -1;
}

int VQDevice::ApplySettings() {
  int w = 0, h = 0, d = 0;
  settings_->GetVideoFormat(w, h, d);
  const int code = ColorCodeFromSetting();
  if (code == colorCode_ && w == width_ && h == height_ &&
      d == frameDuration_) {
    return 1;
  }
  const bool colorChanged = code != colorCode_;
  colorCode_ = code;
  width_ = w;
  height_ = h;
  frameDuration_ = d;
  if (!colorChanged) return ApplyVideoFormat(false);
  // The device and its renderer are rebuilt for the new colour code.
  const int index = videoIndex_;
  videoIndex_ = -2;
  return SelectVideoDevice(index, previewWindow_);
}

void VQDevice::ShowPinPropertyDialog() {
  if (!capture_) return;
  VQS_StopVideoCapture(capture_);
  VQS_ShowVideoCapturePinPropertyDialog(capture_, previewWindow_);
  int code = colorCode_, w = width_, h = height_, d = frameDuration_;
  if (VQS_GetVideoCaptureFormat(capture_, &code, &w, &h, &d)) {
    colorCode_ = code;
    width_ = w;
    height_ = h;
    frameDuration_ = d;
  }
  ApplyVideoFormat(false);
  settings_->SetColorSpace(IndexFromColorCode(colorCode_));
  settings_->SetVideoFormat(width_, height_, frameDuration_);
}

void VQDevice::RepositionRenderer() {
  if (!settings_->GetVideoPreview()) return;
  if (!VQS_IsVideoCaptureStarted(capture_)) return;
  CAutoLock lock(rendererLock_);
  if (!renderer_) return;
  VQS_GUID guid;
  memset(&guid, 0, sizeof(guid));
  if (VQS_GetMonitorGUIDFromWindow(previewWindow_, &guid) &&
      memcmp(&guid, &monitorGuid_, sizeof(guid)) != 0) {
    monitorGuid_ = guid;
    VQS_ResetVideoRenderer(renderer_, &monitorGuid_, previewWindow_, colorCode_,
                           width_, height_, settings_->GetUseOverlap() ? 1 : 0,
                           1);
  }
  if (clientWidth_ > 0 && clientHeight_ > 0) {
    VQSRect client;
    client.left = 0;
    client.top = 0;
    client.right = clientWidth_;
    client.bottom = clientHeight_;
    VQS_SetVideoRendererPosition(renderer_, nullptr, &client);
  }
}

void VQDevice::RepaintRenderer() {
  if (!settings_->GetVideoPreview()) return;
  CAutoLock lock(rendererLock_);
  if (renderer_) VQS_VideoRendererRepaintRect(renderer_, nullptr);
}

void VQDevice::CreateRenderer() {
  if (!previewWanted_ || !monitorOn_) return;
  bool made;
  {
    CAutoLock lock(rendererLock_);
    if (renderer_) return;
    made = CreateRendererLocked();
  }
  if (made) {
    ApplyVideoFormat(true);
  } else {
    port::LogError("Create Renderer error!\n");
  }
}

void VQDevice::SetMonitorPower(bool on) {
  // Off before the renderer goes: a frame delivered meanwhile finds the
  // monitor off, not a renderer missing that it should ask for.
  if (!on) monitorOn_ = 0;
  bool apply = false;
  {
    CAutoLock lock(rendererLock_);
    if (!on && renderer_) {
      DestroyRendererLocked();
      port::LogInfo("Destroy Renderer!\n");
    } else if (on && !renderer_ && capture_) {
      if (CreateRendererLocked()) {
        apply = true;
      } else {
        port::LogError("Create Renderer error!\n");
      }
    }
  }
  monitorOn_ = on ? 1 : 0;
  if (apply) ApplyVideoFormat(true);
}

void VQDevice::PreviewFrame(const unsigned char* frame, int stride) {
  const int duration = frameDuration_;
  if (is4K_ && duration > 0 && 10000000 / duration > 30) {
    // Above 30 frames per second at 4K every second frame is drawn.
    const int toggle = ~drawToggle_.load();
    drawToggle_ = toggle;
    if (toggle) return;
  }
  if (!previewWanted_ || !monitorOn_) return;
  bool ask = false;
  {
    CAutoLock lock(rendererLock_);
    if (renderer_) {
      VQS_VideoRendererDrawImage(renderer_, frame, stride,
                                 DrawFlag(colorCode_));
    } else {
      const uint32_t now = port::TickCount32();
      if (now - lastRendererMissingTick_ > 2000) {
        lastRendererMissingTick_ = now;
        ask = true;
      }
    }
  }
  // Asked after the renderer lock is left: an observer may queue a call
  // that takes it.
  if (ask) {
    observers_.AskUntil(
        true, [](IVQDeviceNotify* n) { return n->OnRendererMissing(); });
  }
}
