// The engine's lifecycle, observers and small accessors.
#include "vqdevice.h"

#include "port/log.h"
#include "port/ticks.h"
#include "vqsettings.h"

VQDevice::VQDevice(VQSettings* settings) : settings_(settings) {}

VQDevice::~VQDevice() {
  // Contexts of handles that were never closed through the engine (the
  // capture library's uninitialise closes them) are freed with it.
}

// Returns 1 only when both libraries start, at least one video device exists and device 0's
// information can be read; each failing step returns 0 at once and skips the steps after it.
int VQDevice::InitDevice() {
  recordingActive_ = 0;
  if (!VQS_Initialize()) return 0;
  if (!VQL_Initialize()) return 0;
  previewWanted_ = settings_->GetVideoPreview() ? 1 : 0;
  videoDeviceCount_ = VQS_GetVideoCaptureCount();
  if (videoDeviceCount_ <= 0) return 0;
  VideoCaptureInfo info;
  memset(&info, 0, sizeof(info));
  if (!VQS_GetVideoCaptureInfo(0, &info)) return 0;
  // A device 0 that cannot be opened only leaves the serial number empty.
  VQCaptureHandle capture = VQS_OpenVideoCapture(info.devicePath);
  if (capture) {
    ReadSerialNumber(capture, info.devicePath);
    VQS_CloseVideoCapture(capture);
  }
  audioDeviceCount_ = VQS_GetAudioCaptureCount3();
  // A negative count from the library counts as no audio devices.
  if (audioDeviceCount_ < 0) audioDeviceCount_ = 0;
  const int mask = VQE_GetSupportedH264Encoders();
  // Each flag holds its encoder's bit of the mask, nonzero exactly when that H.264 back end is
  // reported.
  intelAvailable_ = mask & kH264EncoderIntel;
  nvidiaAvailable_ = mask & kH264EncoderNvidia;
  return 1;
}

void VQDevice::UninitDevice() {
  recordingActive_ = 0;
  // Torn down in the reverse of the order InitDevice started them.
  VQL_Uninitialize();
  VQS_Uninitialize();
  // The capture library closed every handle it still had.
  {
    // Cleared under the lock so that code holding audioDeviceLock_ sees either the old audio state
    // or none of it.
    CAutoLock lock(audioDeviceLock_);
    currentAudio_ = nullptr;
    pendingAudio_ = nullptr;
    audioContexts_.clear();
  }
  {
    CAutoLock lock(rendererLock_);
    renderer_ = nullptr;
  }
  capture_ = nullptr;
  // -1 marks no open device; NotifyVideoDeviceName then tells nobody.
  videoIndex_ = -1;
  audioIndex_ = -1;
}

void VQDevice::AddNotify(IVQDeviceNotify* notify) {
  CAutoLock lock(observerLock_);
  observers_.push_back(notify);
}

std::vector<IVQDeviceNotify*> VQDevice::Observers() const {
  // A copy, so an observer registered while a frame callback walks the
  // list cannot move the array under it.
  CAutoLock lock(observerLock_);
  return observers_;
}

void VQDevice::NotifyVideoDeviceName(const QString& name) {
  QString text = name;
  // An empty name falls back to the open device's name; with no open device or a failed lookup no
  // observer is called.
  if (text.isEmpty()) {
    VideoCaptureInfo info;
    memset(&info, 0, sizeof(info));
    if (videoIndex_ < 0 || !VQS_GetVideoCaptureInfo(videoIndex_, &info)) {
      return;
    }
    text = QString::fromUtf16(info.name);
  }
  // Null entries in the list are skipped.
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnVideoDeviceName(text);
  }
}

void VQDevice::NotifyUnPreview(bool unPreview) {
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnSetUnPreview(unPreview);
  }
}

void VQDevice::NotifyVideoFormatChanged() {
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnVideoFormatChanged();
  }
}

void VQDevice::CallDeviceError(int code) {
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnDeviceError(code);
  }
}

// Gives 1 and fills name on success; a null name or a failed lookup gives 0 and leaves name as it
// was.
int VQDevice::GetDeviceName(bool video, int index, QString* name) {
  if (!name) return 0;
  if (video) {
    VideoCaptureInfo info;
    memset(&info, 0, sizeof(info));
    if (!VQS_GetVideoCaptureInfo(index, &info)) return 0;
    *name = QString::fromUtf16(info.name);
    return 1;
  }
  _AUDIO_CAPTURE_INFO info;
  memset(&info, 0, sizeof(info));
  if (!VQS_GetAudioCaptureInfo3(index, &info)) return 0;
  *name = QString::fromUtf16(info.name);
  return 1;
}

int VQDevice::IsVideoCaptureStarted() {
  return VQS_IsVideoCaptureStarted(capture_);
}

void VQDevice::GetVideoFormat(int* colorCode, int* width, int* height,
                              int* frameDuration) const {
  // Any null out-pointer is skipped, so a caller can ask for one value only.
  if (colorCode) *colorCode = colorCode_;
  if (width) *width = width_;
  if (height) *height = height_;
  if (frameDuration) *frameDuration = frameDuration_;
}

void VQDevice::SetHidRoots(const std::string& sysfsRoot,
                           const std::string& devRoot) {
  hidSysfsRoot_ = sysfsRoot;
  hidDevRoot_ = devRoot;
}

// ---- static callbacks: forward to the member of the same role ------------

void VQDevice::VideoCaptureCallback(const unsigned char* frame, int stride,
                                    void* user) {
  static_cast<VQDevice*>(user)->OnVideoFrame(frame, stride);
}

void VQDevice::AudioCaptureCallback(const unsigned char* pcm, int bytes,
                                    void* user) {
  // Audio callbacks get an AudioContext rather than the engine, so OnAudioFrame learns which
  // device handle the samples came from.
  auto* context = static_cast<AudioContext*>(user);
  context->engine->OnAudioFrame(pcm, bytes, context->handle);
}

void VQDevice::AudioMeterCallback(int level, void* user) {
  // Only the latest level is kept; earlier ones are overwritten.
  static_cast<AudioContext*>(user)->engine->audioLevel_ = level;
}

void VQDevice::VideoEncodedCallback(const unsigned char* data, int bytes,
                                    const EncodedFrameInfo* info,
                                    int infoBytes, void* user) {
  static_cast<VQDevice*>(user)->OnVideoPacket(data, bytes, info, infoBytes);
}

void VQDevice::AudioEncodedCallback(const unsigned char* data, int bytes,
                                    const EncodedFrameInfo* info,
                                    int infoBytes, void* user) {
  static_cast<VQDevice*>(user)->OnAudioPacket(data, bytes, info, infoBytes);
}

void VQDevice::Mp4MuxerCallback(int code, void* user) {
  static_cast<VQDevice*>(user)->OnMuxerError(code);
}

void VQDevice::RtmpEventCallback(VQL_EVENT event, void* user) {
  static_cast<VQDevice*>(user)->OnRtmpEvent(event);
}

void VQDevice::OnVideoFrame(const unsigned char* frame, int stride) {
  // The timestamp is taken when the frame arrives, before encoding, and preview drawing comes only
  // after it.
  EncodeFrame(frame, stride, port::MonotonicNanos());
  // The preview half never runs with an encoder lock held.
  PreviewFrame(frame, stride);
}
