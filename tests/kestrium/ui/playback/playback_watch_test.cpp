// The folder watcher and the list of recordings together, without the
// tab: the watcher's thread is held in its first report while the folder
// changes, so that the kernel's queue fills as it would under a burst of
// files, and is then let go. Every event of a read counts; more events than
// the kernel keeps end in a rescan and the right list; a file deleted by the
// tab while a read is under way stays gone; a file being written is not
// read again at every write.
#include <QDir>
#include <QFile>
#include <QTest>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "folder_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/playback/playback_env.h"
#include "port/mutex.h"
#include "video_file_list.h"

namespace {

// The list and its watcher over one folder, with the watcher's thread
// held in the first change it reports until Release.
class HeldWatcher {
 public:
  explicit HeldWatcher(const QString& folder)
      : folder_(folder), list_([this] { Hold(); }), watcher_(&list_) {}
  ~HeldWatcher() {
    Release();
    list_.Cancel();
    watcher_.Stop();
  }

  bool Start() { return watcher_.Start(folder_); }
  // Waits until the thread is held.
  bool WaitHeld() {
    port::MutexLock lock(mutex_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held_) {
      if (!changed_.WaitUntil(deadline) && !held_) return false;
    }
    return true;
  }
  void Release() {
    port::MutexLock lock(mutex_);
    released_ = true;
    changed_.SignalAll();
  }

  VideoFileList& list() { return list_; }
  FolderWatcher& watcher() { return watcher_; }

  // The listed names, sorted.
  QStringList Names() {
    QStringList names;
    for (const VideoFileInfo& r : list_.Records()) names << r.name;
    names.sort();
    return names;
  }

 private:
  void Hold() {
    port::MutexLock lock(mutex_);
    held_ = true;
    changed_.SignalAll();
    while (!released_) changed_.Wait();
  }

  const QString folder_;
  port::Mutex mutex_;
  port::CondVar changed_{&mutex_};
  bool held_ GUARDED_BY(mutex_) = false;
  bool released_ GUARDED_BY(mutex_) = false;
  VideoFileList list_;
  FolderWatcher watcher_;
};

int MaxQueuedEvents() {
  bool ok = false;
  const int max =
      QString::fromStdString(
          testing_support::ReadFile("/proc/sys/fs/inotify/max_queued_events"))
          .trimmed()
          .toInt(&ok);
  return ok ? max : -1;
}

// Other files closed in turn, count times: the kernel folds only repeats
// of the same event, so each close is one more in its queue.
bool FillQueue(const QString& folder, int count) {
  for (int i = 0; i < count; ++i) {
    QFile f(folder + (i % 2 ? "/churn-a.txt" : "/churn-b.txt"));
    if (!f.open(QIODevice::WriteOnly)) return false;
  }
  return true;
}

// Recordings r0000.mp4 ... lasting 1 to 7 seconds in turn; their names.
QStringList MakeRecordings(const QString& folder, int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) {
    const QString name = QString("r%1.mp4").arg(i, 4, 10, QChar('0'));
    if (!playback_test::WriteMp4(folder + "/" + name, (i % 7 + 1) * 1000))
      break;
    names << name;
  }
  return names;
}

bool LengthsRight(const VideoFileList& list) {
  for (const VideoFileInfo& r : list.Records()) {
    const int i = r.name == "first.mp4" ? -1 : r.name.midRef(1, 4).toInt();
    if (r.length != (i < 0 ? 1 : i % 7 + 1)) return false;
  }
  return true;
}

}  // namespace

class PlaybackWatchTest : public QObject {
  Q_OBJECT

 private:
  QString Folder() const { return QString::fromStdString(dir_->path()); }

  std::unique_ptr<testing_support::TempDir> dir_;

 private slots:
  void init() { dir_ = std::make_unique<testing_support::TempDir>(); }
  void cleanup() { dir_.reset(); }

  // Files made together arrive in one read of the queue: each is listed.
  void everyEventOfOneReadCounts() {
    QVERIFY(playback_test::WriteMp4(Folder() + "/first.mp4", 1000));
    HeldWatcher w(Folder());
    QVERIFY(w.Start());
    QVERIFY(w.WaitHeld());
    QStringList names{"first.mp4"};
    for (int i = 0; i < 5; ++i) {
      names << QString("n%1.mp4").arg(i);
      QVERIFY(playback_test::WriteMp4(Folder() + "/" + names.last(),
                                      2000 + i * 1000));
    }
    QVERIFY(QFile::remove(Folder() + "/first.mp4"));
    names.removeFirst();
    w.Release();
    QVERIFY(
        testing_support::WaitUntil([&] { return w.Names() == names; }, 10000));
    for (const VideoFileInfo& r : w.list().Records()) {
      QCOMPARE(r.length, r.name.midRef(1, 1).toLongLong() + 2);
    }
    QCOMPARE(w.watcher().OverflowCount(), 0);
  }

  // 2,000 recordings made at once while the thread is held, with more
  // events than the kernel keeps: the rescan lists every one with its
  // length, and the file known before is not read again.
  void overflowEndsInTheRightList() {
    const int max = MaxQueuedEvents();
    if (max < 0 || max > 200000)
      QSKIP("the kernel keeps too many events to overflow here");
    QVERIFY(playback_test::WriteMp4(Folder() + "/first.mp4", 1000));
    HeldWatcher w(Folder());
    QVERIFY(w.Start());
    QVERIFY(w.WaitHeld());
    // The queue fills first, so the recordings' events are the ones lost.
    QVERIFY(FillQueue(Folder(), max + 1));
    constexpr int kFiles = 2000;
    QStringList names = MakeRecordings(Folder(), kFiles);
    QCOMPARE(names.size(), kFiles);
    names << "first.mp4";
    w.Release();
    names.sort();
    QVERIFY(
        testing_support::WaitUntil([&] { return w.Names() == names; }, 60000));
    QVERIFY(w.watcher().OverflowCount() >= 1);
    QVERIFY(LengthsRight(w.list()));
    QCOMPARE(w.list().ReadCount(), kFiles + 1);
  }

  // A file the tab deletes while the watcher's thread is reading the
  // folder (a batch of events, or a scan) does not come back when that
  // read ends: the read found it before it went. The deletion comes once
  // the first file has been read and hundreds are still to come.
  void deletedWhileReadStaysGone_data() {
    QTest::addColumn<bool>("scan");
    QTest::newRow("events") << false;
    QTest::newRow("scan") << true;
  }

  void deletedWhileReadStaysGone() {
    QFETCH(bool, scan);
    QStringList names = MakeRecordings(Folder(), 300);
    QCOMPARE(names.size(), 300);
    // The name read first: a scan reads in the folder's own order.
    const QString first =
        scan ? QDir(Folder()).entryList({kVideoFilePattern}, QDir::Files,
                                        QDir::Unsorted)[0]
             : names[0];
    VideoFileList list(nullptr);
    std::thread reader([&] {
      if (scan) {
        list.OnScanFolder(Folder(), false);
        return;
      }
      std::vector<FolderWatcher::FileEvent> events;
      for (const QString& name : names) {
        events.push_back(
            {FolderWatcher::FileEvent::Kind::kClosedWritten, name});
      }
      list.OnFileEvents(Folder(), events);
    });
    // Without sleeping: the reads go fast, and the second has begun once
    // the first is done.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (list.ReadCount() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    const bool wasReading = list.ReadCount() >= 2;
    const bool removed = QFile::remove(Folder() + "/" + first);
    list.Forget({first});
    reader.join();
    QVERIFY(wasReading && removed);
    names.removeOne(first);
    names.sort();
    QStringList listed;
    for (const VideoFileInfo& r : list.Records()) listed << r.name;
    listed.sort();
    QCOMPARE(listed, names);
  }

  // A recording being written is read when it is closed, not at each
  // write.
  void writesAreReadOnlyWhenClosed() {
    VideoFileList list(nullptr);
    FolderWatcher watcher(&list);
    QVERIFY(watcher.Start(Folder()));
    const std::string bytes = playback_test::Mp4Bytes(8000);
    QFile growing(Folder() + "/growing.mp4");
    QVERIFY(growing.open(QIODevice::WriteOnly));
    constexpr size_t kPiece = 8;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      QCOMPARE(growing.write(
                   bytes.data() + at,
                   static_cast<qint64>(std::min(kPiece, bytes.size() - at))),
               static_cast<qint64>(std::min(kPiece, bytes.size() - at)));
      QVERIFY(growing.flush());
      QTest::qWait(2);  // as a recorder's writes are spread over time
    }
    // A file closed after the writes: once it is listed, the watcher has
    // handled every event before it.
    QVERIFY(playback_test::WriteMp4(Folder() + "/marker.mp4", 1000));
    auto listed = [&](const QString& name) {
      for (const VideoFileInfo& r : list.Records()) {
        if (r.name == name) return true;
      }
      return false;
    };
    QVERIFY(testing_support::WaitUntil([&] { return listed("marker.mp4"); },
                                       10000));
    QVERIFY(!listed("growing.mp4"));
    // A thousand writes were made; reading at each would count about as
    // many. The few reads allowed are the creations and the marker's close,
    // which the kernel may report in one read or in several.
    QVERIFY2(list.ReadCount() <= 8,
             qPrintable(QString::number(list.ReadCount())));
    growing.close();
    QVERIFY(testing_support::WaitUntil(
        [&] { return list.Records().size() == 2; }, 10000));
    QCOMPARE(list.Records()[1].name, QString("growing.mp4"));
    QCOMPARE(list.Records()[1].length, int64_t{8});
    watcher.Stop();
  }
};

KESTRIUM_QTEST_MAIN(PlaybackWatchTest)
#include "playback_watch_test.moc"
