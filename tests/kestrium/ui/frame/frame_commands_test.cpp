// The main window's commands on the synthetic devices, offscreen, with
// real files: Start, Stop and Snapshot from the File menu (ffprobe reads
// the MP4, the JPEG decodes, the status line and the "Open File" link name
// them), every failure box of a start and a snapshot, the link opened as a
// file URL whatever the file is called, folder names that no catalogue can
// change, free space measured on the storage folder's own file system, a
// stop on a full disk that keeps the journal for the repair, and the
// stop's question about room that ends with the recording, from the menu
// and from the Capture tab.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <filesystem>
#include <string>
#include <thread>

#include "common/tmpfs_mount.h"
#include "format_text.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "libvqencoder.h"
#include "port/file_util.h"
#include "vqcontainpreviewwnd.h"
#include "vqtabcapture.h"
#include "vqtabwnd.h"

namespace {

using frame_test::Eventually;
using frame_test::FrameEnv;
using ui_test::ModalBoxWatcher;
namespace fs = std::filesystem;

const QString kStopQuestion =
    "Disk space is not enough to complete mp4 file.\nDelete some other "
    "files and retry?\n";

// Receives what the window asks the desktop to open.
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

// Fills the file system that holds folder until a write fails.
bool FillDisk(const std::string& folder) {
  const std::string path = folder + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::string block(64 * 1024, 'x');
  size_t chunk = block.size();
  while (chunk > 0) {
    const ssize_t n = ::write(fd, block.data(), chunk);
    if (n < 0) chunk /= 2;  // the last pages, in smaller pieces
  }
  ::close(fd);
  return port::DiskFreeBytes(folder) == 0;
}

}  // namespace

class FrameCommandsTest : public QObject {
  Q_OBJECT

 private:
  void Open(const std::string& sim = std::string()) {
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start(sim));
    env_->MakeWindow();
    watcher_ = std::make_unique<ModalBoxWatcher>();
  }

  QAction* Action(const char* name) const {
    return env_->frame()->findChild<QAction*>(name);
  }

  // Mounts a tmpfs of bytes over the storage folder and makes its folders
  // there; false (tmpfs_->error() says why) when the mount failed.
  bool StorageOnTmpfs(unsigned long bytes) {
    tmpfs_ =
        std::make_unique<testing_support::TmpfsMount>(env_->storage(), bytes);
    if (!tmpfs_->mounted()) return false;
    env_->settings()->SetRootStorage(env_->Storage());
    return true;
  }

  // Activates the "Open File" link as a click on it does.
  void ClickLink() { emit env_->MainLabel()->linkActivated("#open"); }

  // After the stop of a recording to mp4: the status line names the file
  // and links to it, and the file is whole.
  void ExpectStopped(const QString& mp4) {
    const QString stopped = FrameEnv::Shown(env_->MainLabel());
    QCOMPARE(stopped,
             "Stop record, make video file: " + QFileInfo(mp4).fileName() +
                 ", file size: " + FormatByteSize(QFileInfo(mp4).size()) +
                 ". Open File");
    QVERIFY(env_->StatisticsLabel()->isHidden());
    ClickLink();
    QCOMPARE(catcher_.urls, QList<QUrl>{QUrl::fromLocalFile(mp4)});
    QCOMPARE(frame_test::ProbeCodecs(mp4.toStdString()),
             std::string("h264,aac"));
    QVERIFY(!fs::exists(mp4.toStdString() + ".info"));
  }

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;
  std::unique_ptr<testing_support::TmpfsMount> tmpfs_;
  UrlCatcher catcher_;

 private slots:
  void initTestCase() {
    QDesktopServices::setUrlHandler("file", &catcher_, "open");
  }

  void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

  void cleanup() {
    // The window and the engine first, then the tmpfs, then the folder it
    // was mounted in: a folder under a mount cannot be removed.
    if (env_) env_->Stop();
    tmpfs_.reset();
    env_.reset();
    watcher_.reset();
    catcher_.urls.clear();
  }

  void startStopAndSnapshotFromTheMenu() {
    Open();
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    env_->frame()->OnTimer();
    QVERIFY2(env_->MainLabel()->text().startsWith("Recording, size: "),
             qPrintable(env_->MainLabel()->text()));
    QVERIFY(env_->StatisticsLabel()->text().startsWith("Frame rate: "));

    // A snapshot while recording: its message without a link, and the link
    // stays the recording's.
    Action("actionSnapshot")->trigger();
    QVERIFY(watcher_->boxes().isEmpty());
    const QString during = FrameEnv::Shown(env_->MainLabel());
    QVERIFY2(during.startsWith("Snapshot ok, make image file: ") &&
                 during.endsWith(".jpg."),
             qPrintable(during));
    // The status tick that follows at once (a busy machine runs late events
    // together) leaves the report to be read.
    env_->frame()->OnTimer();
    QCOMPARE(FrameEnv::Shown(env_->MainLabel()), during);

    QVERIFY(env_->StopFromMenu());
    ExpectStopped(mp4);
  }

  // Idle, the snapshot becomes the link.
  void snapshotWhileIdleIsTheLink() {
    Open();
    Action("actionSnapshot")->trigger();
    const QString taken = FrameEnv::Shown(env_->MainLabel());
    const QString prefix = "Snapshot ok, make image file: ";
    QVERIFY2(taken.startsWith(prefix) && taken.endsWith(". Open File"),
             qPrintable(taken));
    const QString name =
        taken.mid(prefix.size()).chopped(QString(". Open File").size());
    const QString jpeg = env_->Storage() + "/Snapshot/" + name;
    const QImage image(jpeg);
    QVERIFY2(!image.isNull(), qPrintable(jpeg));
    QCOMPARE(image.size(), QSize(640, 360));
    ClickLink();
    QCOMPARE(catcher_.urls.size(), 1);
    QCOMPARE(QFileInfo(catcher_.urls.last().toLocalFile()), QFileInfo(jpeg));
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // A second start's commands arrive on the listener's thread through the
  // emitters and run on the GUI thread.
  void commandsOfASecondStart() {
    Open();
    VQFrame* frame = env_->frame();
    auto fromListener = [frame](void (VQFrame::*emitter)()) {
      std::thread listener([frame, emitter] { (frame->*emitter)(); });
      listener.join();
    };
    fromListener(&VQFrame::EmitShowUp);
    QVERIFY(Eventually([&] { return frame->isVisible(); }));
    fromListener(&VQFrame::EmitStart);
    QVERIFY(env_->WaitRecording(1));
    const QString mp4 = env_->engine()->GetRecordPath();
    QVERIFY(env_->WaitForSamples(mp4));
    fromListener(&VQFrame::EmitSnapshot);
    QVERIFY(Eventually([&] {
      return FrameEnv::Shown(env_->MainLabel()).startsWith("Snapshot ok");
    }));
    fromListener(&VQFrame::EmitFullScreen);
    VQContainPreviewWnd* container =
        frame->TabWnd()->CaptureTab()->PreviewContainer();
    QVERIFY(Eventually([&] { return container->IsFullScreen(); }));
    fromListener(&VQFrame::EmitRestoreWnd);
    QVERIFY(Eventually([&] { return !container->IsFullScreen(); }));
    fromListener(&VQFrame::EmitStop);
    QVERIFY(env_->WaitRecording(0));
    QCOMPARE(frame_test::ProbeCodecs(mp4.toStdString()),
             std::string("h264,aac"));
    // Without any target a start does nothing, not even a message.
    env_->settings()->SetEnableRecord(false);
    fromListener(&VQFrame::EmitStart);
    QTest::qWait(200);
    QCOMPARE(env_->engine()->IsRecording(), 0);
    fromListener(&VQFrame::EmitExit);
    QVERIFY(Eventually([&] { return !frame->isVisible(); }));
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // ---- failures -------------------------------------------------------------

  void startFailures_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("folder missing")
        << "folder"
        << QStringList{"Folder not exists.\nPlease reset saving path!",
                       "Start failed!"};
    QTest::newRow("less than 60 s at the bit rate")
        << "disk" << QStringList{"Disk space is not enough.", "Start failed!"};
    QTest::newRow("encoder cannot be made")
        << "encoder" << QStringList{"Start failed!"};
  }

  void startFailures() {
    QFETCH(QString, cause);
    QFETCH(QStringList, boxes);
    Open();
    if (cause == "folder") {
      fs::remove_all(env_->storage() + "/Video");
    } else if (cause == "disk") {
      // 60 s at the highest bit rate the settings tab offers, 16000 kbit/s,
      // take 120 MB: an 8 MB file system holds less.
      env_->settings()->SetH264Bitrate(16000);
      QREQUIRE_PEER(StorageOnTmpfs(8 * 1024 * 1024), tmpfs_->error().c_str());
    } else {
      // No NVIDIA encoder on this machine.
      env_->settings()->SetH264Encode(4);
    }
    Action("actionStart")->trigger();
    QCOMPARE(watcher_->texts(), boxes);
    for (const ui_test::SeenBox& b : watcher_->boxes()) {
      QCOMPARE(b.title, QString("Kestrium V2.1"));
      QCOMPARE(b.icon, QMessageBox::Critical);
      QCOMPARE(b.buttons, QStringList{"OK"});
    }
    QCOMPARE(env_->engine()->IsRecording(), 0);
    QVERIFY(Action("actionStart")->isEnabled());
    QVERIFY(!Action("actionStop")->isEnabled());
    QCOMPARE(env_->MainLabel()->text(), QString("Ready"));
  }

  void snapshotFailures_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("folder missing")
        << "folder"
        << QStringList{
               "Create snapshot fail!\nFolder not exists.\nPlease reset "
               "saving path!"};
    QTest::newRow("less than 1,000,000 bytes free")
        << "disk"
        << QStringList{"Create snapshot fail!\nDisk space is not enough."};
    QTest::newRow("the capture library fails: no box")
        << "library" << QStringList();
  }

  void snapshotFailures() {
    QFETCH(QString, cause);
    QFETCH(QStringList, boxes);
    Open(cause == "library" ? "[Video0]\nFail=snapshot\n" : "");
    if (cause == "folder") {
      fs::remove_all(env_->storage() + "/Snapshot");
    } else if (cause == "disk") {
      QREQUIRE_PEER(StorageOnTmpfs(512 * 1024), tmpfs_->error().c_str());
    }
    Action("actionSnapshot")->trigger();
    QCOMPARE(watcher_->texts(), boxes);
    for (const ui_test::SeenBox& b : watcher_->boxes()) {
      QCOMPARE(b.title, QString("Kestrium V2.1"));
      QCOMPARE(b.icon, QMessageBox::Critical);
    }
    QCOMPARE(env_->MainLabel()->text(), QString("Ready"));
  }

  // ---- the stop's question ---------------------------------------------------

  // The question about room for the end of the file, from the File menu's
  // Stop and from the Capture tab's: it is not asked again when the
  // recording stopped elsewhere while it waited (nothing is left to finish),
  // the program began to close (nobody is left to answer) or the file's
  // folder went (no end to finish), although the answer was "Yes" and the
  // disk is still full. While it waits the status tick stays quiet: its
  // disk guard would otherwise put "Recording has been stopped" over the
  // question and queue a second stop.
  void stopQuestionEndsWithTheRecording_data() {
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("meanwhile");
    for (const char* stop : {"menu", "tab"}) {
      for (const char* meanwhile :
           {"stopped elsewhere", "shutdown", "folder removed", "waits"}) {
        QTest::addRow("%s, %s", stop, meanwhile) << stop << meanwhile;
      }
    }
  }

  void stopQuestionEndsWithTheRecording() {
    QFETCH(QString, stop);
    QFETCH(QString, meanwhile);
    Open();
    watcher_.reset();  // the boxes are answered below
    VQFrame* frame = env_->frame();
    frame->show();  // the shutdown closes it
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    // The disk reads full only from the stop on: earlier, the status tick's
    // disk guard would stop the recording itself.
    const auto full = [](const QString&) { return uint64_t(0); };
    frame->SetFreeSpaceSource(full);
    frame->TabWnd()->CaptureTab()->SetFreeSpaceSource(full);

    // The first box: the event, then "Yes" (in the "waits" row, after three
    // status ticks, "No") unless the event closed the box. Every later box
    // is recorded and answered "No" (a message with its one button).
    QStringList boxes;
    QPointer<QMessageBox> seen, answered;
    QElapsedTimer shown;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == answered) return;
      if (box != seen) {
        seen = box;
        shown.start();
        boxes << box->text();
        if (boxes.size() == 1) {
          if (meanwhile == "shutdown") {
            frame->CloseForShutdown();
          } else if (meanwhile == "stopped elsewhere") {
            env_->engine()->StopRecord();
          } else if (meanwhile == "folder removed") {
            fs::remove_all(fs::path(mp4.toStdString()).parent_path());
          }
        }
        if (!box->isVisible()) return;
      }
      const bool waiting = boxes.size() == 1 && meanwhile == "waits";
      if (waiting && shown.elapsed() < 3500) return;
      answered = box;
      const QString answer = boxes.size() == 1 && !waiting ? "Yes" : "No";
      for (QAbstractButton* b : box->buttons()) {
        if (b->text().remove('&') == answer) return b->click();
      }
      box->buttons().first()->click();  // a message: its one button
    });
    answerer.start(10);
    if (stop == "menu") {
      Action("actionStop")->trigger();
    } else {
      auto* button = frame->findChild<QPushButton*>("stopButton");
      QVERIFY(button && button->isEnabled());
      button->click();
    }
    QVERIFY(env_->WaitRecording(0));
    QTest::qWait(300);
    if (meanwhile == "folder removed") {
      // Nothing is asked again (the menu's stop then says the file is
      // lost; the status line says it for both).
      QCOMPARE(boxes.first(), kStopQuestion);
      QVERIFY2(boxes.count(kStopQuestion) == 1, qPrintable(boxes.join(" | ")));
      return;
    }
    QCOMPARE(boxes, QStringList{kStopQuestion});
    QCOMPARE(frame->isVisible(), meanwhile != "shutdown");
    QCOMPARE(frame_test::ProbeCodecs(mp4.toStdString()),
             std::string("h264,aac"));
  }

  // A recording whose folder was removed has no end to finish there: the
  // stop asks nothing about room, from the menu or from the tab, although
  // the free-space query answers 0 bytes.
  void stopOfALostFileAsksNothing_data() {
    QTest::addColumn<QString>("stop");
    QTest::newRow("menu") << "menu";
    QTest::newRow("tab") << "tab";
  }

  void stopOfALostFileAsksNothing() {
    QFETCH(QString, stop);
    Open();
    VQFrame* frame = env_->frame();
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    // No event runs between here and the stop, so no status tick sees the
    // loss first.
    const auto full = [](const QString&) { return uint64_t(0); };
    frame->SetFreeSpaceSource(full);
    frame->TabWnd()->CaptureTab()->SetFreeSpaceSource(full);
    fs::remove_all(fs::path(mp4.toStdString()).parent_path());
    if (stop == "menu") {
      Action("actionStop")->trigger();
    } else {
      frame->findChild<QPushButton*>("stopButton")->click();
    }
    QVERIFY(env_->WaitRecording(0));
    QTest::qWait(300);
    QVERIFY2(!watcher_->texts().contains(kStopQuestion),
             qPrintable(watcher_->texts().join(" | ")));
  }

  // ---- the Open File link ---------------------------------------------------

  void linkOpensTheFileWhateverItsName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersands") << "a&x&.jpg";
    QTest::newRow("command substitution") << "$(touch p).jpg";
    QTest::newRow("back quotes") << "`touch q`.jpg";
    QTest::newRow("semicolon") << "x;touch r.jpg";
    QTest::newRow("markup") << "<i>italic&amp;.jpg";
    QTest::newRow("URL characters") << "100% #1 ?.jpg";
    QTest::newRow("quotes") << "it's \"quoted\".jpg";
    QTest::newRow("leading dash") << "-rf.jpg";
    QTest::newRow("not ASCII") << QString::fromUtf8("快照 ünï.jpg");
  }

  void linkOpensTheFileWhateverItsName() {
    QFETCH(QString, name);
    Open();
    const QString path = env_->Storage() + "/Snapshot/" + name;
    QVERIFY(testing_support::WriteFile(path.toStdString(), "jpeg"));
    // As the engine reports a snapshot.
    env_->frame()->OnSnapshotTaken(name);
    QCOMPARE(FrameEnv::Shown(env_->MainLabel()),
             "Snapshot ok, make image file: " + name + ". Open File");
    ClickLink();
    QCOMPARE(catcher_.urls.size(), 1);
    const QUrl url = catcher_.urls.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), path);
    QVERIFY(watcher_->boxes().isEmpty());
    for (const char* made : {"p", "q", "r", "touch"}) {
      QVERIFY(!fs::exists(made));
      QVERIFY(!fs::exists(env_->storage() + "/Snapshot/" + made));
    }

    // Gone by the time of the click: the message, and nothing opened.
    fs::remove(path.toStdString());
    ClickLink();
    QCOMPARE(watcher_->texts(), QStringList{"File does not exist"});
    QCOMPARE(catcher_.urls.size(), 1);
  }

  // A desktop with no program for the file (offscreen Qt opens nothing):
  // a box that names the file, where before nothing visible happened.
  void linkWithoutAProgramSaysSo() {
    Open();
    const QString path = env_->Storage() + "/Snapshot/shot 1.jpg";
    QVERIFY(testing_support::WriteFile(path.toStdString(), "jpeg"));
    env_->frame()->OnSnapshotTaken("shot 1.jpg");
    QDesktopServices::unsetUrlHandler("file");
    ClickLink();
    QDesktopServices::setUrlHandler("file", &catcher_, "open");
    QCOMPARE(watcher_->texts(),
             QStringList{"No program to open \"" + path + "\" was found."});
    QCOMPARE(watcher_->boxes().first().title, QString("Kestrium V2.1"));
    QVERIFY(catcher_.urls.isEmpty());
  }

  // Folder names and file patterns never pass through the translator: a
  // catalogue that translates everything changes the texts only.
  void foldersAreNotTranslated() {
    EveryTextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    Open();
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    QVERIFY(env_->WaitForSamples(mp4));
    QVERIFY(env_->StopFromMenu());
    QVERIFY(env_->MainLabel()->text().contains("../../elsewhere/"));
    ClickLink();
    Action("actionSnapshot")->trigger();
    ClickLink();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(catcher_.urls.size(), 2);
    QCOMPARE(catcher_.urls[0], QUrl::fromLocalFile(mp4));
    const QFileInfo jpeg(catcher_.urls[1].toLocalFile());
    QCOMPARE(jpeg.absolutePath(), env_->Storage() + "/Snapshot");
    QVERIFY(jpeg.isFile());
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // ---- free space -----------------------------------------------------------

  // The status line measures what this user may write on the storage
  // folder's own file system, not on whatever the first characters of its
  // path name.
  void freeSpaceOfTheFoldersOwnFileSystem() {
    Open();
    QREQUIRE_PEER(StorageOnTmpfs(48 * 1024 * 1024), tmpfs_->error().c_str());
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    env_->frame()->OnTimer();
    const QString line = env_->MainLabel()->text();
    const QString disk = line.mid(line.indexOf(", disk: ") + 8);
    QVERIFY2(disk.endsWith(" MB") && disk.chopped(3).toDouble() <= 48.0,
             qPrintable(line));
    QVERIFY(env_->StopFromMenu());
  }

  // The disk fills while recording: the write error stops the recording,
  // the stop asks whether to make room, "No" stops all the same, and the
  // file that could not be finished keeps its journal, which repairs it;
  // the box and the line say so.
  void fullDiskStopKeepsTheJournal() {
    Open();
    QREQUIRE_PEER(StorageOnTmpfs(8 * 1024 * 1024), tmpfs_->error().c_str());
    VQFrame* frame = env_->frame();
    // The disk guard stays out of it: no rate is known.
    frame->SetEngineSampleSource([] { return VQFrame::EngineSample(); });
    // The start wants 60 s of room at the bit rate.
    env_->settings()->SetH264Bitrate(500);
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    // Pictures in the file, not only in the muxer's buffers, for the repair
    // to find.
    QVERIFY(env_->WaitForSamples(mp4, 96 * 1024));
    watcher_->SetAnswers({"No"});
    QVERIFY(FillDisk(env_->storage()));
    QVERIFY(QTest::qWaitFor([&] { return env_->engine()->IsRecording() == 0; },
                            60000));
    QVERIFY(watcher_->WaitForBoxes(2));
    QTest::qWait(300);
    // The box and the status line say what became of the file: the disk is
    // still full, so the repair waits for the next start.
    const QString kept =
        QString(
            "The video file %1 could not be finished: it is kept with its "
            "journal and will be repaired at the next start.")
            .arg(QFileInfo(mp4).fileName());
    QCOMPARE(watcher_->texts(),
             (QStringList{
                 kStopQuestion,
                 "Write file fail ! Recording has been stopped !\n" + kept}));
    QVERIFY(frame_test::FrameEnv::Shown(env_->MainLabel()).startsWith(kept));
    const std::string path = mp4.toStdString();
    QVERIFY(fs::exists(path));
    QVERIFY(fs::exists(path + ".info"));

    fs::remove(env_->storage() + "/filler");
    const std::wstring wide = mp4.toStdWString();
    const std::wstring journal = wide + L".info";
    VQE_RecloseBadMP4(wide.c_str(), journal.c_str());
    QCOMPARE(frame_test::ProbeCodecs(path), std::string("h264,aac"));
  }
};

KESTRIUM_QTEST_MAIN(FrameCommandsTest)
#include "frame_commands_test.moc"
