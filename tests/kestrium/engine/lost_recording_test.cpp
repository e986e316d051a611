// Recordings that end badly without a crash: the disk fills during the
// recording, or its folder is removed. The engine stops them, says what
// became of the file, repairs a file whose close failed as soon as the disk
// allows, and the start-up repair gives back what is left unfinished in the
// Video folder, never touching a recording that still runs.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/tmpfs_mount.h"
#include "device_error.h"
#include "engine_fixture.h"
#include "engine_media.h"
#include "port/file_util.h"
#include "recording_repair.h"

namespace engine_test {
namespace {

namespace fs = std::filesystem;
using testing_support::TmpfsMount;

class LostRecording : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start(kVirtualClock);
    ASSERT_TRUE(OpenDevices(0, 640, 360, 333333, true));
    // The main window's answer to a write error.
    observer_.onDeviceError = [this](int) { engine_->StopFeeding(); };
  }
  std::string VideoFolder() const {
    return settings_->GetRootStorage().toStdString() + "/Video";
  }
};

// Fills the file system of folder up to about room free bytes.
bool FillUpTo(const std::string& folder, uint64_t room) {
  const uint64_t free = port::DiskFreeBytes(folder);
  if (free <= room) return true;
  std::ofstream out(folder + "/filler", std::ios::binary);
  const std::string block(64 * 1024, 'x');
  for (uint64_t left = free - room; left > 0;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return static_cast<bool>(out.flush());
}

TEST_F(LostRecording, DiskFilledDuringTheRecording) {
  struct Case {
    const char* name;
    bool roomBeforeStop;  // space is freed before the stop
    RecordFileState state;
  } cases[] = {
      {"space freed before the stop: repaired at once", true,
       RecordFileState::kRepaired},
      {"disk still full at the stop: repaired at the next start", false,
       RecordFileState::kKeptForRepair},
  };
  const std::string root = dir_.path() + "/small";
  fs::create_directories(root);
  TmpfsMount tmpfs(root, 48 * 1024 * 1024);
  REQUIRE_PEER(tmpfs.mounted(), tmpfs.error());
  fs::create_directories(root + "/Video");
  settings_->SetRootStorage(QString::fromStdString(root));
  settings_->SetH264Bitrate(4000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1);
    const std::string path = engine_->GetRecordPath().toStdString();
    const int errorsBefore = observer_.errors(DeviceErrorWrite);
    ASSERT_TRUE(FillUpTo(root, 160 * 1024));
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return observer_.errors(DeviceErrorWrite) > errorsBefore; },
        120000));
    if (c.roomBeforeStop) fs::remove(root + "/filler");
    engine_->StopRecord();
    EXPECT_EQ(engine_->GetRecordFileState(), c.state);
    // The file is offered either way: it plays now or after the next start.
    EXPECT_EQ(engine_->GetRecordPath().toStdString(), path);
    ASSERT_TRUE(fs::exists(path));
    if (c.state == RecordFileState::kKeptForRepair) {
      EXPECT_TRUE(fs::exists(path + ".info"));
      // The next start, with room again.
      fs::remove(root + "/filler");
      const recording_repair::FolderResult result =
          recording_repair::RepairFolder(QString::fromStdString(VideoFolder()));
      EXPECT_EQ(result.repaired,
                QStringList{QString::fromStdString(fs::path(path).filename())});
      EXPECT_TRUE(result.refused.isEmpty());
    }
    EXPECT_FALSE(fs::exists(path + ".info"))
        << "the journal goes once the file plays";
    EXPECT_GT(Probe(path, "v").frames, 0);
    EXPECT_EQ(Probe(path, "a").codec, "aac");
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;
    fs::remove(path);
    fs::remove(root + "/filler");
  }
}

TEST_F(LostRecording, StorageRemovedDuringTheRecording) {
  struct Case {
    const char* name;
    bool wholeFolder;
  } cases[] = {
      {"the file unlinked", false},
      {"the Video folder removed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(VideoFolder());
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1);
    const std::string path = engine_->GetRecordPath().toStdString();
    ASSERT_TRUE(WaitForRecorded(0.5, 60000));
    EXPECT_FALSE(engine_->IsRecordFileLost());
    if (c.wholeFolder) {
      fs::remove_all(VideoFolder());
    } else {
      fs::remove(path);
      fs::remove(path + ".info");
    }
    // What the status tick asks.
    EXPECT_TRUE(engine_->IsRecordFileLost());
    engine_->StopFeeding();
    engine_->StopRecord();
    EXPECT_EQ(engine_->GetRecordFileState(), RecordFileState::kLost);
    EXPECT_TRUE(engine_->GetRecordPath().isEmpty()) << "no file to offer";
    EXPECT_FALSE(engine_->IsRecordFileLost()) << "asked after the stop";
  }
}

// A copy of a running recording's file and journal, the file first: what a
// kill at this moment leaves (the journal on disk always describes at least
// the media on disk).
void CopyAsKilled(const std::string& from, const std::string& to) {
  fs::copy_file(from, to);
  fs::copy_file(from + ".info", to + ".info");
}

TEST_F(LostRecording,
       StartUpRepairTakesWhatIsUnfinishedAndSkipsARunningRecording) {
  const std::string video = VideoFolder();
  fs::create_directories(video);
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  const std::string running = engine_->GetRecordPath().toStdString();
  ASSERT_TRUE(WaitForRecorded(2.5, 60000));
  CopyAsKilled(running, video + "/killed.mp4");
  // Refused: no media data box the repair could use.
  ASSERT_TRUE(testing_support::WriteFile(video + "/damaged.mp4",
                                         std::string(100, '\x01')));
  ASSERT_TRUE(testing_support::WriteFile(video + "/damaged.mp4.info", "v"));
  // A link planted under a recording's name: its target is not touched.
  CopyAsKilled(running, dir_.path() + "/elsewhere.mp4");
  fs::create_symlink(dir_.path() + "/elsewhere.mp4", video + "/link.mp4");
  fs::copy_file(running + ".info", video + "/link.mp4.info");
  const auto elsewhere =
      testing_support::ReadFile(dir_.path() + "/elsewhere.mp4");

  const recording_repair::FolderResult result =
      recording_repair::RepairFolder(QString::fromStdString(video));
  EXPECT_EQ(result.repaired, QStringList{"killed.mp4"});
  QStringList refused = result.refused;
  refused.sort();
  EXPECT_EQ(refused, (QStringList{"damaged.mp4", "link.mp4"}));
  EXPECT_TRUE(fs::exists(running + ".info"))
      << "the running recording was touched";
  EXPECT_FALSE(fs::exists(video + "/killed.mp4.info"));
  EXPECT_TRUE(fs::exists(video + "/damaged.mp4.info"));
  EXPECT_TRUE(fs::exists(video + "/link.mp4.info"));
  EXPECT_EQ(testing_support::ReadFile(dir_.path() + "/elsewhere.mp4"),
            elsewhere);
  std::string errors;
  EXPECT_GT(Probe(video + "/killed.mp4", "v").frames, 0);
  EXPECT_TRUE(DecodesCleanly(video + "/killed.mp4", &errors)) << errors;

  // The running recording still ends whole.
  engine_->StopRecord();
  EXPECT_EQ(engine_->GetRecordFileState(), RecordFileState::kFinished);
  EXPECT_FALSE(fs::exists(running + ".info"));
  EXPECT_TRUE(DecodesCleanly(running, &errors)) << errors;
}

// A folder made read-only in place (a bind mount of itself) for the life
// of the object; only in the test's own mount namespace.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    mounted_ =
        testing_support::InOwnMountNamespace(&error_) &&
        ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ && ::mount(nullptr, path.c_str(), nullptr,
                            MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      error_ = std::strerror(errno);
    }
    if (mounted_ && error_.empty()) return;
    if (error_.empty()) error_ = std::strerror(errno);
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool readOnly() const { return mounted_ && error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// What the start-up repair leaves alone, and what it does not call a
// repair: another user's recording (a run as root over someone's Video
// folder) is refused untouched; a file whose close finished but whose
// journal stayed is not rewritten and not reported, also where its
// journal cannot be removed (a read-only folder).
TEST_F(LostRecording, StartUpRepairTouchesOnlyOwnFilesAndReportsOnlyRepairs) {
  const std::string video = VideoFolder();
  fs::create_directories(video);
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  const std::string recorded = engine_->GetRecordPath().toStdString();
  ASSERT_TRUE(WaitForRecorded(1.5, 60000));
  const std::string killed = dir_.path() + "/killed.mp4";
  CopyAsKilled(recorded, killed);
  engine_->StopRecord();
  ASSERT_EQ(engine_->GetRecordFileState(), RecordFileState::kFinished);
  fs::remove(recorded);

  struct Case {
    const char* name;
    bool finished;  // the file's close finished; its journal stayed
    bool foreign;   // another user's file and journal (needs root)
    bool readOnly;  // the folder cannot be written
    bool journalStays;
    bool refused;
  };
  const Case cases[] = {
      {"finished, journal stayed", true, false, false, false, false},
      {"finished, journal stayed, read-only folder", true, false, true, true,
       false},
      {"another user's unfinished recording", false, true, false, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && geteuid() != 0) continue;
    const std::string folder = dir_.path() + "/case" + std::to_string(n++);
    fs::create_directories(folder);
    const std::string mp4 = folder + "/file.mp4";
    // A finished file is what the repair makes of the killed one.
    fs::copy_file(killed, mp4);
    fs::copy_file(killed + ".info", mp4 + ".info");
    if (c.finished) {
      ASSERT_EQ(recording_repair::Repair(QString::fromStdString(mp4)),
                recording_repair::Outcome::kRepaired);
      fs::copy_file(killed + ".info", mp4 + ".info");
    }
    if (c.foreign) {
      ASSERT_EQ(chown(mp4.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown((mp4 + ".info").c_str(), 65534, 65534), 0);
    }
    const std::string before = testing_support::ReadFile(mp4);
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (c.readOnly) {
      readOnly = std::make_unique<ReadOnlyFolder>(folder);
      REQUIRE_PEER(readOnly->readOnly(), readOnly->error());
    }
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "first start" : "next start");
      const recording_repair::FolderResult result =
          recording_repair::RepairFolder(QString::fromStdString(folder));
      EXPECT_TRUE(result.repaired.isEmpty())
          << result.repaired.join(",").toStdString();
      EXPECT_EQ(result.refused,
                c.refused ? QStringList{"file.mp4"} : QStringList{});
      EXPECT_EQ(testing_support::ReadFile(mp4), before);
      EXPECT_EQ(fs::exists(mp4 + ".info"), c.journalStays);
    }
  }
}

}  // namespace
}  // namespace engine_test
