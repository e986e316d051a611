// The engine's lifecycle, observers, small accessors, the callbacks it
// registers with the libraries, and the operations it hands to its audio
// input and its recording session.
#include "vqdevice.h"

#include "port/log.h"
#include "port/ticks.h"
#include "vqsettings.h"

VQDevice::VQDevice(VQSettings* settings)
    : settings_(settings),
      audio_(this, settings, &observers_),
      session_(this, settings, &observers_, &audio_) {}

// Contexts of audio handles that were never closed through the engine (the
// capture library's uninitialise closes them) are freed with the audio
// input.
VQDevice::~VQDevice() = default;

int VQDevice::InitDevice() {
  session_.ClearRecordingActive();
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
  if (audioDeviceCount_ < 0) audioDeviceCount_ = 0;
  const int mask = VQE_GetSupportedH264Encoders();
  intelAvailable_ = mask & kH264EncoderIntel;
  nvidiaAvailable_ = mask & kH264EncoderNvidia;
  return 1;
}

void VQDevice::UninitDevice() {
  session_.ClearRecordingActive();
  VQL_Uninitialize();
  VQS_Uninitialize();
  // The capture library closed every handle it still had.
  audio_.Forget();
  {
    CAutoLock lock(rendererLock_);
    renderer_ = nullptr;
  }
  capture_ = nullptr;
  videoIndex_ = -1;
}

void VQDevice::AddNotify(IVQDeviceNotify* notify) { observers_.Add(notify); }

void VQDevice::NotifyVideoDeviceName(const QString& name) {
  QString text = name;
  if (text.isEmpty()) {
    VideoCaptureInfo info;
    memset(&info, 0, sizeof(info));
    if (videoIndex_ < 0 || !VQS_GetVideoCaptureInfo(videoIndex_, &info)) {
      return;
    }
    text = QString::fromUtf16(info.name);
  }
  observers_.ForEach(
      [&text](IVQDeviceNotify* n) { n->OnVideoDeviceName(text); });
}

void VQDevice::NotifyUnPreview(bool unPreview) {
  observers_.ForEach(
      [unPreview](IVQDeviceNotify* n) { n->OnSetUnPreview(unPreview); });
}

void VQDevice::NotifyVideoFormatChanged() {
  observers_.ForEach([](IVQDeviceNotify* n) { n->OnVideoFormatChanged(); });
}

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

CaptureFormat VQDevice::CurrentFormat() const {
  return CaptureFormat{colorCode_, width_, height_, frameDuration_};
}

void VQDevice::GetVideoFormat(int* colorCode, int* width, int* height,
                              int* frameDuration) const {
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
  auto* context = static_cast<AudioInput::Context*>(user);
  context->engine->OnAudioFrame(pcm, bytes, context->handle);
}

void VQDevice::AudioMeterCallback(int level, void* user) {
  static_cast<AudioInput::Context*>(user)->engine->audio_.SetLevel(level);
}

void VQDevice::VideoEncodedCallback(const unsigned char* data, int bytes,
                                    const EncodedFrameInfo* info, int infoBytes,
                                    void* user) {
  static_cast<VQDevice*>(user)->OnVideoPacket(data, bytes, info, infoBytes);
}

void VQDevice::AudioEncodedCallback(const unsigned char* data, int bytes,
                                    const EncodedFrameInfo* info, int infoBytes,
                                    void* user) {
  static_cast<VQDevice*>(user)->OnAudioPacket(data, bytes, info, infoBytes);
}

void VQDevice::Mp4MuxerCallback(int code, void* user) {
  static_cast<VQDevice*>(user)->OnMuxerError(code);
}

void VQDevice::RtmpEventCallback(VQL_EVENT event, void* user) {
  static_cast<VQDevice*>(user)->OnRtmpEvent(event);
}

void VQDevice::OnVideoFrame(const unsigned char* frame, int stride) {
  // When the device captured the frame: on a busy machine the callback may
  // run long after it, and later than the audio callbacks run after theirs.
  uint64_t captured = VQS_GetCallbackCaptureTime();
  if (captured == 0) captured = port::MonotonicNanos();
  session_.EncodeFrame(frame, stride, captured);
  // The preview half never runs with an encoder lock held.
  PreviewFrame(frame, stride);
}

void VQDevice::OnAudioFrame(const unsigned char* pcm, int bytes,
                            VQAudioHandle handle) {
  // When the block's first sample was captured (0: the device does not say).
  const uint64_t captured = VQS_GetCallbackCaptureTime();
  // The hand-over releases the audio-device lock before the feed takes the
  // audio-encoder lock.
  if (!audio_.TakeBlock(handle)) return;
  session_.FeedAudio(pcm, bytes, captured);
}

void VQDevice::OnVideoPacket(const unsigned char* data, int bytes,
                             const EncodedFrameInfo* info, int infoBytes) {
  session_.OnVideoPacket(data, bytes, info, infoBytes);
}

void VQDevice::OnAudioPacket(const unsigned char* data, int bytes,
                             const EncodedFrameInfo* info, int infoBytes) {
  session_.OnAudioPacket(data, bytes, info, infoBytes);
}

void VQDevice::OnMuxerError(int code) { session_.OnMuxerError(code); }

void VQDevice::OnRtmpEvent(VQL_EVENT event) { session_.OnRtmpEvent(event); }

// ---- audio input ------------------------------------------------------------

int VQDevice::SelectAudioDevice(int index) { return audio_.Select(index); }

void VQDevice::ReleaseAudioDevice() { audio_.Release(); }

int VQDevice::ReopenAudioDevice() { return audio_.Reopen(); }

void VQDevice::CloseAudioHandle(void* handle) {
  audio_.CloseHandle(static_cast<VQAudioHandle>(handle));
}

int VQDevice::SetAudioMonitor(bool on) { return audio_.SetMonitor(on); }

// ---- recording session --------------------------------------------------------

int VQDevice::StartRecord(int* err) {
  return session_.Start(CurrentFormat(), err);
}

void VQDevice::StopRecord() { session_.Stop(); }

int VQDevice::CreateEncoders() {
  return session_.CreateEncoders(CurrentFormat());
}

int VQDevice::CreateMuxer(const QString& path) {
  return session_.CreateMuxer(path);
}

int VQDevice::GetStatistics(int* bytesPerSecond, double* framesPerSecond) {
  return session_.GetStatistics(bytesPerSecond, framesPerSecond);
}

int VQDevice::GetAverageByteRate() { return session_.GetAverageByteRate(); }

uint64_t VQDevice::GetMp4TailSize() const { return session_.GetMp4TailSize(); }

void VQDevice::GetSyncCounts(uint64_t* duplicated, uint64_t* dropped) const {
  session_.GetSyncCounts(duplicated, dropped);
}

QString VQDevice::GetRecordPath() const { return session_.GetRecordPath(); }
