/*
 * Tests port::WriteFileAtomically in three ways. A successful write must replace the whole target
 * and leave only that file in the folder, with mode 0644 minus the umask. Every failing call must
 * leave the folder's entries as they were. A second thread creating files while writes run must
 * never see a cleared umask.
 */
#include "port/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

// Counts a folder's entries, skipping "." and "..". An atomic write that left a temporary behind
// would raise the count above what the test expects.
int CountEntries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  }
  closedir(d);
  return n;
}

TEST(AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporary) {
  testing_support::TempDir dir;
  const std::string path = dir.File("out.bin");
  ASSERT_TRUE(testing_support::WriteFile(path, "old content that is longer"));
  const std::string data(100000, 'x');
  ASSERT_TRUE(port::WriteFileAtomically(path, data.data(), data.size()));
  EXPECT_EQ(testing_support::ReadFile(path), data);
  EXPECT_EQ(CountEntries(dir.path()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // umask has no getter, so the mask is read by setting 0 and restoring at once; this is harmless
  // here because only one thread runs.
  const mode_t mask = umask(0);
  umask(mask);
  // With the usual mask 022 this expects 0644 & ~022 = 0644; with a mask of 077 it would expect
  // 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(mask));
}

TEST(AtomicFileTest, FailsWithoutTouchingAnythingWhenFolderIsMissing) {
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir.File("plain"), "x"));
  // A folder that does not exist, and a "folder" that is a file.
  EXPECT_FALSE(port::WriteFileAtomically(dir.File("missing/out"), "a", 1));
  EXPECT_FALSE(port::WriteFileAtomically(dir.File("plain/out"), "a", 1));
  EXPECT_FALSE(port::WriteFileAtomically("", "a", 1));
  EXPECT_EQ(CountEntries(dir.path()), 1);
  // A target that is a folder cannot be replaced; the temporary goes away.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  EXPECT_FALSE(port::WriteFileAtomically(dir.File("sub"), "a", 1));
  // Two entries remain, "plain" and "sub", so no temporary survives the failed replace of a
  // directory.
  EXPECT_EQ(CountEntries(dir.path()), 2);
}

// Another thread creating files while atomic writes run must always get
// the process's umask: the writer must never clear it, even briefly.
TEST(AtomicFileTest, OtherThreadsKeepTheUmaskDuringWrites) {
  testing_support::TempDir dir;
  const mode_t old = umask(022);
  std::atomic<bool> done{false};
  std::atomic<int> unmasked{0};
  std::thread creator([&] {
    const std::string path = dir.File("plain");
    while (!done) {
      // Asks for 0666, so any group or other write bit (022) left on the new file means the mask
      // was cleared at that moment.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      struct stat st;
      if (fstat(fd, &st) == 0 && (st.st_mode & 022) != 0) ++unmasked;
      close(fd);
      unlink(path.c_str());
    }
  });
  const std::string target = dir.File("out.bin");
  bool written = true;
  // Stops at the first failed write or the first unmasked file, or after 300 writes.
  for (int i = 0; i < 300 && written && unmasked == 0; ++i) {
    written = port::WriteFileAtomically(target, "abc", 3);
  }
  done = true;
  creator.join();
  umask(old);
  EXPECT_TRUE(written);
  EXPECT_EQ(unmasked.load(), 0);
}

}  // namespace
