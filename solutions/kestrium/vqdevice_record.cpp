// The recording and streaming session: start checks, encoders, muxer and
// RTMP client, the frame feed with its audio/video synchronisation, the
// encoded-unit road, statistics and stop.
#include <QDateTime>

#include "port/file_util.h"
#include "port/ticks.h"
#include "storage_path.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace {

// Encoder speed preset of the H264Quality setting (0 high quality,
// 1 balanced, 2 best speed); anything else is taken as balanced.
int SpeedPreset(int quality) {
  switch (quality) {
    case 0: return 1;
    case 2: return 7;
    default: return 4;
  }
}

}  // namespace

int VQDevice::StartRecord(int* err) {
  stopFlag_ = 1;
  {
    // Past this point no put is under way on an engine thread.
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
  }
  const bool record = settings_->GetEnableRecord();
  const bool rtmp = settings_->GetEnableRtmp();
  const QString root = settings_->GetRootStorage();
  // Never 0 or less: the settings store gives the default instead.
  const int bitrate = settings_->GetH264Bitrate();
  QString folder, path;
  if (record) {
    folder = storage_path::Join(root, "Video");
    if (!storage_path::FolderUsable(folder)) {
      if (err) *err = RecordErrorFolder;
      return 0;
    }
    // Free space is what this user may write on the folder's own file
    // system; the recording must last at least 60 s at the bit rate.
    const uint64_t free = port::DiskFreeBytes(folder.toUtf8().toStdString());
    const uint64_t rate = static_cast<uint64_t>(bitrate) * 1000 / 8;
    if (free / rate < 60) {
      if (err) *err = RecordErrorDiskSpace;
      return 0;
    }
    const QString stamp =
        QDateTime::currentDateTime().toString("yyyy.MM.dd hh.mm.ss");
    // Two starts within one second get distinct names; nothing is ever
    // overwritten. A path the muxer cannot hold is refused, never cut.
    path = storage_path::UniqueFile(folder, stamp, ".mp4");
    if (path.isEmpty() || !storage_path::RecordPathFits(path)) {
      if (err) *err = RecordErrorFolder;
      return 0;
    }
  }
  // The observers are asked before the encoder locks are taken: one of
  // them may show a modal box, and frames and audio blocks must not wait
  // for the user meanwhile.
  bool clientExists;
  {
    CAutoLock video(videoEncoderLock_);
    clientExists = rtmpClient_ != nullptr;
  }
  if (rtmp && !clientExists) {
    for (IVQDeviceNotify* n : Observers()) {
      if (n && !n->OnQueryStartStream(false)) return 0;
    }
  }

  // Encoders, muxer and client are made without the encoder locks: making
  // them takes long (encoder look-ahead, file creation, host lookup), and
  // capture and audio threads blocked meanwhile would feed stale data once
  // the locks are released. The stop flag keeps every put away from them
  // until the end; the locks are taken only to install each handle.
  if (record || rtmp) {
    if (!CreateEncoders()) return 0;
  }
  QString name;
  recordPath_.clear();
  if (record) {
    if (!CreateMuxer(path)) return 0;
    recordPath_ = path;
    name = storage_path::FileName(path);
  }
  if (rtmp && !rtmpClient_) {
    const QByteArray address = settings_->GetRtmpUrl().toUtf8();
    rtmpState_ = RtmpDisconnected;
    void* client = VQL_CreateRTMPClient(address.constData(), "", "", 5000,
                                        &VQDevice::RtmpEventCallback, this);
    if (client) {
      rtmpState_ = RtmpConnecting;
      VQL_SetRTMPAutoReconnect(client, 100);
      VQL_SetRTMPVideoFormat(client, width_, height_, frameDuration_, 10);
      if (currentAudio_) VQL_SetRTMPAudioFormat(client, 48000, 2, 1024);
      CAutoLock video(videoEncoderLock_);
      CAutoLock audio(audioEncoderLock_);
      CAutoLock videoPacket(videoPacketLock_);
      CAutoLock audioPacket(audioPacketLock_);
      rtmpClient_ = client;
    }
  }
  {
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
    startTick_ = port::TickCount32();
    startNanos_ = port::MonotonicNanos();
    firstFrameNanos_ = 0;
    frameCount_ = 0;
    audioSampleCount_ = 0;
    duplicatedFrames_ = 0;
    droppedFrames_ = 0;
    stopFlag_ = 0;
    recordingActive_ = 1;
  }
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnRecordStarted(name);
  }
  return 1;
}

int VQDevice::CreateEncoders() {
  const bool lowLatency =
      settings_->GetUseLowlatency() || settings_->GetEnableRtmp();
  H264EncoderParams params;
  memset(&params, 0, sizeof(params));
  params.width = width_;
  params.height = height_;
  params.frameDuration = frameDuration_;
  params.bitrate = settings_->GetH264Bitrate();
  params.speed = SpeedPreset(settings_->GetH264Quality());
  params.profileIdc = 100;
  params.keyFrameInterval = settings_->GetH264KeyFrame();
  params.gopRefDist = lowLatency ? 1 : 0;
  params.outputWidth = 0;
  params.outputHeight = 0;
  params.lowLatency = lowLatency ? 1 : 0;
  windowFrameCount_ = 0;
  totalVideoBytes_ = 0;
  windowVideoBytes_ = 0;
  // A frame duration of 0 or less (a device may report one after its pin
  // dialog) never reaches the encoder or the synchronisation's division;
  // the bit rate comes validated from the settings store.
  if (params.frameDuration <= 0) return 0;
  // Only this (GUI) thread changes the handles, so it reads them without a
  // lock; the engine threads read them under the encoder locks.
  if (!h264_) {
    H264EncoderHandle h264 = VQE_CreateH264Encoder(
        settings_->GetH264Encode(), colorCode_, &params,
        &VQDevice::VideoEncodedCallback, this);
    if (!h264) return 0;
    CAutoLock video(videoEncoderLock_);
    h264_ = h264;
    encodeFrameDuration_ = params.frameDuration;
  }
  if (audioIndex_ == -1) return 1;
  if (!aac_) {
    AACEncoderParams audioParams;
    audioParams.objectType = 2;
    audioParams.bitrate = settings_->GetAudioBitrate();
    audioParams.quality = settings_->GetAudioQuality();
    audioParams.outputFormat = 1;
    AACEncoderHandle aac = VQE_CreateAACEncoder(
        48000, &audioParams, &VQDevice::AudioEncodedCallback, this);
    if (!aac) return 0;
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
    aac_ = aac;
  }
  return 1;
}

int VQDevice::CreateMuxer(const QString& path) {
  QString p = path;
  p.replace('\\', '/');
  const std::wstring wide = p.toStdWString();
  // The muxer binds itself to the encoders; no put runs meanwhile because
  // the stop flag is set (see StartRecord).
  Mp4MuxerHandle muxer = VQE_CreateMp4Muxer(
      wide.c_str(), h264_, aac_, settings_->Get64bitTime() ? 1 : 0,
      &VQDevice::Mp4MuxerCallback, this);
  if (!muxer) {
    StopRecord();
    return 0;
  }
  {
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
    muxer_ = muxer;
  }
  if (audioIndex_ != -1) {
    VQAudioHandle handle = currentAudio_;
    if (handle) VQS_StartAudioCapture3(handle);
  }
  return 1;
}

void VQDevice::StopRecord() {
  stopFlag_ = 1;
  {
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
    // The muxer goes first: it does not own the encoders it is bound to.
    if (muxer_) {
      Mp4MuxerHandle m = muxer_;
      muxer_ = nullptr;
      VQE_DestroyMp4Muxer(m);
    }
    if (h264_) {
      H264EncoderHandle h = h264_;
      h264_ = nullptr;
      VQE_DestroyH264Encoder(h);
    }
    if (aac_) {
      AACEncoderHandle a = aac_;
      aac_ = nullptr;
      VQE_DestroyAACEncoder(a);
    }
  }
  VQAudioHandle audioHandle = currentAudio_;
  if (audioHandle) VQS_SetAudioWaveFileOutput3(audioHandle, nullptr);
  for (IVQDeviceNotify* n : Observers()) {
    if (n) n->OnRecordStopped();
  }
  {
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
    CAutoLock videoPacket(videoPacketLock_);
    CAutoLock audioPacket(audioPacketLock_);
    if (rtmpClient_) {
      void* client = rtmpClient_;
      rtmpClient_ = nullptr;
      VQL_DestroyRTMPClient(client);
    }
  }
  recordingActive_ = 0;
}

void VQDevice::FeedAudio(const unsigned char* pcm, int bytes,
                         uint64_t enteredNanos) {
  CAutoLock lock(audioEncoderLock_);
  if (stopFlag_ || !aac_ || bytes <= 0) return;
  if (audioSampleCount_ == 0) {
    // The sound starts at the instant of the first picture, so both tracks
    // of the file begin together: sound from before it is left out. A
    // block is delivered when its last sample was captured. Without any
    // picture for a second the sound starts on its own.
    uint64_t first = firstFrameNanos_;
    const uint64_t blockNanos =
        static_cast<uint64_t>(bytes / 4) * 1000000000ull / 48000;
    const uint64_t blockStart =
        enteredNanos > blockNanos ? enteredNanos - blockNanos : 0;
    if (first == 0) {
      // A block captured before the start (it waited for the lock) is
      // earlier than startNanos_: compare without subtracting.
      if (enteredNanos < startNanos_ + 1000000000ull) return;
      firstFrameNanos_.compare_exchange_strong(first, blockStart);
      first = firstFrameNanos_;
    }
    if (first > blockStart) {
      const uint64_t skip = (first - blockStart) * 48000 / 1000000000ull;
      if (skip >= static_cast<uint64_t>(bytes / 4)) return;
      pcm += skip * 4;
      bytes -= static_cast<int>(skip * 4);
    }
  }
  audioSampleCount_ += static_cast<uint64_t>(bytes / 4);
  VQE_AACEncoderPutFrame(aac_, pcm, bytes);
}

int VQDevice::SyncPuts(uint64_t frameCount, uint64_t audioSamples,
                       int frameDuration) {
  if (frameDuration <= 0) return 1;
  // How many frames the audio received so far covers.
  const uint64_t expected = (audioSamples * 1000 / 48000 * 10000) /
                            static_cast<uint64_t>(frameDuration);
  if (expected > frameCount + 3) return 2;  // video lags: put twice
  if (frameCount >= expected + 3) return 0;  // video leads: drop
  return 1;
}

void VQDevice::EncodeFrame(const unsigned char* frame, int stride,
                           uint64_t enteredNanos) {
  CAutoLock lock(videoEncoderLock_);
  if (stopFlag_ || !h264_) return;
  // The first picture of the recording marks where its sound begins.
  uint64_t none = 0;
  firstFrameNanos_.compare_exchange_strong(none, enteredNanos);
  ++windowFrameCount_;
  const uint64_t count = ++frameCount_;
  int puts = 1;
  if (currentAudio_) {
    puts = SyncPuts(count, audioSampleCount_, encodeFrameDuration_);
    if (puts == 2) {
      ++frameCount_;
      ++duplicatedFrames_;
    } else if (puts == 0) {
      --frameCount_;
      ++droppedFrames_;
    }
  }
  for (int i = 0; i < puts; ++i) {
    if (!VQE_H264EncoderPutFrame(h264_, frame, stride)) {
      CallDeviceError(DeviceErrorEncode);
    }
    // An observer may have stopped the feeding; the encoder stays until
    // the stop runs on the GUI thread.
    if (!h264_) break;
  }
}

void VQDevice::OnVideoPacket(const unsigned char* data, int bytes,
                             const EncodedFrameInfo* info, int infoBytes) {
  CAutoLock lock(videoPacketLock_);
  if (bytes > 0) {
    totalVideoBytes_ += static_cast<uint64_t>(bytes);
    windowVideoBytes_ += static_cast<uint64_t>(bytes);
  }
  if (rtmpClient_) {
    VQL_WriteRTMPData(rtmpClient_, 1, data, bytes, info, infoBytes);
  }
}

void VQDevice::OnAudioPacket(const unsigned char* data, int bytes,
                             const EncodedFrameInfo* info, int infoBytes) {
  CAutoLock lock(audioPacketLock_);
  if (bytes > 0 && rtmpClient_) {
    VQL_WriteRTMPData(rtmpClient_, 0, data, bytes, info, infoBytes);
  }
}

void VQDevice::OnMuxerError(int code) {
  (void)code;  // every failed write is a write failure for the user
  CallDeviceError(DeviceErrorWrite);
}

void VQDevice::OnRtmpEvent(VQL_EVENT event) {
  switch (event) {
    case VQL_EVENT_CONNECT_FAILED:
    case VQL_EVENT_CLOSED:
    case VQL_EVENT_CLOSED_WITH_ERROR:
      rtmpState_ = RtmpDisconnected;
      break;
    case VQL_EVENT_RTMP_CONNECTED:
      rtmpState_ = RtmpPublishing;
      break;
    default:
      break;
  }
}

int VQDevice::GetStatistics(int* bytesPerSecond, double* framesPerSecond) {
  const uint32_t now = port::TickCount32();
  const uint32_t elapsed = now - windowStartTick_;
  int bps = 0;
  double fps = 0.0;
  if (elapsed != 0) {
    bps = static_cast<int>(windowVideoBytes_ * 1000 / elapsed);
    fps = static_cast<double>(windowFrameCount_.load()) * 1000.0 / elapsed;
  }
  if (elapsed >= 5000) {
    windowFrameCount_ = 0;
    windowVideoBytes_ = 0;
    windowStartTick_ = now;
  }
  if (bytesPerSecond) *bytesPerSecond = bps;
  if (framesPerSecond) *framesPerSecond = fps;
  return 1;
}

int VQDevice::GetAverageByteRate() {
  const uint32_t now = port::TickCount32();
  const uint32_t elapsed = now - startTick_;
  if (elapsed == 0) return 0;
  return static_cast<int>(totalVideoBytes_ * 1000 / elapsed);
}

uint64_t VQDevice::GetMp4TailSize() const {
  return (audioSampleCount_ / 1024 + frameCount_) * 8 + 2048;
}

void VQDevice::GetSyncCounts(uint64_t* duplicated, uint64_t* dropped) const {
  if (duplicated) *duplicated = duplicatedFrames_;
  if (dropped) *dropped = droppedFrames_;
}

QString VQDevice::GetRecordPath() const { return recordPath_; }
