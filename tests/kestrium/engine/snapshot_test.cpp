// Snapshots into the "Snapshot" folder, decoded back; their checks and
// names; and the serial number of the first device.
#include <QDateTime>

#include <filesystem>

#include "common/tmpfs_mount.h"
#include "engine_fixture.h"
#include "engine_media.h"
#include "port/file_util.h"

namespace fs = std::filesystem;

namespace engine_test {
namespace {

using testing_support::TmpfsMount;

class Snapshots : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start();
  }
  // Waits until the open device has delivered a picture to take: a trial
  // snapshot into a scratch file succeeds.
  bool WaitForPicture() {
    const QString scratch = QString::fromStdString(dir_.File("scratch.jpg"));
    return testing_support::WaitUntil(
        [&] { return engine_->TakeSnapshot(scratch, 75) == 1; }, 30000);
  }
};

TEST_F(Snapshots, JpegOfTheLivePictureDecodesAtTheCaptureSize) {
  ASSERT_TRUE(OpenDevices(0, 640, 360, 333333, false));
  ASSERT_TRUE(WaitForPicture());
  int err = 0;
  ASSERT_EQ(engine_->CreateSnapshot(&err), 1);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(observer_.snapshots().size(), 1u);
  const std::string path = storage() + "/Snapshot/" + observer_.snapshots()[0];
  const StreamInfo info = Probe(path, "v");
  EXPECT_EQ(info.codec, "mjpeg");
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 360);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;

  // A second snapshot in the same second gets a name of its own.
  const QDateTime now = QDateTime::currentDateTime();
  for (int s = 0; s < 3; ++s) {
    testing_support::WriteFile(
        storage() + "/Snapshot/" +
            now.addSecs(s).toString("yyyy.MM.dd hh.mm.ss").toStdString() +
            ".jpg",
        "older");
  }
  ASSERT_EQ(engine_->CreateSnapshot(&err), 1);
  ASSERT_EQ(observer_.snapshots().size(), 2u);
  EXPECT_NE(observer_.snapshots()[1].find(" (2).jpg"), std::string::npos);
}

TEST_F(Snapshots, RefusedWithoutFolderOrDevice) {
  // No device open: no file, no code, nobody told.
  int err = 0;
  EXPECT_EQ(engine_->CreateSnapshot(&err), 0);
  EXPECT_EQ(err, 0);
  ASSERT_TRUE(OpenDevices(0, 320, 240, 333333, false));
  settings_->setValue("RootStorage",
                      QString::fromStdString(dir_.path() + "/missing"));
  EXPECT_EQ(engine_->CreateSnapshot(&err), 0);
  EXPECT_EQ(err, RecordErrorFolder);
  EXPECT_TRUE(observer_.snapshots().empty());
}

// At least 1,000,000 bytes must be free: a tmpfs of 245 pages (1,003,520
// bytes) passes and one of 244 pages (999,424 bytes) fails.
TEST_F(Snapshots, FreeSpaceBoundary) {
  ASSERT_TRUE(OpenDevices(0, 320, 240, 333333, false));
  ASSERT_TRUE(WaitForPicture());
  struct Case {
    unsigned long bytes;
    int result;
    int err;
  };
  for (const Case& c :
       {Case{999424, 0, RecordErrorDiskSpace}, Case{1003520, 1, 0}}) {
    SCOPED_TRACE(c.bytes);
    const std::string root = dir_.path() + "/fs" + std::to_string(c.bytes);
    fs::create_directories(root);
    TmpfsMount tmpfs(root, c.bytes);
    REQUIRE_PEER(tmpfs.mounted(), tmpfs.error());
    settings_->SetRootStorage(QString::fromStdString(root));
    ASSERT_EQ(port::DiskFreeBytes(root + "/Snapshot/"), c.bytes);
    int err = 0;
    EXPECT_EQ(engine_->CreateSnapshot(&err), c.result);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace engine_test
