// Our MP4 writer: an "ftyp" box, a media data box with a 64-bit size, the
// samples in chunks as they come, and at close the movie box, written with
// one call after the media: its sample-size and time tables straight from
// the tracks, which keep them in file byte order as samples come, the rest
// built in memory. Chunk offsets are always 64-bit ("co64"); times are
// version 1 (64-bit) when asked.
//
// With a journal named at create, every track, parameter-set and sample call
// also writes its journal record, and the journal is flushed before each
// chunk goes out, so the journal on disk describes every byte of media on
// disk. The repair (mp4_repair.h) drives the same writer with samples that
// have no data, so both lay out chunks by the same rule: a chunk is closed
// when it holds ceil(time scale / fixed sample duration) samples.
//
// Write errors stick: after the first failed write every later sample call
// fails and Close reports false without writing the movie box (the journal
// is what repairs such a file).
//
// A track without samples is left out of the movie box (players refuse a
// track with nothing in it), and a file in which no track has a sample gets
// no movie box at all: Close reports false, and a recording's file and
// journal, which then hold nothing, are removed. Not thread-safe: the muxer
// calls it under its lock.
#ifndef KESTRIUM_ENCODER_MP4_MP4_WRITER_H_
#define KESTRIUM_ENCODER_MP4_MP4_WRITER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mp4/mp4_journal.h"
#include "mp4/mp4_track.h"
#include "port/fd.h"

namespace mp4 {

// Create and close flags.
constexpr uint32_t kMp4Flag64BitData = 1;  // always honoured: co64, 64-bit mdat
constexpr uint32_t kMp4Flag64BitTime = 2;  // version-1 times

// The duration that asks for the track's fixed sample duration.
constexpr uint64_t kUseFixedDuration = ~0ull;

// The number of samples of a track's chunk: enough to last one second of
// track time at the fixed sample duration.
uint32_t SamplesPerChunk(uint32_t timeScale, uint32_t fixedDuration);

class Mp4Writer {
 public:
  Mp4Writer();
  // Closes the file without finishing it when Close was not called.
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Creates a new file (never replaces an existing one, never follows a
  // link) with its "ftyp" box and media data header; then, when journalPath
  // is not empty, creates the journal the same way. False when either
  // cannot be created: a recording is not run without the journal that
  // repairs it, and a name already taken is not ours to empty. The file
  // made before the journal failed is removed again.
  bool Create(const std::string& path, const std::string& journalPath,
              uint32_t flags);

  // Takes an existing file, open for writing, for the repair: its media
  // data box header is at mdatOffset, the media starts at dataStart, and
  // chunks written without data must end at or before dataEnd (where the
  // media ends), else they and every later sample are dropped. The media
  // data box keeps every byte up to dataEnd and the movie box goes there,
  // whatever the samples account for. No journal.
  bool OpenForRepair(port::UniqueFd file, uint64_t mdatOffset,
                     uint64_t dataStart, uint64_t dataEnd, uint32_t flags);

  void SetTimeScale(uint32_t timeScale) { movie_.timeScale = timeScale; }
  void SetCreationTime(uint64_t unixSeconds) {
    movie_.creationTime = unixSeconds + kMp4EpochOffset;
  }

  // Track ids start at 1; 0 means failure.
  uint32_t AddH264VideoTrack(uint32_t timeScale, uint32_t fixedDuration,
                             uint16_t width, uint16_t height, uint8_t profile,
                             uint8_t compatibility, uint8_t level,
                             uint8_t lengthSizeMinusOne);
  void SetVideoProfileLevel(uint8_t level) { movie_.videoProfileLevel = level; }
  bool AddH264SequenceParameterSet(uint32_t track, const uint8_t* data,
                                   uint16_t bytes);
  bool AddH264PictureParameterSet(uint32_t track, const uint8_t* data,
                                  uint16_t bytes);

  uint32_t AddAudioTrack(uint32_t timeScale, uint32_t fixedDuration,
                         uint8_t audioType);
  void SetAudioProfileLevel(uint8_t level) { movie_.audioProfileLevel = level; }
  bool SetAudioChannels(uint32_t track, uint16_t channels);
  bool SetAudioSampleRate(uint32_t track, uint32_t sampleRate);
  bool SetTrackESConfiguration(uint32_t track, const uint8_t* config,
                               size_t bytes);

  // Adds one sample. data NULL: the sample is entered in the tables but no
  // byte is written; its chunk only moves the file position. duration
  // kUseFixedDuration takes the track's fixed duration. False when the
  // track is unknown or a write failed (now or before).
  bool WriteSample(uint32_t track, const uint8_t* data, uint32_t bytes,
                   uint64_t duration, bool sync);

  // Writes the last chunk of each track, the media data size and the movie
  // box, and closes the file. True when all of it reached the file; false
  // too when no track has a sample (nothing is then written).
  bool Close();

  // The descriptor that holds the journal's lock (see Mp4Journal::Create):
  // the muxer keeps it until the journal is removed or left for the repair.
  port::UniqueFd TakeJournalLock() { return journal_.TakeLock(); }

  bool failed() const { return error_; }
  bool IsOpen() const { return fd_.Valid(); }

  // For the repair: checks each chunk written without data once it is
  // placed (offset), may set the sync flags of its samples, and returns how
  // many of its samples (from the first) are sound; the rest of the chunk
  // and every later sample are then dropped.
  using ChunkCheck = std::function<uint32_t(
      Mp4Track& track, uint64_t offset, size_t firstSample, uint32_t count)>;
  void SetDatalessChunkCheck(ChunkCheck check) { check_ = std::move(check); }

  const std::vector<Mp4Track>& tracks() const { return tracks_; }
  // For the repair: where the next chunk goes.
  uint64_t position() const { return position_; }
  // For the repair: drops the samples of every chunk still being gathered,
  // and every later sample.
  void DropPendingChunks();

 private:
  Mp4Track* FindTrack(uint32_t id);
  // Journals the set, then keeps it in the video track (sequence: an SPS).
  bool AddParameterSet(uint32_t track, const uint8_t* data, uint16_t bytes,
                       bool sequence);
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t bytes);
  bool WriteChunk(Mp4Track& t);
  // The samples of t's pending chunk that are in the file, for the repair.
  uint32_t AcceptedDatalessSamples(Mp4Track& t, size_t first);
  void DropLastSamples(Mp4Track& t, uint32_t count);
  // Writes the chunks still being gathered (or drops them after a stop).
  void WritePendingChunks();
  // Leaves out the tracks without samples; false when none is left.
  bool DropEmptyTracks();
  void WriteMovie();

  port::UniqueFd fd_;
  std::string path_;  // of a file Create made
  bool error_ = false;
  bool stopped_ = false;  // repair: a chunk did not fit; nothing more is placed
  bool repair_ = false;
  uint64_t mdatOffset_ = 0;
  uint64_t position_ = 0;  // where the next chunk goes
  uint64_t dataEnd_ = ~0ull;
  Mp4Movie movie_;
  std::vector<Mp4Track> tracks_;
  uint32_t lastVideoTrack_ = 0;
  uint32_t lastAudioTrack_ = 0;
  Mp4Journal journal_;
  ChunkCheck check_;
};

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_WRITER_H_
