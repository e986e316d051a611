// The engine's recording and streaming session: the H.264 and AAC encoders,
// the MP4 muxer bound to them, the RTMP client and the MPEG-TS sender, made
// by Start and torn down by Stop; the frame and audio feeds with the audio/video
// synchronisation; the road of the encoded units; and the statistics the
// status line shows.
//
// Threads: Start, Stop, the Create steps and the statistics run on the GUI
// thread. EncodeFrame runs on the capture thread, FeedAudio on the audio
// thread; the encoders call OnVideoPacket, OnAudioPacket and OnMuxerError
// inside their put calls; the protocol library calls OnRtmpEvent on its
// worker thread. StopFeeding may run on any of them, FinishFeeding only on
// the GUI thread.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORDING_SESSION_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORDING_SESSION_H_

#include <QString>

#include <atomic>
#include <cstdint>

#include "early_sound.h"
#include "kept_picture.h"
#include "libvqencoder.h"
#include "libvqprotocol.h"
#include "port/critical_section.h"
#include "port/fd.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "rtmp_state.h"

class AudioInput;
class ObserverList;
class VQDevice;
class VQSettings;

// The capture format a recording is made for.
struct CaptureFormat {
  int colorCode;      // ColorFormatCode
  int width;          // pixels
  int height;         // pixels
  int frameDuration;  // 100 ns units
};

// What became of the last recording's file, known once it stopped.
enum class RecordFileState {
  kNone,           // no file: streaming only, or stopped before any sample
  kRecording,      // the recording runs
  kFinished,       // closed normally
  kRepaired,       // the close failed; repaired at once, it plays
  kKeptForRepair,  // the close failed and no repair could be made yet: the
                   // file and its journal wait for the next start
  kLost,           // its folder or its name was removed while recording
};

class RecordingSession {
 public:
  // engine is the user pointer of the encoder, muxer and RTMP callbacks
  // (VQDevice's static callbacks, which come back here through it); audio
  // says whether and which audio input is in use. Everything given must
  // outlive the session.
  RecordingSession(VQDevice* engine, VQSettings* settings,
                   const ObserverList* observers, const AudioInput* audio);
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  // ---- GUI thread ---------------------------------------------------------
  // 1 when the recording runs. 0 with *err a RecordError for the folder and
  // disk-space checks, 0 without a code otherwise; whatever was made stays
  // until Stop.
  int Start(const CaptureFormat& format, int* err);
  // Finishes the feeding (see FinishFeeding), tears down muxer, encoders
  // (both encoder locks held), tells the observers (when they were told of
  // the start), then the RTMP client and the TS sender (all four locks
  // held). Safe when nothing runs.
  void Stop();
  // The user's stop: the frames and blocks captured before this call, which
  // on a busy machine may still wait in the capture queues behind a slow
  // encode, still reach the encoders, so the file ends where the user
  // stopped it, picture and sound alike; then the feeding stops. Waits for
  // a frame and a block captured at or after the call, at most
  // kFinishWaitNanos (a device that stopped delivering); returns at once
  // when the feeding already stopped.
  void FinishFeeding();
  // Steps of Start, each making only what does not exist yet.
  int CreateEncoders(const CaptureFormat& format);
  int CreateMuxer(const QString& path);
  int GetStatistics(int* bytesPerSecond, double* framesPerSecond);
  int GetAverageByteRate();
  void GetSyncCounts(uint64_t* duplicated, uint64_t* dropped) const;
  QString GetRecordPath() const { return recordPath_; }
  RecordFileState GetRecordFileState() const { return recordFileState_; }
  // True while a recording runs into a file that no longer has a name (the
  // open file's link count is 0) or whose folder is gone: everything
  // written from now on is lost. Asked by the status tick.
  bool IsRecordFileLost() const;
  // The engine's initialise and uninitialise.
  void ClearRecordingActive() { recordingActive_ = 0; }

  // ---- any thread -----------------------------------------------------------
  // No frame or block reaches an encoder until the next successful Start.
  // Only sets the flag and wakes a FinishFeeding that waits: it runs inside
  // observer calls on engine threads, which may hold an encoder lock.
  void StopFeeding();
  int IsRecording() const { return recordingActive_; }
  // Recording, but its frames and blocks no longer reach the encoders: the
  // first step of every stop (one that waits on a question, an error, the
  // disk guard) has been taken and the stop itself is still to come.
  bool IsStopping() const { return recordingActive_ && stopFlag_; }
  RtmpState GetRtmpState() const {
    return static_cast<RtmpState>(rtmpState_.load());
  }
  uint64_t GetMp4TailSize() const;
  // How often a frame is put (0 dropped, 1, 2) when frameCount frames (this
  // one included) met audioSamples sample frames of 48 kHz audio at
  // frameDuration (100 ns).
  static int SyncPuts(uint64_t frameCount, uint64_t audioSamples,
                      int frameDuration);

  // ---- engine threads -------------------------------------------------------
  // The encoding halves of the frame and audio callbacks. captured is when
  // the frame, or the block's first sample, was captured (monotonic ns),
  // which on a busy machine may be long before the callback runs; 0 for a
  // block of a device that gives no times.
  void EncodeFrame(const unsigned char* frame, int stride, uint64_t captured);
  void FeedAudio(const unsigned char* pcm, int bytes, uint64_t captured);
  void OnVideoPacket(const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes);
  void OnAudioPacket(const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes);
  void OnMuxerError(int code);
  void OnRtmpEvent(VQL_EVENT event);

 private:
  // ---- steps of Start -------------------------------------------------------
  // Waits until no put is under way (the stop flag is already set).
  void WaitForPuts();
  // The folder and disk checks of a recording to a file and the free name
  // it gets; false with *err set when they fail.
  bool ChooseRecordPath(const QString& root, int bitrateKbps, QString* path,
                        int* err);
  // The observers' answer when a stream is to start (asked only when a
  // stream that is on has no client or sender yet).
  bool StreamAllowed(bool rtmp, bool ts) const;
  bool CreateVideoEncoder(const CaptureFormat& format,
                          const H264EncoderParams& params);
  bool CreateAudioEncoder();
  // A client that cannot be made is left out: the recording runs without.
  void CreateRtmpClient(const CaptureFormat& format);
  // The MPEG-TS sender to the MpegTsAddr destinations.
  void CreateTsSender();
  // The audio input, started again for a recording to a file.
  void StartAudioCapture();
  // Resets the counters and lets the feeds run.
  void Begin();
  void NotifyStarted(const QString& name);

  // ---- steps of Stop ----------------------------------------------------------
  // Returns whether the muxer closed its file (true when there was none).
  bool DestroyCodecs();
  // The state of the stopped recording's file (lost: its name or folder
  // was gone before the close); a close that failed is repaired at once
  // when the disk holds what the repair writes.
  RecordFileState SettleRecordFile(bool closed, bool lost);
  // The RTMP client, then the TS sender.
  void DestroyRtmpClient();

  // ---- under the encoder locks ------------------------------------------------
  // How a frame goes into the encoder: the kept picture before it, filling
  // the places of frames lost in between, then the frame itself (0, 1 or
  // 2 times).
  struct FramePuts {
    int kept = 0;
    int current = 1;
    bool keep = false;  // the frame is kept for gaps after it (with sound)
  };
  // Counts this frame and applies the synchronisation.
  FramePuts CountFrame(uint64_t captured) REQUIRES(videoEncoderLock_);
  // One put; false when the feeding stopped or the encoder went away, which
  // ends every loop of puts.
  bool PutFrame(const unsigned char* frame, int stride)
      REQUIRES(videoEncoderLock_);
  // The sample frames of the sound that lie before a frame captured then.
  uint64_t AudioSamplesAt(uint64_t captured) const;
  // How many places the kept picture fills before a frame captured then,
  // the count-th: those of the frames the device lost before it (by how
  // many frames its capture time lies past the place count gives it), at
  // most kLongestGapNanos of them; none without a kept picture.
  uint64_t GapPlaces(uint64_t captured, uint64_t count) const
      REQUIRES(videoEncoderLock_);
  // Puts the kept picture this many times; false as PutFrame.
  bool PutKept(uint64_t places) REQUIRES(videoEncoderLock_);
  // When a block of a device that gives no times was captured: it comes
  // when its last sample is in.
  static uint64_t UntimedCaptureTime(int bytes);
  // Puts a block at the place its capture time gives it on the sound's
  // time line: cuts what lies before that place from it, or puts silence
  // into a gap before it (timed: the time is the device's own). False when
  // nothing of the block is left.
  bool PlaceBlock(const unsigned char** pcm, int* bytes, uint64_t captured,
                  bool timed) REQUIRES(audioEncoderLock_);
  // Places a block and puts what is left of it into the encoder.
  void PutBlock(const unsigned char* pcm, int bytes, uint64_t captured,
                bool timed) REQUIRES(audioEncoderLock_);
  void PutSilence(uint64_t samples) REQUIRES(audioEncoderLock_);
  // While FinishFeeding waits: false for a frame captured at or after its
  // call, which tells it the video feed is through.
  bool BeforeEnd(uint64_t captured) REQUIRES(videoEncoderLock_);
  // Fills the places of the frames lost between the last picture and the
  // stop with that picture (with sound, as CountFrame fills a gap).
  void FillToEnd(uint64_t end) REQUIRES(videoEncoderLock_);
  // The same for a block, which is cut where the call came.
  bool CutAtEnd(uint64_t captured, int* bytes) REQUIRES(audioEncoderLock_);
  // A feed is through: tells the waiting FinishFeeding.
  void FeedEnded(bool video);
  bool RtmpClientExists() const;
  bool TsSenderExists() const;
  // The RTMP client changes only with all four locks held, so any one of
  // them held makes a read safe. The analysis allows one guard per field:
  // the field names the video-packet lock, and the audio road reads it
  // here, under the audio-packet lock.
  void* RtmpClientForAudio() const
      REQUIRES(audioPacketLock_) NO_THREAD_SAFETY_ANALYSIS {
    return rtmpClient_;
  }
  // The same for the TS sender, which changes the same way.
  void* TsSenderForAudio() const
      REQUIRES(audioPacketLock_) NO_THREAD_SAFETY_ANALYSIS {
    return tsSender_;
  }
  void NotifyDeviceError(int code) const;

  static constexpr uint64_t kAudioRate = 48000;
  static constexpr uint64_t kNanosPerSecond = 1000000000ull;
  // A sample frame of the 16-bit stereo sound, in bytes.
  static constexpr int kSampleFrameBytes = 4;
  // How far a block may lie from its place before it is moved there: the
  // devices place their blocks a block apart to the nanosecond's rounding.
  static constexpr uint64_t kAudioSlackNanos = 2000000ull;
  // The longest gap filled with silence at once.
  static constexpr uint64_t kLongestGapNanos = 10000000000ull;
  // The longest a stop waits for what was captured before it: the capture
  // queues hold about a second, and the encoder that fell behind gets as
  // long again to catch up with it.
  static constexpr uint64_t kFinishWaitNanos = 2000000000ull;

  VQDevice* const engine_;
  VQSettings* const settings_;
  const ObserverList* const observers_;
  const AudioInput* const audio_;

  // Lock order: video-encoder, then audio-encoder, then video-packet, then
  // audio-packet.
  // - A frame put holds the video-encoder lock and, inside the encoder's
  //   callback, the video-packet lock; an audio put the audio-encoder lock
  //   and then the audio-packet lock.
  // - Start makes the encoders, the muxer and the client with no lock held
  //   (making them takes long, and the stop flag keeps every put away) and
  //   takes the locks only to install each handle.
  // - Stop destroys the muxer and the encoders with both encoder locks
  //   held, so no put runs, and the RTMP client with all four, so no write
  //   runs.
  // - Observers run under an encoder lock only for DeviceError, on an
  //   engine thread, where they may only stop the feeding; Start and Stop
  //   call them with no lock held.
  // - The audio-device lock is never held with any of these.
  mutable port::CriticalSection videoEncoderLock_
      ACQUIRED_BEFORE(audioEncoderLock_, videoPacketLock_);
  port::CriticalSection audioEncoderLock_ ACQUIRED_BEFORE(videoPacketLock_);
  mutable port::CriticalSection videoPacketLock_
      ACQUIRED_BEFORE(audioPacketLock_);
  port::CriticalSection audioPacketLock_;

  H264EncoderHandle h264_ GUARDED_BY(videoEncoderLock_) = nullptr;
  int encodeFrameDuration_ GUARDED_BY(videoEncoderLock_) = 0;
  // The last picture put, for the places of frames lost after it; kept only
  // with an audio input, the one case that fills them.
  KeptPicture keptPicture_ GUARDED_BY(videoEncoderLock_);
  AACEncoderHandle aac_ GUARDED_BY(audioEncoderLock_) = nullptr;
  // The sound fed between recordings and before the first picture, put
  // from the first picture on once it came.
  EarlySound earlySound_ GUARDED_BY(audioEncoderLock_);
  // Changed with both encoder locks held (it is bound to both encoders).
  Mp4MuxerHandle muxer_ GUARDED_BY(videoEncoderLock_) = nullptr;
  void* rtmpClient_ GUARDED_BY(videoPacketLock_) = nullptr;
  void* tsSender_ GUARDED_BY(videoPacketLock_) = nullptr;

  // Extra puts (a frame put twice, or the kept picture filling the places
  // of frames the device lost) and frames dropped by the synchronisation
  // since the start.
  uint64_t duplicatedFrames_ GUARDED_BY(videoEncoderLock_) = 0;
  uint64_t droppedFrames_ GUARDED_BY(videoEncoderLock_) = 0;
  // Start of the recording in monotonic ns (written with both encoder
  // locks held).
  uint64_t startNanos_ GUARDED_BY(audioEncoderLock_) = 0;

  // Atomic because it is written without a lock: StopFeeding runs inside
  // observer calls on engine threads, one of which may hold the
  // audio-encoder lock (a muxer failure inside the AAC put), where taking
  // the video-encoder lock would break the order.
  std::atomic<int> stopFlag_{0};
  // Written by the protocol library's worker thread without a lock, read
  // by the status line.
  std::atomic<int> rtmpState_{RtmpDisconnected};
  // Read by the user interface's timers without waiting for an encode.
  std::atomic<int> recordingActive_{0};
  // The capture time (monotonic ns) FinishFeeding ends the feeds at; 0
  // while the recording runs on.
  std::atomic<uint64_t> endNanos_{0};
  // Which feeds went past endNanos_ (a leaf lock, taken under an encoder
  // lock by the feeds and alone by FinishFeeding).
  port::Mutex endMutex_;
  port::CondVar feedEnded_{&endMutex_};
  bool videoEnded_ GUARDED_BY(endMutex_) = false;
  bool audioEnded_ GUARDED_BY(endMutex_) = false;
  // The capture time of the first picture (monotonic ns, 0 before it), where
  // the sound's time line begins: set by the frame feed under the
  // video-encoder lock, read and, without any picture for a second, set by
  // the audio feed under the audio-encoder lock.
  std::atomic<uint64_t> firstFrameNanos_{0};
  // Sample frames fed, silence put into gaps included: written by the
  // audio feed, read by the frame feed's synchronisation under the other
  // encoder lock, and by the GUI.
  std::atomic<uint64_t> audioSampleCount_{0};
  // Counted by the feeds and the video packets under their own locks, read
  // and reset by the status line every second without waiting for an
  // encode: each one atomic 64-bit value.
  std::atomic<uint64_t> frameCount_{0};
  std::atomic<uint64_t> windowFrameCount_{0};
  std::atomic<uint64_t> totalVideoBytes_{0};
  std::atomic<uint64_t> windowVideoBytes_{0};

  // GUI thread only.
  uint32_t startTick_ = 0;
  uint32_t windowStartTick_ = 0;
  QString recordPath_;
  RecordFileState recordFileState_ = RecordFileState::kNone;
  // The observers were told of the start and are still to hear the stop.
  bool startNotified_ = false;
  // The recording's file, opened for reading once the muxer made it: its
  // link count tells whether the name is gone.
  port::UniqueFd recordFd_;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORDING_SESSION_H_
