// The checks before a recording starts and the observers' veto: folder,
// path length, free space at its boundary, refusal without a stall.
#include <sys/stat.h>

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "common/tmpfs_mount.h"
#include "engine_fixture.h"
#include "port/file_util.h"

namespace fs = std::filesystem;

namespace engine_test {
namespace {

using testing_support::TmpfsMount;

size_t FilesIn(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

class StartChecks : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start();
    ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
  }
};

TEST_F(StartChecks, UnusableFolderGivesFolderErrorAndCreatesNothing) {
  struct Case {
    const char* name;
    std::function<QString(const std::string&)> root;  // from the base folder
  };
  const std::vector<Case> cases = {
      {"video folder missing",
       [](const std::string& base) {
         fs::create_directories(base + "/a");
         return QString::fromStdString(base + "/a");
       }},
      {"path beyond the system limit",
       [](const std::string& base) {
         return QString::fromStdString(base + "/" + std::string(300, 'x'));
       }},
      // The folder itself is fine, but the MP4 path and its journal would
      // not fit the muxer's 259 characters: refused, never cut.
      {"recording path too long for the muxer",
       [](const std::string& base) {
         std::string root = base;
         while (root.size() < 240) root += "/dddddddddddddddddddd";
         fs::create_directories(root + "/Video");
         return QString::fromStdString(root);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir_.path() + "/" + c.name;
    fs::create_directories(base);
    const QString root = c.root(base);
    // Set the key directly: the setter would create the folders.
    settings_->setValue("RootStorage", root);
    settings_->sync();
    int err = 0;
    EXPECT_EQ(engine_->StartRecord(&err), 0);
    EXPECT_EQ(err, RecordErrorFolder);
    EXPECT_TRUE(observer_.started().empty());
    EXPECT_EQ(engine_->IsRecording(), 0);
    const std::string video = root.toStdString() + "/Video";
    std::error_code ec;
    if (fs::exists(video, ec)) {
      EXPECT_EQ(FilesIn(video), 0u);
    }
  }
}

// The recording must last 60 seconds at the bit rate in what this user may
// write on the folder's own file system: exactly 60 s passes, 59 fails.
TEST_F(StartChecks, FreeSpaceBoundaryOnTheFoldersOwnFileSystem) {
  const std::string root = dir_.path() + "/small";
  fs::create_directories(root);
  TmpfsMount tmpfs(root, 1024 * 1024);
  REQUIRE_PEER(tmpfs.mounted(), tmpfs.error());
  settings_->SetRootStorage(QString::fromStdString(root));
  const uint64_t free = port::DiskFreeBytes(root + "/Video/");
  ASSERT_GT(free, 0u);
  // bit rate b kbit/s is b * 125 bytes per second.
  const int fits = static_cast<int>(free / (125 * 60));
  ASSERT_GE(free / (uint64_t(fits + 1) * 125), 59u);
  ASSERT_LT(free / (uint64_t(fits + 1) * 125), 60u);

  settings_->SetH264Bitrate(fits + 1);
  int err = 0;
  EXPECT_EQ(engine_->StartRecord(&err), 0);
  EXPECT_EQ(err, RecordErrorDiskSpace);
  EXPECT_TRUE(observer_.started().empty());

  settings_->SetH264Bitrate(fits);
  err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  EXPECT_EQ(err, 0);
  engine_->StopRecord();
}

// The folder passes every check, but its file system can take no other
// file: the muxer cannot be made, and that is no folder fault. The start
// fails without a code and leaves nothing behind; the observers, never told
// of a start, hear of no stop either.
TEST_F(StartChecks, MuxerThatCannotBeMadeGivesNoCode) {
  const std::string root = dir_.path() + "/noinodes";
  fs::create_directories(root);
  TmpfsMount tmpfs(root, 256ul * 1024 * 1024, false, 16);
  REQUIRE_PEER(tmpfs.mounted(), tmpfs.error());
  settings_->SetRootStorage(QString::fromStdString(root));
  ASSERT_TRUE(fs::is_directory(root + "/Video"));
  // Every inode left is taken by a file outside the Video folder.
  for (int i = 0;; ++i) {
    if (i > 1000) FAIL() << "the inode limit did not hold";
    const std::string path = root + "/filler" + std::to_string(i);
    if (!testing_support::WriteFile(path, "")) break;
  }
  int err = 0;
  EXPECT_EQ(engine_->StartRecord(&err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(observer_.started().empty());
  EXPECT_EQ(observer_.stopped(), 0);
  EXPECT_EQ(engine_->IsRecording(), 0);
  // What the caller does after a failure without a code.
  engine_->StopRecord();
  EXPECT_EQ(observer_.stopped(), 0);
  EXPECT_EQ(FilesIn(root + "/Video"), 0u);
}

TEST_F(StartChecks, ObserverRefusalCreatesNothingAndDoesNotStallFrames) {
  settings_->SetEnableRtmp(true);
  settings_->SetRtmpUrl("rtmp://127.0.0.1:1/live/refused");
  std::vector<unsigned char> frame(320 * 240 * 3 / 2, 128);
  bool frameWentThrough = false;
  observer_.onQuery = [&] {
    // A capture thread delivering a frame now must not wait for the user
    // to answer (the question may show a modal box).
    auto done = std::async(std::launch::async,
                           [&] { engine_->OnVideoFrame(frame.data(), 320); });
    frameWentThrough =
        done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    return false;
  };
  int err = 0;
  EXPECT_EQ(engine_->StartRecord(&err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(frameWentThrough);
  EXPECT_EQ(observer_.queries(), 1);
  EXPECT_TRUE(observer_.started().empty());
  EXPECT_EQ(FilesIn(storage() + "/Video"), 0u);
  EXPECT_EQ(engine_->GetRtmpState(), RtmpDisconnected);
}

TEST_F(StartChecks, StreamOnlyNeedsNoFolderAndNamesNoFile) {
  settings_->SetEnableRecord(false);
  settings_->SetEnableRtmp(true);
  settings_->SetRtmpUrl("rtmp://127.0.0.1:1/live/nothing");
  settings_->setValue("RootStorage",
                      QString::fromStdString(dir_.path() + "/gone"));
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(observer_.started().size(), 1u);
  EXPECT_EQ(observer_.started()[0], "");
  EXPECT_EQ(engine_->IsRecording(), 1);
  engine_->StopRecord();
  EXPECT_EQ(engine_->IsRecording(), 0);
  EXPECT_EQ(observer_.stopped(), 1);
}

// Two starts within one second: the second recording gets a name of its
// own and the first file is left as it was.
TEST_F(StartChecks, ExistingNamesAreNeverOverwritten) {
  const std::string video = storage() + "/Video/";
  const QDateTime now = QDateTime::currentDateTime();
  std::vector<std::string> taken;
  for (int s = 0; s < 3; ++s) {
    const std::string name =
        now.addSecs(s).toString("yyyy.MM.dd hh.mm.ss").toStdString() + ".mp4";
    testing_support::WriteFile(video + name, "earlier recording");
    taken.push_back(name);
  }
  const std::string path = Record(300);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(observer_.started().size(), 1u);
  const std::string name = observer_.started()[0];
  EXPECT_NE(name.find(" (2).mp4"), std::string::npos) << name;
  EXPECT_EQ(path, video + name);
  for (const std::string& t : taken) {
    EXPECT_EQ(testing_support::ReadFile(video + t), "earlier recording");
  }
}

// No device delivers here, so the recording gets no sample at all: the
// muxer leaves no file, and the engine offers no path to open.
class NothingRecorded : public EngineTest {};

TEST_F(NothingRecorded, LeavesNoFileAndNoPath) {
  Start();
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  const std::string path = engine_->GetRecordPath().toStdString();
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(fs::exists(path));
  engine_->StopRecord();
  EXPECT_EQ(observer_.stopped(), 1);
  EXPECT_TRUE(engine_->GetRecordPath().isEmpty());
  EXPECT_EQ(FilesIn(storage() + "/Video"), 0u);
}

}  // namespace
}  // namespace engine_test
