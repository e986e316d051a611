// The playback tab offscreen over a private storage folder: recordings
// listed with their lengths, the list following the folder as files come,
// go and are renamed from outside, damaged files left out without a hang,
// deleting rows and clearing the folder, opening files and folders through
// the desktop's URL handler whatever the names, one context menu, folder
// names no catalogue can change, and a new storage folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <vector>

#include "format_text.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/playback/playback_env.h"
#include "port/fd.h"
#include "video_file_list.h"

namespace {

using playback_test::Eventually;
using playback_test::PlaybackEnv;
using playback_test::WriteBytes;
using playback_test::WriteMp4;
using ui_test::ModalBoxWatcher;

// Receives what the tab asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls << url; }
};

// A catalogue that translates every text, also those that must never be
// translated: folder names and file patterns stay as they are only when
// they do not pass through it.
class EveryTextTranslator : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* source, const char*,
                    int) const override {
    return QString("../../elsewhere/") + QString::fromUtf8(source);
  }
};

QString Text(const char* s) { return QString::fromUtf8(s); }

// Changes made to the Video folder from outside the program.
struct OutsideChange {
  const char* name;
  QStringList before;  // recordings there when the tab starts
  std::function<bool(const QString& video, const QString& elsewhere)> change;
  QStringList after;
};

bool Rename(const QString& from, const QString& to) {
  return ::rename(qPrintable(from), qPrintable(to)) == 0;
}

const std::vector<OutsideChange>& OutsideChanges() {
  static const std::vector<OutsideChange> changes = {
      {"copied in",
       {"a.mp4"},
       [](const QString& v, const QString&) {
         return QFile::copy(playback_test::RealMp4(), v + "/copy.mp4");
       },
       {"a.mp4", "copy.mp4"}},
      {"deleted",
       {"a.mp4", "b.mp4"},
       [](const QString& v, const QString&) {
         return QFile::remove(v + "/a.mp4");
       },
       {"b.mp4"}},
      {"renamed",
       {"a.mp4", "b.mp4"},
       [](const QString& v, const QString&) {
         return Rename(v + "/a.mp4", v + "/c.mp4");
       },
       {"b.mp4", "c.mp4"}},
      {"renamed to another type",
       {"a.mp4", "b.mp4"},
       [](const QString& v, const QString&) {
         return Rename(v + "/a.mp4", v + "/a.mp4.bak");
       },
       {"b.mp4"}},
      {"renamed from a part file",
       {"a.mp4"},
       [](const QString& v, const QString&) {
         return WriteMp4(v + "/n.part", 5000) &&
                Rename(v + "/n.part", v + "/n.mp4");
       },
       {"a.mp4", "n.mp4"}},
      {"moved in from another folder",
       {"a.mp4"},
       [](const QString& v, const QString& e) {
         return WriteMp4(e + "/m.mp4", 5000) &&
                Rename(e + "/m.mp4", v + "/m.mp4");
       },
       {"a.mp4", "m.mp4"}},
      {"moved out to another folder",
       {"a.mp4", "b.mp4"},
       [](const QString& v, const QString& e) {
         return Rename(v + "/b.mp4", e + "/b.mp4");
       },
       {"a.mp4"}},
      {"hard link",
       {"a.mp4"},
       [](const QString& v, const QString&) {
         return ::link(qPrintable(v + "/a.mp4"), qPrintable(v + "/l.mp4")) == 0;
       },
       {"a.mp4", "l.mp4"}},
      // Written in place: listed once it is closed whole, not before.
      {"written while open",
       {"a.mp4"},
       [](const QString& v, const QString&) {
         QFile f(v + "/w.mp4");
         const std::string bytes = playback_test::Mp4Bytes(7000);
         if (!f.open(QIODevice::WriteOnly)) return false;
         f.write(bytes.data(), 40);
         f.flush();
         f.write(bytes.data() + 40, static_cast<qint64>(bytes.size() - 40));
         return true;  // closed as f goes
       },
       {"a.mp4", "w.mp4"}},
      {"deleted and made again",
       {"a.mp4"},
       [](const QString& v, const QString&) {
         return QFile::remove(v + "/a.mp4") && WriteMp4(v + "/a.mp4", 9000);
       },
       {"a.mp4"}},
  };
  return changes;
}

// Files whose bytes are no MP4 the reader accepts, and things that are no
// file at all, under recording names.
struct Damaged {
  const char* name;
  std::function<bool(const QString& path)> make;
};

const std::vector<Damaged>& DamagedFiles() {
  static const std::vector<Damaged> damaged = {
      {"empty", [](const QString& p) { return WriteBytes(p, std::string()); }},
      {"cut in the movie box",
       [](const QString& p) {
         const std::string b = playback_test::Mp4Bytes(4000);
         return WriteBytes(p, b.substr(0, b.size() - 30));
       }},
      {"movie box longer than the file",
       [](const QString& p) {
         std::string b = playback_test::Mp4Bytes(4000);
         b[b.find("moov") - 2] = '\x7f';
         return WriteBytes(p, b);
       }},
      {"box size below its header",
       [](const QString& p) {
         std::string b = playback_test::Mp4Bytes(4000);
         const size_t at = b.find("mdat") - 4;
         b.replace(at, 4, std::string("\0\0\0\3", 4));
         return WriteBytes(p, b);
       }},
      {"no movie box (unfinished)",
       [](const QString& p) {
         const std::string b = playback_test::Mp4Bytes(4000);
         return WriteBytes(p, b.substr(0, b.find("moov") - 4));
       }},
      {"all ones",
       [](const QString& p) {
         return WriteBytes(p, std::string(4096, '\xff'));
       }},
      {"a FIFO",
       [](const QString& p) { return ::mkfifo(qPrintable(p), 0600) == 0; }},
      {"a folder", [](const QString& p) { return QDir().mkdir(p); }},
      {"a link to a device",
       [](const QString& p) { return QFile::link("/dev/zero", p); }},
      {"a link to itself", [](const QString& p) { return QFile::link(p, p); }},
  };
  return damaged;
}

}  // namespace

class PlaybackTabTest : public QObject {
  Q_OBJECT

 private:
  void Open() {
    env_ = std::make_unique<PlaybackEnv>();
    env_->Start();
    watcher_ = std::make_unique<ModalBoxWatcher>();
  }

  QTreeWidget* List() const { return env_->tab()->FileList(); }
  QPushButton* Button(const char* name) const {
    return env_->tab()->findChild<QPushButton*>(name);
  }

  void SelectRows(std::initializer_list<int> rows) {
    List()->clearSelection();
    for (int row : rows) List()->topLevelItem(row)->setSelected(true);
  }

  void PressKey(Qt::Key key) { QTest::keyClick(List(), key); }

  // Files f1 to f<count> (recordings or snapshots, lengths 1 s, 2 s, ...),
  // shown in the tab: true when all are listed.
  bool ListNumberedFiles(bool video, int count) {
    const QString folder = video ? env_->Video() : env_->Snapshot();
    QStringList names;
    for (int i = 1; i <= count; ++i) {
      names << QString("f%1%2").arg(i).arg(video ? ".mp4" : ".jpg");
      if (!WriteMp4(folder + "/" + names.last(), i * 1000)) return false;
    }
    if (video) return env_->WaitForNames(names);
    env_->ShowSnapshot();
    return env_->Names().size() == count;
  }

  QString CurrentName() const {
    const QTreeWidgetItem* current = List()->currentItem();
    return current ? current->text(0) : QString("(none)");
  }

  QStringList SelectedNames() const {
    QStringList names;
    for (const QTreeWidgetItem* item : List()->selectedItems())
      names << item->text(0);
    names.sort();
    return names;
  }

  std::unique_ptr<PlaybackEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;
  UrlCatcher catcher_;

 private slots:
  void initTestCase() {
    QDesktopServices::setUrlHandler("file", &catcher_, "open");
    if (playback_test::RealMp4().isEmpty())
      QFAIL("ffmpeg could not make an MP4");
  }

  void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

  void cleanup() {
    env_.reset();
    watcher_.reset();
    catcher_.urls.clear();
  }

  // What is there when the tab starts: MP4 files with their lengths (the
  // longest track, whole seconds), nothing else of the folder.
  void listsRecordingsWithTheirLengths() {
    Open();
    const QString v = env_->Video();
    struct Made {
      const char* name;
      int64_t ms;
      const char* length;
    };
    const Made made[] = {{"short.mp4", 999, "00:00:00"},
                         {"hour.mp4", 3725900, "01:02:05"},
                         {"days.mp4", 360000000, "100:00:00"},
                         {"UPPER.MP4", 2000, "00:00:02"}};
    for (const Made& m : made) QVERIFY(WriteMp4(v + "/" + m.name, m.ms));
    QVERIFY(QFile::copy(playback_test::RealMp4(), v + "/real.mp4"));
    // Not recordings, or not readable as such.
    QVERIFY(WriteMp4(v + "/journal.mp4.info", 1000));
    QVERIFY(WriteMp4(v + "/notes.txt", 1000));
    QVERIFY(WriteMp4(v + "/.hidden.mp4", 1000));
    QVERIFY(QDir().mkdir(v + "/sub.mp4"));
    QVERIFY(env_->WaitForNames(
        {"short.mp4", "hour.mp4", "days.mp4", "UPPER.MP4", "real.mp4"}));

    QTreeWidget* list = List();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = list->topLevelItem(row);
      const QFileInfo file(v + "/" + item->text(0));
      QCOMPARE(item->text(2), FormatByteSize(file.size()));
      QVERIFY2(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$")
                   .match(item->text(1))
                   .hasMatch(),
               qPrintable(item->text(1)));
      QString expected = "00:00:03";  // real.mp4
      for (const Made& m : made) {
        if (item->text(0) == m.name) expected = m.length;
      }
      QCOMPARE(item->text(3), expected);
    }
    // The first row is current; the buttons work on it.
    QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), 0);
    QVERIFY(Button("openButton")->isEnabled() &&
            Button("removeButton")->isEnabled() &&
            Button("clearButton")->isEnabled());
    QCOMPARE(list->headerItem()->text(3), Text("Length"));

    // The snapshots: the jpg files, without a length.
    QVERIFY(WriteBytes(env_->Snapshot() + "/one.jpg", "jpeg"));
    QVERIFY(WriteBytes(env_->Snapshot() + "/two.txt", "text"));
    env_->ShowSnapshot();
    QCOMPARE(env_->Names(), QStringList{"one.jpg"});
    QCOMPARE(List()->headerItem()->text(3), QString());
    QVERIFY(List()->topLevelItem(0)->text(3).isNull());
  }

  void followsChangesFromOutside_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < OutsideChanges().size(); ++i) {
      QTest::newRow(OutsideChanges()[i].name) << static_cast<int>(i);
    }
  }

  void followsChangesFromOutside() {
    QFETCH(int, index);
    const OutsideChange& c = OutsideChanges()[static_cast<size_t>(index)];
    Open();
    for (const QString& name : c.before)
      QVERIFY(WriteMp4(env_->Video() + "/" + name, 4000));
    QVERIFY(env_->WaitForNames(c.before));
    const QString elsewhere = QString::fromStdString(env_->dir().path());
    QVERIFY(c.change(env_->Video(), elsewhere));
    QVERIFY2(env_->WaitForNames(c.after), qPrintable(env_->Names().join(",")));
    // Every row has the length of its file as it is now.
    auto lengthsRight = [&] {
      const QStringList names = env_->Names();
      const QStringList lengths = env_->Lengths();
      for (int row = 0; row < names.size(); ++row) {
        VideoFileInfo info;
        info.path = env_->Video() + "/" + names[row];
        if (!info.ReadMp4Duration() || lengths[row] != info.FormatDuration())
          return false;
      }
      return true;
    };
    QVERIFY(Eventually(lengthsRight));
  }

  void damagedFilesAreLeftOutWithoutAHang_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < DamagedFiles().size(); ++i) {
      QTest::newRow(DamagedFiles()[i].name) << static_cast<int>(i);
    }
  }

  void damagedFilesAreLeftOutWithoutAHang() {
    QFETCH(int, index);
    const Damaged& d = DamagedFiles()[static_cast<size_t>(index)];
    // Read directly: no length, at once.
    testing_support::TempDir scratch;
    const QString probe = QString::fromStdString(scratch.File("probe.mp4"));
    QVERIFY(d.make(probe));
    VideoFileInfo info;
    info.path = probe;
    QVERIFY(!info.ReadMp4Duration());
    QCOMPARE(info.length, int64_t{0});

    // Present at the start, and arriving while the tab watches; a good
    // file after it shows the watcher went past it.
    Open();
    QVERIFY(d.make(env_->Video() + "/early.mp4"));
    QVERIFY(WriteMp4(env_->Video() + "/good.mp4", 3000));
    QVERIFY(env_->WaitForNames({"good.mp4"}));
    QVERIFY(d.make(env_->Video() + "/late.mp4"));
    QVERIFY(WriteMp4(env_->Video() + "/after.mp4", 3000));
    QVERIFY(env_->WaitForNames({"good.mp4", "after.mp4"}));
  }

  // An unfinished recording that the repair could not make play keeps its
  // journal and is listed, with no length, so the user still finds it; one
  // whose journal is locked is still being recorded and is not listed.
  void unfinishedRecordingWithItsJournalIsListed() {
    Open();
    const std::string b = playback_test::Mp4Bytes(4000);
    const std::string unfinished = b.substr(0, b.find("moov") - 4);
    QVERIFY(WriteBytes(env_->Video() + "/recording.mp4.info", "v"));
    const QByteArray busy =
        QFile::encodeName(env_->Video() + "/recording.mp4.info");
    port::UniqueFd held = port::OpenRegularFileForReading(busy.constData());
    QVERIFY(held && port::TryLockExclusive(held.Get()));
    QVERIFY(WriteBytes(env_->Video() + "/recording.mp4", unfinished));
    QVERIFY(WriteBytes(env_->Video() + "/refused.mp4.info", "v"));
    QVERIFY(WriteBytes(env_->Video() + "/refused.mp4", unfinished));
    QVERIFY(WriteBytes(env_->Video() + "/nojournal.mp4", unfinished));
    QVERIFY(WriteMp4(env_->Video() + "/good.mp4", 3000));
    QVERIFY(env_->WaitForNames({"refused.mp4", "good.mp4"}));
    QStringList lengths = env_->Lengths();
    lengths.sort();
    QCOMPARE(lengths, (QStringList{"00:00:00", "00:00:03"}));
  }

  // A listed recording damaged in place keeps its row, with no length.
  void damagedInPlaceKeepsItsRow() {
    Open();
    QVERIFY(WriteMp4(env_->Video() + "/a.mp4", 65000));
    QVERIFY(env_->WaitForNames({"a.mp4"}));
    QCOMPARE(env_->Lengths(), QStringList{"00:01:05"});
    const std::string bytes = playback_test::Mp4Bytes(65000);
    QVERIFY(WriteBytes(env_->Video() + "/a.mp4",
                       bytes.substr(0, bytes.size() / 2)));
    QVERIFY(
        Eventually([&] { return env_->Lengths() == QStringList{"00:00:00"}; }));
    QCOMPARE(env_->Names(), QStringList{"a.mp4"});
  }

  void deleteRowsThreeAndFive_data() {
    QTest::addColumn<bool>("video");
    QTest::newRow("recordings") << true;
    QTest::newRow("snapshots") << false;
  }

  // Rows 3 and 5 of 6 go; the file now in row 3 is current, also after the
  // watcher has heard of the deletion and the list changed again.
  void deleteRowsThreeAndFive() {
    QFETCH(bool, video);
    Open();
    const QString folder = video ? env_->Video() : env_->Snapshot();
    QVERIFY(ListNumberedFiles(video, 6));
    const QStringList shown = env_->Names();

    SelectRows({2, 4});
    watcher_->SetAnswers({"No"});
    PressKey(Qt::Key_Delete);
    QCOMPARE(watcher_->texts(),
             QStringList{"Do you confirm to delete the selected files?"});
    QCOMPARE(env_->Names(), shown);

    watcher_->Clear();
    watcher_->SetAnswers({"Yes"});
    PressKey(Qt::Key_Delete);
    QCOMPARE(watcher_->boxes().size(), 1);
    QCOMPARE(watcher_->boxes()[0].title, Text("Kestrium"));
    QCOMPARE(watcher_->boxes()[0].defaultButton, Text("Yes"));
    QStringList left = shown;
    left.removeAt(4);
    left.removeAt(2);
    QCOMPARE(env_->Names(), left);
    QCOMPARE(CurrentName(), left[2]);
    QVERIFY(!QFile::exists(folder + "/" + shown[2]) &&
            !QFile::exists(folder + "/" + shown[4]));

    if (video) {
      // The watcher hears of the deletions, then of a new file.
      QVERIFY(WriteMp4(folder + "/new.mp4", 1000));
      QVERIFY(env_->WaitForNames(left + QStringList{"new.mp4"}));
      QCOMPARE(CurrentName(), left[2]);
    }
  }

  void chosenRowsStayChosenWhenTheListChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("recording copied in") << "copied";
    QTest::newRow("recording stopped") << "stopped";
    QTest::newRow("snapshot taken") << "snapshot";
  }

  // The rows the user chose stay chosen, and only they, when the list
  // changes without the user: a Delete then takes what was chosen. Ctrl
  // with the arrows moves the current row without choosing it, so the
  // current row is one the user left out.
  void chosenRowsStayChosenWhenTheListChanges() {
    QFETCH(QString, change);
    const bool video = change != "snapshot";
    Open();
    const QString folder = video ? env_->Video() : env_->Snapshot();
    const QString ext = video ? ".mp4" : ".jpg";
    QVERIFY(ListNumberedFiles(video, 5));
    const QStringList shown = env_->Names();
    PressKey(Qt::Key_Down);  // the second row alone
    for (Qt::Key key :
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Space, Qt::Key_Up}) {
      QTest::keyClick(List(), key, Qt::ControlModifier);
    }
    QStringList chosen{shown[1], shown[3]};
    chosen.sort();
    QCOMPARE(SelectedNames(), chosen);
    QCOMPARE(CurrentName(), shown[2]);

    const QString added = "new" + ext;
    QVERIFY(WriteMp4(folder + "/" + added, 1000));
    if (video) QVERIFY(env_->WaitForNames(shown + QStringList{added}));
    if (change == "stopped") env_->tab()->OnRecordStopped();
    if (change == "snapshot") env_->tab()->OnSnapshotTaken(added);
    QCOMPARE(env_->Names().size(), 6);
    QCOMPARE(SelectedNames(), chosen);
    QCOMPARE(CurrentName(), shown[2]);
    QVERIFY(Button("removeButton")->isEnabled());

    watcher_->SetAnswers({"Yes"});
    PressKey(Qt::Key_Delete);
    QCOMPARE(watcher_->texts(),
             QStringList{"Do you confirm to delete the selected files?"});
    for (const QString& name : shown) {
      QCOMPARE(QFile::exists(folder + "/" + name), !chosen.contains(name));
    }
  }

  void deletingEveryRowDisablesTheButtons() {
    Open();
    for (const char* name : {"a.jpg", "b.jpg"})
      QVERIFY(WriteBytes(env_->Snapshot() + "/" + name, "x"));
    env_->ShowSnapshot();
    List()->selectAll();
    watcher_->SetAnswers({"Yes"});
    Button("removeButton")->click();
    QVERIFY(env_->Names().isEmpty());
    QVERIFY(!Button("openButton")->isEnabled() &&
            !Button("removeButton")->isEnabled() &&
            !Button("clearButton")->isEnabled());
  }

  // Every plain file of the Video folder goes, a journal and a text file
  // too; a folder inside stays with what it holds.
  void clearDirectoryRemovesEveryPlainFile() {
    Open();
    const QString v = env_->Video();
    QVERIFY(WriteMp4(v + "/a.mp4", 2000));
    QVERIFY(WriteBytes(v + "/a.mp4.info", "journal"));
    QVERIFY(WriteBytes(v + "/notes.txt", "text"));
    QVERIFY(QDir().mkdir(v + "/keep"));
    QVERIFY(WriteMp4(v + "/keep/inner.mp4", 2000));
    QVERIFY(env_->WaitForNames({"a.mp4"}));
    watcher_->SetAnswers({"Yes"});
    Button("clearButton")->click();
    QCOMPARE(watcher_->texts(),
             QStringList{"Do you confirm to delete all files?"});
    QVERIFY(env_->Names().isEmpty());
    QCOMPARE(QDir(v).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                               QDir::Hidden),
             QStringList{"keep"});
    QVERIFY(QFile::exists(v + "/keep/inner.mp4"));
  }

  void openAndShowFolderPassNamesUnchanged_data() {
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersands") << true << "a&x&.mp4";
    QTest::newRow("shell characters")
        << true << "$(touch x) `y` \"q\" 'r';.mp4";
    QTest::newRow("percent and hash") << false << "100% #1 ?.jpg";
    QTest::newRow("not ASCII") << false << Text("快照 ü.jpg");
  }

  // Return, a double-click and the menu's Open hand the file to the URL
  // handler; the menu's Open Folder hands its folder.
  void openAndShowFolderPassNamesUnchanged() {
    QFETCH(bool, video);
    QFETCH(QString, name);
    Open();
    const QString folder = video ? env_->Video() : env_->Snapshot();
    QVERIFY(WriteMp4(folder + "/" + name, 3000));
    if (video) {
      QVERIFY(env_->WaitForNames({name}));
    } else {
      env_->ShowSnapshot();
      QCOMPARE(env_->Names(), QStringList{name});
    }
    SelectRows({0});
    PressKey(Qt::Key_Return);
    emit List()->itemDoubleClicked(List()->topLevelItem(0), 0);
    env_->tab()->findChild<QAction*>("actionOpen")->trigger();
    env_->tab()->findChild<QAction*>("actionOpenFolder")->trigger();
    QCOMPARE(catcher_.urls.size(), 4);
    for (int i = 0; i < 3; ++i)
      QCOMPARE(catcher_.urls[i].toLocalFile(), folder + "/" + name);
    QCOMPARE(catcher_.urls[3].toLocalFile(), folder);
  }

  // With no program on the desktop for it (offscreen Qt opens nothing),
  // Open and Open Folder each say so in a box that names what was to open.
  void openWithoutAProgramSaysSo() {
    Open();
    QVERIFY(WriteMp4(env_->Video() + "/a b.mp4", 3000));
    QVERIFY(env_->WaitForNames({"a b.mp4"}));
    SelectRows({0});
    QDesktopServices::unsetUrlHandler("file");
    env_->tab()->findChild<QAction*>("actionOpen")->trigger();
    env_->tab()->findChild<QAction*>("actionOpenFolder")->trigger();
    QDesktopServices::setUrlHandler("file", &catcher_, "open");
    const QString file = env_->Video() + "/a b.mp4";
    QCOMPARE(watcher_->texts(),
             (QStringList{
                 "No program to open \"" + file + "\" was found.",
                 "No program to open \"" + env_->Video() + "\" was found."}));
    QVERIFY(catcher_.urls.isEmpty());
  }

  // A name whose extension is not written in lower case is listed, but
  // names no folder, so nothing opens or goes.
  void upperCaseExtensionIsListedOnly() {
    Open();
    QVERIFY(WriteMp4(env_->Video() + "/UP.MP4", 3000));
    QVERIFY(env_->WaitForNames({"UP.MP4"}));
    SelectRows({0});
    PressKey(Qt::Key_Return);
    env_->tab()->OnMenuOpenFold();
    watcher_->SetAnswers({"Yes"});
    PressKey(Qt::Key_Delete);
    QVERIFY(catcher_.urls.isEmpty());
    QVERIFY(QFile::exists(env_->Video() + "/UP.MP4"));
  }

  // One menu, owned by the tab, shown again at each right-click; none
  // without a selection.
  void contextMenuIsOneMenuOfTheTab() {
    Open();
    QVERIFY(WriteMp4(env_->Video() + "/a.mp4", 3000));
    QVERIFY(env_->WaitForNames({"a.mp4"}));
    List()->clearSelection();
    emit List()->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(!env_->tab()->ContextMenu()->isVisible());
    SelectRows({0});
    for (int i = 0; i < 3; ++i) {
      emit List()->customContextMenuRequested(QPoint(5, 5));
      QVERIFY(env_->tab()->ContextMenu()->isVisible());
      env_->tab()->ContextMenu()->hide();
    }
    QCOMPARE(env_->tab()->findChildren<QMenu*>().size(), 1);
    QStringList entries;
    for (const QAction* a : env_->tab()->ContextMenu()->actions()) {
      entries << (a->isSeparator() ? "-" : a->text());
    }
    QCOMPARE(entries,
             (QStringList{"&Open...", "Open &Folder...", "-", "&Delete"}));
  }

  // Every text through a catalogue that changes them all: the folders and
  // patterns still find the files.
  void folderNamesAndPatternsAreNotTranslated() {
    EveryTextTranslator everything;
    QCoreApplication::installTranslator(&everything);
    Open();
    QVERIFY(WriteMp4(env_->Video() + "/a.mp4", 3000));
    QVERIFY(WriteBytes(env_->Snapshot() + "/s.jpg", "x"));
    const bool listed = env_->WaitForNames({"a.mp4"});
    SelectRows({0});
    PressKey(Qt::Key_Return);
    env_->ShowSnapshot();
    const QStringList snapshots = env_->Names();
    QCoreApplication::removeTranslator(&everything);
    QVERIFY(listed);
    QCOMPARE(snapshots, QStringList{"s.jpg"});
    QCOMPARE(catcher_.urls.size(), 1);
    QCOMPARE(catcher_.urls[0].toLocalFile(), env_->Video() + "/a.mp4");
  }

  // A new storage folder: its recordings replace the old ones. The Video
  // folder removed and made again is watched again.
  void followsTheStorageFolder() {
    Open();
    QVERIFY(WriteMp4(env_->Video() + "/old.mp4", 3000));
    QVERIFY(env_->WaitForNames({"old.mp4"}));
    const QString other = QString::fromStdString(env_->dir().File("other"));
    env_->settings()->SetRootStorage(other);
    QVERIFY(WriteMp4(other + "/Video/new.mp4", 3000));
    env_->tab()->OnSetFolder();
    QVERIFY(env_->WaitForNames({"new.mp4"}));

    QVERIFY(QDir(other + "/Video").removeRecursively());
    QVERIFY(env_->WaitForNames({}));
    QVERIFY(QDir().mkpath(other + "/Video"));
    QVERIFY(WriteMp4(other + "/Video/back.mp4", 3000));
    QVERIFY(env_->WaitForNames({"back.mp4"}));
    // Watched again, not only found by the retry.
    QVERIFY(WriteMp4(other + "/Video/later.mp4", 3000));
    QVERIFY(env_->WaitForNames({"back.mp4", "later.mp4"}));
  }

  // The snapshot list is read again when a snapshot is taken while it is
  // shown.
  void snapshotTakenRefreshesTheSnapshots() {
    Open();
    env_->ShowSnapshot();
    QVERIFY(env_->Names().isEmpty());
    QVERIFY(WriteBytes(env_->Snapshot() + "/new.jpg", "x"));
    env_->tab()->OnSnapshotTaken("new.jpg");
    QCOMPARE(env_->Names(), QStringList{"new.jpg"});
  }

  void formatDuration_data() {
    QTest::addColumn<qlonglong>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0ll << "00:00:00";
    QTest::newRow("a minute less a second") << 59ll << "00:00:59";
    QTest::newRow("3725") << 3725ll << "01:02:05";
    QTest::newRow("99 hours and more") << 359999ll << "99:59:59";
    QTest::newRow("100 hours") << 360000ll << "100:00:00";
  }

  void formatDuration() {
    QFETCH(qlonglong, seconds);
    QFETCH(QString, text);
    VideoFileInfo info;
    info.length = seconds;
    QCOMPARE(info.FormatDuration(), text);
  }
};

KESTRIUM_QTEST_MAIN(PlaybackTabTest)
#include "playback_tab_test.moc"
