// The recording and streaming session: start checks, encoders, muxer, RTMP
// client and TS sender, the frame and audio feeds with their synchronisation, the
// encoded-unit road, statistics and stop.
#include "recording_session.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "audio_input.h"
#include "device_error.h"
#include "observer_list.h"
#include "port/file_util.h"
#include "port/ticks.h"
#include "record_error.h"
#include "recording_repair.h"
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

bool Fail(int* err, RecordError code) {
  if (err) *err = code;
  return false;
}

}  // namespace

RecordingSession::RecordingSession(VQDevice* engine, VQSettings* settings,
                                   const ObserverList* observers,
                                   const AudioInput* audio)
    : engine_(engine),
      settings_(settings),
      observers_(observers),
      audio_(audio) {}

// ---- start ------------------------------------------------------------------

int RecordingSession::Start(const CaptureFormat& format, int* err) {
  stopFlag_ = 1;
  WaitForPuts();
  const bool record = settings_->GetEnableRecord();
  const bool rtmp = settings_->GetEnableRtmp();
  // MPEG-TS goes the way of RTMP: the observers are asked, encoders are
  // made, low latency is forced.
  const bool ts = settings_->GetEnableMpegTs();
  const QString root = settings_->GetRootStorage();
  // Never 0 or less: the settings store gives the default instead.
  const int bitrate = settings_->GetH264Bitrate();
  QString path;
  if (record && !ChooseRecordPath(root, bitrate, &path, err)) return 0;
  // The observers are asked before anything is made and with no lock held:
  // one of them may show a modal box, and frames and audio blocks must not
  // wait for the user meanwhile.
  if ((rtmp || ts) && !StreamAllowed(rtmp, ts)) return 0;

  // Encoders, muxer and client are made without the encoder locks: making
  // them takes long (encoder look-ahead, file creation, host lookup), and
  // capture and audio threads blocked meanwhile would feed stale data once
  // the locks are released. The stop flag keeps every put away from them
  // until Begin; the locks are taken only to install each handle.
  if ((record || rtmp || ts) && !CreateEncoders(format)) return 0;
  QString name;
  recordPath_.clear();
  recordFd_.Reset();
  recordFileState_ = RecordFileState::kNone;
  if (record) {
    // The folder passed its checks; a muxer that still cannot be made
    // (a name taken since it was chosen, a file system out of inodes) is
    // no folder fault, so no code: the caller tells it apart.
    if (!CreateMuxer(path)) return 0;
    StartAudioCapture();
    recordPath_ = path;
    recordFd_ = port::OpenRegularFileForReading(
        QFile::encodeName(path).constData(), true);
    recordFileState_ = RecordFileState::kRecording;
    name = storage_path::FileName(path);
  }
  if (rtmp) CreateRtmpClient(format);
  if (ts) CreateTsSender();
  Begin();
  NotifyStarted(name);
  return 1;
}

void RecordingSession::WaitForPuts() {
  // Taking both encoder locks once is enough: a put that starts after this
  // sees the stop flag.
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
}

bool RecordingSession::ChooseRecordPath(const QString& root, int bitrateKbps,
                                        QString* path, int* err) {
  const QString folder = storage_path::Join(root, "Video");
  if (!storage_path::FolderUsable(folder)) return Fail(err, RecordErrorFolder);
  // Free space is what this user may write on the folder's own file
  // system; the recording must last at least 60 s at the bit rate.
  const uint64_t free = port::DiskFreeBytes(folder.toUtf8().toStdString());
  const uint64_t rate = static_cast<uint64_t>(bitrateKbps) * 1000 / 8;
  if (free / rate < 60) return Fail(err, RecordErrorDiskSpace);
  const QString stamp =
      QDateTime::currentDateTime().toString("yyyy.MM.dd hh.mm.ss");
  // Two starts within one second get distinct names; nothing is ever
  // overwritten. A path the muxer cannot hold is refused, never cut.
  *path = storage_path::UniqueFile(folder, stamp, ".mp4");
  if (path->isEmpty() || !storage_path::RecordPathFits(*path)) {
    return Fail(err, RecordErrorFolder);
  }
  return true;
}

bool RecordingSession::StreamAllowed(bool rtmp, bool ts) const {
  if ((!rtmp || RtmpClientExists()) && (!ts || TsSenderExists())) return true;
  return !observers_->AskUntil(
      false, [](IVQDeviceNotify* n) { return n->OnQueryStartStream(false); });
}

int RecordingSession::CreateEncoders(const CaptureFormat& format) {
  const bool lowLatency = settings_->GetUseLowlatency() ||
                          settings_->GetEnableRtmp() ||
                          settings_->GetEnableMpegTs();
  H264EncoderParams params;
  memset(&params, 0, sizeof(params));
  params.width = format.width;
  params.height = format.height;
  params.frameDuration = format.frameDuration;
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
  if (!CreateVideoEncoder(format, params)) return 0;
  if (audio_->Index() == -1) return 1;
  return CreateAudioEncoder() ? 1 : 0;
}

bool RecordingSession::CreateVideoEncoder(const CaptureFormat& format,
                                          const H264EncoderParams& params) {
  // Only this (GUI) thread changes the handles: one that exists now still
  // exists below.
  {
    CAutoLock video(videoEncoderLock_);
    if (h264_) return true;
  }
  H264EncoderHandle h264 =
      VQE_CreateH264Encoder(settings_->GetH264Encode(), format.colorCode,
                            &params, &VQDevice::VideoEncodedCallback, engine_);
  if (!h264) return false;
  CAutoLock video(videoEncoderLock_);
  h264_ = h264;
  encodeFrameDuration_ = params.frameDuration;
  keptPicture_.Reset(format.colorCode, format.height);
  return true;
}

bool RecordingSession::CreateAudioEncoder() {
  {
    CAutoLock audio(audioEncoderLock_);
    if (aac_) return true;
  }
  AACEncoderParams params;
  params.objectType = 2;
  params.bitrate = settings_->GetAudioBitrate();
  params.quality = settings_->GetAudioQuality();
  params.outputFormat = 1;
  AACEncoderHandle aac =
      VQE_CreateAACEncoder(static_cast<int>(kAudioRate), &params,
                           &VQDevice::AudioEncodedCallback, engine_);
  if (!aac) return false;
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  aac_ = aac;
  return true;
}

int RecordingSession::CreateMuxer(const QString& path) {
  QString p = path;
  p.replace('\\', '/');
  const std::wstring wide = p.toStdWString();
  H264EncoderHandle h264;
  AACEncoderHandle aac;
  {
    CAutoLock video(videoEncoderLock_);
    CAutoLock audio(audioEncoderLock_);
    h264 = h264_;
    aac = aac_;
  }
  // The muxer binds itself to the encoders; no put runs meanwhile because
  // the stop flag is set (see Start), and only this thread changes them.
  Mp4MuxerHandle muxer = VQE_CreateMp4Muxer(
      wide.c_str(), h264, aac, settings_->Get64bitTime() ? 1 : 0,
      &VQDevice::Mp4MuxerCallback, engine_);
  // The encoders stay until the caller's stop, as after any failed step.
  if (!muxer) return 0;
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  muxer_ = muxer;
  return 1;
}

void RecordingSession::StartAudioCapture() {
  // Started again for the file, should the input have stopped since it
  // was chosen.
  if (audio_->Index() == -1) return;
  VQAudioHandle handle = audio_->Current();
  if (handle) VQS_StartAudioCapture3(handle);
}

bool RecordingSession::RtmpClientExists() const {
  CAutoLock lock(videoPacketLock_);
  return rtmpClient_ != nullptr;
}

void RecordingSession::CreateRtmpClient(const CaptureFormat& format) {
  if (RtmpClientExists()) return;
  const QByteArray address = settings_->GetRtmpUrl().toUtf8();
  rtmpState_ = RtmpDisconnected;
  void* client = VQL_CreateRTMPClient(address.constData(), "", "", 5000,
                                      &VQDevice::RtmpEventCallback, engine_);
  if (!client) return;
  rtmpState_ = RtmpConnecting;
  VQL_SetRTMPAutoReconnect(client, 100);
  VQL_SetRTMPVideoFormat(client, format.width, format.height,
                         format.frameDuration, 10);
  if (audio_->Current())
    VQL_SetRTMPAudioFormat(client, static_cast<int>(kAudioRate), 2, 1024);
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  CAutoLock videoPacket(videoPacketLock_);
  CAutoLock audioPacket(audioPacketLock_);
  rtmpClient_ = client;
}

bool RecordingSession::TsSenderExists() const {
  CAutoLock lock(videoPacketLock_);
  return tsSender_ != nullptr;
}

void RecordingSession::CreateTsSender() {
  if (TsSenderExists()) return;
  const QByteArray destinations = settings_->GetMpegTsAddr().toUtf8();
  void* sender =
      VQL_CreateTSSender(destinations.constData(), audio_->Current() ? 1 : 0);
  if (!sender) return;
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  CAutoLock videoPacket(videoPacketLock_);
  CAutoLock audioPacket(audioPacketLock_);
  tsSender_ = sender;
}

void RecordingSession::Begin() {
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  startTick_ = port::TickCount32();
  startNanos_ = port::MonotonicNanos();
  firstFrameNanos_ = 0;
  frameCount_ = 0;
  audioSampleCount_ = 0;
  duplicatedFrames_ = 0;
  droppedFrames_ = 0;
  endNanos_ = 0;
  stopFlag_ = 0;
  recordingActive_ = 1;
}

void RecordingSession::NotifyStarted(const QString& name) {
  startNotified_ = true;
  observers_->ForEach(
      [&name](IVQDeviceNotify* n) { n->OnRecordStarted(name); });
}

// ---- stop ---------------------------------------------------------------------

void RecordingSession::FinishFeeding() {
  // A stop that follows an error or a lost file has nothing to wait for.
  if (!recordingActive_ || stopFlag_ || IsRecordFileLost()) {
    StopFeeding();
    return;
  }
  bool audio;
  {
    CAutoLock lock(audioEncoderLock_);
    audio = aac_ != nullptr;
  }
  {
    port::MutexLock lock(endMutex_);
    videoEnded_ = false;
    audioEnded_ = !audio;
  }
  endNanos_ = port::MonotonicNanos();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::nanoseconds(kFinishWaitNanos);
  {
    port::MutexLock lock(endMutex_);
    while (!(videoEnded_ && audioEnded_) && !stopFlag_) {
      if (!feedEnded_.WaitUntil(deadline)) break;
    }
  }
  StopFeeding();
}

void RecordingSession::StopFeeding() {
  stopFlag_ = 1;
  port::MutexLock lock(endMutex_);
  feedEnded_.SignalAll();
}

void RecordingSession::FeedEnded(bool video) {
  port::MutexLock lock(endMutex_);
  (video ? videoEnded_ : audioEnded_) = true;
  feedEnded_.SignalAll();
}

bool RecordingSession::BeforeEnd(uint64_t captured) {
  const uint64_t end = endNanos_;
  if (end == 0 || captured < end) return true;
  FillToEnd(end);
  FeedEnded(true);
  return false;
}

void RecordingSession::FillToEnd(uint64_t end) {
  // A full capture queue drops its oldest frames, and while a slow encode
  // drains it after the stop those are the last ones before the stop. The
  // first frame past the stop shows their loss as any later frame shows a
  // gap: the picture before it fills their places, up to the stop, and
  // the picture ends with the sound.
  if (!audio_->Current()) return;
  const uint64_t places = GapPlaces(end, frameCount_ + 1);
  frameCount_ += places;
  duplicatedFrames_ += places;
  PutKept(places);
}

bool RecordingSession::CutAtEnd(uint64_t captured, int* bytes) {
  const uint64_t end = endNanos_;
  if (end == 0) return true;
  const uint64_t before =
      captured < end ? (end - captured) * kAudioRate / kNanosPerSecond : 0;
  if (before >= static_cast<uint64_t>(*bytes / kSampleFrameBytes)) return true;
  FeedEnded(false);
  *bytes = static_cast<int>(before) * kSampleFrameBytes;
  return before > 0;
}

void RecordingSession::Stop() {
  FinishFeeding();
  // Asked before the close: a recording stopped before its first sample
  // has its empty file removed by the close, which is no loss.
  const bool lost = IsRecordFileLost();
  const bool closed = DestroyCodecs();
  if (recordFileState_ == RecordFileState::kRecording) {
    recordFileState_ = SettleRecordFile(closed, lost);
  }
  recordFd_.Reset();
  VQAudioHandle audioHandle = audio_->Current();
  if (audioHandle) VQS_SetAudioWaveFileOutput3(audioHandle, nullptr);
  // Observers hear a stop only for a recording they heard start: the stop
  // that cleans up after a failed start ends nothing they know of.
  if (std::exchange(startNotified_, false)) {
    observers_->ForEach([](IVQDeviceNotify* n) { n->OnRecordStopped(); });
  }
  DestroyRtmpClient();
  recordingActive_ = 0;
}

bool RecordingSession::DestroyCodecs() {
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  // The muxer goes first: it does not own the encoders it is bound to.
  // Each member is cleared before its handle is destroyed.
  bool closed = true;
  if (muxer_) closed = VQE_DestroyMp4Muxer(std::exchange(muxer_, nullptr)) != 0;
  if (h264_) VQE_DestroyH264Encoder(std::exchange(h264_, nullptr));
  if (aac_) VQE_DestroyAACEncoder(std::exchange(aac_, nullptr));
  return closed;
}

bool RecordingSession::IsRecordFileLost() const {
  if (!recordFd_) return false;
  struct stat st;
  if (::fstat(recordFd_.Get(), &st) == 0 && st.st_nlink == 0) return true;
  return !QFileInfo(QFileInfo(recordPath_).absolutePath()).isDir();
}

RecordFileState RecordingSession::SettleRecordFile(bool closed, bool lost) {
  // Written on into a file without a name: whatever the close said, there
  // is nothing to offer.
  if (lost) {
    recordPath_.clear();
    return RecordFileState::kLost;
  }
  const std::string path = QFile::encodeName(recordPath_).toStdString();
  if (closed) return RecordFileState::kFinished;
  if (!port::FileExists(path)) {
    // Stopped before any sample: the muxer leaves no file.
    recordPath_.clear();
    return RecordFileState::kNone;
  }
  // The close failed (a write error, a full disk): the file and its
  // journal stayed. The repair writes the movie box the close could not;
  // with too little room it waits for the next start.
  const QString folder = QFileInfo(recordPath_).absolutePath();
  if (port::DiskFreeBytes(QFile::encodeName(folder).toStdString()) <
      GetMp4TailSize()) {
    return RecordFileState::kKeptForRepair;
  }
  return recording_repair::Repair(recordPath_) ==
                 recording_repair::Outcome::kRepaired
             ? RecordFileState::kRepaired
             : RecordFileState::kKeptForRepair;
}

void RecordingSession::DestroyRtmpClient() {
  CAutoLock video(videoEncoderLock_);
  CAutoLock audio(audioEncoderLock_);
  CAutoLock videoPacket(videoPacketLock_);
  CAutoLock audioPacket(audioPacketLock_);
  // The RTMP state keeps its last value.
  if (rtmpClient_) VQL_DestroyRTMPClient(std::exchange(rtmpClient_, nullptr));
  if (tsSender_) VQL_DestroyTSSender(std::exchange(tsSender_, nullptr));
}

// ---- feeds ----------------------------------------------------------------------

int RecordingSession::SyncPuts(uint64_t frameCount, uint64_t audioSamples,
                               int frameDuration) {
  if (frameDuration <= 0) return 1;
  // How many frames the audio received so far covers.
  const uint64_t expected = (audioSamples * 1000 / kAudioRate * 10000) /
                            static_cast<uint64_t>(frameDuration);
  if (expected > frameCount + 3) return 2;   // video lags: put twice
  if (frameCount >= expected + 3) return 0;  // video leads: drop
  return 1;
}

uint64_t RecordingSession::AudioSamplesAt(uint64_t captured) const {
  const uint64_t fed = audioSampleCount_;
  const uint64_t first = firstFrameNanos_;
  if (first == 0 || fed == 0) return fed;
  // The sound is placed on the capture time line from the first picture
  // on, so the samples that belong before this frame follow from its
  // capture time, however far the audio callbacks run ahead or behind.
  // Within seconds of what was fed: an input that stalls for longer is
  // followed as it delivers.
  const uint64_t at =
      captured > first ? (captured - first) * kAudioRate / kNanosPerSecond : 0;
  const uint64_t reach = 5 * kAudioRate;
  const uint64_t low = fed > reach ? fed - reach : 0;
  return std::min(std::max(at, low), fed + reach);
}

uint64_t RecordingSession::GapPlaces(uint64_t captured, uint64_t count) const {
  const uint64_t first = firstFrameNanos_;
  if (keptPicture_.Empty() || encodeFrameDuration_ <= 0 || first == 0 ||
      captured <= first) {
    return 0;
  }
  const uint64_t frameNanos = static_cast<uint64_t>(encodeFrameDuration_) * 100;
  // The frame's place counted in frames from the first picture, to the
  // nearest: count already counts this frame.
  const uint64_t place = (captured - first + frameNanos / 2) / frameNanos;
  if (place < count) return 0;
  const uint64_t most = std::max<uint64_t>(kLongestGapNanos / frameNanos, 1);
  return std::min(place + 1 - count, most);
}

bool RecordingSession::PutKept(uint64_t places) {
  for (uint64_t i = 0; i < places; ++i) {
    if (!PutFrame(keptPicture_.Data(), keptPicture_.Stride())) return false;
  }
  return true;
}

RecordingSession::FramePuts RecordingSession::CountFrame(uint64_t captured) {
  ++windowFrameCount_;
  const uint64_t count = ++frameCount_;
  FramePuts puts;
  // Without an audio input every frame is put once.
  if (!audio_->Current()) return puts;
  puts.keep = true;
  puts.current =
      SyncPuts(count, AudioSamplesAt(captured), encodeFrameDuration_);
  // Frames lost on the way (a full capture queue on a busy machine) show in
  // the capture time of the next one. The picture before the gap fills
  // their places, so the next one lands at its own time and every picture
  // keeps to its sound; the rule above, which moves a frame by one place
  // at a time, stays for a stream without gaps.
  if (puts.current >= 1) {
    const uint64_t places = GapPlaces(captured, count);
    if (places > 0) {
      puts.kept = static_cast<int>(places);
      puts.current = 1;
    }
  }
  const int extra = puts.kept + puts.current - 1;
  if (extra > 0) {
    frameCount_ += static_cast<uint64_t>(extra);
    duplicatedFrames_ += static_cast<uint64_t>(extra);
  } else if (puts.current == 0) {
    --frameCount_;
    ++droppedFrames_;
  }
  return puts;
}

bool RecordingSession::PutFrame(const unsigned char* frame, int stride) {
  // A stop asked for meanwhile ends a long run of puts at once.
  if (stopFlag_ || !h264_) return false;
  if (!VQE_H264EncoderPutFrame(h264_, frame, stride)) {
    NotifyDeviceError(DeviceErrorEncode);
  }
  // An observer may have stopped the feeding; the encoder stays until
  // the stop runs on the GUI thread.
  return h264_ != nullptr;
}

void RecordingSession::EncodeFrame(const unsigned char* frame, int stride,
                                   uint64_t captured) {
  CAutoLock lock(videoEncoderLock_);
  if (stopFlag_ || !h264_ || !BeforeEnd(captured)) return;
  // The first picture of the recording marks where its sound begins.
  uint64_t none = 0;
  firstFrameNanos_.compare_exchange_strong(none, captured);
  const FramePuts puts = CountFrame(captured);
  if (!PutKept(static_cast<uint64_t>(puts.kept))) return;
  for (int i = 0; i < puts.current; ++i) {
    if (!PutFrame(frame, stride)) return;
  }
  if (puts.current > 0 && puts.keep) keptPicture_.Keep(frame, stride);
}

uint64_t RecordingSession::UntimedCaptureTime(int bytes) {
  const uint64_t blockNanos = static_cast<uint64_t>(bytes / kSampleFrameBytes) *
                              kNanosPerSecond / kAudioRate;
  const uint64_t now = port::MonotonicNanos();
  return now > blockNanos ? now - blockNanos : 1;
}

bool RecordingSession::PlaceBlock(const unsigned char** pcm, int* bytes,
                                  uint64_t captured, bool timed) {
  // Both tracks of the file begin at the first picture, and every sample
  // keeps the place its capture time gives it: sound from before the first
  // picture is left out, and so is sound that overlaps what was already
  // fed (a new input taking over); a gap before the block (a block lost
  // on the way, the first block beginning after the picture, the new
  // input starting late) is filled with silence.
  const uint64_t first = firstFrameNanos_;
  const uint64_t fed = audioSampleCount_;
  // The later blocks of a device that gives no times are taken as they
  // come, since the time of a callback jitters by far more than a device's
  // stamps.
  if (fed > 0 && !timed) return true;
  const uint64_t place = first + fed * kNanosPerSecond / kAudioRate;
  // The first block is placed to the sample; later ones move only when
  // they are out of place by more than the rounding of their stamps, so a
  // steady stream is never cut or padded.
  const uint64_t slack = fed == 0 ? 0 : kAudioSlackNanos;
  if (captured + slack < place) {
    const uint64_t skip = (place - captured) * kAudioRate / kNanosPerSecond;
    if (skip >= static_cast<uint64_t>(*bytes / kSampleFrameBytes)) return false;
    *pcm += skip * kSampleFrameBytes;
    *bytes -= static_cast<int>(skip) * kSampleFrameBytes;
  } else if (captured > place + slack) {
    PutSilence(std::min(captured - place, kLongestGapNanos) * kAudioRate /
               kNanosPerSecond);
  }
  return true;
}

void RecordingSession::PutSilence(uint64_t samples) {
  static const unsigned char kSilence[4096] = {};
  while (samples > 0 && aac_) {
    const uint64_t piece =
        std::min<uint64_t>(samples, sizeof kSilence / kSampleFrameBytes);
    audioSampleCount_ += piece;
    VQE_AACEncoderPutFrame(aac_, kSilence,
                           static_cast<int>(piece) * kSampleFrameBytes);
    samples -= piece;
  }
}

void RecordingSession::FeedAudio(const unsigned char* pcm, int bytes,
                                 uint64_t captured) {
  CAutoLock lock(audioEncoderLock_);
  if (bytes <= 0) return;
  const bool timed = captured != 0;
  if (!timed) captured = UntimedCaptureTime(bytes);
  if (stopFlag_ || !aac_) {
    // Between recordings the last seconds of sound are kept: on a busy
    // machine the first picture of the next one may have been captured
    // before its start, behind a late callback thread, and its sound is
    // here.
    earlySound_.Keep(pcm, bytes, captured, timed);
    return;
  }
  if (!CutAtEnd(captured, &bytes)) return;
  if (firstFrameNanos_ == 0) {
    // No picture yet: the sound waits for one, for a second of the clock
    // since the start, and its blocks are kept meanwhile. Without any
    // picture by then the sound starts on its own, with the first block
    // captured since the start.
    if (port::MonotonicNanos() < startNanos_ + kNanosPerSecond) {
      earlySound_.Keep(pcm, bytes, captured, timed);
      return;
    }
    uint64_t none = 0;
    firstFrameNanos_.compare_exchange_strong(
        none, earlySound_.FirstSince(startNanos_, captured));
  }
  // What lies before the first picture is cut by the placing.
  for (const EarlySound::Block& b : earlySound_.Blocks()) {
    PutBlock(b.pcm.data(), static_cast<int>(b.pcm.size()), b.captured, b.timed);
  }
  earlySound_.Clear();
  PutBlock(pcm, bytes, captured, timed);
}

void RecordingSession::PutBlock(const unsigned char* pcm, int bytes,
                                uint64_t captured, bool timed) {
  if (!aac_ || !PlaceBlock(&pcm, &bytes, captured, timed)) return;
  audioSampleCount_ += static_cast<uint64_t>(bytes / kSampleFrameBytes);
  VQE_AACEncoderPutFrame(aac_, pcm, bytes);
}

// ---- encoded units and events ---------------------------------------------------

void RecordingSession::OnVideoPacket(const unsigned char* data, int bytes,
                                     const EncodedFrameInfo* info,
                                     int infoBytes) {
  CAutoLock lock(videoPacketLock_);
  if (bytes > 0) {
    totalVideoBytes_ += static_cast<uint64_t>(bytes);
    windowVideoBytes_ += static_cast<uint64_t>(bytes);
  }
  if (rtmpClient_) {
    VQL_WriteRTMPData(rtmpClient_, 1, data, bytes, info, infoBytes);
  }
  if (tsSender_) VQL_WriteTSData(tsSender_, 1, data, bytes, info, infoBytes);
}

void RecordingSession::OnAudioPacket(const unsigned char* data, int bytes,
                                     const EncodedFrameInfo* info,
                                     int infoBytes) {
  CAutoLock lock(audioPacketLock_);
  void* client = RtmpClientForAudio();
  if (bytes > 0 && client) {
    VQL_WriteRTMPData(client, 0, data, bytes, info, infoBytes);
  }
  void* sender = TsSenderForAudio();
  if (bytes > 0 && sender) {
    VQL_WriteTSData(sender, 0, data, bytes, info, infoBytes);
  }
}

void RecordingSession::NotifyDeviceError(int code) const {
  observers_->ForEach([code](IVQDeviceNotify* n) { n->OnDeviceError(code); });
}

void RecordingSession::OnMuxerError(int code) {
  (void)code;  // every failed write is a write failure for the user
  NotifyDeviceError(DeviceErrorWrite);
}

void RecordingSession::OnRtmpEvent(VQL_EVENT event) {
  switch (event) {
    case VQL_EVENT_CONNECT_FAILED:
    case VQL_EVENT_CLOSED:
    case VQL_EVENT_CLOSED_WITH_ERROR: rtmpState_ = RtmpDisconnected; break;
    case VQL_EVENT_RTMP_CONNECTED: rtmpState_ = RtmpPublishing; break;
    default: break;
  }
}

// ---- statistics -----------------------------------------------------------------

int RecordingSession::GetStatistics(int* bytesPerSecond,
                                    double* framesPerSecond) {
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

int RecordingSession::GetAverageByteRate() {
  const uint32_t now = port::TickCount32();
  const uint32_t elapsed = now - startTick_;
  if (elapsed == 0) return 0;
  return static_cast<int>(totalVideoBytes_ * 1000 / elapsed);
}

uint64_t RecordingSession::GetMp4TailSize() const {
  return (audioSampleCount_ / 1024 + frameCount_) * 8 + 2048;
}

void RecordingSession::GetSyncCounts(uint64_t* duplicated,
                                     uint64_t* dropped) const {
  CAutoLock lock(videoEncoderLock_);
  if (duplicated) *duplicated = duplicatedFrames_;
  if (dropped) *dropped = droppedFrames_;
}
