#include "mp4/mp4_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "mp4/mp4_boxes.h"
#include "mp4/mp4_bytes.h"
#include "port/log.h"

namespace mp4 {

uint32_t SamplesPerChunk(uint32_t timeScale, uint32_t fixedDuration) {
  const uint32_t kMax = 1024;
  if (fixedDuration == 0) return kMax;
  uint64_t n =
      (static_cast<uint64_t>(timeScale) + fixedDuration - 1) / fixedDuration;
  return static_cast<uint32_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(n, kMax)));
}

Mp4Writer::Mp4Writer() {
  movie_.creationTime = static_cast<uint64_t>(time(nullptr)) + kMp4EpochOffset;
}

Mp4Writer::~Mp4Writer() { journal_.Close(); }

bool Mp4Writer::Create(const std::string& path, const std::string& journalPath,
                       uint32_t flags) {
  if (fd_ || path.empty()) return false;
  // Exclusive: an existing recording is never emptied, and a link planted
  // under the name is not followed.
  fd_ = port::OpenFd(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd_) {
    port::LogError("%s: \"%s\": failed\n", "MP4CreateEx", "mp4 file");
    return false;
  }
  path_ = path;
  movie_.times64 = (flags & kMp4Flag64BitTime) != 0;
  ByteWriter w;
  WriteFtyp(w);
  mdatOffset_ = w.size();
  WriteMdatHeader(w, 0);
  if (!WriteAt(0, w.data(), w.size())) {
    port::LogError("%s: \"%s\": failed\n", "MP4CreateEx", "mp4 file");
    RemoveIfSameFile(path_, fd_.Get());
    fd_.Reset();
    return false;
  }
  position_ = w.size();
  if (!journalPath.empty() && !journal_.Create(journalPath)) {
    port::LogError("%s: journal \"%s\" cannot be created as a new file: %s\n",
                   "MP4CreateEx", journalPath.c_str(), std::strerror(errno));
    RemoveIfSameFile(path_, fd_.Get());
    fd_.Reset();
    return false;
  }
  return true;
}

bool Mp4Writer::OpenForRepair(port::UniqueFd file, uint64_t mdatOffset,
                              uint64_t dataStart, uint64_t dataEnd,
                              uint32_t flags) {
  if (fd_ || !file || dataStart > dataEnd) return false;
  fd_ = std::move(file);
  repair_ = true;
  movie_.times64 = (flags & kMp4Flag64BitTime) != 0;
  mdatOffset_ = mdatOffset;
  position_ = dataStart;
  dataEnd_ = dataEnd;
  return true;
}

Mp4Track* Mp4Writer::FindTrack(uint32_t id) {
  for (Mp4Track& t : tracks_) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

uint32_t Mp4Writer::AddH264VideoTrack(uint32_t timeScale,
                                      uint32_t fixedDuration, uint16_t width,
                                      uint16_t height, uint8_t profile,
                                      uint8_t compatibility, uint8_t level,
                                      uint8_t lengthSizeMinusOne) {
  if (!fd_ || timeScale == 0) return 0;
  Mp4Track t;
  t.id = static_cast<uint32_t>(tracks_.size() + 1);
  t.kind = TrackKind::kVideo;
  t.timeScale = timeScale;
  t.fixedDuration = fixedDuration;
  t.samplesPerChunk = SamplesPerChunk(timeScale, fixedDuration);
  t.width = width;
  t.height = height;
  t.profile = profile;
  t.compatibility = compatibility;
  t.level = level;
  t.lengthSizeMinusOne = lengthSizeMinusOne & 3;
  tracks_.push_back(std::move(t));
  journal_.VideoTrack(width, height, fixedDuration);
  lastVideoTrack_ = tracks_.back().id;
  return lastVideoTrack_;
}

bool Mp4Writer::AddParameterSet(uint32_t track, const uint8_t* data,
                                uint16_t bytes, bool sequence) {
  if (data && bytes) journal_.ParameterSet(data, bytes);
  Mp4Track* t = FindTrack(track);
  if (!t || t->kind != TrackKind::kVideo || !data || bytes == 0) return false;
  // The avcC box counts sequence parameter sets in 5 bits, picture
  // parameter sets in 8.
  std::vector<std::vector<uint8_t>>& sets = sequence ? t->sps : t->pps;
  if (sets.size() >= (sequence ? 31u : 255u)) return false;
  sets.emplace_back(data, data + bytes);
  return true;
}

bool Mp4Writer::AddH264SequenceParameterSet(uint32_t track, const uint8_t* data,
                                            uint16_t bytes) {
  return AddParameterSet(track, data, bytes, true);
}

bool Mp4Writer::AddH264PictureParameterSet(uint32_t track, const uint8_t* data,
                                           uint16_t bytes) {
  return AddParameterSet(track, data, bytes, false);
}

uint32_t Mp4Writer::AddAudioTrack(uint32_t timeScale, uint32_t fixedDuration,
                                  uint8_t audioType) {
  if (!fd_ || timeScale == 0) return 0;
  Mp4Track t;
  t.id = static_cast<uint32_t>(tracks_.size() + 1);
  t.kind = TrackKind::kAudio;
  t.timeScale = timeScale;
  t.fixedDuration = fixedDuration;
  t.samplesPerChunk = SamplesPerChunk(timeScale, fixedDuration);
  t.audioType = audioType;
  tracks_.push_back(std::move(t));
  journal_.AudioTrack(timeScale, fixedDuration);
  lastAudioTrack_ = tracks_.back().id;
  return lastAudioTrack_;
}

bool Mp4Writer::SetAudioChannels(uint32_t track, uint16_t channels) {
  Mp4Track* t = FindTrack(track);
  if (!t || t->kind != TrackKind::kAudio) return false;
  t->channels = channels;
  return true;
}

bool Mp4Writer::SetAudioSampleRate(uint32_t track, uint32_t sampleRate) {
  Mp4Track* t = FindTrack(track);
  if (!t || t->kind != TrackKind::kAudio) return false;
  t->sampleRate = sampleRate;
  return true;
}

bool Mp4Writer::SetTrackESConfiguration(uint32_t track, const uint8_t* config,
                                        size_t bytes) {
  Mp4Track* t = FindTrack(track);
  if (!t || t->kind != TrackKind::kAudio || (bytes && !config) || bytes > 255)
    return false;
  t->esConfig.assign(config, config + bytes);
  return true;
}

bool Mp4Writer::WriteSample(uint32_t track, const uint8_t* data, uint32_t bytes,
                            uint64_t duration, bool sync) {
  if (!fd_ || error_ || stopped_) return false;
  Mp4Track* t = FindTrack(track);
  if (!t) return false;
  uint32_t d =
      duration == kUseFixedDuration
          ? t->fixedDuration
          : static_cast<uint32_t>(std::min<uint64_t>(duration, 0xFFFFFFFFu));
  t->AddSample(bytes, d, sync);
  t->pendingSamples++;
  t->pendingHasData.push_back(data ? 1 : 0);
  if (data) t->pendingData.insert(t->pendingData.end(), data, data + bytes);
  journal_.Sample(track == lastAudioTrack_   ? kJournalAudio
                  : track == lastVideoTrack_ ? kJournalVideo
                                             : kJournalOther,
                  bytes);
  if (t->pendingSamples >= t->samplesPerChunk) return WriteChunk(*t);
  return true;
}

void Mp4Writer::DropLastSamples(Mp4Track& t, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) t.DropLastSample();
}

void Mp4Writer::DropPendingChunks() {
  for (Mp4Track& t : tracks_) {
    DropLastSamples(t, t.pendingSamples);
    t.pendingSamples = 0;
    t.pendingData.clear();
    t.pendingHasData.clear();
  }
  stopped_ = true;
}

uint32_t Mp4Writer::AcceptedDatalessSamples(Mp4Track& t, size_t first) {
  // Only samples whose bytes are in the file are kept.
  uint64_t end = position_;
  uint32_t fit = 0;
  while (fit < t.pendingSamples &&
         end + t.SampleSize(first + fit) <= dataEnd_) {
    end += t.SampleSize(first + fit++);
  }
  if (fit > 0 && check_) fit = std::min(fit, check_(t, position_, first, fit));
  return fit;
}

bool Mp4Writer::WriteChunk(Mp4Track& t) {
  if (t.pendingSamples == 0) return true;
  const size_t first = t.SampleCount() - t.pendingSamples;
  bool allData = std::find(t.pendingHasData.begin(), t.pendingHasData.end(),
                           0) == t.pendingHasData.end();
  bool noData = std::find(t.pendingHasData.begin(), t.pendingHasData.end(),
                          1) == t.pendingHasData.end();
  const uint32_t accepted =
      repair_ && noData ? AcceptedDatalessSamples(t, first) : t.pendingSamples;
  if (accepted < t.pendingSamples) {
    DropLastSamples(t, t.pendingSamples - accepted);
    stopped_ = true;
  }
  uint64_t chunkBytes = 0;
  for (uint32_t i = 0; i < accepted; ++i) chunkBytes += t.SampleSize(first + i);

  bool ok = true;
  if (accepted > 0) {
    journal_.Flush();
    if (allData) {
      ok = WriteAt(position_, t.pendingData.data(), t.pendingData.size());
    } else if (!noData) {
      // Mixed chunk: write the samples that have data where they belong.
      uint64_t at = position_;
      size_t from = 0;
      for (uint32_t i = 0; i < accepted && ok; ++i) {
        uint32_t n = t.SampleSize(first + i);
        if (t.pendingHasData[i]) {
          ok = WriteAt(at, t.pendingData.data() + from, n);
          from += n;
        }
        at += n;
      }
    }
    if (ok) {
      t.chunkOffsets.push_back(position_);
      t.chunkSamples.push_back(accepted);
      position_ += chunkBytes;
    } else {
      // The chunk's samples are not in the file: they leave the tables.
      DropLastSamples(t, accepted);
    }
  }
  t.pendingSamples = 0;
  t.pendingData.clear();
  t.pendingHasData.clear();
  return ok && !stopped_;
}

bool Mp4Writer::WriteAt(uint64_t offset, const uint8_t* data, size_t bytes) {
  if (error_) return false;
  if (!port::PwriteFull(fd_.Get(), data, bytes, offset)) error_ = true;
  return !error_;
}

void Mp4Writer::WritePendingChunks() {
  for (Mp4Track& t : tracks_) {
    if (stopped_) {
      DropLastSamples(t, t.pendingSamples);
      t.pendingSamples = 0;
      continue;
    }
    WriteChunk(t);
    if (error_) break;
  }
}

bool Mp4Writer::DropEmptyTracks() {
  auto empty = [](const Mp4Track& t) { return t.SampleCount() == 0; };
  for (const Mp4Track& t : tracks_) {
    if (empty(t)) {
      port::LogWarning(
          "MP4Close: %s track %u has no sample: left out of the movie\n",
          t.kind == TrackKind::kVideo ? "video" : "audio", t.id);
    }
  }
  tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(), empty),
                tracks_.end());
  return !tracks_.empty();
}

void Mp4Writer::WriteMovie() {
  movie_.modificationTime =
      static_cast<uint64_t>(time(nullptr)) + kMp4EpochOffset;
  // A repair never discards media: bytes after the last sample it could
  // account for (a chunk cut by the crash, or everything after a damaged
  // journal record) stay inside the media data box, and the movie box goes
  // after them. Repairing again finds the same media end, so the result
  // does not change.
  const uint64_t mediaEnd = repair_ ? std::max(position_, dataEnd_) : position_;
  ByteWriter w;
  w.U64(mediaEnd - mdatOffset_);
  WriteAt(mdatOffset_ + 8, w.data(), w.size());
  // The size and time tables, megabytes for an hour, go out from the
  // tracks where they were kept in file byte order: the movie box is
  // neither copied together nor walked sample by sample at the close.
  ByteWriter moov(ByteWriter::kGather);
  WriteMoov(moov, movie_, tracks_);
  const std::vector<ByteSpan> spans = moov.Spans();
  std::vector<struct iovec> pieces;
  pieces.reserve(spans.size());
  uint64_t moovBytes = 0;
  for (const ByteSpan& s : spans) {
    pieces.push_back({const_cast<uint8_t*>(s.data), s.size});
    moovBytes += s.size;
  }
  if (!error_ &&
      !port::PwritevFull(fd_.Get(), pieces.data(), pieces.size(), mediaEnd)) {
    error_ = true;
  }
  // A repaired file may hold the start of an unfinished movie box past the
  // new end. A recording's file ends with its movie box already: it was
  // made new and only ever written up to there.
  const off_t end = static_cast<off_t>(mediaEnd + moovBytes);
  if (repair_ && !error_ &&
      port::RetryOnEintr([&] { return ::ftruncate(fd_.Get(), end); }) != 0) {
    error_ = true;
  }
}

bool Mp4Writer::Close() {
  if (!fd_) return false;
  // Every record goes out before the last chunks do.
  journal_.Flush();
  if (!error_) WritePendingChunks();
  const bool haveSamples = DropEmptyTracks();
  if (!error_ && !haveSamples) {
    // Nothing to play: no movie box. A recording's file and journal hold
    // nothing either and go; a repaired file is left as it was.
    port::LogWarning("%s: no track has a sample: no movie written\n",
                     repair_ ? "MP4Close2" : "MP4Close");
    if (!repair_) {
      journal_.Discard();
      RemoveIfSameFile(path_, fd_.Get());
    }
    journal_.Close();
    fd_.Reset();
    return false;
  }
  journal_.Close();
  if (!error_) WriteMovie();
  if (!fd_.Close()) error_ = true;
  if (error_)
    port::LogError("%s: failed\n", repair_ ? "MP4Close2" : "MP4Close");
  return !error_;
}

}  // namespace mp4
