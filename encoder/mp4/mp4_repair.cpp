#include "mp4/mp4_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <vector>

#include "mp4/h264_sps.h"
#include "mp4/mp4_bytes.h"
#include "mp4/mp4_journal.h"
#include "mp4/mp4_writer.h"
#include "port/log.h"

namespace mp4 {
namespace {

// The only audio format the engine records: AAC LC, 48000 Hz, stereo,
// 1024 samples per frame. The journal does not hold it.
constexpr uint32_t kRecordedSampleRate = 48000;
constexpr uint32_t kRecordedSamplesPerFrame = 1024;
constexpr uint16_t kRecordedChannels = 2;
const uint8_t kRecordedAudioConfig[2] = {0x11, 0x90};

// Reads a file front to back through a window, for the many small reads of
// the sample check.
class ForwardReader {
 public:
  explicit ForwardReader(int fd) : fd_(fd), buf_(1 << 20) {}
  bool Read(uint64_t offset, uint8_t* out, size_t n) {
    if (n > buf_.size()) return false;
    if (offset < start_ || offset + n > start_ + filled_) {
      start_ = offset;
      filled_ = 0;
      while (filled_ < buf_.size()) {
        ssize_t got = ::pread(fd_, buf_.data() + filled_, buf_.size() - filled_,
                              static_cast<off_t>(start_ + filled_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled_ += static_cast<size_t>(got);
      }
      if (n > filled_) return false;
    }
    std::copy_n(buf_.data() + (offset - start_), n, out);
    return true;
  }

 private:
  int fd_;
  std::vector<uint8_t> buf_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// Walks the length-prefixed NAL units of one video sample: false when they
// do not fill it exactly (the bytes are not what the journal says);
// *idr when one is an IDR slice.
bool CheckVideoSample(ForwardReader& r, uint64_t offset, uint32_t size,
                      uint32_t lengthBytes, bool* idr) {
  *idr = false;
  uint64_t pos = 0;
  uint8_t head[5];
  while (pos < size) {
    if (pos + lengthBytes + 1 > size) return false;
    if (!r.Read(offset + pos, head, lengthBytes + 1)) return false;
    uint32_t len = 0;
    for (uint32_t i = 0; i < lengthBytes; ++i) len = (len << 8) | head[i];
    uint8_t nal = head[lengthBytes];
    if (len == 0 || (nal & 0x80)) return false;
    if ((nal & 0x1F) == 5) *idr = true;
    pos += lengthBytes + static_cast<uint64_t>(len);
  }
  return pos == size;
}

// T(k+1) - T(k) for a fixed step of num / den track units per sample. The
// journal's values are untrusted, so the products are taken in 128 bits.
struct DurationClock {
  int64_t num = 0;
  int64_t den = 1;
  uint64_t Next(uint64_t& k) const {
    __int128 a = static_cast<__int128>(k) * num / den;
    __int128 b = static_cast<__int128>(k + 1) * num / den;
    ++k;
    __int128 d = b - a;
    return d >= 0 && d <= 0xFFFFFFFF ? static_cast<uint64_t>(d) : kUseFixedDuration;
  }
};

}  // namespace

bool FindMediaData(const ReadAtFn& readAt, uint64_t fileSize, MediaDataLocation* out) {
  uint64_t off = 0;
  for (int boxes = 0; boxes < 4096 && off + 8 <= fileSize; ++boxes) {
    uint8_t h[16];
    if (!readAt(off, h, 8)) return false;
    uint64_t size = ReadU32(h);
    uint32_t header = 8;
    if (size == 1) {
      if (off + 16 > fileSize || !readAt(off + 8, h + 8, 8)) return false;
      size = ReadU64(h + 8);
      header = 16;
    }
    bool isMdat = std::equal(h + 4, h + 8, "mdat");
    if (isMdat) {
      out->boxOffset = off;
      out->headerBytes = header;
      return true;
    }
    // A box without size is the last one that can be read.
    if (size == 0) return false;
    if (size < header || size > fileSize - off) return false;
    off += size;
  }
  return false;
}

int64_t RecoverFrameDuration(const uint8_t* sps, size_t spsBytes, uint32_t fixedMs) {
  auto agrees = [fixedMs](int64_t fd) {
    return fd > 0 && static_cast<__int128>(fd) * 1000 / 10000000 == fixedMs;
  };
  int64_t fromSps = SpsFrameDuration(sps, spsBytes);
  if (agrees(fromSps)) return fromSps;
  static const int64_t kUsual[] = {333333, 333667, 166666, 166833, 400000, 200000,
                                   416666, 417083, 500000, 666666, 1000000};
  for (int64_t fd : kUsual) {
    if (agrees(fd)) return fd;
  }
  return static_cast<int64_t>(fixedMs) * 10000;
}

bool MP4Close2(const std::string& mp4Path, const std::string& journalPath,
               uint32_t closeFlags) {
  if (mp4Path.empty() || journalPath.empty()) return false;
  JournalTable journal;
  if (!ReadJournalFile(journalPath, &journal)) return false;
  port::LogDebug("mp4v2 load info %d \n", static_cast<int>(journal.samples.size()));

  const bool haveAudio = journal.audioTimeScale != 0 && journal.audioSampleDuration != 0;
  const bool haveVideo = journal.videoSampleDuration != 0 && journal.videoWidth != 0 &&
                         journal.videoHeight != 0 && journal.sps.size() >= 4 &&
                         !journal.pps.empty();
  if (!haveAudio && !haveVideo) return false;
  // Samples of a track that cannot be rebuilt still take their place in the
  // media; without their chunks the other track's offsets would be wrong.
  for (const JournalEntry& e : journal.samples) {
    if ((e.kind == kJournalVideo && !haveVideo) || (e.kind == kJournalAudio && !haveAudio)) {
      return false;
    }
  }

  int rfd = ::open(mp4Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd < 0) return false;
  struct stat st;
  if (::fstat(rfd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(rfd);
    return false;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  ReadAtFn readAt = [rfd](uint64_t offset, uint8_t* buf, size_t n) {
    ssize_t got;
    do {
      got = ::pread(rfd, buf, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(n);
  };
  MediaDataLocation mdat;
  if (!FindMediaData(readAt, fileSize, &mdat) || mdat.headerBytes != 16) {
    ::close(rfd);
    return false;
  }

  Mp4Writer writer;
  if (!writer.OpenForRepair(mp4Path, mdat.boxOffset, mdat.boxOffset + 16, fileSize,
                            closeFlags)) {
    ::close(rfd);
    return false;
  }
  writer.SetTimeScale(1000);

  // Tracks in the order the muxer adds them, so the last chunks of a close
  // are laid out the same way.
  uint32_t video = 0, audio = 0;
  DurationClock videoClock, audioClock;
  if (haveVideo) {
    video = writer.AddH264VideoTrack(1000, journal.videoSampleDuration, journal.videoWidth,
                                     journal.videoHeight, journal.sps[1], journal.sps[2],
                                     journal.sps[3], journal.lengthSizeMinusOne);
    writer.SetVideoProfileLevel(journal.videoLevel);
    writer.AddH264SequenceParameterSet(video, journal.sps.data(),
                                       static_cast<uint16_t>(journal.sps.size()));
    writer.AddH264PictureParameterSet(video, journal.pps.data(),
                                      static_cast<uint16_t>(journal.pps.size()));
    videoClock.num = RecoverFrameDuration(journal.sps.data(), journal.sps.size(),
                                          journal.videoSampleDuration) * 1000;
    videoClock.den = 10000000;
  }
  if (haveAudio) {
    audio = writer.AddAudioTrack(journal.audioTimeScale, journal.audioSampleDuration, 0x40);
    writer.SetAudioProfileLevel(journal.audioLevel);
    writer.SetAudioChannels(audio, kRecordedChannels);
    writer.SetAudioSampleRate(audio, kRecordedSampleRate);
    writer.SetTrackESConfiguration(audio, kRecordedAudioConfig, sizeof kRecordedAudioConfig);
    const uint64_t recordedFixed = static_cast<uint64_t>(journal.audioTimeScale) *
                                   kRecordedSamplesPerFrame / kRecordedSampleRate;
    if (recordedFixed == journal.audioSampleDuration) {
      audioClock.num = static_cast<int64_t>(journal.audioTimeScale) * kRecordedSamplesPerFrame;
      audioClock.den = kRecordedSampleRate;
    } else {
      audioClock.num = journal.audioSampleDuration;
    }
  }

  // Video samples are checked in the file once their chunk is placed: the
  // length-prefixed NAL units must fill each sample, and the sample is a
  // sync sample when it holds an IDR slice.
  ForwardReader reader(rfd);
  const uint32_t lengthBytes = (journal.lengthSizeMinusOne & 3) + 1u;
  writer.SetDatalessChunkCheck([&](Mp4Track& t, uint64_t offset, size_t first, uint32_t count) {
    if (t.kind != TrackKind::kVideo) return count;
    for (uint32_t i = 0; i < count; ++i) {
      bool idr = false;
      if (!CheckVideoSample(reader, offset, t.sizes[first + i], lengthBytes, &idr)) return i;
      t.sync[first + i] = idr ? 1 : 0;
      offset += t.sizes[first + i];
    }
    return count;
  });

  uint64_t videoCount = 0, audioCount = 0;
  for (const JournalEntry& e : journal.samples) {
    bool ok = true;
    if (e.kind == kJournalVideo && video) {
      ok = writer.WriteSample(video, nullptr, e.size, videoClock.Next(videoCount), true);
    } else if (e.kind == kJournalAudio && audio) {
      ok = writer.WriteSample(audio, nullptr, e.size, audioClock.Next(audioCount), true);
    }
    if (!ok) break;  // a sample whose bytes are not in the file: stop here
  }

  // The chunks still being gathered are written by a close, one after the
  // other, followed by the movie box. They are in the file only when what
  // follows them is the end of the file or the start of that movie box;
  // anything else there is media the journal does not describe.
  uint64_t pendingEnd = writer.position();
  for (const Mp4Track& t : writer.tracks()) {
    pendingEnd = std::accumulate(t.sizes.end() - t.pendingSamples, t.sizes.end(), pendingEnd);
  }
  if (pendingEnd < fileSize) {
    uint8_t h[8];
    if (!readAt(pendingEnd, h, 8) || !std::equal(h + 4, h + 8, "moov")) writer.DropPendingChunks();
  }

  uint64_t longestMs = 0;
  for (const Mp4Track& t : writer.tracks()) longestMs = std::max(longestMs, t.duration);
  uint64_t endTime = static_cast<uint64_t>(st.st_mtime);
  writer.SetCreationTime(endTime > longestMs / 1000 ? endTime - longestMs / 1000 : endTime);
  bool ok = writer.Close();
  ::close(rfd);
  return ok;
}

}  // namespace mp4
