#include "mp4/mp4_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace mp4 {

bool RemoveIfSameFile(const std::string& path, int fd) {
  struct stat opened, named;
  if (fd < 0 || ::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0)
    return false;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return false;
  return ::unlink(path.c_str()) == 0;
}

Mp4Journal::~Mp4Journal() { Close(); }

bool Mp4Journal::Create(const std::string& path) {
  Close();
  // O_EXCL: never follows a link and never opens an existing file.
  fd_ = port::OpenFd(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd_) return false;
  // A file just made is locked by nobody else; a failed write that closes
  // fd_ must not free the lock, so a duplicate holds it.
  if (port::TryLockExclusive(fd_.Get())) lock_ = port::DupFd(fd_.Get());
  path_ = path;
  return true;
}

void Mp4Journal::VideoTrack(uint16_t width, uint16_t height,
                            uint32_t fixedDuration) {
  if (!fd_) return;
  buf_.U8('v');
  buf_.U16(width);
  buf_.U16(height);
  buf_.U32(fixedDuration);
  // The length size less one and the profile level are the muxer's
  // constants whatever the call said.
  buf_.U8(3);
  buf_.U8(0x7F);
}

void Mp4Journal::ParameterSet(const uint8_t* data, uint16_t bytes) {
  if (!fd_) return;
  buf_.U16(bytes);
  buf_.Bytes(data, bytes);
}

void Mp4Journal::AudioTrack(uint32_t timeScale, uint32_t fixedDuration) {
  if (!fd_) return;
  buf_.U8('a');
  buf_.U32(timeScale);
  buf_.U32(fixedDuration);
  buf_.U8(2);
}

void Mp4Journal::Sample(JournalKind kind, uint32_t bytes) {
  if (!fd_) return;
  buf_.U8(kind);
  buf_.U32(bytes);
}

void Mp4Journal::Flush() {
  if (!fd_ || buf_.size() == 0) return;
  if (!port::WriteFull(fd_.Get(), buf_.data(), buf_.size())) fd_.Reset();
  buf_.Clear();
}

void Mp4Journal::Close() {
  Flush();
  fd_.Reset();
  path_.clear();
  buf_.Clear();
}

void Mp4Journal::Discard() {
  if (fd_) RemoveIfSameFile(path_, fd_.Get());
  buf_.Clear();
  Close();
}

namespace {

class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  bool Has(size_t n) const { return static_cast<size_t>(end_ - p_) >= n; }
  bool AtEnd() const { return p_ == end_; }
  uint8_t U8() { return *p_++; }
  uint16_t U16() {
    uint16_t v = ReadU16(p_);
    p_ += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = ReadU32(p_);
    p_ += 4;
    return v;
  }
  const uint8_t* Take(size_t n) {
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A parameter-set record into out. False when it is cut, empty or too long.
bool ReadParameterSet(Cursor& c, std::vector<uint8_t>* out) {
  if (!c.Has(2)) return false;
  uint16_t n = c.U16();
  if (n == 0 || n > kMaxParameterSetBytes || !c.Has(n)) return false;
  const uint8_t* p = c.Take(n);
  out->assign(p, p + n);
  return true;
}

}  // namespace

void ParseJournal(const uint8_t* data, size_t size, JournalTable* table) {
  Cursor c(data, size);
  // Track records until the first byte that is neither "a" nor "v".
  while (!c.AtEnd()) {
    Cursor save = c;
    uint8_t tag = c.U8();
    if (tag == 'a') {
      if (!c.Has(9)) return;
      table->audioTimeScale = c.U32();
      table->audioSampleDuration = c.U32();
      table->audioLevel = c.U8();
      continue;
    }
    if (tag == 'v') {
      if (!c.Has(10)) return;
      table->videoWidth = c.U16();
      table->videoHeight = c.U16();
      table->videoSampleDuration = c.U32();
      table->lengthSizeMinusOne = c.U8();
      table->videoLevel = c.U8();
      if (!ReadParameterSet(c, &table->sps)) return;
      if (!ReadParameterSet(c, &table->pps)) return;
      continue;
    }
    c = save;
    break;
  }
  // Sample records: every byte in this position is a kind, "a" and "v"
  // included.
  while (c.Has(5) && table->samples.size() < kMaxJournalEntries) {
    uint8_t kind = c.U8() & 3;
    uint32_t bytes = c.U32();
    table->samples.push_back(
        {static_cast<uint8_t>(kind == 3 ? 0 : kind), bytes});
  }
}

bool ReadJournalFile(const std::string& path, JournalTable* table) {
  port::UniqueFd fd = port::OpenRegularFileForReading(path.c_str());
  if (!fd) return false;
  // Nothing past the largest journal the reader keeps is read.
  const size_t cap =
      11 + 2 * (2 + kMaxParameterSetBytes) + 10 + kMaxJournalEntries * 5;
  std::vector<uint8_t> bytes;
  uint8_t buf[1 << 16];
  while (bytes.size() < cap) {
    const ssize_t n =
        port::ReadFull(fd.Get(), buf, std::min(sizeof buf, cap - bytes.size()));
    if (n < 0) return false;
    bytes.insert(bytes.end(), buf, buf + n);
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  ParseJournal(bytes.data(), bytes.size(), table);
  return true;
}

}  // namespace mp4
