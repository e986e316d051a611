// The settings store on a real INI file under the test's private
// $XDG_CONFIG_HOME: defaults, the size clamp, the picture-control cache
// across two instances, validated divisors, type mix-ups, commas, the
// storage folders, the file's mode, and what is at the file's path when it
// is no file of ours (left untouched; the run goes on in memory).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_main.h"
#include "common/test_support.h"
#include "port/fd.h"
#include "port/log.h"
#include "port/mutex.h"
#include "vqsettings.h"
#include "vqsettings_keys.h"

// Readable failures for the table's values (found by argument lookup, so
// at global scope beside QVariant).
static void PrintTo(const QVariant& v, std::ostream* os) {
  *os << v.typeName() << " "
      << (v.type() == QVariant::ByteArray ? v.toByteArray().toHex()
                                          : v.toString().toUtf8())
             .toStdString();
}

namespace {

using vqsettings_keys::kKeys;

// A key of the store: its name, the default of a fresh store, how a
// getter reads it, how a setter writes it (none for the keys nothing
// writes) and a value that is not the default. The names and the defaults
// are the stored file's format, written out here rather than taken from
// the store's own table, so that a changed default fails.
struct KeyCase {
  QString key;
  QVariant byDefault;
  std::function<QVariant(const VQSettings&)> get;
  std::function<void(VQSettings&)> set;
  QVariant value;
};

KeyCase Case(const char* key, QVariant byDefault,
             std::function<QVariant(const VQSettings&)> get,
             std::function<void(VQSettings&)> set, QVariant value) {
  return {QString::fromLatin1(key), std::move(byDefault), std::move(get),
          std::move(set), std::move(value)};
}

// Every row of the table, a picture control's once per control. root is a
// folder the storage key may name.
std::vector<KeyCase> KeyTable(const QString& root) {
  using S = VQSettings;
  const QByteArray geometry("\x01\x00\xff,geo", 8);
  // Missing, the storage folder reads as the documents folder's default.
  const QString documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
      "/Kestrium V2.1/Storage Files";
  std::vector<KeyCase> keys = {
      Case(
          "VideoIndex", 0,
          [](const S& s) { return QVariant(s.GetVideoIndex()); },
          [](S& s) { s.SetVideoIndex(2); }, 2),
      Case(
          "AudioIndex", 0,
          [](const S& s) { return QVariant(s.GetAudioIndex()); },
          [](S& s) { s.SetAudioIndex(3); }, 3),
      Case(
          "VideoWidth", 1920,
          [](const S& s) {
            int w, h;
            s.GetVideoSize(w, h);
            return QVariant(w);
          },
          [](S& s) { s.SetVideoSize(1280, 720); }, 1280),
      Case(
          "VideoHeight", 1080,
          [](const S& s) {
            int w, h;
            s.GetVideoSize(w, h);
            return QVariant(h);
          },
          [](S& s) { s.SetVideoSize(1280, 720); }, 720),
      Case(
          "VideonFrameDuration", 333333,
          [](const S& s) { return QVariant(s.GetVideonFrameDuration()); },
          [](S& s) { s.SetVideonFrameDuration(400000); }, 400000),
      Case(
          "ColorSpace", 0,
          [](const S& s) { return QVariant(s.GetColorSpace()); },
          [](S& s) { s.SetColorSpace(2); }, 2),
      Case(
          "VideoPreview", true,
          [](const S& s) { return QVariant(s.GetVideoPreview()); },
          [](S& s) { s.SetVideoPreview(false); }, false),
      Case(
          "AudioMonitor", false,
          [](const S& s) { return QVariant(s.GetAudioMonitor()); },
          [](S& s) { s.SetAudioMonitor(true); }, true),
      Case(
          "RootStorage", documents,
          [](const S& s) { return QVariant(s.GetRootStorage()); },
          [root](S& s) { s.SetRootStorage(root + "/my, recordings"); },
          root + "/my, recordings"),
      Case(
          "RecordFormat", 1,
          [](const S& s) { return QVariant(s.GetRecordFormat()); }, nullptr,
          QVariant()),
      Case(
          "EnableRecord", true,
          [](const S& s) { return QVariant(s.GetEnableRecord()); },
          [](S& s) { s.SetEnableRecord(false); }, false),
      Case(
          "EnableRtmp", false,
          [](const S& s) { return QVariant(s.GetEnableRtmp()); },
          [](S& s) { s.SetEnableRtmp(true); }, true),
      Case(
          "RtmpUrl", "rtmp://127.0.0.1:1935/live/stream0",
          [](const S& s) { return QVariant(s.GetRtmpUrl()); },
          [](S& s) { s.SetRtmpUrl("rtmp://host:1935/app/key?auth=a,b"); },
          "rtmp://host:1935/app/key?auth=a,b"),
      Case(
          "H264Encode", 1,
          [](const S& s) { return QVariant(s.GetH264Encode()); },
          [](S& s) { s.SetH264Encode(4); }, 4),
      Case(
          "H264Profile", 0,
          [](const S& s) { return QVariant(s.GetH264Profile()); },
          [](S& s) { s.SetH264Profile(2); }, 2),
      Case(
          "H264Quality", 1,
          [](const S& s) { return QVariant(s.GetH264Quality()); },
          [](S& s) { s.SetH264Quality(0); }, 0),
      Case(
          "H264Bitrate", 4000,
          [](const S& s) { return QVariant(s.GetH264Bitrate()); },
          [](S& s) { s.SetH264Bitrate(8000); }, 8000),
      Case(
          "H264KeyFrame", 300,
          [](const S& s) { return QVariant(s.GetH264KeyFrame()); },
          [](S& s) { s.SetH264KeyFrame(60); }, 60),
      Case(
          "AudioBitrate", 128,
          [](const S& s) { return QVariant(s.GetAudioBitrate()); },
          [](S& s) { s.SetAudioBitrate(192); }, 192),
      Case(
          "AudioQuality", 30,
          [](const S& s) { return QVariant(s.GetAudioQuality()); },
          [](S& s) { s.SetAudioQuality(50); }, 50),
      Case(
          "UseLowlatency", false,
          [](const S& s) { return QVariant(s.GetUseLowlatency()); },
          [](S& s) { s.SetUseLowlatency(true); }, true),
      Case(
          "UseOverlap", false,
          [](const S& s) { return QVariant(s.GetUseOverlap()); }, nullptr,
          QVariant()),
      Case(
          "AutoRecord", false,
          [](const S& s) { return QVariant(s.GetAutoRecord()); },
          [](S& s) { s.SetAutoRecord(true); }, true),
      Case(
          "64bitTime", false,
          [](const S& s) { return QVariant(s.Get64bitTime()); },
          [](S& s) { s.Set64bitTime(true); }, true),
      Case(
          "Boot", 0, [](const S& s) { return QVariant(s.GetBoot()); },
          [](S& s) { s.SetBoot(-1); }, -1),
      Case(
          "FrameGeometry", QByteArray(),
          [](const S& s) { return QVariant(s.GetFrameGeometry()); },
          [geometry](S& s) { s.SetFrameGeometry(geometry); }, geometry),
      Case(
          "FullScreen", false,
          [](const S& s) { return QVariant(s.GetFullScreen()); },
          [](S& s) { s.SetFullScreen(true); }, true),
      Case(
          "MpegTsAddr", "127.0.0.1:8990;127.0.0.1:8991",
          [](const S& s) { return QVariant(s.GetMpegTsAddr()); }, nullptr,
          QVariant()),
      Case(
          "UpgradeKey", "Orvane-Kstrm",
          [](const S& s) {
            return QVariant(QString::fromLatin1(s.GetUpgradeKey()));
          },
          nullptr, QVariant()),
  };
  // The picture controls: SetAMP writes the pair, which the getters answer
  // only after a restart.
  for (int i = 0; i < VQSettings::kAmpCount; ++i) {
    auto set = [i](S& s) { s.SetAMP(i, 10 + i, 20 + i); };
    KeyCase value = Case(
        "AMP-%1-VALUE", 65535,
        [i](const S& s) { return QVariant(s.GetAMPValue(i)); }, set, 10 + i);
    KeyCase flags = Case(
        "AMP-%1-FLAGS", 65535,
        [i](const S& s) { return QVariant(s.GetAMPFlags(i)); }, set, 20 + i);
    value.key = value.key.arg(i);
    flags.key = flags.key.arg(i);
    keys.push_back(value);
    keys.push_back(flags);
  }
  return keys;
}

// Each test starts from an empty store.
class VQSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQSettings s;
    path_ = s.StorePath();
    ASSERT_EQ(s.fileName(), path_);
    s.clear();
    s.sync();
  }
  // Writes raw INI lines, as a user editing the file would. Qt keeps the
  // parsed file of this process and reads it again only when its size or
  // time has changed; two edits of one length within the file system's
  // clock tick would look alike, so each edit gets a time of its own.
  void WriteRaw(const std::string& text) {
    ASSERT_TRUE(
        testing_support::WriteFile(path_.toStdString(), "[General]\n" + text));
    static time_t edits = 0;
    const struct timespec times[2] = {{1000000000 + ++edits, 0},
                                      {1000000000 + edits, 0}};
    ASSERT_EQ(
        utimensat(AT_FDCWD, QFile::encodeName(path_).constData(), times, 0), 0);
  }
  QString path_;
};

TEST_F(VQSettingsTest, StoreLivesUnderConfigHomeWithTheProductName) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty());
  EXPECT_TRUE(path_.startsWith(config + "/Orvane/Kestrium V2.1"))
      << path_.toStdString();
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
  const QString docs =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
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
      {3840, 2160, 1920, 1080}, {1920, 1200, 1920, 1080},
      {2560, 720, 1920, 1080},  {1280, 1080, 1280, 1080},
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
  EXPECT_EQ(next.GetColorSpace(),
            7);  // mapping a bad index is the engine's job
  EXPECT_EQ(next.GetVideonFrameDuration(), 166666);
}

// A frame duration of 0 or less would reach a division; the store keeps
// and writes the default instead, so the next start reads what was used,
// whichever setter it came through.
TEST_F(VQSettingsTest, NonPositiveFrameDurationIsStoredAsTheDefault) {
  const std::function<void(VQSettings&, int)> setters[] = {
      [](VQSettings& s, int d) { s.SetVideonFrameDuration(d); },
      [](VQSettings& s, int d) { s.SetVideoFormat(640, 480, d); },
  };
  for (const auto& set : setters) {
    for (int broken : {0, -1, INT_MIN}) {
      VQSettings s;
      set(s, broken);
      EXPECT_EQ(s.GetVideonFrameDuration(), 333333) << broken;
      QSettings raw(path_, QSettings::IniFormat);
      EXPECT_EQ(raw.value("VideonFrameDuration").toInt(), 333333) << broken;
    }
  }
}

// A frame interval as V4L2 gives it (seconds per frame, numerator over
// denominator) and the duration in 100 ns units the capture library makes
// of it.
struct Interval {
  unsigned numerator, denominator;
  int Duration() const {
    return static_cast<int>(1e7 * numerator / denominator);
  }
};

// Every rate a device offers is kept across a restart, whichever setter
// chose it: the fake V4L2 driver's intervals (its discrete lists and the
// ends of its default range) and those of faster and slower devices, from
// 1000 frames per second to one frame in 10 seconds.
TEST_F(VQSettingsTest, EveryRateADeviceOffersIsKept) {
  const Interval offered[] = {
      {1, 30}, {1, 15}, {1, 10}, {1, 60},   {1, 5}, {1, 120}, {1, 90},
      {1, 50}, {1, 25}, {1, 1},  {1, 1000}, {1, 2}, {10, 1},  {1001, 30000},
  };
  const std::function<void(VQSettings&, int)> setters[] = {
      [](VQSettings& s, int d) { s.SetVideonFrameDuration(d); },
      [](VQSettings& s, int d) { s.SetVideoFormat(1280, 720, d); },
  };
  for (const Interval& iv : offered) {
    for (const auto& set : setters) {
      SCOPED_TRACE(std::to_string(iv.numerator) + "/" +
                   std::to_string(iv.denominator));
      {
        VQSettings s;
        set(s, iv.Duration());
        EXPECT_EQ(s.GetVideonFrameDuration(), iv.Duration());
      }
      VQSettings next;
      EXPECT_EQ(next.GetVideonFrameDuration(), iv.Duration());
      int w, h, d;
      next.GetVideoFormat(w, h, d);
      EXPECT_EQ(d, iv.Duration());
    }
  }
}

// A stored duration no device offers reads as the default, as one of 0 or
// less does; the file keeps what it holds. At 1 the engine stamped
// hundreds of frames with one time, at 2147483647 it encoded none.
TEST_F(VQSettingsTest, FrameDurationNoDeviceOffersReadsAsTheDefault) {
  const struct {
    const char* stored;
    int read;
  } cases[] = {
      {"1", 333333},
      {"9999", 333333},
      {"10000", 10000},
      {"83333", 83333},
      {"111111", 111111},
      {"2000001", 2000001},
      {"100000000", 100000000},
      {"100000001", 333333},
      {"2147483647", 333333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteRaw(
        QString("VideonFrameDuration=%1\n").arg(c.stored).toUtf8().constData());
    VQSettings s;
    EXPECT_EQ(s.GetVideonFrameDuration(), c.read);
    int w, h, d;
    s.GetVideoFormat(w, h, d);
    EXPECT_EQ(d, c.read);
    QSettings raw(path_, QSettings::IniFormat);
    EXPECT_EQ(raw.value("VideonFrameDuration").toString(), c.stored);
  }
}

// Collects what the store logs.
class LogLines {
 public:
  LogLines() { port::SetLogHandler(&LogLines::Take, this); }
  ~LogLines() { port::SetLogHandler(nullptr, nullptr); }
  std::vector<std::string> Get() {
    port::MutexLock lock(&mutex_);
    return lines_;
  }

 private:
  static void Take(port::LogLevel, const char* message, void* user) {
    auto* self = static_cast<LogLines*>(user);
    port::MutexLock lock(&self->mutex_);
    self->lines_.emplace_back(message);
  }
  port::Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

// The bit rates go as far as the settings tab's lists, 50 to 16000 kbit/s
// for H.264 and 8 to 192 for AAC. A stored rate beyond reads as the
// default (at 2147483647 the start asked for more disk than there was),
// the file keeps it, and the log says so once however often it is read.
TEST_F(VQSettingsTest, BitRateBeyondTheTabsListsReadsAsTheDefault) {
  const struct {
    const char* key;
    int stored;
    int read;
    std::function<int(const VQSettings&)> get;
  } cases[] = {
      {"H264Bitrate", 50, 50, &VQSettings::GetH264Bitrate},
      {"H264Bitrate", 16000, 16000, &VQSettings::GetH264Bitrate},
      {"H264Bitrate", 49, 4000, &VQSettings::GetH264Bitrate},
      {"H264Bitrate", 16001, 4000, &VQSettings::GetH264Bitrate},
      {"H264Bitrate", 2147483647, 4000, &VQSettings::GetH264Bitrate},
      {"H264Bitrate", 0, 4000, &VQSettings::GetH264Bitrate},
      {"H264Bitrate", -2147483647 - 1, 4000, &VQSettings::GetH264Bitrate},
      {"AudioBitrate", 8, 8, &VQSettings::GetAudioBitrate},
      {"AudioBitrate", 192, 192, &VQSettings::GetAudioBitrate},
      {"AudioBitrate", 7, 128, &VQSettings::GetAudioBitrate},
      {"AudioBitrate", 193, 128, &VQSettings::GetAudioBitrate},
      {"AudioBitrate", 2147483647, 128, &VQSettings::GetAudioBitrate},
      {"AudioBitrate", -1, 128, &VQSettings::GetAudioBitrate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.stored));
    WriteRaw(std::string(c.key) + "=" + std::to_string(c.stored) + "\n");
    LogLines log;
    VQSettings s;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.get(s), c.read);
    QSettings raw(path_, QSettings::IniFormat);
    EXPECT_EQ(raw.value(c.key).toInt(), c.stored);
    const std::vector<std::string> lines = log.Get();
    if (c.read == c.stored) {
      EXPECT_EQ(lines.size(), 0u);
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(
        lines[0].find(c.key + std::string("=") + std::to_string(c.stored)),
        std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(path_.toStdString()), std::string::npos)
        << lines[0];
  }
}

// Every setter writes its key and nothing else: the keys in the file are
// exactly the table's keys that have a setter, so a key the store starts
// writing without a row here fails. Each value comes back after a restart.
TEST_F(VQSettingsTest, RoundTripsOfEveryWrittenKey) {
  testing_support::TempDir dir;
  const std::vector<KeyCase> keys =
      KeyTable(QString::fromStdString(dir.path()));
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
    if (!expected.erase(key.toStdString()))
      unknown.push_back(key.toStdString());
  }
  EXPECT_EQ(unknown, std::vector<std::string>());
  // Rows whose setter wrote nothing under their key.
  EXPECT_EQ(expected, std::set<std::string>());
  // The keys as the file has always named them: the files of earlier runs
  // hold these.
  std::set<std::string> names;
  for (const QString& key : raw.allKeys()) names.insert(key.toStdString());
  EXPECT_EQ(names, (std::set<std::string>{
                       "64bitTime",     "AMP-0-FLAGS",  "AMP-0-VALUE",
                       "AMP-1-FLAGS",   "AMP-1-VALUE",  "AMP-2-FLAGS",
                       "AMP-2-VALUE",   "AMP-3-FLAGS",  "AMP-3-VALUE",
                       "AudioBitrate",  "AudioIndex",   "AudioMonitor",
                       "AudioQuality",  "AutoRecord",   "Boot",
                       "ColorSpace",    "EnableRecord", "EnableRtmp",
                       "FrameGeometry", "FullScreen",   "H264Bitrate",
                       "H264Encode",    "H264KeyFrame", "H264Profile",
                       "H264Quality",   "RootStorage",  "RtmpUrl",
                       "UseLowlatency", "VideoHeight",  "VideoIndex",
                       "VideoPreview",  "VideoWidth",   "VideonFrameDuration",
                   }));

  VQSettings s;
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.key.toStdString());
    EXPECT_EQ(k.get(s), k.set ? k.value : k.byDefault);
  }
  EXPECT_FALSE(s.GetEnableMpegTs());
}

// The store's table and the cases above cover each other: a key the store
// gains has its getter (and setter) exercised here.
TEST_F(VQSettingsTest, EveryRowOfTheStoresTableHasACase) {
  std::multiset<std::string> rows;
  for (const vqsettings_keys::Key& row : kKeys) {
    const QString name = QString::fromLatin1(row.name);
    if (!name.contains("%1")) {
      rows.insert(name.toStdString());
      continue;
    }
    for (int i = 0; i < VQSettings::kAmpCount; ++i)
      rows.insert(name.arg(i).toStdString());
  }
  testing_support::TempDir dir;
  std::multiset<std::string> cases;
  for (const KeyCase& k : KeyTable(QString::fromStdString(dir.path()))) {
    cases.insert(k.key.toStdString());
  }
  EXPECT_EQ(cases, rows);
}

// The keys nothing writes are read under the names the file has always
// had.
TEST_F(VQSettingsTest, KeysNothingWritesAreReadFromTheFile) {
  WriteRaw(
      "RecordFormat=2\n"
      "UseOverlap=true\n"
      // Quoted: in an INI file ";" begins a comment.
      "MpegTsAddr=\"10.0.0.1:1234;10.0.0.2:1234\"\n"
      "UpgradeKey=abcdefghijkl\n");
  VQSettings s;
  EXPECT_EQ(s.GetRecordFormat(), 2);
  EXPECT_TRUE(s.GetUseOverlap());
  EXPECT_EQ(s.GetMpegTsAddr(), "10.0.0.1:1234;10.0.0.2:1234");
  EXPECT_EQ(s.GetUpgradeKey(), "abcdefghijkl");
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

// The MPEG-TS road is no stored setting: a key in the file turns nothing
// on, and the setter for tests writes nothing.
TEST_F(VQSettingsTest, MpegTsIsNeverReadFromOrWrittenToTheFile) {
  WriteRaw("EnableMpegTs=true\n");
  VQSettings s;
  EXPECT_FALSE(s.GetEnableMpegTs());
  s.SetEnableMpegTs(true);
  EXPECT_TRUE(s.GetEnableMpegTs());
  s.SetH264Bitrate(5000);  // a sync of the file
  VQSettings next;
  EXPECT_FALSE(next.GetEnableMpegTs());
  const std::string text = testing_support::ReadFile(path_.toStdString());
  EXPECT_NE(text.find("EnableMpegTs=true"), std::string::npos)
      << "the user's key stays as it was: " << text;
  next.SetEnableMpegTs(false);
  EXPECT_EQ(testing_support::ReadFile(path_.toStdString()), text);
}

// What lies at a path, told apart well enough to see that it was left
// alone: the type, the inode, the mode and owner, the link's text, and a
// regular file's bytes.
std::string Describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) +
                  " " + std::to_string(st.st_uid) + " " +
                  std::to_string(st.st_rdev);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n > 0) d += " -> " + std::string(target, static_cast<size_t>(n));
  } else if (S_ISREG(st.st_mode)) {
    d += " " + testing_support::ReadFile(path);
  }
  return d;
}

// Everything at the settings path that is not a regular file of this user
// of a sane size: the start does not block or read it, the program runs
// on the defaults (what it sets lives in memory for the run), nothing is
// written there or through it, and the problem is logged once.
TEST_F(VQSettingsTest, NoFileOfOursAtThePathIsLeftUntouched) {
  testing_support::TempDir dir;
  const std::string path = path_.toStdString();
  const std::string huge =
      "[General]\nH264Bitrate=5000\nRtmpUrl=" +
      std::string(static_cast<size_t>(VQSettings::kMaxStoreBytes), 'a') + "\n";
  const std::string elsewhere = dir.File("elsewhere");
  ASSERT_TRUE(
      testing_support::WriteFile(elsewhere, "[General]\nH264Bitrate=5000\n"));
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string watched;  // a second path that must stay as it was
  };
  std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, ""},
      {"folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, ""},
      {"huge file",
       [&] { ASSERT_TRUE(testing_support::WriteFile(path, huge)); }, ""},
      {"link to nothing",
       [&] {
         ASSERT_EQ(symlink(dir.File("nothing").c_str(), path.c_str()), 0);
       },
       dir.File("nothing")},
      {"link to a FIFO",
       [&] {
         ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
         ASSERT_EQ(symlink(dir.File("fifo").c_str(), path.c_str()), 0);
       },
       dir.File("fifo")},
      {"link to /dev/null",
       [&] { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); }, "/dev/null"},
  };
  if (geteuid() == 0) {
    // Devices of one's own and other users' files need root to make.
    cases.push_back(
        {"link to a zero device",
         [&] {
           ASSERT_EQ(
               mknod(dir.File("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)),
               0);
           ASSERT_EQ(symlink(dir.File("zero").c_str(), path.c_str()), 0);
         },
         dir.File("zero")});
    cases.push_back({"another user's file",
                     [&] {
                       ASSERT_TRUE(testing_support::WriteFile(
                           path, "[General]\nH264Bitrate=5000\n"));
                       ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                     },
                     ""});
    cases.push_back({"link to another user's file",
                     [&] {
                       ASSERT_EQ(chown(elsewhere.c_str(), 65534, 65534), 0);
                       ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
                     },
                     elsewhere});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(path_).removeRecursively();
    QFile::remove(path_);
    c.make();
    const std::string before = Describe(path);
    const std::string watchedBefore =
        c.watched.empty() ? "" : Describe(c.watched);
    LogLines log;
    {
      VQSettings s;
      EXPECT_FALSE(s.StoreProblem().isEmpty());
      EXPECT_EQ(s.GetH264Bitrate(), 4000);
      EXPECT_EQ(s.GetRtmpUrl(), "rtmp://127.0.0.1:1935/live/stream0");
      int w, h;
      s.GetVideoSize(w, h);
      EXPECT_EQ(w, 1920);
      // The run goes on with what it sets.
      s.SetH264Bitrate(7000);
      s.SetVideoSize(1280, 720);
      s.SetAMP(1, 5, 6);
      s.SetTabOptions(VQSettings::TabOptions());
      s.SetRtmpUrl("rtmp://host/app/key");
      EXPECT_EQ(s.GetH264Bitrate(), 4000);  // the tab options' default
      EXPECT_EQ(s.GetRtmpUrl(), "rtmp://host/app/key");
      s.SetH264Bitrate(7000);
      EXPECT_EQ(s.GetH264Bitrate(), 7000);
      s.GetVideoSize(w, h);
      EXPECT_EQ(w, 1280);
    }
    EXPECT_EQ(Describe(path), before);
    if (!c.watched.empty()) {
      EXPECT_EQ(Describe(c.watched), watchedBefore);
    }
    EXPECT_FALSE(QFile::exists(path_ + ".lock"));
    const std::vector<std::string> lines = log.Get();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
  }
  QDir(path_).removeRecursively();
  QFile::remove(path_);
}

// The child of the lock-file cases: a start as the program makes it (a
// write at once, for which Qt takes its lock) on the settings under the
// folder the test names. Exits 20 when the file was used, 21 when the
// store ran in memory and said why once, naming the lock.
const char kLockChild[] = "vqsettings_planted_lock";
const char kLockChildConfig[] = "VQSETTINGS_TEST_CONFIG";

int StartBesidePlantedLock() {
  const char* config = getenv(kLockChildConfig);
  if (!config) return 10;
  setenv("XDG_CONFIG_HOME", config, 1);
  LogLines log;
  bool used = false;
  {
    VQSettings s;
    s.SetAutoRecord(false);
    s.SetH264Bitrate(7000);
    if (s.GetH264Bitrate() != 7000) return 11;
    used = s.StoreProblem().isEmpty();
  }
  const std::vector<std::string> lines = log.Get();
  for (const std::string& line : lines)
    fprintf(stderr, "log: %s\n", line.c_str());
  if (used) return lines.empty() ? 20 : 12;
  if (lines.size() != 1 || lines[0].find(".lock") == std::string::npos)
    return 13;
  return 21;
}

TEST_CHILD_MAIN(kLockChild, StartBesidePlantedLock);

// What lies at the place of Qt's lock beside the settings file: each form
// that is no lock of this user's program would make the start block for
// ever (a FIFO Qt opens, a folder it cannot remove, a link) or wait out
// Qt's stale time (a file it cannot parse: 33 seconds). The start is made
// in a child killed at a deadline only such a wait reaches; it runs on
// the defaults in memory and says so once, and the lock and the settings
// file stay as they were. A lock its process left behind is Qt's own to
// leave alone, and the file is used.
TEST_F(VQSettingsTest, PlantedLockFileNeitherBlocksNorDelaysTheStart) {
  testing_support::TempDir dir;
  const std::string lock = path_.toStdString() + ".lock";
  const std::string garbage = dir.File("garbage");
  ASSERT_TRUE(testing_support::WriteFile(garbage, "\x01\x02 not a lock\n"));
  // A process that is gone: its lock is a stale one, no hindrance.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string goneLock = std::to_string(gone) + "\nvqsettings_test\n" +
                               QSysInfo::machineHostName().toStdString() + "\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    int expect;  // the child's exit status
  };
  std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, 21},
      {"folder", [&] { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); }, 21},
      {"garbage",
       [&] { ASSERT_TRUE(testing_support::WriteFile(lock, "garbage")); }, 21},
      {"empty file", [&] { ASSERT_TRUE(testing_support::WriteFile(lock, "")); },
       21},
      {"symbolic link",
       [&] { ASSERT_EQ(symlink(garbage.c_str(), lock.c_str()), 0); }, 21},
      {"symbolic link to a FIFO",
       [&] {
         ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
         ASSERT_EQ(symlink(dir.File("fifo").c_str(), lock.c_str()), 0);
       },
       21},
      {"lock of a process that is gone",
       [&] { ASSERT_TRUE(testing_support::WriteFile(lock, goneLock)); }, 20},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's file",
                     [&] {
                       ASSERT_TRUE(testing_support::WriteFile(lock, goneLock));
                       ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
                     },
                     21});
  }
  const std::string config =
      qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
  ASSERT_EQ(setenv(kLockChildConfig, config.c_str(), 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing_support::WriteFile(path_.toStdString(),
                                           "[General]\nH264Bitrate=5000\n"));
    c.make();
    const std::string before = Describe(path_.toStdString());
    const std::string lockBefore = Describe(lock);
    const testing_support::ProcessResult r = testing_support::RunProcess(
        {"/proc/self/exe", testing_support::ChildArgument(kLockChild)}, 20000);
    EXPECT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitCode, c.expect) << r.err;
    if (c.expect == 21) {
      EXPECT_EQ(Describe(path_.toStdString()), before);
    } else {
      EXPECT_NE(testing_support::ReadFile(path_.toStdString())
                    .find("H264Bitrate=7000"),
                std::string::npos);
    }
    EXPECT_EQ(Describe(lock), lockBefore);
    QDir(QString::fromStdString(lock)).removeRecursively();
    QFile::remove(QString::fromStdString(lock));
  }
  unsetenv(kLockChildConfig);
}

// The child of the race: the settings path and the name beside it
// (".alt") exchanged over and over by a thread while the store loads and
// saves the settings. Exits 0 when every round came back.
const char kRaceChild[] = "vqsettings_link_race";
constexpr int kRaceRounds = 150;

int LoadAndSaveWhileLinksSwap() {
  const char* config = getenv(kLockChildConfig);
  if (!config) return 10;
  setenv("XDG_CONFIG_HOME", config, 1);
  const QByteArray settings = QFile::encodeName(VQSettings().StorePath());
  const QByteArray alt = settings + ".alt";
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread racer([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, settings.constData(), AT_FDCWD, alt.constData(),
                    RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  int used = 0;
  for (int i = 0; i < kRaceRounds; ++i) {
    VQSettings s;
    s.GetH264Bitrate();
    s.SetH264Bitrate(1000 + i);
    s.SetRtmpUrl(QString("rtmp://host/app/%1").arg(i));
    if (s.StoreProblem().isEmpty()) ++used;
  }
  stop = true;
  racer.join();
  fprintf(stderr, "%d swaps, the file used in %d of %d rounds\n", swaps.load(),
          used, kRaceRounds);
  return swaps > 0 ? 0 : 11;
}

TEST_CHILD_MAIN(kRaceChild, LoadAndSaveWhileLinksSwap);

// The settings path is a link to the user's file, exchanged (in one
// rename) again and again with a link to a FIFO or a device node while
// the program loads and saves. Nothing blocks (the child is killed at a
// deadline only a hang reaches); the FIFO or node is never replaced, nor
// written through (the test holds the FIFO's reading end and finds
// nothing in it); the user's file stays a regular file of settings and
// both links stay links.
TEST_F(VQSettingsTest, LinkSwappedBetweenCheckAndWriteIsNeverFollowedAgain) {
  testing_support::TempDir dir;
  const std::string user = dir.File("user.conf");
  const std::string settings = path_.toStdString();
  const std::string alt = settings + ".alt";
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>>
      nodes = {{"FIFO", [](const std::string& node) {
                  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
                }}};
  if (geteuid() == 0) {
    nodes.push_back(
        {"device node", [](const std::string& node) {
           ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
         }});
  }
  const std::string config =
      qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
  ASSERT_EQ(setenv(kLockChildConfig, config.c_str(), 1), 0);
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.first);
    const std::string node = dir.File("node");
    n.second(node);
    ASSERT_TRUE(
        testing_support::WriteFile(user, "[General]\nH264Bitrate=5000\n"));
    QFile::remove(path_);
    ASSERT_EQ(symlink(user.c_str(), settings.c_str()), 0);
    ASSERT_EQ(symlink(node.c_str(), alt.c_str()), 0);
    // The FIFO's reading end: a write through it would land here, and it
    // makes a blocking open for writing return, so only a read blocks.
    port::UniqueFd reader;
    if (n.first == "FIFO") {
      reader = port::OpenFd(node.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_TRUE(reader);
    }
    const std::string nodeBefore = Describe(node);
    const testing_support::ProcessResult r = testing_support::RunProcess(
        {"/proc/self/exe", testing_support::ChildArgument(kRaceChild)}, 120000);
    EXPECT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Describe(node), nodeBefore);
    if (reader) {
      char c;
      EXPECT_LE(read(reader.Get(), &c, 1), 0) << "written through the FIFO";
    }
    struct stat st;
    ASSERT_EQ(lstat(user.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(testing_support::ReadFile(user).find("H264Bitrate="),
              std::string::npos);
    // Both names still hold the two links, in either order.
    std::set<std::string> links;
    for (const std::string& name : {settings, alt}) {
      char text[4096];
      const ssize_t len = readlink(name.c_str(), text, sizeof text);
      EXPECT_GT(len, 0) << name;
      if (len > 0) links.insert(std::string(text, static_cast<size_t>(len)));
    }
    EXPECT_EQ(links, (std::set<std::string>{user, node}));
    QFile::remove(path_);
    QFile::remove(QString::fromStdString(alt));
    QFile::remove(QString::fromStdString(node));
  }
  unsetenv(kLockChildConfig);
}

// A dot-file manager links the settings to a file of the user's: it is
// read and written through the link, and stays a regular file with its
// owner and mode (not the store's 0600).
TEST_F(VQSettingsTest, LinkToTheUsersOwnFileIsWrittenThrough) {
  testing_support::TempDir dir;
  const std::string target = dir.File("kestrium.conf");
  ASSERT_TRUE(
      testing_support::WriteFile(target, "[General]\nH264Bitrate=5000\n"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  QFile::remove(path_);
  ASSERT_EQ(symlink(target.c_str(), path_.toLocal8Bit().constData()), 0);
  struct stat before;
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  {
    VQSettings s;
    EXPECT_TRUE(s.StoreProblem().isEmpty()) << s.StoreProblem().toStdString();
    EXPECT_EQ(s.GetH264Bitrate(), 5000);
    s.SetH264Bitrate(6000);
  }
  struct stat st;
  ASSERT_EQ(lstat(path_.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, before.st_uid);
  EXPECT_EQ(st.st_gid, before.st_gid);
  EXPECT_NE(testing_support::ReadFile(target).find("H264Bitrate=6000"),
            std::string::npos);
  QFile::remove(path_);
}

// The file replaced by a FIFO while the program runs: the next write
// neither blocks nor replaces it, and what was set so far stays. Nothing
// is left in the temporary folder at the end: the private copy Qt works
// on is removed with the store, the key that went to memory with it (it
// was once written out again after the copy's folder was gone, open to
// all).
TEST_F(VQSettingsTest, FileReplacedWhileRunningIsLeftAlone) {
  testing_support::TempDir temp;
  {
    testing_support::SavedEnv savedTemp("TMPDIR");
    ASSERT_EQ(setenv("TMPDIR", temp.path().c_str(), 1), 0);
    LogLines log;
    VQSettings s;
    s.SetH264Bitrate(5000);
    ASSERT_TRUE(s.StoreProblem().isEmpty());
    QFile::remove(path_);
    ASSERT_EQ(mkfifo(path_.toLocal8Bit().constData(), 0600), 0);
    s.SetRtmpUrl("rtmp://host/app/key");
    s.SetAudioBitrate(192);
    EXPECT_FALSE(s.StoreProblem().isEmpty());
    EXPECT_EQ(s.GetH264Bitrate(), 5000);
    EXPECT_EQ(s.GetRtmpUrl(), "rtmp://host/app/key");
    EXPECT_EQ(s.GetAudioBitrate(), 192);
    struct stat st;
    ASSERT_EQ(lstat(path_.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(log.Get().size(), 1u);
  }
  EXPECT_TRUE(
      QDir(QString::fromStdString(temp.path()))
          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
          .isEmpty());
  QFile::remove(path_);
}

}  // namespace
