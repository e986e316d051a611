/*
 * Reads the duration, creation time and size of an MP4 file from its movie box, taking a path, an
 * open descriptor or bytes in memory. Each entry point clears the results, builds a readAt that
 * fills n bytes at an offset or returns false, and hands it to Walk. Walk finds the top-level moov
 * box and passes its payload to ParseMoov, which reads the mvhd times and each track's mdhd
 * duration. fileSize_ is set only when the whole walk succeeds.
 */
#include "mp4_file_info.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "mp4_box_reader.h"

namespace {

using mp4::BoxBe32;
using mp4::BoxBe64;
using mp4::BoxHeader;

// Subtracted from the movie's creation time to give creationTime_; a time at or below it gives 0.
constexpr uint64_t kMp4EpochOffset = 2082844800ull;

// Creation time, time scale and duration of an mvhd or mdhd payload.
template <typename ReadAt>
bool ReadTimes(const ReadAt& readAt, const BoxHeader& b, uint64_t* creation,
               uint32_t* scale, uint64_t* duration) {
  uint8_t v[32];
  const uint64_t payload = b.payload();
  if (payload + 4 > b.end || !readAt(payload, v, 4)) return false;
  // After version and flags, version 1 holds 8-byte creation and modification times, a 4-byte
  // scale and an 8-byte duration (28 bytes); version 0 holds four 4-byte fields (16 bytes).
  size_t need = v[0] == 1 ? 28 : 16;
  // Versions above 1 are refused, and the fields must fit inside the box before they are read.
  if (v[0] > 1 || payload + 4 + need > b.end ||
      !readAt(payload + 4, v + 4, need)) {
    return false;
  }
  if (v[0] == 1) {
    *creation = BoxBe64(v + 4);
    *scale = BoxBe32(v + 20);
    *duration = BoxBe64(v + 24);
  } else {
    *creation = BoxBe32(v + 4);
    *scale = BoxBe32(v + 12);
    *duration = BoxBe32(v + 16);
  }
  return true;
}

// The duration is split into whole seconds and a remainder so that duration * 1000 cannot wrap.
// For example, 90090 at scale 30000 gives 3 s plus 90 * 1000 / 30000 = 3 ms, so 3003 ms.
int64_t ToMs(uint64_t duration, uint32_t scale) {
  if (scale == 0) return 0;
  // All-ones is "unknown" in both field widths.
  if (duration == 0xFFFFFFFFull || duration == ~0ull) return 0;
  // Whole seconds past what milliseconds can hold would wrap the product.
  const uint64_t seconds = duration / scale;
  if (seconds > static_cast<uint64_t>(INT64_MAX) / 1000) return INT64_MAX;
  uint64_t ms = seconds * 1000 + duration % scale * 1000 / scale;
  return static_cast<int64_t>(std::min<uint64_t>(ms, INT64_MAX));
}

}  // namespace

bool Mp4FileInfo::Read(const std::string& path) {
  durationMs_ = fileSize_ = creationTime_ = 0;
  // Opening a FIFO for reading would wait for a writer: only regular files
  // (or links to them) are opened.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  // tellg gives -1 when the stream cannot report a position.
  if (size < 0) return false;
  ReadAt readAt = [&f](uint64_t offset, uint8_t* buf, size_t n) {
    // A short read sets the eof and fail bits, which would make every later seek fail without this
    // clear.
    f.clear();
    f.seekg(static_cast<std::streamoff>(offset));
    f.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
    return static_cast<size_t>(f.gcount()) == n;
  };
  if (!Walk(readAt, static_cast<uint64_t>(size))) return false;
  fileSize_ = size;
  return true;
}

bool Mp4FileInfo::ReadFd(int fd) {
  durationMs_ = fileSize_ = creationTime_ = 0;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Retries on EINTR and stops at end of file or on an error, returning how many bytes arrived.
  auto preadFull = [fd](uint64_t offset, uint8_t* buf, size_t n) -> size_t {
    size_t done = 0;
    while (done < n) {
      const ssize_t got =
          pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  };
  // The boxes of a short recording's movie box all fall in one window; a
  // long one's sample tables between the track headers are skipped.
  std::array<uint8_t, 16384> window;
  uint64_t windowAt = 0;
  size_t windowBytes = 0;
  ReadAt readAt = [&](uint64_t offset, uint8_t* buf, size_t n) {
    // Requests are checked against the size reported by fstat, so nothing is read past the end.
    if (offset > size || n > size - offset) return false;
    // Requests larger than the window bypass it.
    if (n > window.size()) return preadFull(offset, buf, n) == n;
    // On a miss the window is refilled starting at the requested offset, up to its full length or
    // the end of the file.
    if (offset < windowAt || offset + n > windowAt + windowBytes) {
      windowAt = offset;
      windowBytes = preadFull(offset, window.data(),
                              static_cast<size_t>(std::min<uint64_t>(
                                  window.size(), size - offset)));
      if (windowBytes < n) return false;
    }
    std::memcpy(buf, window.data() + (offset - windowAt), n);
    return true;
  };
  if (!Walk(readAt, size)) return false;
  fileSize_ = static_cast<int64_t>(size);
  return true;
}

bool Mp4FileInfo::Parse(const uint8_t* data, size_t size) {
  durationMs_ = fileSize_ = creationTime_ = 0;
  ReadAt readAt = [data, size](uint64_t offset, uint8_t* buf, size_t n) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(buf, data + offset, n);
    return true;
  };
  if (!Walk(readAt, size)) return false;
  fileSize_ = static_cast<int64_t>(size);
  return true;
}

bool Mp4FileInfo::Walk(const ReadAt& readAt, uint64_t size) {
  BoxHeader moov;
  if (mp4::FindBox(readAt, 0, size, "moov", &moov) != mp4::FindStatus::kFound)
    return false;
  return ParseMoov(readAt, moov.payload(), moov.end);
}

// The duration in milliseconds of one track (trak > mdia > mdhd), -1 when
// it has none. False when a box on the way is damaged.
template <typename ReadAt>
static bool TrackDuration(const ReadAt& readAt, const BoxHeader& trak,
                          int64_t* ms) {
  using mp4::FindStatus;
  *ms = -1;
  BoxHeader mdia, mdhd;
  FindStatus found =
      mp4::FindBox(readAt, trak.payload(), trak.end, "mdia", &mdia);
  if (found == FindStatus::kFound) {
    found = mp4::FindBox(readAt, mdia.payload(), mdia.end, "mdhd", &mdhd);
  }
  // A missing mdia or mdhd leaves ms at -1 and is not an error; only a damaged header fails.
  if (found != FindStatus::kFound) return found == FindStatus::kMissing;
  uint64_t creation, duration;
  uint32_t scale;
  if (!ReadTimes(readAt, mdhd, &creation, &scale, &duration)) return false;
  *ms = ToMs(duration, scale);
  return true;
}

bool Mp4FileInfo::ParseMoov(const ReadAt& readAt, uint64_t begin,
                            uint64_t end) {
  bool haveHeader = false;
  // Returning false stops ForEachBox, which still reports a whole walk, so sound is checked on its
  // own afterwards.
  bool sound = true;
  uint64_t creation = 0, movieDuration = 0;
  uint32_t movieScale = 0;
  int64_t longest = -1;
  const bool whole =
      mp4::ForEachBox(readAt, begin, end, [&](const BoxHeader& b) {
        if (b.Is("mvhd")) {
          sound = ReadTimes(readAt, b, &creation, &movieScale, &movieDuration);
          haveHeader = sound;
        } else if (b.Is("trak")) {
          int64_t ms = -1;
          sound = TrackDuration(readAt, b, &ms);
          // Tracks with no duration give -1, so longest stays -1 only when no track has one.
          longest = std::max(longest, ms);
        }
        return sound;
      });
  if (!whole || !sound || !haveHeader) return false;
  // The longest track's duration is preferred; the mvhd duration is used only when no track gave
  // one.
  durationMs_ = longest >= 0 ? longest : ToMs(movieDuration, movieScale);
  creationTime_ = creation > kMp4EpochOffset
                      ? static_cast<int64_t>(creation - kMp4EpochOffset)
                      : 0;
  return true;
}
