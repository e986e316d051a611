#include "mp4/mp4_repair.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "mp4/h264_sps.h"
#include "mp4/mp4_box_reader.h"
#include "mp4/mp4_bytes.h"
#include "mp4/mp4_journal.h"
#include "mp4/mp4_writer.h"
#include "port/fd.h"
#include "port/log.h"

namespace mp4 {
namespace {

// The only audio format the engine records: AAC LC, 48000 Hz, stereo,
// 1024 samples per frame. The journal does not hold it.
constexpr uint32_t kRecordedSampleRate = 48000;
constexpr uint32_t kRecordedSamplesPerFrame = 1024;
constexpr uint16_t kRecordedChannels = 2;
const uint8_t kRecordedAudioConfig[2] = {0x11, 0x90};

// Boxes looked at before the media data box: ours is the second.
constexpr int kMaxBoxesBeforeMedia = 4096;

// Reads a file front to back through a window, for the many small reads of
// the sample check.
class ForwardReader {
 public:
  explicit ForwardReader(int fd) : fd_(fd), buf_(1 << 20) {}
  bool Read(uint64_t offset, uint8_t* out, size_t n) {
    if (n > buf_.size()) return false;
    if (offset < start_ || offset + n > start_ + filled_) {
      start_ = offset;
      const ssize_t got =
          port::PreadFull(fd_, buf_.data(), buf_.size(), start_);
      filled_ = got > 0 ? static_cast<size_t>(got) : 0;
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

// The journal and which of its tracks can be rebuilt.
struct RepairJournal {
  JournalTable table;
  bool haveAudio = false;
  bool haveVideo = false;
};

// Reads the journal; false when it cannot be read, describes no track that
// can be rebuilt, or holds samples of a track that cannot be: those still
// take their place in the media, and without their chunks the other track's
// offsets would be wrong.
bool ReadRepairJournal(const std::string& path, RepairJournal* j) {
  if (!ReadJournalFile(path, &j->table)) return false;
  const JournalTable& t = j->table;
  port::LogDebug("mp4v2 load info %d \n", static_cast<int>(t.samples.size()));
  j->haveAudio = t.audioTimeScale != 0 && t.audioSampleDuration != 0;
  j->haveVideo = t.videoSampleDuration != 0 && t.videoWidth != 0 &&
                 t.videoHeight != 0 && t.sps.size() >= 4 && !t.pps.empty();
  if (!j->haveAudio && !j->haveVideo) return false;
  return std::none_of(t.samples.begin(), t.samples.end(),
                      [j](const JournalEntry& e) {
                        return (e.kind == kJournalVideo && !j->haveVideo) ||
                               (e.kind == kJournalAudio && !j->haveAudio);
                      });
}

// The MP4 file as it was read before anything is written.
struct RepairMedia {
  port::UniqueFd readFd;
  struct stat st {};
  MediaDataLocation mdat;
};

bool ReadAt(int fd, uint64_t offset, uint8_t* buf, size_t n) {
  return port::PreadFull(fd, buf, n, offset) == static_cast<ssize_t>(n);
}

// Opens the MP4 file for reading (a regular file only: a FIFO in its place
// would block the open) and finds its media data box with a 64-bit size.
bool ReadRepairMedia(const std::string& path, RepairMedia* m) {
  m->readFd = port::OpenRegularFileForReading(path.c_str());
  if (!m->readFd || ::fstat(m->readFd.Get(), &m->st) != 0) return false;
  const int fd = m->readFd.Get();
  ReadAtFn readAt = [fd](uint64_t offset, uint8_t* buf, size_t n) {
    return ReadAt(fd, offset, buf, n);
  };
  return FindMediaData(readAt, static_cast<uint64_t>(m->st.st_size),
                       &m->mdat) &&
         m->mdat.headerBytes == 16;
}

// The same file opened for writing: refused when the name no longer stands
// for the file that was read (and, as that one was, it is a regular file,
// so the open cannot block).
port::UniqueFd OpenForWriting(const std::string& path,
                              const struct stat& read) {
  port::UniqueFd fd = port::OpenFd(path.c_str(), O_WRONLY | O_NONBLOCK);
  struct stat st;
  if (!fd || ::fstat(fd.Get(), &st) != 0 || st.st_dev != read.st_dev ||
      st.st_ino != read.st_ino) {
    return port::UniqueFd();
  }
  return fd;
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
    return d >= 0 && d <= 0xFFFFFFFF ? static_cast<uint64_t>(d)
                                     : kUseFixedDuration;
  }
};

// A track of the repaired file and the clock of its sample durations.
struct RepairTrack {
  uint32_t id = 0;
  DurationClock clock;
  uint64_t count = 0;
};

// The video track as the muxer adds it, from the journal; its durations
// follow the frame duration the SPS timing or the usual rates give.
RepairTrack AddVideoTrack(Mp4Writer& w, const JournalTable& j) {
  RepairTrack t;
  t.id = w.AddH264VideoTrack(1000, j.videoSampleDuration, j.videoWidth,
                             j.videoHeight, j.sps[1], j.sps[2], j.sps[3],
                             j.lengthSizeMinusOne);
  w.SetVideoProfileLevel(j.videoLevel);
  w.AddH264SequenceParameterSet(t.id, j.sps.data(),
                                static_cast<uint16_t>(j.sps.size()));
  w.AddH264PictureParameterSet(t.id, j.pps.data(),
                               static_cast<uint16_t>(j.pps.size()));
  t.clock.num =
      RecoverFrameDuration(j.sps.data(), j.sps.size(), j.videoSampleDuration) *
      1000;
  t.clock.den = 10000000;
  return t;
}

// The audio track as the muxer adds it, in the only format recorded; its
// durations follow 1024-sample frames when the fixed duration agrees.
RepairTrack AddAudioTrack(Mp4Writer& w, const JournalTable& j) {
  RepairTrack t;
  t.id = w.AddAudioTrack(j.audioTimeScale, j.audioSampleDuration, 0x40);
  w.SetAudioProfileLevel(j.audioLevel);
  w.SetAudioChannels(t.id, kRecordedChannels);
  w.SetAudioSampleRate(t.id, kRecordedSampleRate);
  w.SetTrackESConfiguration(t.id, kRecordedAudioConfig,
                            sizeof kRecordedAudioConfig);
  const uint64_t recordedFixed = static_cast<uint64_t>(j.audioTimeScale) *
                                 kRecordedSamplesPerFrame / kRecordedSampleRate;
  if (recordedFixed == j.audioSampleDuration) {
    t.clock.num =
        static_cast<int64_t>(j.audioTimeScale) * kRecordedSamplesPerFrame;
    t.clock.den = kRecordedSampleRate;
  } else {
    t.clock.num = j.audioSampleDuration;
  }
  return t;
}

// Video samples are checked in the file once their chunk is placed: the
// length-prefixed NAL units must fill each sample, and the sample is a sync
// sample when it holds an IDR slice.
void CheckVideoChunks(Mp4Writer& w, ForwardReader& reader,
                      uint32_t lengthBytes) {
  w.SetDatalessChunkCheck([&reader, lengthBytes](Mp4Track& t, uint64_t offset,
                                                 size_t first, uint32_t count) {
    if (t.kind != TrackKind::kVideo) return count;
    for (uint32_t i = 0; i < count; ++i) {
      bool idr = false;
      const uint32_t size = t.SampleSize(first + i);
      if (!CheckVideoSample(reader, offset, size, lengthBytes, &idr)) return i;
      t.sync[first + i] = idr ? 1 : 0;
      offset += size;
    }
    return count;
  });
}

// Replays the journal's samples in their order, without data, until one
// whose bytes are not in the file.
void ReplaySamples(Mp4Writer& w, const JournalTable& j, RepairTrack& video,
                   RepairTrack& audio) {
  for (const JournalEntry& e : j.samples) {
    RepairTrack* t = e.kind == kJournalVideo   ? &video
                     : e.kind == kJournalAudio ? &audio
                                               : nullptr;
    if (!t || !t->id) continue;
    if (!w.WriteSample(t->id, nullptr, e.size, t->clock.Next(t->count), true))
      break;
  }
}

// The chunks still being gathered are written by a close, one after the
// other, followed by the movie box. They are in the file only when what
// follows them is the end of the media or the start of that movie box;
// anything else there is media the journal does not describe. Chunks that
// take no bytes are always in: after a repair a movie box follows them
// whatever followed them before, so dropping them would not be repeatable.
void KeepPendingChunksOnlyWhenWhole(Mp4Writer& w, const RepairMedia& m) {
  uint64_t pendingEnd = w.position();
  for (const Mp4Track& t : w.tracks()) {
    for (size_t i = t.SampleCount() - t.pendingSamples; i < t.SampleCount();
         ++i) {
      pendingEnd += t.SampleSize(i);
    }
  }
  if (pendingEnd == w.position() || pendingEnd >= m.mdat.end) return;
  uint8_t h[8];
  if (!ReadAt(m.readFd.Get(), pendingEnd, h, 8) ||
      !std::equal(h + 4, h + 8, "moov")) {
    w.DropPendingChunks();
  }
}

// The file was last changed when the recording ended: it began the
// longest track's duration earlier.
void SetCreationTime(Mp4Writer& w, const struct stat& st) {
  uint64_t longestMs = 0;
  for (const Mp4Track& t : w.tracks())
    longestMs = std::max(longestMs, t.duration);
  const uint64_t endTime = static_cast<uint64_t>(st.st_mtime);
  w.SetCreationTime(endTime > longestMs / 1000 ? endTime - longestMs / 1000
                                               : endTime);
}

}  // namespace

bool FindMediaData(const ReadAtFn& readAt, uint64_t fileSize,
                   MediaDataLocation* out) {
  uint64_t at = 0;
  for (int i = 0; i < kMaxBoxesBeforeMedia && at < fileSize; ++i) {
    BoxHeader box;
    const BoxStatus status = ReadBoxHeader(readAt, at, fileSize, &box);
    if (status == BoxStatus::kDamaged) return false;
    if (box.Is("mdat")) {
      out->boxOffset = box.offset;
      out->headerBytes = box.headerBytes;
      out->end = std::min(box.end, fileSize);
      return true;
    }
    if (status != BoxStatus::kOk) return false;
    at = box.end;
  }
  return false;
}

int64_t RecoverFrameDuration(const uint8_t* sps, size_t spsBytes,
                             uint32_t fixedMs) {
  auto agrees = [fixedMs](int64_t fd) {
    return fd > 0 && static_cast<__int128>(fd) * 1000 / 10000000 == fixedMs;
  };
  int64_t fromSps = SpsFrameDuration(sps, spsBytes);
  if (agrees(fromSps)) return fromSps;
  static const int64_t kUsual[] = {333333, 333667, 166666, 166833,
                                   400000, 200000, 416666, 417083,
                                   500000, 666666, 1000000};
  for (int64_t fd : kUsual) {
    if (agrees(fd)) return fd;
  }
  return static_cast<int64_t>(fixedMs) * 10000;
}

bool MP4Close2(const std::string& mp4Path, const std::string& journalPath,
               uint32_t closeFlags) {
  if (mp4Path.empty() || journalPath.empty()) return false;
  RepairJournal journal;
  if (!ReadRepairJournal(journalPath, &journal)) return false;
  RepairMedia media;
  if (!ReadRepairMedia(mp4Path, &media)) return false;

  Mp4Writer writer;
  const MediaDataLocation& mdat = media.mdat;
  if (!writer.OpenForRepair(OpenForWriting(mp4Path, media.st), mdat.boxOffset,
                            mdat.boxOffset + mdat.headerBytes, mdat.end,
                            closeFlags)) {
    return false;
  }
  writer.SetTimeScale(1000);
  // Tracks in the order the muxer adds them, so the last chunks of a close
  // are laid out the same way.
  const JournalTable& table = journal.table;
  RepairTrack video, audio;
  if (journal.haveVideo) video = AddVideoTrack(writer, table);
  if (journal.haveAudio) audio = AddAudioTrack(writer, table);
  ForwardReader reader(media.readFd.Get());
  CheckVideoChunks(writer, reader, (table.lengthSizeMinusOne & 3) + 1u);
  ReplaySamples(writer, table, video, audio);
  KeepPendingChunksOnlyWhenWhole(writer, media);
  SetCreationTime(writer, media.st);
  return writer.Close();
}

}  // namespace mp4
