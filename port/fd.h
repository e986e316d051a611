// File descriptors: an owner that closes, opens that retry on EINTR, and
// reads and writes that finish the whole buffer. The rest of the tree uses
// these instead of hand-written EINTR loops and manual closes.
#ifndef KESTRIUM_PORT_FD_H_
#define KESTRIUM_PORT_FD_H_

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

struct iovec;

namespace port {

// Owns one descriptor (or none: -1) and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and holds fd instead.
  void Reset(int fd = -1);
  // Closes now and reports the result: a writer must know whether the
  // kernel took the last bytes (NFS reports late write errors here).
  bool Close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added, retried on EINTR. Invalid on failure, with
// errno set.
UniqueFd OpenFd(const char* path, int flags, mode_t mode = 0);

// Opens path for reading only when it is a regular file (sysfs attributes
// are regular files too): a FIFO or a device node in its place is refused
// at once (errno EINVAL), never blocked on. The open itself
// does not block (O_NONBLOCK, cleared again before returning). With
// noFollow a symbolic link is refused as well.
UniqueFd OpenRegularFileForReading(const char* path, bool noFollow = false);

// An advisory lock on the whole open file (flock(2)): held by the open file
// description, so by every duplicate of the descriptor, until the last of
// them is closed; it is not inherited across exec (descriptors are
// close-on-exec). Never waits: false when another open of the file holds
// it, in this process or another.
bool TryLockExclusive(int fd);

// A second descriptor of the same open file (close-on-exec); invalid on
// failure.
UniqueFd DupFd(int fd);

// Runs call until it does not fail with EINTR; returns its last result.
template <typename Call>
auto RetryOnEintr(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Reads until size bytes are in or the end of the file: the count read
// (less than size only at the end), or -1 on an error (errno set).
ssize_t ReadFull(int fd, void* buffer, size_t size);
ssize_t PreadFull(int fd, void* buffer, size_t size, uint64_t offset);

// Writes all size bytes; false on an error (errno set, or EIO when the
// kernel accepts nothing).
bool WriteFull(int fd, const void* data, size_t size);
bool PwriteFull(int fd, const void* data, size_t size, uint64_t offset);
// Writes count pieces one after the other from offset, in as few calls as
// the kernel takes (pwritev), so pieces that lie apart in memory need no
// copy into one buffer. False on an error as PwriteFull.
bool PwritevFull(int fd, const struct iovec* pieces, size_t count,
                 uint64_t offset);

}  // namespace port

#endif  // KESTRIUM_PORT_FD_H_
