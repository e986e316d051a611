/*
 * Kernel() builds one table of the real calls on first use. Sys() returns the test table when one
 * is set and that kernel table otherwise. Ioctl and OpenNode go through Sys() and retry on EINTR,
 * and NodeFd closes through the same table.
 */
#include "v4l2/v4l2_system.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "port/fd.h"

namespace vqs {
namespace v4l2 {

namespace {

int KernelOpen(const char* path, int flags) { return ::open(path, flags); }
int KernelClose(int fd) { return ::close(fd); }
int KernelIoctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg);
}
int KernelPoll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return ::poll(fds, count, timeoutMs);
}

const System& Kernel() {
  // The table is allocated once and never deleted, so the returned reference stays valid even
  // during static destruction.
  static const System* kernel =
      new System{KernelOpen, KernelClose, KernelIoctl, ::mmap,
                 ::munmap,   KernelPoll,  "/dev",      "/sys"};
  return *kernel;
}

std::atomic<const System*> g_system{nullptr};

}  // namespace

const System& Sys() {
  // This acquire pairs with the release store in SetSystemForTesting, so a test table's fields are
  // seen fully filled.
  const System* s = g_system.load(std::memory_order_acquire);
  return s ? *s : Kernel();
}

void SetSystemForTesting(const System* system) {
  g_system.store(system, std::memory_order_release);
}

int Ioctl(int fd, unsigned long request, void* arg) {
  return port::RetryOnEintr([&] { return Sys().ioctl(fd, request, arg); });
}

void NodeFd::Reset() {
  // fd_ is set to -1 afterwards, so a second Reset or the destructor closes nothing.
  if (fd_ >= 0) Sys().close(fd_);
  fd_ = -1;
}

NodeFd OpenNode(const std::string& path) {
  const System& sys = Sys();
  return NodeFd(port::RetryOnEintr(
      [&] { return sys.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }));
}

}  // namespace v4l2
}  // namespace vqs
