// File information of an MP4 file for the playback tab: size, creation time
// and the duration of its longest track. Self-contained (standard library
// only) so the program can compile it into itself.
//
// It walks boxes only (moov, mvhd, trak, mdia, mdhd), never sample tables,
// checks every box size against its parent and the file, and fails cleanly
// on files without a movie box (an unfinished recording) or with damaged
// boxes.
#ifndef KESTRIUM_ENCODER_MP4_MP4_FILE_INFO_H_
#define KESTRIUM_ENCODER_MP4_MP4_FILE_INFO_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class Mp4FileInfo {
 public:
  // Reads the file at path (UTF-8). False when it is not a regular file
  // (a FIFO is refused, not waited on), cannot be opened, has no movie box
  // or a damaged box on the way; the fields are then 0.
  bool Read(const std::string& path);
  // The same over a descriptor the caller opened for reading (refused
  // unless it is a regular file), read with pread through a small window:
  // walking the boxes of a recording costs one or two reads rather than a
  // seek and a buffer refill per field. The descriptor's offset is left.
  bool ReadFd(int fd);
  // The same over bytes in memory.
  bool Parse(const uint8_t* data, size_t size);

  // Duration of the longest track in milliseconds (the movie header's when
  // no track says).
  int64_t durationMs() const { return durationMs_; }
  int64_t fileSize() const { return fileSize_; }
  // Seconds since 1970-01-01 UTC; 0 when the file does not say.
  int64_t creationTime() const { return creationTime_; }

 private:
  using ReadAt = std::function<bool(uint64_t offset, uint8_t* buf, size_t n)>;
  bool Walk(const ReadAt& readAt, uint64_t size);
  bool ParseMoov(const ReadAt& readAt, uint64_t begin, uint64_t end);

  int64_t durationMs_ = 0;
  int64_t fileSize_ = 0;
  int64_t creationTime_ = 0;
};

#endif  // KESTRIUM_ENCODER_MP4_MP4_FILE_INFO_H_
