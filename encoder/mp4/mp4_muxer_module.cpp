/*
 * Turns the encoders' output into MP4 samples. Open creates the writer with its "<path>.info"
 * journal, and AddVideoStream and AddAudioStream add tracks in milliseconds and hand back the
 * sinks. Each unit a sink forwards reaches OnData, which under lock_ picks WriteVideoUnit or
 * WriteAudioFrame by the sink's address. Video access units are rewritten from start-code form
 * into 4-byte length-prefixed NAL units, and audio frames lose their ADTS header. Close holds the
 * journal lock until the journal is unlinked, and unlinks it only when the writer closed well.
 */
#include "mp4/mp4_muxer_module.h"

#include <unistd.h>

#include <cwchar>

#include "port/file_util.h"
#include "port/log.h"
#include "shared/auto_convert_string.h"

namespace {

// Longest path (in wide characters, the terminator not counted) that the
// journal path may have.
constexpr size_t kMaxJournalPath = 259;

// The NAL unit types that are not picture data: SEI, SPS, PPS, access unit
// delimiter. The parameter sets travel in the sample entry.
bool SkippedNalType(uint8_t type) { return type >= 6 && type <= 9; }

}  // namespace

// Any rate not listed, 44100 included, gives index 4.
int SamplingFrequencyIndex(int sampleRate) {
  switch (sampleRate) {
    case 96000: return 0;
    case 88200: return 1;
    case 64000: return 2;
    case 48000: return 3;
    case 32000: return 5;
    case 24000: return 6;
    case 22050: return 7;
    case 16000: return 8;
    case 12000: return 9;
    case 11025: return 10;
    case 8000: return 11;
    default: return 4;  // 44100
  }
}

// Object type 2 takes 5 bits, then the 4-bit index and 4-bit channel count. For example, 48000 Hz
// stereo gives index 3, so out[0] = 0x10 | 1 = 0x11 and out[1] = 0x80 | (2 << 3) = 0x90.
void MakeAudioSpecificConfig(int sampleRate, int channels, uint8_t out[2]) {
  int index = SamplingFrequencyIndex(sampleRate);
  out[0] = static_cast<uint8_t>((2 << 3) | (index >> 1));  // AAC LC
  out[1] = static_cast<uint8_t>(((index & 1) << 7) | ((channels & 0x0F) << 3));
}

CMP4MuxerModule::CMP4MuxerModule() : videoSink_(this), audioSink_(this) {}

CMP4MuxerModule::~CMP4MuxerModule() = default;

// A path with no folder, or with only the root as its folder ("/x"), needs nothing. Otherwise the
// folder must already be an accessible directory or be made and then pass the same access check.
int CMP4MuxerModule::MakeFolders(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return 1;
  std::string folder = path.substr(0, slash);
  if (port::IsDirectory(folder) && port::PathAccessible(folder, true)) return 1;
  return port::MakeDirs(folder) && port::PathAccessible(folder, true) ? 1 : 0;
}

int CMP4MuxerModule::Open(const wchar_t* path, int use64bitTime) {
  CAutoLock lock(lock_);
  // A refused call leaves a running recording as it is.
  if (!path || file_) return 0;
  // Reset only after the running-recording check, so a refused call leaves the counters of a live
  // recording alone.
  audioCount_ = videoCount_ = 0;
  sampleBuffer_.clear();
  // The journal name adds ".info" (5 characters): a 254-character path gives 259 and passes, while
  // 255 is refused.
  if (std::wcslen(path) + 5 > kMaxJournalPath) return 0;
  CAutoConvertString name(path);
  const char* utf8 = name.ToMultiByte();
  if (!utf8 || !*utf8) return 0;
  std::string mp4Path(utf8);
  if (!MakeFolders(mp4Path)) return 0;
  // Cleared again on failure, so Close only unlinks the journal of a recording that opened.
  journalPath_ = mp4Path + ".info";
  auto file = std::make_unique<mp4::Mp4Writer>();
  uint32_t flags =
      mp4::kMp4Flag64BitData | (use64bitTime ? mp4::kMp4Flag64BitTime : 0);
  if (!file->Create(mp4Path, journalPath_, flags)) {
    journalPath_.clear();
    return 0;
  }
  file->SetTimeScale(1000);
  file_ = std::move(file);
  return 1;
}

int CMP4MuxerModule::AddVideoStream(CMuxerSink** sink, int frameDuration,
                                    int width, int height,
                                    const unsigned char* sps, int spsBytes,
                                    const unsigned char* pps, int ppsBytes) {
  CAutoLock lock(lock_);
  if (!file_ || !sps || !pps || spsBytes < 4 || ppsBytes < 1 ||
      spsBytes > 0xFFFF || ppsBytes > 0xFFFF || width <= 0 || height <= 0 ||
      width > 0xFFFF || height > 0xFFFF || frameDuration <= 0) {
    port::LogError("CMP4MuxerModule: Add video track failed.\n");
    return 0;
  }
  // frameDuration is in 100 ns units: 333333 gives 333333000 / 10000000 = 33 ms.
  uint32_t fixed = static_cast<uint32_t>(static_cast<int64_t>(frameDuration) *
                                         1000 / 10000000);
  videoTrack_ = file_->AddH264VideoTrack(
      1000, fixed, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
      sps[1], sps[2], sps[3], 3);
  if (videoTrack_ == 0) {
    port::LogError("CMP4MuxerModule: Add video track failed.\n");
    return 0;
  }
  file_->SetVideoProfileLevel(0x7F);
  file_->AddH264SequenceParameterSet(videoTrack_, sps,
                                     static_cast<uint16_t>(spsBytes));
  file_->AddH264PictureParameterSet(videoTrack_, pps,
                                    static_cast<uint16_t>(ppsBytes));
  sampleBuffer_.clear();
  // The old capacity is released and width*height*3 reserved; at 1920x1080 that is 6220800 bytes,
  // so typical units append without regrowing.
  sampleBuffer_.shrink_to_fit();
  sampleBuffer_.reserve(static_cast<size_t>(width) *
                        static_cast<size_t>(height) * 3);
  frameDuration_ = frameDuration;
  *sink = &videoSink_;
  return 1;
}

int CMP4MuxerModule::AddAudioStream(CMuxerSink** sink, int sampleRate,
                                    int channels, int samplesPerFrame) {
  CAutoLock lock(lock_);
  if (!file_ || sampleRate <= 0 || channels <= 0 || channels > 15 ||
      samplesPerFrame <= 0) {
    port::LogError("CMP4MuxerModule: Add audio track failed.\n");
    return 0;
  }
  // 1024 samples at 48000 Hz gives 1024000 / 48000 = 21 ms after truncation.
  uint32_t fixed = static_cast<uint32_t>(static_cast<int64_t>(samplesPerFrame) *
                                         1000 / sampleRate);
  audioTrack_ = file_->AddAudioTrack(1000, fixed, 0x40);
  if (audioTrack_ == 0) {
    port::LogError("CMP4MuxerModule: Add audio track failed.\n");
    return 0;
  }
  file_->SetAudioProfileLevel(2);
  file_->SetAudioChannels(audioTrack_, static_cast<uint16_t>(channels));
  file_->SetAudioSampleRate(audioTrack_, static_cast<uint32_t>(sampleRate));
  uint8_t config[2];
  MakeAudioSpecificConfig(sampleRate, channels, config);
  file_->SetTrackESConfiguration(audioTrack_, config, sizeof config);
  sampleRate_ = sampleRate;
  samplesPerFrame_ = samplesPerFrame;
  *sink = &audioSink_;
  return 1;
}

// Each duration is T(n+1) - T(n) with T truncated, so the sum is never more than 1 ms off. For
// example, with 333333, n = 0 gives 33 - 0 and n = 2 gives 99 - 66.
uint64_t CMP4MuxerModule::VideoSampleDuration(int64_t n) const {
  int64_t a = n * frameDuration_ * 1000 / 10000000;
  int64_t b = (n + 1) * frameDuration_ * 1000 / 10000000;
  return b >= a ? static_cast<uint64_t>(b - a) : mp4::kUseFixedDuration;
}

// 1024 samples at 48000 Hz yields 21, 21, 22 for n = 0, 1, 2 (T = 0, 21, 42, 64).
uint64_t CMP4MuxerModule::AudioSampleDuration(int64_t n) const {
  if (sampleRate_ <= 0) return mp4::kUseFixedDuration;
  int64_t a = n * 1000 * samplesPerFrame_ / sampleRate_;
  int64_t b = (n + 1) * 1000 * samplesPerFrame_ / sampleRate_;
  return b >= a ? static_cast<uint64_t>(b - a) : mp4::kUseFixedDuration;
}

// The error callback runs after lock_ is released.
int CMP4MuxerModule::OnData(CMuxerSink* sink, const unsigned char* data,
                            int bytes, const EncodedFrameInfo* info,
                            int infoBytes) {
  int result;
  {
    CAutoLock lock(lock_);
    if (!file_) {
      port::LogWarning("CMP4MuxerModule: MP4 IS NOT VALID FILE HANDLE !!!\n");
      return 0;
    }
    // A null pointer is accepted only with zero bytes.
    if (bytes < 0 || (bytes > 0 && !data)) {
      result = 0;
    } else if (sink == &videoSink_) {
      result = WriteVideoUnit(data, bytes, info, infoBytes);
    } else if (sink == &audioSink_) {
      result = WriteAudioFrame(data, bytes);
    } else {
      result = 0;
    }
  }
  if (result == 0 && errorCallback_) errorCallback_(1, errorUser_);
  return result;
}

// Appends one NAL unit, with a 4-byte length before it, to the sample
// unless it is not picture data. True when it is an IDR slice.
bool CMP4MuxerModule::AppendNal(const unsigned char* nal,
                                const unsigned char* end) {
  while (end > nal && end[-1] == 0) --end;  // trailing zero bytes
  // Trailing zeros are trimmed first, so a unit of only zeros adds nothing. Types 6 to 9 are
  // dropped here because the parameter sets are already in the sample entry.
  if (end <= nal || SkippedNalType(nal[0] & 0x1F)) return false;
  uint32_t n = static_cast<uint32_t>(end - nal);
  uint8_t len[4] = {static_cast<uint8_t>(n >> 24),
                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n)};
  sampleBuffer_.insert(sampleBuffer_.end(), len, len + 4);
  sampleBuffer_.insert(sampleBuffer_.end(), nal, end);
  return (nal[0] & 0x1F) == 5;
}

// One access unit becomes one sample: each NAL unit that is picture data,
// with a 4-byte length before it.
int CMP4MuxerModule::WriteVideoUnit(const unsigned char* data, int bytes,
                                    const EncodedFrameInfo* info,
                                    int infoBytes) {
  // Cleared per call so each sample holds exactly one access unit.
  sampleBuffer_.clear();
  bool idr = false;
  const unsigned char* end = data + bytes;
  int codeLength = 0;
  const unsigned char* code =
      bytes > 0 ? FindStartCode(data, end, &codeLength) : end;
  if (code == end) {
    // No start code: the unit is one NAL unit.
    if (bytes > 0) idr = AppendNal(data, end);
  } else {
    while (code != end) {
      const unsigned char* nal = code + codeLength;
      int nextLength = 0;
      const unsigned char* next = FindStartCode(nal, end, &nextLength);
      // AppendNal comes first so it runs for every NAL unit. With idr first, the short circuit
      // would stop appending after the first IDR slice.
      idr = AppendNal(nal, next) || idr;
      code = next;
      codeLength = nextLength;
    }
  }
  // A unit without picture data gives no sample and takes no time.
  if (sampleBuffer_.empty()) return 1;
  // The caller's flag wins when at least 4 info bytes came; otherwise an IDR slice marks the key
  // frame.
  bool key = info && infoBytes >= static_cast<int>(sizeof(int32_t))
                 ? info->isKeyFrame == 1
                 : idr;
  // The duration is taken before the count advances. Units without picture data returned above, so
  // they never advance it.
  uint64_t d = VideoSampleDuration(videoCount_);
  ++videoCount_;
  if (!file_->WriteSample(videoTrack_, sampleBuffer_.data(),
                          static_cast<uint32_t>(sampleBuffer_.size()), d,
                          key)) {
    port::LogError("CMP4MuxerModule: MP4WriteSample video fail!!!\n");
    return 0;
  }
  return 1;
}

int CMP4MuxerModule::WriteAudioFrame(const unsigned char* data, int bytes) {
  static const unsigned char kNothing = 0;
  // A header starts with 0xFF and a high nibble of 0xF. The low bit of data[1] set means no CRC,
  // giving 7 bytes; clear means 9.
  if (bytes >= 7 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0) {
    // ADTS header: 7 bytes, 9 with its CRC.
    int header = (data[1] & 1) ? 7 : 9;
    // A 7- or 8-byte frame that announces a CRC becomes an empty payload rather than a read past
    // the end.
    if (bytes < header) header = bytes;
    data += header;
    bytes -= header;
  }
  uint64_t d = AudioSampleDuration(audioCount_);
  ++audioCount_;
  // Empty frames are still written, taking their duration, with a one-byte dummy pointer instead
  // of a null one.
  if (!file_->WriteSample(audioTrack_, bytes ? data : &kNothing,
                          static_cast<uint32_t>(bytes), d, true)) {
    port::LogError("CMP4MuxerModule: MP4WriteSample audio fail!!!\n");
    return 0;
  }
  return 1;
}

void CMP4MuxerModule::BindEncoders(IH264EncoderBaseModule* video,
                                   IAudioEncoderBaseModule* audio) {
  videoEncoder_ = video;
  audioEncoder_ = audio;
}

// Flush comes before SetSink(nullptr), so pending output still reaches OnData through the sinks.
// Called while holding no encoder lock and without taking lock_ here.
void CMP4MuxerModule::Detach(bool drain) {
  if (drain && videoEncoder_) videoEncoder_->Flush();
  if (drain && audioEncoder_) audioEncoder_->Flush();
  if (videoEncoder_) videoEncoder_->SetSink(nullptr);
  if (audioEncoder_) audioEncoder_->SetSink(nullptr);
  videoEncoder_ = nullptr;
  audioEncoder_ = nullptr;
}

int CMP4MuxerModule::Close() {
  bool ok;
  std::string journal;
  // Held until the journal is gone: while the movie box is written no
  // start-up repair of another instance may take the file.
  port::UniqueFd journalLock;
  {
    CAutoLock lock(lock_);
    if (!file_) return 0;
    // Taken before Close so the lock survives the writer. journalLock lives until this function
    // returns, after the unlink below.
    journalLock = file_->TakeJournalLock();
    ok = file_->Close();
    file_.reset();
    sampleBuffer_.clear();
    sampleBuffer_.shrink_to_fit();
    // Copied because journalPath_ is guarded and the unlink runs outside lock_.
    journal = journalPath_;
  }
  // A failed close keeps the journal, which is what repairs the file.
  if (ok && !journal.empty()) ::unlink(journal.c_str());
  return ok ? 1 : 0;
}
