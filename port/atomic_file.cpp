#include "port/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace port {

namespace {

// Opens a new temporary file beside path, created by this call (never an
// existing one). The mode is applied through the umask by the kernel, so
// the process's umask is never changed: another thread creating a file
// meanwhile must still get it. -1 on failure.
int CreateTemporary(const std::string& path, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = path + ".tmp-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++);
    int fd;
    do {
      fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    // A name left behind by an earlier process with the same id is skipped.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  if (path.empty() || path.back() == '/') return false;
  std::string name;
  const int fd = CreateTemporary(path, &name);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.c_str());
  return ok;
}

}  // namespace port
