/*
 * Implements the descriptor helpers: UniqueFd ownership, opens with O_CLOEXEC, and read and write
 * loops. The loops repeat the system call past EINTR and short transfers until the whole range is
 * done or an error stops them. ReadLoop and WriteLoop hold the shared loop, and each caller
 * supplies one step that transfers from the current count onwards.
 */
#include "port/fd.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace port {

void UniqueFd::Reset(int fd) {
  // Resetting to the same number keeps it open, so Reset(Get()) leaves the descriptor usable.
  if (fd_ >= 0 && fd_ != fd) {
    // Not retried on EINTR: Linux has released the descriptor either way,
    // and a second close could hit a descriptor another thread just got.
    ::close(fd_);
  }
  fd_ = fd;
}

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

UniqueFd OpenFd(const char* path, int flags, mode_t mode) {
  return UniqueFd(
      RetryOnEintr([&] { return ::open(path, flags | O_CLOEXEC, mode); }));
}

bool TryLockExclusive(int fd) {
  return RetryOnEintr([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

UniqueFd DupFd(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

UniqueFd OpenRegularFileForReading(const char* path, bool noFollow) {
  // O_NONBLOCK keeps the open from waiting for a writer when path names a FIFO. The type is then
  // checked on the open descriptor, so the check applies to the file actually opened.
  UniqueFd fd =
      OpenFd(path, O_RDONLY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
  if (!fd) return fd;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  const int fl = ::fcntl(fd.Get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.Get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
    return UniqueFd();
  }
  return fd;
}

namespace {

template <typename Step>
ssize_t ReadLoop(size_t size, Step step) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = RetryOnEintr([&] { return step(done); });
    if (n < 0) return -1;
    // Zero means end of file: the short count is returned, not an error.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

template <typename Step>
bool WriteLoop(size_t size, Step step) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = RetryOnEintr([&] { return step(done); });
    if (n < 0) return false;
    // A write that accepts no bytes would loop for ever, so it is reported as EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ssize_t ReadFull(int fd, void* buffer, size_t size) {
  char* p = static_cast<char*>(buffer);
  return ReadLoop(
      size, [&](size_t done) { return ::read(fd, p + done, size - done); });
}

ssize_t PreadFull(int fd, void* buffer, size_t size, uint64_t offset) {
  char* p = static_cast<char*>(buffer);
  return ReadLoop(size, [&](size_t done) {
    return ::pread(fd, p + done, size - done,
                   static_cast<off_t>(offset + done));
  });
}

bool WriteFull(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  return WriteLoop(
      size, [&](size_t done) { return ::write(fd, p + done, size - done); });
}

bool PwriteFull(int fd, const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  return WriteLoop(size, [&](size_t done) {
    return ::pwrite(fd, p + done, size - done,
                    static_cast<off_t>(offset + done));
  });
}

bool PwritevFull(int fd, const struct iovec* pieces, size_t count,
                 uint64_t offset) {
  // A copy, since pieces are advanced in place as the kernel writes part of them.
  std::vector<struct iovec> left(pieces, pieces + count);
  size_t first = 0;
  while (first < left.size()) {
    if (left[first].iov_len == 0) {
      ++first;
      continue;
    }
    // At most IOV_MAX pieces go into each call; the rest follow in later rounds.
    const int batch =
        static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    const ssize_t n = RetryOnEintr([&] {
      return ::pwritev(fd, &left[first], batch, static_cast<off_t>(offset));
    });
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    offset += static_cast<uint64_t>(n);
    // Past the pieces written whole, into the one the kernel stopped in.
    size_t done = static_cast<size_t>(n);
    // For example, with pieces of 4, 6 and 5 bytes and n = 7, the first piece is passed over (done
    // 3), then the second starts 3 bytes in with 3 left. done reaches 0 when n ends on a piece
    // boundary, so first never runs past the last piece.
    while (done > 0 && done >= left[first].iov_len)
      done -= left[first++].iov_len;
    if (done > 0) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return true;
}

}  // namespace port
