// A small tmpfs of an exact size for the free-space boundaries, or a
// read-only one for a folder that cannot be written.
//
// A program that mounts runs in a mount namespace of its own, entered as
// it starts (tmpfs_mount.cpp): its mounts never reach the machine's mount
// table, and they need no root. Root gets a new mount namespace; any other
// user a new user namespace as well, in which that user is root (as
// `unshare --user --map-root-user --mount` does). A namespace the kernel
// refuses makes every mount fail with the reason, which the test reports
// as a missing peer (REQUIRE_PEER).
#ifndef KESTRIUM_TESTS_COMMON_TMPFS_MOUNT_H_
#define KESTRIUM_TESTS_COMMON_TMPFS_MOUNT_H_

#include <string>

namespace testing_support {

class TmpfsMount {
 public:
  // Mounts over path; readOnly makes it a file system nothing can be
  // written to; inodes, when not 0, is how many files and folders it holds
  // (a file system that cannot take another file).
  TmpfsMount(const std::string& path, unsigned long bytes,
             bool readOnly = false, unsigned long inodes = 0);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// The namespace this program entered at start, or why it could not.
bool InOwnMountNamespace(std::string* why = nullptr);

}  // namespace testing_support

#endif  // KESTRIUM_TESTS_COMMON_TMPFS_MOUNT_H_
