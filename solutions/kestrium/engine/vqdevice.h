// The capture engine: the one object that owns every handle of the capture
// library, keeps the capture format, opens and closes the video device with
// its preview renderer, and reports to the user interface through
// IVQDeviceNotify. It is the front of two parts of its own: the audio input
// (AudioInput) and the recording and streaming session (RecordingSession:
// encoders, MP4 muxer, RTMP client, statistics). Snapshots and the serial
// number are its own.
//
// Threads: every public operation runs on the GUI thread unless its comment
// says otherwise. The capture library calls OnVideoFrame on its capture
// thread and OnAudioFrame / the level callback on its audio thread; the
// encoders call the packet callbacks inside their put calls; the protocol
// library calls OnRtmpEvent on its worker thread.
//
// Locks of the whole engine (each a recursive critical section taken with
// CAutoLock; each part states its own at its locks): the session's
// video-encoder, audio-encoder, video-packet and audio-packet locks, in
// that order; the audio input's audio-device lock and the renderer lock
// here, never held together with another engine lock; the observer list's
// lock, a leaf. No lock is held across a call that waits for a capture
// thread (stop or close of a capture handle) when that thread's callback
// takes the same lock.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQDEVICE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQDEVICE_H_

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

#include "audio_input.h"
#include "device_error.h"
#include "ivqdevicenotify.h"
#include "libvqencoder.h"
#include "libvqprotocol.h"
#include "libvqstream2.h"
#include "observer_list.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"
#include "record_error.h"
#include "recording_session.h"
#include "rtmp_state.h"

class VQSettings;

// The capture library's handles as the engine keeps them.
using VQCaptureHandle = VQSVideoCaptureHandle;
using VQRendererHandle = VQSVideoRendererHandle;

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
  bool GetPreview() const { return previewWanted_ != 0; }
  int HasIntelEncoder() const { return intelAvailable_; }
  int HasNvidiaEncoder() const { return nvidiaAvailable_; }
  // Tests: the H.264 back ends as if the encoder library's support mask
  // had been this one at InitDevice.
  void SetEncoderMaskForTest(int mask) {
    intelAvailable_ = mask & kH264EncoderIntel;
    nvidiaAvailable_ = mask & kH264EncoderNvidia;
  }
  int GetDeviceCount(bool video) const {
    return video ? videoDeviceCount_ : audioDeviceCount_;
  }
  int GetDeviceName(bool video, int index, QString* name);
  int GetAudioLevel() const { return audio_.Level(); }
  int IsRecording() const { return session_.IsRecording(); }
  int IsVideoCaptureStarted();
  int GetVideoDeviceIndex() const { return videoIndex_; }
  int GetAudioDeviceIndex() const { return audio_.Index(); }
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
  void StopFeeding() { session_.StopFeeding(); }
  // The user's stop (GUI thread): what was captured before it still goes
  // into the file, then the feeding stops.
  void FinishFeeding() { session_.FinishFeeding(); }
  bool IsStopping() const { return session_.IsStopping(); }
  int CreateEncoders();
  int CreateMuxer(const QString& path);
  int GetStatistics(int* bytesPerSecond, double* framesPerSecond);
  int GetAverageByteRate();
  uint64_t GetMp4TailSize() const;
  RtmpState GetRtmpState() const { return session_.GetRtmpState(); }
  // The audio/video synchronisation of one frame: how often it is put
  // (0 dropped, 1, 2) when frameCount frames (this one included) met
  // audioSamples sample frames of 48 kHz audio at frameDuration (100 ns).
  static int SyncPuts(uint64_t frameCount, uint64_t audioSamples,
                      int frameDuration) {
    return RecordingSession::SyncPuts(frameCount, audioSamples, frameDuration);
  }
  // Extra puts of the audio/video synchronisation (frames put twice, places
  // of frames the device lost) and frames it dropped since the recording
  // started.
  void GetSyncCounts(uint64_t* duplicated, uint64_t* dropped) const;
  // The path of the MP4 file of the running (or last) recording; empty
  // when none was recorded.
  QString GetRecordPath() const;
  // What became of the last recording's file (RecordingSession).
  RecordFileState GetRecordFileState() const {
    return session_.GetRecordFileState();
  }
  // GUI thread, status tick: the running recording's file or folder was
  // removed.
  bool IsRecordFileLost() const { return session_.IsRecordFileLost(); }

  // ---- callbacks registered with the libraries --------------------------
  static void VideoCaptureCallback(const unsigned char* frame, int stride,
                                   void* user);
  static void AudioCaptureCallback(const unsigned char* pcm, int bytes,
                                   void* user);
  static void AudioMeterCallback(int level, void* user);
  static void VideoEncodedCallback(const unsigned char* data, int bytes,
                                   const EncodedFrameInfo* info, int infoBytes,
                                   void* user);
  static void AudioEncodedCallback(const unsigned char* data, int bytes,
                                   const EncodedFrameInfo* info, int infoBytes,
                                   void* user);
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
  void ReadSerialNumber(VQCaptureHandle capture, const char16_t* devicePath);
  void PreviewFrame(const unsigned char* frame, int stride);
  bool CreateRendererLocked() REQUIRES(rendererLock_);
  void DestroyRendererLocked() REQUIRES(rendererLock_);
  int ColorCodeFromSetting() const;
  CaptureFormat CurrentFormat() const;

  VQSettings* const settings_;
  // Before the parts below, which are given it.
  ObserverList observers_;
  AudioInput audio_;
  RecordingSession session_;

  int videoIndex_ = -1;  // GUI thread only; -2 while a reopen is forced
  VQCaptureHandle capture_ = nullptr;  // GUI thread only
  int intelAvailable_ = 0;
  int nvidiaAvailable_ = 0;
  int videoDeviceCount_ = 0;
  int audioDeviceCount_ = 0;
  VQS_GUID monitorGuid_{};       // GUI thread only
  VQSWindow previewWindow_ = 0;  // GUI thread only
  int clientWidth_ = 0;          // GUI thread only
  int clientHeight_ = 0;         // GUI thread only
  char serial_[64] = {};

  // Guards the renderer between its creation and destruction on the GUI
  // thread and the drawing capture thread. Never held with another engine
  // lock but the observer list's leaf.
  port::CriticalSection rendererLock_;
  VQRendererHandle renderer_ GUARDED_BY(rendererLock_) = nullptr;

  // Written on the GUI thread and read without a lock by the preview half
  // on the capture thread (the capture format, the 4K, preview and monitor
  // flags): a stale value costs at most one frame. The draw toggle and the
  // renderer-missing tick belong to the preview half, which runs on a new
  // thread whenever the capture is started again.
  std::atomic<int> width_{640};
  std::atomic<int> height_{480};
  std::atomic<int> frameDuration_{400000};
  std::atomic<int> colorCode_{3};
  std::atomic<int> is4K_{0};
  std::atomic<int> drawToggle_{0};
  std::atomic<int> previewWanted_{1};
  std::atomic<int> monitorOn_{0};
  std::atomic<uint32_t> lastRendererMissingTick_{0};

  std::string hidSysfsRoot_ = "/sys";
  std::string hidDevRoot_ = "/dev";
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQDEVICE_H_
