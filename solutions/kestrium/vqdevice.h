// The capture engine: the one object that owns every handle of the capture
// library, keeps the capture format, opens and closes the video device with
// its preview renderer and the audio input, runs recordings and streams
// (encoders, MP4 muxer, RTMP client), takes snapshots and reports to the
// user interface through IVQDeviceNotify.
//
// Threads: every public operation runs on the GUI thread unless its comment
// says otherwise. The capture library calls OnVideoFrame on its capture
// thread and OnAudioFrame / the level callback on its audio thread; the
// encoders call the packet callbacks inside their put calls; the protocol
// library calls OnRtmpEvent on its worker thread.
//
// Lock order (every lock is a recursive critical section taken with
// CAutoLock): video-encoder before audio-encoder; each encoder lock before
// its packet lock. The renderer lock and the audio-device lock are never
// held together with another engine lock, and the observer lock is a leaf
// held only while the list is copied. No lock is held across a call that
// waits for a capture thread (stop or close of a capture handle) when that
// thread's callback takes the same lock.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_VQDEVICE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_VQDEVICE_H_

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "device_error.h"
#include "ivqdevicenotify.h"
#include "libvqencoder.h"
#include "libvqprotocol.h"
#include "libvqstream2.h"
#include "port/critical_section.h"
#include "record_error.h"
#include "rtmp_state.h"

class VQSettings;

// The capture library's handles as the engine keeps them.
using VQCaptureHandle = VQSVideoCaptureHandle;
using VQRendererHandle = VQSVideoRendererHandle;
using VQAudioHandle = VQSAudioCaptureHandle;

class VQDevice {
 public:
  // The settings object must outlive the engine.
  explicit VQDevice(VQSettings* settings);
  virtual ~VQDevice();
  VQDevice(const VQDevice&) = delete;
  VQDevice& operator=(const VQDevice&) = delete;

  // ---- lifecycle and observers ------------------------------------------
  // Initialises the capture and protocol libraries, counts the devices,
  // reads the serial number of device 0 and the supported H.264 back ends.
  // 0 when a library fails or no video device can be read.
  int InitDevice();
  // Protocol library first, then the capture library (which closes what is
  // still open).
  void UninitDevice();
  // Appends an observer (no removal, no duplicate check). Safe while frames
  // flow.
  void AddNotify(IVQDeviceNotify* notify);
  void NotifyVideoDeviceName(const QString& name);
  void NotifyUnPreview(bool unPreview);
  void NotifyVideoFormatChanged();

  // ---- video device, format and preview ---------------------------------
  // Opens device index with its renderer in window (0: the stored one).
  // 1 when it runs; 0 after closing whatever was half open.
  int SelectVideoDevice(int index, VQSWindow window);
  void CloseVideoDevice();
  int TestVideoFormat(int colorCode, int width, int height, double fps);
  // Negotiates and applies the format; the result of starting the capture.
  int ApplyVideoFormat(bool fromSettings);
  // Re-applies the format settings to the open device (reopens it when
  // the colour code changed).
  int ApplySettings();
  void ShowPinPropertyDialog();
  // The preview window's client size, which the preview windows report
  // before they call RepositionRenderer.
  void SetPreviewClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
  }
  void RepositionRenderer();
  void RepaintRenderer();
  void CreateRenderer();
  void SetMonitorPower(bool on);

  // ---- audio --------------------------------------------------------------
  int SelectAudioDevice(int index);
  void ReleaseAudioDevice();
  // Opens the current input again; it takes over on its first block.
  int ReopenAudioDevice();
  // Stops and closes an audio handle handed over by OnCloseAudioHandle.
  void CloseAudioHandle(void* handle);
  int SetAudioMonitor(bool on);

  // ---- small accessors ----------------------------------------------------
  void SetPreview(bool preview) { previewWanted_ = preview ? 1 : 0; }
  int HasIntelEncoder() const { return intelAvailable_; }
  int HasNvidiaEncoder() const { return nvidiaAvailable_; }
  int GetDeviceCount(bool video) const {
    return video ? videoDeviceCount_ : audioDeviceCount_;
  }
  int GetDeviceName(bool video, int index, QString* name);
  int GetAudioLevel() const { return audioLevel_; }
  int IsRecording() const { return recordingActive_; }
  int IsVideoCaptureStarted();
  int GetVideoDeviceIndex() const { return videoIndex_; }
  int GetAudioDeviceIndex() const { return audioIndex_; }
  // The capture format in use.
  void GetVideoFormat(int* colorCode, int* width, int* height,
                      int* frameDuration) const;

  // ---- serial number, snapshots, device controls ------------------------
  const char* GetSerialNo() const { return serial_; }
  int CreateSnapshot(int* err);
  int TakeSnapshot(const QString& path, int quality);
  void ShowPropertyDialog();
  int GetAMPValue(int property, int* value, int* flags);
  int SetAMPValue(int property, int value, int flags);

  // ---- recording and streaming ------------------------------------------
  int StartRecord(int* err);
  void StopRecord();
  // Stops feeding the encoders; may run on an engine thread inside an
  // observer call.
  void StopFeeding() { stopFlag_ = 1; }
  int CreateEncoders();
  int CreateMuxer(const QString& path);
  int GetStatistics(int* bytesPerSecond, double* framesPerSecond);
  int GetAverageByteRate();
  uint64_t GetMp4TailSize() const;
  RtmpState GetRtmpState() const {
    return static_cast<RtmpState>(rtmpState_.load());
  }
  // The audio/video synchronisation of one frame: how often it is put
  // (0 dropped, 1, 2) when frameCount frames (this one included) met
  // audioSamples sample frames of 48 kHz audio at frameDuration (100 ns).
  static int SyncPuts(uint64_t frameCount, uint64_t audioSamples,
                      int frameDuration);
  // Frames the audio/video synchronisation put twice and dropped since the
  // recording started.
  void GetSyncCounts(uint64_t* duplicated, uint64_t* dropped) const;
  // The path of the MP4 file of the running (or last) recording; empty
  // when none was recorded.
  QString GetRecordPath() const;

  // ---- callbacks registered with the libraries --------------------------
  static void VideoCaptureCallback(const unsigned char* frame, int stride,
                                   void* user);
  static void AudioCaptureCallback(const unsigned char* pcm, int bytes,
                                   void* user);
  static void AudioMeterCallback(int level, void* user);
  static void VideoEncodedCallback(const unsigned char* data, int bytes,
                                   const EncodedFrameInfo* info,
                                   int infoBytes, void* user);
  static void AudioEncodedCallback(const unsigned char* data, int bytes,
                                   const EncodedFrameInfo* info,
                                   int infoBytes, void* user);
  static void Mp4MuxerCallback(int code, void* user);
  static void RtmpEventCallback(VQL_EVENT event, void* user);

  // Capture thread.
  void OnVideoFrame(const unsigned char* frame, int stride);
  // Audio thread.
  void OnAudioFrame(const unsigned char* pcm, int bytes, VQAudioHandle handle);
  // Inside the encoders' put calls.
  void OnVideoPacket(const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes);
  void OnAudioPacket(const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes);
  void OnMuxerError(int code);
  // The RTMP client's worker thread.
  void OnRtmpEvent(VQL_EVENT event);

  // Where the USB HID lookup of the serial number searches (tests point
  // them at a fake tree): "/sys" and "/dev" by default.
  void SetHidRoots(const std::string& sysfsRoot, const std::string& devRoot);

 private:
  // The user pointer given with an audio handle's callbacks: it names the
  // handle the blocks come from. Lives until the handle is closed.
  struct AudioContext {
    VQDevice* engine;
    VQAudioHandle handle;
  };

  std::vector<IVQDeviceNotify*> Observers() const;
  void ReadSerialNumber(VQCaptureHandle capture, const char16_t* devicePath);
  void PreviewFrame(const unsigned char* frame, int stride);
  // The encoding halves; entered is when the callback began (monotonic ns).
  void EncodeFrame(const unsigned char* frame, int stride, uint64_t entered);
  void FeedAudio(const unsigned char* pcm, int bytes, uint64_t entered);
  // Under the renderer lock.
  bool CreateRendererLocked();
  void DestroyRendererLocked();
  // Opens audio input index, started and with callbacks; NULL on failure.
  VQAudioHandle OpenAudioInput(int index, bool monitor);
  // Clears the callbacks, stops and closes handle, frees its context. No
  // engine lock may be held that the handle's thread takes.
  void ShutAudioHandle(VQAudioHandle handle);
  void ForgetAudioContext(VQAudioHandle handle);
  void CallDeviceError(int code);
  int ColorCodeFromSetting() const;

  VQSettings* const settings_;

  std::atomic<int> is4K_{0};
  std::atomic<int> drawToggle_{0};
  VQCaptureHandle capture_ = nullptr;  // GUI thread only
  VQRendererHandle renderer_ = nullptr;  // guarded by rendererLock_
  std::atomic<int> previewWanted_{1};
  std::atomic<int> videoIndex_{-1};
  std::atomic<int> audioIndex_{-1};
  int intelAvailable_ = 0;
  int nvidiaAvailable_ = 0;
  int videoDeviceCount_ = 0;
  int audioDeviceCount_ = 0;
  // Audio handles: written under audioDeviceLock_, read without it on the
  // engine threads (hence atomic).
  std::atomic<VQAudioHandle> currentAudio_{nullptr};
  std::atomic<VQAudioHandle> pendingAudio_{nullptr};
  port::CriticalSection audioDeviceLock_;  // guards the two handles' changes
                                           // and audioContexts_
  std::map<VQAudioHandle, std::unique_ptr<AudioContext>> audioContexts_;
  VQS_GUID monitorGuid_{};  // GUI thread only
  // The capture format: written on the GUI thread, read by the capture
  // thread's preview half.
  std::atomic<int> width_{640};
  std::atomic<int> height_{480};
  std::atomic<int> frameDuration_{400000};
  std::atomic<int> colorCode_{3};
  VQSWindow previewWindow_ = 0;  // GUI thread only
  int clientWidth_ = 0;          // GUI thread only
  int clientHeight_ = 0;         // GUI thread only
  std::atomic<int> audioLevel_{0};

  mutable port::CriticalSection observerLock_;  // guards observers_
  std::vector<IVQDeviceNotify*> observers_;

  void* rtmpClient_ = nullptr;  // guarded by both encoder locks to change,
                                // read under a packet lock
  std::atomic<int> rtmpState_{RtmpDisconnected};
  char serial_[64] = {};

  std::atomic<int> stopFlag_{0};
  H264EncoderHandle h264_ = nullptr;  // guarded by videoEncoderLock_
  AACEncoderHandle aac_ = nullptr;    // guarded by audioEncoderLock_
  Mp4MuxerHandle muxer_ = nullptr;    // guarded by both encoder locks
  int encodeFrameDuration_ = 0;       // guarded by videoEncoderLock_
  QString recordPath_;                // GUI thread only

  port::CriticalSection videoPacketLock_;   // RTMP writes of video units
  port::CriticalSection audioPacketLock_;   // RTMP writes of audio frames
  port::CriticalSection videoEncoderLock_;  // h264_, muxer_, the frame feed
  port::CriticalSection audioEncoderLock_;  // aac_, the audio feed
  port::CriticalSection rendererLock_;      // renderer_

  std::atomic<uint64_t> windowFrameCount_{0};
  std::atomic<uint64_t> totalVideoBytes_{0};
  std::atomic<uint64_t> windowVideoBytes_{0};
  std::atomic<uint32_t> startTick_{0};
  std::atomic<uint32_t> windowStartTick_{0};
  std::atomic<int> monitorOn_{0};
  std::atomic<uint64_t> frameCount_{0};
  std::atomic<uint64_t> audioSampleCount_{0};
  std::atomic<uint64_t> duplicatedFrames_{0};
  // Start of the recording and the arrival of its first picture, in
  // monotonic nanoseconds: the sound of the file starts there.
  std::atomic<uint64_t> startNanos_{0};
  std::atomic<uint64_t> firstFrameNanos_{0};
  std::atomic<uint64_t> droppedFrames_{0};
  std::atomic<int> recordingActive_{0};
  std::atomic<uint32_t> lastRendererMissingTick_{0};

  std::string hidSysfsRoot_ = "/sys";
  std::string hidDevRoot_ = "/dev";
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_VQDEVICE_H_
