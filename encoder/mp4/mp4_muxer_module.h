// The MP4 muxer: writes the encoded output of one video encoder and one AAC
// encoder into an MP4 file with its recording journal. Every encoded unit
// reaches it synchronously inside the encoder's put call, through the sink
// it installed in that encoder.
#ifndef KESTRIUM_ENCODER_MP4_MP4_MUXER_MODULE_H_
#define KESTRIUM_ENCODER_MP4_MP4_MUXER_MODULE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_module_base.h"
#include "h264_module_base.h"
#include "mp4/mp4_writer.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"

class CMuxerSink;

class IMuxerModule {
 public:
  virtual int OnData(CMuxerSink* sink, const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes) = 0;

 protected:
  ~IMuxerModule() = default;
};

// The sink of one track: forwards each unit to its muxer.
class CMuxerSink : public IVoIPSink {
 public:
  explicit CMuxerSink(IMuxerModule* owner) : owner_(owner) {}
  virtual ~CMuxerSink() = default;
  int OnData(const unsigned char* data, int bytes, const EncodedFrameInfo* info,
             int infoBytes) override {
    return owner_->OnData(this, data, bytes, info, infoBytes);
  }

 private:
  IMuxerModule* owner_;
};

// The two-byte AudioSpecificConfig of AAC LC at the given rate and channel
// count, and the sampling-frequency index it carries.
int SamplingFrequencyIndex(int sampleRate);
void MakeAudioSpecificConfig(int sampleRate, int channels, uint8_t out[2]);

class CMP4MuxerModule : public IMuxerModule {
 public:
  CMP4MuxerModule();
  virtual ~CMP4MuxerModule();
  CMP4MuxerModule(const CMP4MuxerModule&) = delete;
  CMP4MuxerModule& operator=(const CMP4MuxerModule&) = delete;

  // Creates the MP4 file and its journal "<path>.info", both as new files
  // (never over an existing file, never through a link), making missing
  // folders. 0 when either cannot be created: the recording does not run
  // without the journal that would repair it.
  int Open(const wchar_t* path, int use64bitTime) EXCLUDES(lock_);
  // Adds the H.264 track; sps and pps without start codes. 1/0.
  int AddVideoStream(CMuxerSink** sink, int frameDuration, int width,
                     int height, const unsigned char* sps, int spsBytes,
                     const unsigned char* pps, int ppsBytes) EXCLUDES(lock_);
  // Adds the AAC track. 1/0.
  int AddAudioStream(CMuxerSink** sink, int sampleRate, int channels,
                     int samplesPerFrame) EXCLUDES(lock_);
  int OnData(CMuxerSink* sink, const unsigned char* data, int bytes,
             const EncodedFrameInfo* info, int infoBytes) override
      EXCLUDES(lock_);
  // Finishes the file. The journal is deleted only when the file was
  // finished: otherwise it is what repairs the file. 1/0. A track without
  // samples is left out; when no track has a sample, the file and the
  // journal, which then hold nothing, are removed and 0 is returned.
  int Close() EXCLUDES(lock_);

  // Remembers the encoders the sinks were installed in, so that Detach can
  // drain and release them.
  void BindEncoders(IH264EncoderBaseModule* video,
                    IAudioEncoderBaseModule* audio);
  // With drain, first drains the bound encoders into the file (their
  // pending output becomes the last samples); then takes the sinks back.
  // Call without holding any encoder lock: the encoders deliver under their
  // own lock, and then take this muxer's.
  void Detach(bool drain) EXCLUDES(lock_);

  void SetErrorCallback(MuxerErrorCallback cb, void* user) {
    errorCallback_ = cb;
    errorUser_ = user;
  }

  // Makes every missing folder of the path's folder. 1/0.
  static int MakeFolders(const std::string& path);

  // Duration in milliseconds of video unit n and audio unit n (from 0):
  // T(n+1) - T(n), so that rounding never accumulates; kUseFixedDuration
  // when negative.
  uint64_t VideoSampleDuration(int64_t n) const REQUIRES(lock_);
  uint64_t AudioSampleDuration(int64_t n) const REQUIRES(lock_);

 private:
  int WriteVideoUnit(const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes)
      REQUIRES(lock_);
  int WriteAudioFrame(const unsigned char* data, int bytes) REQUIRES(lock_);
  bool AppendNal(const unsigned char* nal, const unsigned char* end)
      REQUIRES(lock_);

  // Serialises the two encoders' deliveries (from two capture threads) and
  // the close. Lock order: an encoder's module lock, then this one, never
  // the other way round (the encoders deliver into OnData under their own
  // lock, so nothing here calls into an encoder while holding it).
  port::CriticalSection lock_;
  std::unique_ptr<mp4::Mp4Writer> file_ GUARDED_BY(lock_);
  CMuxerSink
      videoSink_;  // fixed from construction: only their addresses are used
  CMuxerSink audioSink_;
  uint32_t videoTrack_ GUARDED_BY(lock_) = 0;
  uint32_t audioTrack_ GUARDED_BY(lock_) = 0;
  int64_t audioCount_ GUARDED_BY(lock_) = 0;
  int64_t videoCount_ GUARDED_BY(lock_) = 0;
  std::string journalPath_ GUARDED_BY(lock_);
  std::vector<uint8_t> sampleBuffer_ GUARDED_BY(lock_);
  int64_t frameDuration_ GUARDED_BY(lock_) = 0;
  int64_t sampleRate_ GUARDED_BY(lock_) = 0;
  int64_t samplesPerFrame_ GUARDED_BY(lock_) = 0;

  // Set once at create, before a sink is installed, and only read after
  // that by the encoders' threads.
  MuxerErrorCallback errorCallback_ = nullptr;
  void* errorUser_ = nullptr;
  // Used only by the thread that creates and destroys the muxer.
  IH264EncoderBaseModule* videoEncoder_ = nullptr;
  IAudioEncoderBaseModule* audioEncoder_ = nullptr;
};

#endif  // KESTRIUM_ENCODER_MP4_MP4_MUXER_MODULE_H_
