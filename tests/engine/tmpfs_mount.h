// A small tmpfs of an exact size (and optionally few inodes) for the
// free-space boundaries and a file system that cannot take another file. Mounting
// needs root (CI runs as root); tests skip when it is refused.
#ifndef KESTRIUM_TESTS_ENGINE_TMPFS_MOUNT_H_
#define KESTRIUM_TESTS_ENGINE_TMPFS_MOUNT_H_

#include <sys/mount.h>

#include <string>

namespace engine_test {

class TmpfsMount {
 public:
  // inodes: how many files and folders it holds (0: the default).
  TmpfsMount(const std::string& path, unsigned long bytes, unsigned long inodes = 0)
      : path_(path) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace engine_test

#endif  // KESTRIUM_TESTS_ENGINE_TMPFS_MOUNT_H_
