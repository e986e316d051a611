// The settings store on a real INI file under the test's private
// $XDG_CONFIG_HOME: defaults, the size clamp, the picture-control cache
// across two instances, validated divisors, type mix-ups, commas, the
// storage folders and the file's mode.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "vqsettings.h"

namespace {

// Each test starts from an empty store.
class VQSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQSettings s;
    path_ = s.fileName();
    s.clear();
    s.sync();
  }
  // Writes raw INI lines, as a user editing the file would.
  void WriteRaw(const std::string& text) {
    ASSERT_TRUE(testing_support::WriteFile(path_.toStdString(), "[General]\n" + text));
  }
  QString path_;
};

TEST_F(VQSettingsTest, StoreLivesUnderConfigHomeWithTheProductName) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty());
  EXPECT_TRUE(path_.startsWith(config + "/Orvane/Kestrium V2.1")) << path_.toStdString();
  EXPECT_EQ(VQSettings::ApplicationName(), "Kestrium V2.1");
}

TEST_F(VQSettingsTest, FreshStoreYieldsEveryDefault) {
  VQSettings s;
  int w, h, d;
  s.GetVideoFormat(w, h, d);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(d, 333333);
  EXPECT_EQ(s.GetVideonFrameDuration(), 333333);
  EXPECT_EQ(s.GetVideoIndex(), 0);
  EXPECT_EQ(s.GetAudioIndex(), 0);
  EXPECT_EQ(s.GetColorSpace(), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.GetAMPValue(i), 65535);
    EXPECT_EQ(s.GetAMPFlags(i), 65535);
  }
  EXPECT_TRUE(s.GetVideoPreview());
  EXPECT_FALSE(s.GetAudioMonitor());
  EXPECT_EQ(s.GetRecordFormat(), 1);
  EXPECT_TRUE(s.GetEnableRecord());
  EXPECT_FALSE(s.GetEnableRtmp());
  EXPECT_EQ(s.GetRtmpUrl(), "rtmp://127.0.0.1:1935/live/stream0");
  EXPECT_EQ(s.GetH264Encode(), 1);
  EXPECT_EQ(s.GetH264Profile(), 0);
  EXPECT_EQ(s.GetH264Quality(), 1);
  EXPECT_EQ(s.GetH264Bitrate(), 4000);
  EXPECT_EQ(s.GetH264KeyFrame(), 300);
  EXPECT_EQ(s.GetAudioBitrate(), 128);
  EXPECT_EQ(s.GetAudioQuality(), 30);
  EXPECT_FALSE(s.GetUseLowlatency());
  EXPECT_FALSE(s.GetUseOverlap());
  EXPECT_FALSE(s.GetAutoRecord());
  EXPECT_FALSE(s.Get64bitTime());
  EXPECT_EQ(s.GetBoot(), 0);
  EXPECT_TRUE(s.GetFrameGeometry().isEmpty());
  EXPECT_FALSE(s.GetFullScreen());
  EXPECT_FALSE(s.GetEnableMpegTs());
  EXPECT_EQ(s.GetMpegTsAddr(), "127.0.0.1:8990;127.0.0.1:8991");
  EXPECT_EQ(s.GetAMPValue(4), 65535);
  EXPECT_EQ(s.GetAMPValue(-1), 65535);
}

TEST_F(VQSettingsTest, DefaultStorageFolderIsCreatedButNeverStored) {
  VQSettings s;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString root = s.GetRootStorage();
  EXPECT_EQ(root, docs + "/Kestrium V2.1/Storage Files");
  EXPECT_FALSE(root.contains('\\'));
  EXPECT_TRUE(QDir(root + "/Video").exists());
  EXPECT_TRUE(QDir(root + "/Snapshot").exists());
  EXPECT_FALSE(s.contains("RootStorage"));
  // Removed folders come back on the next call.
  QDir(root).removeRecursively();
  EXPECT_EQ(s.GetRootStorage(), root);
  EXPECT_TRUE(QDir(root + "/Snapshot").exists());

  testing_support::TempDir dir;
  const QString chosen = QString::fromStdString(dir.path()) + "/my, recordings";
  s.SetRootStorage(chosen);
  EXPECT_TRUE(QDir(chosen + "/Video").exists());
  EXPECT_TRUE(QDir(chosen + "/Snapshot").exists());
  VQSettings again;
  EXPECT_EQ(again.GetRootStorage(), chosen);
}

TEST_F(VQSettingsTest, StoredSizeAboveFullHdIsReset) {
  struct Case {
    int width, height, expectWidth, expectHeight;
  } cases[] = {
      {3840, 2160, 1920, 1080},
      {1920, 1200, 1920, 1080},
      {2560, 720, 1920, 1080},
      {1280, 1080, 1280, 1080},
      {640, 480, 640, 480},
  };
  for (const Case& c : cases) {
    {
      QSettings raw(path_, QSettings::IniFormat);
      raw.setValue("VideoWidth", c.width);
      raw.setValue("VideoHeight", c.height);
    }
    VQSettings s;
    int w, h;
    s.GetVideoSize(w, h);
    EXPECT_EQ(w, c.expectWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.expectHeight) << c.width << "x" << c.height;
    // The reset is written back, not only cached.
    QSettings raw(path_, QSettings::IniFormat);
    EXPECT_EQ(raw.value("VideoWidth").toInt(), c.expectWidth);
    EXPECT_EQ(raw.value("VideoHeight").toInt(), c.expectHeight);
  }
}

TEST_F(VQSettingsTest, PictureControlsChangeOnlyAtTheNextStart) {
  VQSettings first;
  first.SetAMP(2, 40, 1);
  EXPECT_EQ(first.GetAMPValue(2), 65535);
  EXPECT_EQ(first.GetAMPFlags(2), 65535);
  VQSettings second;
  EXPECT_EQ(second.GetAMPValue(2), 40);
  EXPECT_EQ(second.GetAMPFlags(2), 1);
  EXPECT_EQ(second.value("AMP-2-VALUE").toInt(), 40);
  EXPECT_EQ(second.value("AMP-2-FLAGS").toInt(), 1);
  EXPECT_EQ(second.GetAMPValue(1), 65535);
}

TEST_F(VQSettingsTest, CachedFormatSettersNeedNoStore) {
  VQSettings s;
  s.SetVideoFormat(640, 480, 400000);
  // Change the file behind the object's back: the cache answers.
  {
    QSettings raw(path_, QSettings::IniFormat);
    raw.setValue("VideoWidth", 800);
  }
  int w, h, d;
  s.GetVideoFormat(w, h, d);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(d, 400000);
  s.SetVideoIndex(2);
  s.SetAudioIndex(3);
  s.SetColorSpace(7);
  s.SetVideonFrameDuration(166666);
  VQSettings next;
  EXPECT_EQ(next.GetVideoIndex(), 2);
  EXPECT_EQ(next.GetAudioIndex(), 3);
  EXPECT_EQ(next.GetColorSpace(), 7);  // mapping a bad index is the engine's job
  EXPECT_EQ(next.GetVideonFrameDuration(), 166666);
}

TEST_F(VQSettingsTest, RoundTripsOfEveryWrittenKey) {
  {
    VQSettings s;
    s.SetBoot(-1);
    s.SetAutoRecord(true);
    s.Set64bitTime(true);
    s.SetVideoPreview(false);
    s.SetAudioMonitor(true);
    s.SetEnableRecord(false);
    s.SetEnableRtmp(true);
    s.SetRtmpUrl("rtmp://host:1935/app/key?auth=a,b");
    s.SetH264Encode(4);
    s.SetH264Profile(2);
    s.SetH264Quality(0);
    s.SetH264Bitrate(8000);
    s.SetH264KeyFrame(60);
    s.SetUseLowlatency(true);
    s.SetAudioBitrate(192);
    s.SetAudioQuality(50);
    s.SetFrameGeometry(QByteArray("\x01\x00\xff,geo", 8));
    s.SetFullScreen(true);
  }
  // Written at once: another reader of the file sees them without a sync.
  QSettings raw(path_, QSettings::IniFormat);
  EXPECT_EQ(raw.value("H264Bitrate").toInt(), 8000);
  VQSettings s;
  EXPECT_EQ(s.GetBoot(), -1);
  EXPECT_TRUE(s.GetAutoRecord());
  EXPECT_TRUE(s.Get64bitTime());
  EXPECT_FALSE(s.GetVideoPreview());
  EXPECT_TRUE(s.GetAudioMonitor());
  EXPECT_FALSE(s.GetEnableRecord());
  EXPECT_TRUE(s.GetEnableRtmp());
  EXPECT_EQ(s.GetRtmpUrl(), "rtmp://host:1935/app/key?auth=a,b");
  EXPECT_EQ(s.GetH264Encode(), 4);
  EXPECT_EQ(s.GetH264Profile(), 2);
  EXPECT_EQ(s.GetH264Quality(), 0);
  EXPECT_EQ(s.GetH264Bitrate(), 8000);
  EXPECT_EQ(s.GetH264KeyFrame(), 60);
  EXPECT_TRUE(s.GetUseLowlatency());
  EXPECT_EQ(s.GetAudioBitrate(), 192);
  EXPECT_EQ(s.GetAudioQuality(), 50);
  EXPECT_EQ(s.GetFrameGeometry(), QByteArray("\x01\x00\xff,geo", 8));
  EXPECT_TRUE(s.GetFullScreen());
  EXPECT_FALSE(s.GetEnableMpegTs());
}

TEST_F(VQSettingsTest, HandEditedValues) {
  WriteRaw(
      "RtmpUrl=rtmp://host/app/key,with,commas\n"
      "H264Bitrate=fast\n"
      "H264KeyFrame=often\n"
      "VideonFrameDuration=0\n"
      "AudioBitrate=-128\n"
      "VideoIndex=abc\n"
      "VideoPreview=false\n");
  VQSettings s;
  // Unquoted commas make a list in the INI reader; the text comes back whole.
  EXPECT_EQ(s.GetRtmpUrl(), "rtmp://host/app/key,with,commas");
  // Divisors never read as 0 or less.
  EXPECT_EQ(s.GetH264Bitrate(), 4000);
  EXPECT_EQ(s.GetVideonFrameDuration(), 333333);
  EXPECT_EQ(s.GetAudioBitrate(), 128);
  // Other numbers convert as Qt does: no number reads as 0.
  EXPECT_EQ(s.GetH264KeyFrame(), 0);
  EXPECT_EQ(s.GetVideoIndex(), 0);
  EXPECT_FALSE(s.GetVideoPreview());
  // A setter cannot plant a zero divisor in the cache either.
  s.SetVideonFrameDuration(0);
  EXPECT_EQ(s.GetVideonFrameDuration(), 333333);
}

TEST_F(VQSettingsTest, FileIsReadableByItsOwnerOnly) {
  // Also when it did not exist before.
  QFile::remove(path_);
  {
    VQSettings s;
    s.SetRtmpUrl("rtmp://host/app/secret-key");
  }
  struct stat st;
  ASSERT_EQ(stat(path_.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file loosened from outside is restricted again at the next write.
  chmod(path_.toLocal8Bit().constData(), 0644);
  {
    VQSettings s;
    ASSERT_EQ(stat(path_.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    s.SetH264Bitrate(5000);
  }
  ASSERT_EQ(stat(path_.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VQSettingsTest, ReadersOnTwoThreadsAtOnce) {
  VQSettings s;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread watcher([&] {
    while (!stop) {
      if (s.GetRootStorage().isEmpty()) ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) {
    s.SetH264Bitrate(1000 + i);
    if (s.GetH264Bitrate() != 1000 + i) ++bad;
    if (s.GetRtmpUrl().isEmpty()) ++bad;
  }
  stop = true;
  watcher.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
