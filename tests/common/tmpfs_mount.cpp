#include "common/tmpfs_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testing_support {

namespace {

struct NamespaceState {
  bool entered = false;
  std::string why = "the mount namespace was not made";
};

NamespaceState& State() {
  static NamespaceState state;
  return state;
}

std::string Failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A new user namespace in which this user and group are root.
bool EnterUserNamespace(std::string* why) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    *why = Failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    return false;
  }
  // An unprivileged map of the group needs setgroups refused first.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map",
                     "0 " + std::to_string(uid) + " 1\n") ||
      !WriteProcFile("/proc/self/gid_map",
                     "0 " + std::to_string(gid) + " 1\n")) {
    *why = Failed("mapping this user to root in its user namespace");
    return false;
  }
  return true;
}

// Runs before main: a new user namespace needs a process with one thread.
bool EnterMountNamespace() {
  NamespaceState& s = State();
  // Root needs no user namespace and keeps its rights on the machine's
  // files; a root without the right to unshare (in a container) gets one.
  const bool alone = geteuid() == 0 && unshare(CLONE_NEWNS) == 0;
  if (!alone && !EnterUserNamespace(&s.why)) return false;
  // Nothing mounted here propagates back to the machine's mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    s.why = Failed("making the mounts of the namespace private");
    return false;
  }
  s.entered = true;
  s.why.clear();
  return true;
}

[[maybe_unused]] const bool kEntered = EnterMountNamespace();

}  // namespace

bool InOwnMountNamespace(std::string* why) {
  if (why) *why = State().why;
  return State().entered;
}

TmpfsMount::TmpfsMount(const std::string& path, unsigned long bytes,
                       bool readOnly, unsigned long inodes)
    : path_(path) {
  if (!InOwnMountNamespace(&error_)) {
    error_ = "no mount namespace of its own for a tmpfs: " + error_;
    return;
  }
  std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  mounted_ =
      ::mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) == 0;
  if (!mounted_) error_ = Failed(("mounting a tmpfs on " + path).c_str());
}

TmpfsMount::~TmpfsMount() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace testing_support
