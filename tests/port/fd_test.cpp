// Descriptor helpers: whole reads and writes across short transfers, the
// regular-file open that never blocks on a FIFO, and the bounded sysfs read
// built on it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "port/fd.h"
#include "port/sysfs.h"

namespace {

using port::UniqueFd;

TEST(FdTest, OwnerClosesOnceAndHandsOver) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    UniqueFd reader(fds[0]);
    UniqueFd moved = std::move(reader);
    EXPECT_FALSE(reader.Valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.Get(), fds[0]);
    UniqueFd writer(fds[1]);
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Valid());
    EXPECT_TRUE(writer.Close());  // nothing held: nothing to report
  }
  // Both ends are closed now: the numbers are free again.
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
}

TEST(FdTest, WholeTransfersThroughShortReadsAndWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UniqueFd reader(fds[0]);
  UniqueFd writer(fds[1]);
  // More than a pipe holds, so both sides see partial transfers.
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
  std::thread t([&] {
    EXPECT_TRUE(port::WriteFull(writer.Get(), data.data(), data.size()));
    writer.Reset();
  });
  std::string got(data.size() + 100, '\0');
  const ssize_t n = port::ReadFull(reader.Get(), &got[0], got.size());
  t.join();
  ASSERT_EQ(n, ssize_t(data.size()));  // short only at the end
  got.resize(size_t(n));
  EXPECT_EQ(got, data);
}

TEST(FdTest, PositionedTransfersAndTheirEnds) {
  testing_support::TempDir dir;
  UniqueFd fd = port::OpenFd(dir.File("f").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(port::PwriteFull(fd.Get(), "abcdef", 6, 10));
  char buf[16] = {};
  EXPECT_EQ(port::PreadFull(fd.Get(), buf, 4, 12), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(port::PreadFull(fd.Get(), buf, 16, 14), 2);   // up to the end
  EXPECT_EQ(port::PreadFull(fd.Get(), buf, 16, 100), 0);  // past it
  EXPECT_EQ(port::PreadFull(-1, buf, 1, 0), -1);
  EXPECT_FALSE(port::WriteFull(-1, "x", 1));
  EXPECT_EQ(errno, EBADF);
  // A descriptor the kernel will not write through reports failure.
  UniqueFd readOnly = port::OpenFd(dir.File("f").c_str(), O_RDONLY);
  EXPECT_FALSE(port::WriteFull(readOnly.Get(), "x", 1));
}

// Pieces that lie apart in memory, more of them than one pwritev takes,
// land one after the other; a write the kernel cuts short goes on from the
// byte where it stopped.
TEST(FdTest, GatheredWritesOfManyPiecesAndShortOnes) {
  testing_support::TempDir dir;
  const std::string path = dir.File("gathered");
  std::string expected;
  std::vector<std::string> parts;
  for (int i = 0; i < 3000; ++i)
    parts.push_back(std::string(size_t(i % 5), char('a' + i % 26)));
  std::vector<struct iovec> pieces;
  for (std::string& p : parts) {
    pieces.push_back({&p[0], p.size()});
    expected += p;
  }
  {
    UniqueFd fd = port::OpenFd(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(port::PwritevFull(fd.Get(), pieces.data(), pieces.size(), 7));
    std::string got(expected.size() + 7, '\0');
    ASSERT_EQ(port::PreadFull(fd.Get(), &got[0], got.size(), 0),
              ssize_t(got.size()));
    EXPECT_EQ(got.substr(7), expected);
    EXPECT_EQ(got.substr(0, 7), std::string(7, '\0'));
    EXPECT_TRUE(port::PwritevFull(fd.Get(), pieces.data(), 0, 0));
    EXPECT_FALSE(port::PwritevFull(-1, pieces.data(), pieces.size(), 0));
  }

  // A file size limit makes the kernel write part of a call, then refuse
  // the rest (EFBIG): every byte up to the limit is written, in order.
  std::string a(3000, 'A'), b(3000, 'B'), c(3000, 'C');
  struct iovec abc[] = {
      {&a[0], a.size()}, {&b[0], b.size()}, {&c[0], c.size()}};
  const std::string limited = dir.File("limited");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    UniqueFd fd = port::OpenFd(limited.c_str(), O_RDWR | O_CREAT, 0600);
    const bool ok = fd && setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                    !port::PwritevFull(fd.Get(), abc, 3, 1000) &&
                    errno == EFBIG;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string got = testing_support::ReadFile(limited);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got.substr(1000), (a + b + c).substr(0, 4096 - 1000));
}

TEST(FdTest, RegularFileOpenRefusesWhatCouldBlockOrMislead) {
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir.File("plain"), "x"));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.File("plain").c_str(), dir.File("link").c_str()), 0);
  struct Row {
    std::string path;
    bool noFollow;
    bool opens;
  };
  const Row rows[] = {
      {dir.File("plain"), false, true},
      {dir.File("plain"), true, true},
      {dir.File("link"), false, true},
      {dir.File("link"), true, false},
      {dir.File("fifo"), false, false},  // no writer: a plain open blocks
      {dir.path(), false, false},
      {"/dev/zero", false, false},  // a device never ends
      {dir.File("missing"), false, false},
  };
  for (const Row& row : rows) {
    const auto start = std::chrono::steady_clock::now();
    UniqueFd fd =
        port::OpenRegularFileForReading(row.path.c_str(), row.noFollow);
    EXPECT_EQ(fd.Valid(), row.opens)
        << row.path << " noFollow " << row.noFollow;
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(5));
    if (fd) {
      // Back to blocking reads once opened.
      EXPECT_EQ(fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    }
  }
}

TEST(SysfsTest, ReadsOnlyRegularFilesAndOnlyTheirFirstPage) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(port::ReadSysfsAttribute(dir.File("fifo")), "");
  EXPECT_EQ(port::ReadSysfsAttribute("/dev/zero"), "");
  uint32_t value = 0;
  EXPECT_FALSE(port::ReadSysfsHexAttribute("/dev/zero", &value));
  // A huge single line is cut at 4 KiB instead of being read whole.
  ASSERT_TRUE(
      testing_support::WriteFile(dir.File("big"), std::string(8 << 20, 'a')));
  EXPECT_EQ(port::ReadSysfsAttribute(dir.File("big")), std::string(4096, 'a'));
}

}  // namespace
