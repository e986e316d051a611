// The only road from the V4L2 back end to the kernel: a small table of the
// calls it makes (open, close, ioctl, mmap, munmap, poll) and the two
// folders it reads (the device nodes and sysfs). The library always uses
// the kernel's; a test puts an in-process fake driver behind the table
// through SetSystemForTesting, which no environment variable reaches.
#ifndef KESTRIUM_CAPTURE_V4L2_V4L2_SYSTEM_H_
#define KESTRIUM_CAPTURE_V4L2_V4L2_SYSTEM_H_

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vqs {
namespace v4l2 {

struct System {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  // Returns -1 with errno set on failure, as the kernel's.
  int (*ioctl)(int fd, unsigned long request, void* arg);
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd,
                off_t offset);
  int (*munmap)(void* addr, size_t length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  std::string devRoot;    // "/dev": where the video<N> nodes are
  std::string sysfsRoot;  // "/sys"
};

// The table in use.
const System& Sys();
// Puts system behind the back end (nullptr: the kernel's again). Only for
// tests, before any V4L2 device is listed or opened; system must outlive
// its use.
void SetSystemForTesting(const System* system);

// ioctl through the table, retried while it fails with EINTR.
int Ioctl(int fd, unsigned long request, void* arg);

// An open node that closes itself through the table.
class NodeFd {
 public:
  NodeFd() = default;
  explicit NodeFd(int fd) : fd_(fd) {}
  ~NodeFd() { Reset(); }
  NodeFd(NodeFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  NodeFd& operator=(NodeFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  NodeFd(const NodeFd&) = delete;
  NodeFd& operator=(const NodeFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// Opens a node read-write, non-blocking, close-on-exec (EINTR retried).
NodeFd OpenNode(const std::string& path);

}  // namespace v4l2
}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_V4L2_V4L2_SYSTEM_H_
