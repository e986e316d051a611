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
#include <climits>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "vqsettings.h"

// Readable failures for the table's values (found by argument lookup, so
// at global scope beside QVariant).
static void PrintTo(const QVariant& v, std::ostream* os) {
  *os << v.typeName() << " "
      << (v.type() == QVariant::ByteArray ? v.toByteArray().toHex()
                                          : v.toString().toUtf8())
             .toStdString();
}

namespace {

// Every key of the store: how a getter reads it, how a setter writes it
// (none for the keys nothing writes), the default of a fresh store and a
// value that is not the default. root is a folder the storage key may name.
struct KeyCase {
  QString key;
  std::function<QVariant(const VQSettings&)> get;
  std::function<void(VQSettings&)> set;
  QVariant byDefault;
  QVariant value;
};

std::vector<KeyCase> KeyTable(const QString& root) {
  using S = VQSettings;
  const QString defaultRoot =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
      "/Kestrium V2.1/Storage Files";
  const QByteArray geometry("\x01\x00\xff,geo", 8);
  std::vector<KeyCase> keys = {
      {"VideoIndex", [](const S& s) { return QVariant(s.GetVideoIndex()); },
       [](S& s) { s.SetVideoIndex(2); }, 0, 2},
      {"AudioIndex", [](const S& s) { return QVariant(s.GetAudioIndex()); },
       [](S& s) { s.SetAudioIndex(3); }, 0, 3},
      {"VideoWidth",
       [](const S& s) {
         int w, h;
         s.GetVideoSize(w, h);
         return QVariant(w);
       },
       [](S& s) { s.SetVideoSize(1280, 720); }, 1920, 1280},
      {"VideoHeight",
       [](const S& s) {
         int w, h;
         s.GetVideoSize(w, h);
         return QVariant(h);
       },
       [](S& s) { s.SetVideoSize(1280, 720); }, 1080, 720},
      {"VideonFrameDuration",
       [](const S& s) { return QVariant(s.GetVideonFrameDuration()); },
       [](S& s) { s.SetVideonFrameDuration(400000); }, 333333, 400000},
      {"ColorSpace", [](const S& s) { return QVariant(s.GetColorSpace()); },
       [](S& s) { s.SetColorSpace(2); }, 0, 2},
      {"VideoPreview", [](const S& s) { return QVariant(s.GetVideoPreview()); },
       [](S& s) { s.SetVideoPreview(false); }, true, false},
      {"AudioMonitor", [](const S& s) { return QVariant(s.GetAudioMonitor()); },
       [](S& s) { s.SetAudioMonitor(true); }, false, true},
      {"RootStorage", [](const S& s) { return QVariant(s.GetRootStorage()); },
       [root](S& s) { s.SetRootStorage(root + "/my, recordings"); },
       defaultRoot, root + "/my, recordings"},
      {"RecordFormat", [](const S& s) { return QVariant(s.GetRecordFormat()); },
       nullptr, 1, 1},
      {"EnableRecord", [](const S& s) { return QVariant(s.GetEnableRecord()); },
       [](S& s) { s.SetEnableRecord(false); }, true, false},
      {"EnableRtmp", [](const S& s) { return QVariant(s.GetEnableRtmp()); },
       [](S& s) { s.SetEnableRtmp(true); }, false, true},
      {"RtmpUrl", [](const S& s) { return QVariant(s.GetRtmpUrl()); },
       [](S& s) { s.SetRtmpUrl("rtmp://host:1935/app/key?auth=a,b"); },
       "rtmp://127.0.0.1:1935/live/stream0", "rtmp://host:1935/app/key?auth=a,b"},
      {"H264Encode", [](const S& s) { return QVariant(s.GetH264Encode()); },
       [](S& s) { s.SetH264Encode(4); }, 1, 4},
      {"H264Profile", [](const S& s) { return QVariant(s.GetH264Profile()); },
       [](S& s) { s.SetH264Profile(2); }, 0, 2},
      {"H264Quality", [](const S& s) { return QVariant(s.GetH264Quality()); },
       [](S& s) { s.SetH264Quality(0); }, 1, 0},
      {"H264Bitrate", [](const S& s) { return QVariant(s.GetH264Bitrate()); },
       [](S& s) { s.SetH264Bitrate(8000); }, 4000, 8000},
      {"H264KeyFrame", [](const S& s) { return QVariant(s.GetH264KeyFrame()); },
       [](S& s) { s.SetH264KeyFrame(60); }, 300, 60},
      {"AudioBitrate", [](const S& s) { return QVariant(s.GetAudioBitrate()); },
       [](S& s) { s.SetAudioBitrate(192); }, 128, 192},
      {"AudioQuality", [](const S& s) { return QVariant(s.GetAudioQuality()); },
       [](S& s) { s.SetAudioQuality(50); }, 30, 50},
      {"UseLowlatency",
       [](const S& s) { return QVariant(s.GetUseLowlatency()); },
       [](S& s) { s.SetUseLowlatency(true); }, false, true},
      {"UseOverlap", [](const S& s) { return QVariant(s.GetUseOverlap()); },
       nullptr, false, false},
      {"AutoRecord", [](const S& s) { return QVariant(s.GetAutoRecord()); },
       [](S& s) { s.SetAutoRecord(true); }, false, true},
      {"64bitTime", [](const S& s) { return QVariant(s.Get64bitTime()); },
       [](S& s) { s.Set64bitTime(true); }, false, true},
      {"Boot", [](const S& s) { return QVariant(s.GetBoot()); },
       [](S& s) { s.SetBoot(-1); }, 0, -1},
      {"FrameGeometry",
       [](const S& s) { return QVariant(s.GetFrameGeometry()); },
       [geometry](S& s) { s.SetFrameGeometry(geometry); }, QByteArray(),
       geometry},
      {"FullScreen", [](const S& s) { return QVariant(s.GetFullScreen()); },
       [](S& s) { s.SetFullScreen(true); }, false, true},
      {"MpegTsAddr", [](const S& s) { return QVariant(s.GetMpegTsAddr()); },
       nullptr, "127.0.0.1:8990;127.0.0.1:8991",
       "127.0.0.1:8990;127.0.0.1:8991"},
  };
  // The picture controls: SetAMP writes the pair, which the getters answer
  // only after a restart.
  for (int i = 0; i < VQSettings::kAmpCount; ++i) {
    auto set = [i](S& s) { s.SetAMP(i, 10 + i, 20 + i); };
    keys.push_back({QString("AMP-%1-VALUE").arg(i),
                    [i](const S& s) { return QVariant(s.GetAMPValue(i)); },
                    set, 65535, 10 + i});
    keys.push_back({QString("AMP-%1-FLAGS").arg(i),
                    [i](const S& s) { return QVariant(s.GetAMPFlags(i)); },
                    set, 65535, 20 + i});
  }
  return keys;
}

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
  testing_support::TempDir dir;
  VQSettings s;
  for (const KeyCase& k : KeyTable(QString::fromStdString(dir.path()))) {
    SCOPED_TRACE(k.key.toStdString());
    EXPECT_EQ(k.get(s), k.byDefault);
  }
  int w, h, d;
  s.GetVideoFormat(w, h, d);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(d, 333333);
  EXPECT_FALSE(s.GetEnableMpegTs());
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

// A frame duration of 0 or less would reach a division; the store keeps
// and writes the default instead, so the next start reads what was used.
TEST_F(VQSettingsTest, NonPositiveFrameDurationIsStoredAsTheDefault) {
  for (int broken : {0, -1, INT_MIN}) {
    VQSettings s;
    s.SetVideonFrameDuration(broken);
    EXPECT_EQ(s.GetVideonFrameDuration(), 333333) << broken;
    QSettings raw(path_, QSettings::IniFormat);
    EXPECT_EQ(raw.value("VideonFrameDuration").toInt(), 333333) << broken;
  }
}

// The rate list offers 60 down to 5 frames per second; a stored duration
// outside that range reads as the default, as one of 0 or less does. At 1
// the engine stamped hundreds of frames with one time, at 2147483647 it
// encoded none.
TEST_F(VQSettingsTest, FrameDurationOutsideTheOfferedRatesReadsAsTheDefault) {
  const struct {
    const char* stored;
    int read;
  } cases[] = {
      {"1", 333333},       {"166665", 333333}, {"166666", 166666},
      {"2000000", 2000000}, {"2000001", 333333}, {"2147483647", 333333},
      {"416666", 416666},  // a rate the list does not show, inside the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteRaw(QString("VideonFrameDuration=%1\n").arg(c.stored).toUtf8().constData());
    VQSettings s;
    EXPECT_EQ(s.GetVideonFrameDuration(), c.read);
    int w, h, d;
    s.GetVideoFormat(w, h, d);
    EXPECT_EQ(d, c.read);
  }
}

// Every setter writes its key and nothing else: the keys in the file are
// exactly the table's keys that have a setter, so a key the store starts
// writing without a row here fails. Each value comes back after a restart.
TEST_F(VQSettingsTest, RoundTripsOfEveryWrittenKey) {
  testing_support::TempDir dir;
  const std::vector<KeyCase> keys = KeyTable(QString::fromStdString(dir.path()));
  std::set<std::string> expected;
  {
    VQSettings s;
    for (const KeyCase& k : keys) {
      if (!k.set) continue;
      k.set(s);
      expected.insert(k.key.toStdString());
    }
    // The setters that write several keys at once write only table keys.
    s.SetVideoFormat(1280, 720, 166666);
    s.SetVideoFormat(1280, 720, 400000);
  }
  // Written at once: another reader of the file sees them without a sync.
  QSettings raw(path_, QSettings::IniFormat);
  std::vector<std::string> unknown;  // written, but no row of the table
  for (const QString& key : raw.allKeys()) {
    if (!expected.erase(key.toStdString())) unknown.push_back(key.toStdString());
  }
  EXPECT_EQ(unknown, std::vector<std::string>());
  // Rows whose setter wrote nothing under their key.
  EXPECT_EQ(expected, std::set<std::string>());

  VQSettings s;
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.key.toStdString());
    EXPECT_EQ(k.get(s), k.set ? k.value : k.byDefault);
  }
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
