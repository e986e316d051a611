// The recording journal: the side file "<mp4 path>.info" that records, while
// a recording runs, what the MP4 file only gets at close (track set-up,
// parameter sets, kind and size of every sample), so that an interrupted
// recording can be repaired. Format: see journal_format.md.
#ifndef KESTRIUM_ENCODER_MP4_MP4_JOURNAL_H_
#define KESTRIUM_ENCODER_MP4_MP4_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mp4/mp4_bytes.h"
#include "port/fd.h"

namespace mp4 {

// Removes path when it still names the file open at fd (same device and
// inode): a name that something else took over meanwhile is left alone.
bool RemoveIfSameFile(const std::string& path, int fd);

// Sample kinds of the journal's sample records.
enum JournalKind : uint8_t {
  kJournalOther = 0,
  kJournalAudio = 1,
  kJournalVideo = 2
};

// Records are gathered in memory and reach the file on Flush, which the
// writer calls before each chunk of media goes out, so the journal on disk
// always describes at least the media on disk. Write errors are not
// reported: the first failed write closes the journal for good (a journal
// with a hole would mislead the repair).
class Mp4Journal {
 public:
  Mp4Journal() = default;
  ~Mp4Journal();
  Mp4Journal(const Mp4Journal&) = delete;
  Mp4Journal& operator=(const Mp4Journal&) = delete;

  // Creates the journal as a new file. Never opens what is already there:
  // a symbolic link planted under the name is not followed (its target
  // stays as it is), and the journal of an earlier recording is not
  // emptied. False (errno set) when it cannot be created so.
  // The new journal is locked (port::TryLockExclusive) for as long as the
  // recording may still change the MP4 file: the lock outlives Close and
  // Discard and goes with TakeLock's descriptor or with this object. A
  // start-up repair in another instance skips a journal it cannot lock.
  bool Create(const std::string& path);
  // The descriptor that holds the lock, for the muxer to keep until the
  // journal is removed.
  port::UniqueFd TakeLock() { return std::move(lock_); }
  bool IsOpen() const { return fd_.Valid(); }

  void VideoTrack(uint16_t width, uint16_t height, uint32_t fixedDuration);
  void ParameterSet(const uint8_t* data, uint16_t bytes);
  void AudioTrack(uint32_t timeScale, uint32_t fixedDuration);
  void Sample(JournalKind kind, uint32_t bytes);

  void Flush();
  void Close();
  // Closes the journal and removes it, when its name still stands for the
  // file Create made (a recording that holds nothing keeps no journal).
  void Discard();

 private:
  port::UniqueFd fd_;
  port::UniqueFd lock_;  // holds the lock; outlives fd_
  std::string path_;
  ByteWriter buf_;  // records not yet written
};

// The journal as the repair reads it.
struct JournalEntry {
  uint8_t kind;  // JournalKind; 3 is read as 0
  uint32_t size;
};

struct JournalTable {
  uint32_t audioTimeScale = 0;
  uint32_t audioSampleDuration = 0;
  uint8_t audioLevel = 0;
  uint16_t videoWidth = 0;
  uint16_t videoHeight = 0;
  uint32_t videoSampleDuration = 0;
  uint8_t lengthSizeMinusOne = 0;
  uint8_t videoLevel = 0;
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  std::vector<JournalEntry> samples;
};

// At most this many sample entries are kept (more than 38 hours of video
// and audio at 30 frames/s).
constexpr size_t kMaxJournalEntries = 8388608;
// Parameter sets longer than this are not ours: the encoders hand them out
// in 1024-byte buffers. Such a record ends the reading like a cut one.
constexpr size_t kMaxParameterSetBytes = 1024;

// Reads journal bytes into the table. Never fails: reading ends at the end
// of the bytes, at the first record that is not whole, at a parameter set
// of length 0 or over kMaxParameterSetBytes, or after kMaxJournalEntries
// sample entries.
void ParseJournal(const uint8_t* data, size_t size, JournalTable* table);

// Reads the journal file into the table. False when it cannot be opened or
// read, or is not a regular file (a FIFO in its place is refused at once,
// never waited on).
bool ReadJournalFile(const std::string& path, JournalTable* table);

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_JOURNAL_H_
