#include "port/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "port/fd.h"

namespace port {

namespace {

// Opens a new temporary file beside path, created by this call (never an
// existing one). The mode is applied through the umask by the kernel, so
// the process's umask is never changed: another thread creating a file
// meanwhile must still get it. Invalid on failure.
UniqueFd CreateTemporary(const std::string& path, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = path + ".tmp-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++);
    UniqueFd fd = OpenFd(name->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // A name left behind by an earlier process with the same id is skipped.
    if (fd || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data,
                         size_t size) {
  if (path.empty() || path.back() == '/') return false;
  std::string name;
  UniqueFd fd = CreateTemporary(path, &name);
  if (!fd) return false;
  bool ok = WriteFull(fd.Get(), data, size);
  if (ok && fsync(fd.Get()) != 0) ok = false;
  if (!fd.Close()) ok = false;
  if (ok && rename(name.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.c_str());
  return ok;
}

}  // namespace port
