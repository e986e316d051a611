// The main window's status line and its stops, offscreen on the synthetic
// devices: the texts of sizes and rates, the letterbox of the preview, the
// slow-tick counter, the disk guard, the stop's free-space loop, the close
// question and the engine's error bursts. The engine's numbers and the
// free space come through the window's seams where a case needs exact
// values; recordings and stops are real.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <thread>
#include <vector>

#include "format_text.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "kestrium_globals.h"
#include "message_boxes.h"
#include "vqcontainpreviewwnd.h"
#include "vqtabcapture.h"
#include "vqtabwnd.h"

namespace {

using frame_test::Eventually;
using frame_test::FrameEnv;
using ui_test::ModalBoxWatcher;
namespace fs = std::filesystem;

const QString kGuardText =
    "Disk space is not enough. \nRecording has been stopped.";
const QString kStopQuestion =
    "Disk space is not enough to complete mp4 file.\nDelete some other "
    "files and retry?\n";
const QString kWriteFail = "Write file fail ! Recording has been stopped !\n";
const QString kEncodeFail =
    "Encode fail ! Recording/streaming has been stopped !\n";
const QString kSlowWarning =
    "System performance is insufficient.Encoded video cannot be played "
    "normally.";

QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

}  // namespace

class FrameStatusTest : public QObject {
  Q_OBJECT

 private:
  // Settings, engine and window, with a watcher answering the boxes.
  void Open(const std::string& sim = std::string()) {
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start(sim));
    env_->MakeWindow();
    watcher_ = std::make_unique<ModalBoxWatcher>();
  }

  // The disk guard let the recording go on, with or without the warning.
  void ExpectStillRecording(qint64 free, bool warns) {
    const QString line = env_->MainLabel()->text();
    QVERIFY2(line.startsWith("Recording, size: "), qPrintable(line));
    QVERIFY2(line.contains(", disk: " + FormatByteSize(free)),
             qPrintable(line));
    QCOMPARE(line.endsWith("!!! Disk space is not enough !!!"), warns);
    QCOMPARE(env_->engine()->IsRecording(), 1);
    QVERIFY(watcher_->boxes().isEmpty());
    env_->frame()->SetFreeSpaceSource(nullptr);
    QVERIFY(env_->StopFromMenu());
  }

  // One stop, and one box for it, however often the tick runs meanwhile.
  void ExpectOneStop(const QString& path, const QStringList& boxes) {
    QVERIFY(env_->WaitRecording(0));
    QVERIFY(watcher_->WaitForBoxes(boxes.size()));
    for (int i = 0; i < 3; ++i) env_->frame()->OnTimer();
    QTest::qWait(300);
    QCOMPARE(Sorted(watcher_->texts()), Sorted(boxes));
    for (const ui_test::SeenBox& b : watcher_->boxes()) {
      QCOMPARE(b.title, QString("Kestrium V2.1"));
    }
    QVERIFY(!env_->frame()->findChild<QAction*>("actionStop")->isEnabled());
    // The real disk had room: the file was finished.
    QVERIFY(fs::exists(path.toStdString()));
    QVERIFY(!fs::exists(path.toStdString() + ".info"));
  }

  std::unique_ptr<FrameEnv> env_;
  std::unique_ptr<ModalBoxWatcher> watcher_;

 private slots:
  void cleanup() {
    // The engine goes first: it may still notify the window.
    env_.reset();
    watcher_.reset();
    message_boxes::SetUnattended(false);
  }

  // ---- texts ----------------------------------------------------------------

  void formatByteSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("negative") << qint64(-5) << "-5 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.00 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
    QTest::newRow("1073741823") << qint64(1073741823) << "1024.00 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
    QTest::newRow("5 TB in GB") << qint64(5497558138880) << "5120.00 GB";
  }

  void formatByteSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FormatByteSize(bytes), text);
  }

  void formatBitRate_data() {
    QTest::addColumn<double>("bits");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0.00 b/s";
    QTest::newRow("1024") << 1024.0 << "1024.00 b/s";
    QTest::newRow("1025") << 1025.0 << "1.00 Kb/s";
    QTest::newRow("3,000,000") << 3000000.0 << "2.86 Mb/s";
    QTest::newRow("1024 Mb/s stays in Mb/s") << 1073741824.0 << "1024.00 Mb/s";
    QTest::newRow("above 1024 Gb/s stays in Gb/s")
        << 4.0 * 1024 * 1024 * 1024 * 1024 << "4096.00 Gb/s";
  }

  void formatBitRate() {
    QFETCH(double, bits);
    QFETCH(QString, text);
    QCOMPARE(FormatBitRate(bits), text);
  }

  // ---- letterbox ------------------------------------------------------------

  void letterbox_data() {
    QTest::addColumn<QSize>("video");
    QTest::addColumn<QSize>("container");
    QTest::addColumn<QRect>("surface");
    QTest::newRow("16:9 in 4:3, one pixel short")
        << QSize(1920, 1080) << QSize(800, 600) << QRect(0, 75, 800, 449);
    QTest::newRow("16:9 in a wide container: pillarbox")
        << QSize(1920, 1080) << QSize(1000, 400) << QRect(144, 0, 711, 400);
    QTest::newRow("4:3 float aspect")
        << QSize(640, 480) << QSize(800, 600) << QRect(0, 0, 800, 599);
    QTest::newRow("16:9 in its own size")
        << QSize(1920, 1080) << QSize(1920, 1080) << QRect(0, 0, 1920, 1079);
    QTest::newRow("exact 1.5 aspect")
        << QSize(720, 480) << QSize(720, 480) << QRect(0, 0, 720, 480);
    QTest::newRow("no capture size")
        << QSize(0, 0) << QSize(800, 600) << QRect(0, 0, 800, 600);
    QTest::newRow("container not laid out yet")
        << QSize(1920, 1080) << QSize(0, 0) << QRect(0, 0, 0, 0);
  }

  void letterbox() {
    QFETCH(QSize, video);
    QFETCH(QSize, container);
    QFETCH(QRect, surface);
    QCOMPARE(VQContainPreviewWnd::LetterboxRect(video.width(), video.height(),
                                                container.width(),
                                                container.height()),
             surface);
  }

  // The container places the surface for the saved capture size when it
  // is resized, and tells the engine the surface's size.
  void letterboxFollowsTheContainer() {
    Open();
    VQContainPreviewWnd* container =
        env_->frame()->findChild<VQContainPreviewWnd*>();
    QVERIFY(container);
    env_->settings()->SetVideoFormat(1920, 1080, 333333);
    container->resize(1000, 400);
    QApplication::sendPostedEvents();
    container->LetterboxPreview();
    QWidget* surface = container->findChild<QWidget*>();
    QVERIFY(surface);
    QCOMPARE(surface->geometry(), QRect(144, 0, 711, 400));
  }

  // The start-up option toggles from the saved state, which every change
  // of full screen keeps.
  void fullScreenOptionFollowsTheSavedState_data() {
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("last run ended in the window") << false << true;
    QTest::newRow("last run ended in full screen") << true << false;
  }

  void fullScreenOptionFollowsTheSavedState() {
    QFETCH(bool, saved);
    QFETCH(bool, fullScreen);
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start());
    env_->settings()->SetFullScreen(saved);
    VQFrame* frame = env_->MakeWindow(true);
    VQContainPreviewWnd* container =
        frame->TabWnd()->CaptureTab()->PreviewContainer();
    QCOMPARE(container->IsFullScreen(), fullScreen);
    QCOMPARE(env_->settings()->GetFullScreen(), fullScreen);
    // The Full Screen command toggles from there.
    frame->TabWnd()->CaptureTab()->OnCheckBoxFullScreen();
    QCOMPARE(container->IsFullScreen(), !fullScreen);
    QCOMPARE(env_->settings()->GetFullScreen(), !fullScreen);
  }

  // The autostart registration: 1 and -1 mean on, and are stored as 1.
  void bootSetting_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("after");
    QTest::newRow("off") << 0 << 0;
    QTest::newRow("on") << 1 << 1;
    QTest::newRow("on, as the installer writes it") << -1 << 1;
    QTest::newRow("anything else is off") << 7 << 0;
  }

  void bootSetting() {
    QFETCH(int, stored);
    QFETCH(int, after);
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start());
    env_->settings()->SetBoot(stored);
    env_->MakeWindow();
    QCOMPARE(env_->settings()->GetBoot(), after);
  }

  // The title follows the device; commands that do not apply do nothing.
  void titleAndIdleCommands() {
    Open();
    VQFrame* frame = env_->frame();
    QCOMPARE(frame->windowTitle(), QString("Kestrium V2.1 - Synthetic Video"));
    frame->OnVideoDeviceName(QString());
    QCOMPARE(frame->windowTitle(), QString("Kestrium V2.1 - "));
    frame->OnMenuStop();
    QCOMPARE(env_->MainLabel()->text(), QString("Ready"));
    const QString mp4 = env_->StartFromMenu();
    QVERIFY(!mp4.isEmpty());
    // A second start while recording starts nothing and says nothing.
    frame->OnMenuRecord();
    QCOMPARE(env_->engine()->GetRecordPath(), mp4);
    QVERIFY(env_->StopFromMenu());
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // Streaming only: no file, no disk guard, "Ready" after the stop.
  void streamingOnlyShowsNoFile() {
    Open();
    env_->settings()->SetEnableRecord(false);
    env_->settings()->SetEnableRtmp(true);
    env_->settings()->SetRtmpUrl("rtmp://127.0.0.1:1/live/nobody");
    VQFrame* frame = env_->frame();
    int freeQueries = 0;
    frame->SetFreeSpaceSource([&freeQueries](const QString&) {
      ++freeQueries;
      return uint64_t(0);
    });
    frame->findChild<QAction*>("actionStart")->trigger();
    QVERIFY(env_->WaitRecording(1));
    QCOMPARE(env_->MainLabel()->text(), QString());
    QVERIFY(env_->RtmpLabel()->isVisibleTo(frame));
    frame->OnTimer();
    QVERIFY(env_->RtmpLabel()->text().startsWith("RTMP "));
    QVERIFY(env_->StopFromMenu());
    QCOMPARE(freeQueries, 0);
    QCOMPARE(env_->MainLabel()->text(), QString("Ready"));
    QVERIFY(!env_->RtmpLabel()->isVisibleTo(frame));
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // ---- slow-tick counter ----------------------------------------------------

  // One character per tick: R the rates, W the performance warning.
  void slowTickCounter_data() {
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("shown");
    QTest::newRow("warning from the fifth slow tick, then always")
        << 400000 << "10,10,10,10,10,30,30"
        << "RRRRWWW";
    QTest::newRow("exactly 80 % resets the count")
        << 400000 << "19.99,19.99,19.99,20,19.99,19.99,19.99,19.99,19.99"
        << "RRRRRRRRW";
    QTest::newRow("exactly 80 % of 29.97 resets the count")
        << 333667 << "1,1,1,80%,1,1,1,1,1"
        << "RRRRRRRRW";
    QTest::newRow("a hair below 80 % counts")
        << 400000 << "19.999999,19.999999,19.999999,19.999999,19.999999"
        << "RRRRW";
    QTest::newRow("full rate never warns") << 333333 << "30,30,30,30,30,30"
                                           << "RRRRRR";
  }

  void slowTickCounter() {
    QFETCH(int, duration);
    QFETCH(QString, rates);
    QFETCH(QString, shown);
    Open();
    VQFrame* frame = env_->frame();
    env_->settings()->SetEnableRecord(false);
    env_->settings()->SetVideonFrameDuration(duration);
    double fps = 0;
    frame->SetEngineSampleSource([&fps] {
      VQFrame::EngineSample s;
      s.framesPerSecond = fps;
      s.bytesPerSecond = 125000;
      return s;
    });
    auto expected = [](QChar kind, double rate) {
      return kind == 'W' ? kSlowWarning
                         : QString::asprintf(
                               "Frame rate: %.2f FPS, bitrate: "
                               "976.56 Kb/s",
                               rate);
    };
    // The engine's notifications as a stream without a file raises them;
    // the ticks are run here, one per rate, with no event in between.
    frame->OnRecordStarted(QString());
    const QStringList list = rates.split(',');
    QCOMPARE(list.size(), shown.size());
    for (int i = 0; i < list.size(); ++i) {
      fps = list[i] == "80%" ? 8000000.0 / duration : list[i].toDouble();
      frame->OnTimer();
      QCOMPARE(env_->StatisticsLabel()->text(), expected(shown[i], fps));
    }
    // The next recording starts with the rates again.
    frame->OnRecordStopped();
    QVERIFY(env_->StatisticsLabel()->isHidden());
    frame->OnRecordStarted(QString());
    fps = 1;
    frame->OnTimer();
    QCOMPARE(env_->StatisticsLabel()->text(), expected('R', fps));
    frame->OnRecordStopped();
  }

  // ---- disk guard -----------------------------------------------------------

  void diskGuard_data() {
    QTest::addColumn<int>("rate");     // average bytes per second
    QTest::addColumn<qint64>("free");  // bytes
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QStringList>("boxes");  // empty: keeps recording
    QTest::addColumn<QStringList>("answers");
    constexpr qint64 kTail = 4096;  // what the sample says the muxer needs
    QTest::newRow("249 s left warns") << 1000000 << qint64(250000000) << true
                                      << QStringList() << QStringList();
    QTest::newRow("300 s left is quiet")
        << 1000000 << qint64(300000000) + kTail << false << QStringList()
        << QStringList();
    QTest::newRow("299 s left warns") << 1000000 << qint64(299999999) + kTail
                                      << true << QStringList() << QStringList();
    QTest::newRow("60 s left warns and records")
        << 1000000 << qint64(60000000) + kTail << true << QStringList()
        << QStringList();
    QTest::newRow("59 s left stops once")
        << 1000000 << qint64(59999999) + kTail << true
        << QStringList{kGuardText} << QStringList();
    QTest::newRow("less than the muxer needs stops, and the stop asks")
        << 1000000 << qint64(0) << true
        << QStringList{kGuardText, kStopQuestion} << QStringList{"No"};
    QTest::newRow("no rate known yet: plenty of time")
        << 0 << qint64(1) << false << QStringList() << QStringList();
  }

  void diskGuard() {
    QFETCH(int, rate);
    QFETCH(qint64, free);
    QFETCH(bool, warns);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, answers);
    Open();
    const QString path = env_->StartFromMenu();
    QVERIFY(!path.isEmpty());
    QVERIFY(env_->WaitForSamples(path));
    VQFrame* frame = env_->frame();
    frame->SetEngineSampleSource([rate] {
      VQFrame::EngineSample s;
      s.averageByteRate = rate;
      s.tailBytes = 4096;
      s.framesPerSecond = 30;
      return s;
    });
    QString measured;
    frame->SetFreeSpaceSource([free, &measured](const QString& folder) {
      measured = folder;
      return static_cast<uint64_t>(free);
    });
    watcher_->SetAnswers(answers);
    frame->OnTimer();
    // Measured on the recording's own folder.
    QCOMPARE(QFileInfo(measured).absoluteFilePath(),
             QFileInfo(path).absolutePath());
    if (boxes.isEmpty()) {
      ExpectStillRecording(free, warns);
    } else {
      ExpectOneStop(path, boxes);
    }
  }

  // ---- the stop's free-space loop -------------------------------------------

  void stopLoop_data() {
    QTest::addColumn<QString>("freeSpace");  // per query, the last repeats
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("questions");
    QTest::newRow("failed query: No stops")
        << "0" << false << QStringList{"No"} << 1;
    QTest::newRow("Yes measures again, No stops")
        << "0" << false << QStringList{"Yes", "Yes", "No"} << 3;
    QTest::newRow("room after a retry")
        << "0,1000000000" << false << QStringList{"Yes"} << 1;
    QTest::newRow("room at once")
        << "1000000000" << false << QStringList() << 0;
    QTest::newRow("unattended: no one to free space, stops")
        << "0" << true << QStringList() << 0;
  }

  void stopLoop() {
    QFETCH(QString, freeSpace);
    QFETCH(bool, unattended);
    QFETCH(QStringList, answers);
    QFETCH(int, questions);
    Open();
    const QString path = env_->StartFromMenu();
    QVERIFY(!path.isEmpty());
    QVERIFY(env_->WaitForSamples(path));
    const QStringList values = freeSpace.split(',');
    int queries = 0;
    env_->frame()->SetFreeSpaceSource([&](const QString&) {
      const int i = std::min(queries++, int(values.size()) - 1);
      return values[i].toULongLong();
    });
    message_boxes::SetUnattended(unattended);
    watcher_->SetAnswers(answers);
    env_->frame()->findChild<QAction*>("actionStop")->trigger();
    QCOMPARE(env_->engine()->IsRecording(), 0);
    QCOMPARE(watcher_->boxes().size(), questions);
    for (const ui_test::SeenBox& b : watcher_->boxes()) {
      QCOMPARE(b.text, kStopQuestion);
      QCOMPARE(b.icon, QMessageBox::Question);
      QCOMPARE(b.buttons, (QStringList{"Yes", "No"}));
      QCOMPARE(b.defaultButton, QString("Yes"));
    }
    QVERIFY(fs::exists(path.toStdString()));
    QVERIFY(!fs::exists(path.toStdString() + ".info"));
  }

  // A short message would give a box narrower than its title and the frame's
  // buttons beside it, which the window manager then cuts ("Kestri... V2.1");
  // Qt's own allowance of 50 pixels is not enough for openbox's buttons.
  void shortBoxFitsItsTitle() {
    watcher_ = std::make_unique<ModalBoxWatcher>();
    const QString title = "Kestrium V2.1 with a longer branded name";
    message_boxes::Critical(nullptr, title, "x");
    QCOMPARE(watcher_->boxes().size(), 1);
    const int titleWidth = QFontMetrics(QApplication::font("QMessageBox"))
                               .horizontalAdvance(title);
    QVERIFY2(watcher_->boxes()[0].width >= titleWidth + 150,
             qPrintable(QString::number(watcher_->boxes()[0].width)));
  }

  // ---- closing --------------------------------------------------------------

  void closeQuestion_data() {
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("rtmp");
    QTest::addColumn<QString>("question");
    QTest::newRow("recording")
        << true << false << "Do you confirm to close application on recording?";
    QTest::newRow("recording and streaming")
        << true << true
        << "Do you confirm to close application on recording and streaming?";
    QTest::newRow("streaming") << false << true
                               << "Do you confirm to close application on "
                                  "streaming?";
  }

  void closeQuestion() {
    QFETCH(bool, record);
    QFETCH(bool, rtmp);
    QFETCH(QString, question);
    Open();
    VQFrame* frame = env_->frame();
    frame->show();
    env_->settings()->SetEnableRecord(record);
    env_->settings()->SetEnableRtmp(rtmp);
    // What the engine tells the window when such a recording starts.
    frame->OnRecordStarted(record ? "2026.01.01 00.00.00.mp4" : QString());
    watcher_->SetAnswers({"No"});
    QVERIFY(!frame->close());
    QCOMPARE(watcher_->texts(), QStringList{question});
    const ui_test::SeenBox& box = watcher_->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, (QStringList{"Yes", "No"}));
    QCOMPARE(box.defaultButton, QString("Yes"));
    QVERIFY(frame->isVisible());
    frame->OnRecordStopped();
    // Idle, the window closes without a question.
    QVERIFY(frame->close());
    QCOMPARE(watcher_->boxes().size(), 1);
  }

  void closeWhileRecordingStopsAndSavesGeometry() {
    Open();
    VQFrame* frame = env_->frame();
    frame->show();
    const QString path = env_->StartFromMenu();
    QVERIFY(!path.isEmpty());
    QVERIFY(env_->WaitForSamples(path));
    watcher_->SetAnswers({"Yes"});
    QVERIFY(frame->close());
    QCOMPARE(watcher_->boxes().size(), 1);
    QCOMPARE(env_->engine()->IsRecording(), 0);
    QVERIFY(!env_->settings()->GetFrameGeometry().isEmpty());
    QVERIFY(fs::exists(path.toStdString()));
    QVERIFY(!fs::exists(path.toStdString() + ".info"));
  }

  // The shutdown road asks nothing, even with no room to finish the file.
  void closeForShutdownAsksNothing() {
    Open();
    VQFrame* frame = env_->frame();
    frame->show();
    QVERIFY(!env_->StartFromMenu().isEmpty());
    frame->SetFreeSpaceSource([](const QString&) { return uint64_t(0); });
    frame->CloseForShutdown();
    QCOMPARE(env_->engine()->IsRecording(), 0);
    QVERIFY(!frame->isVisible());
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // ---- engine errors --------------------------------------------------------

  void dealErrorBurst_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("noRoom");  // the stop's question waits meanwhile
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("write errors")
        << 2 << false << QStringList{kWriteFail} << QStringList();
    QTest::newRow("encode errors")
        << 1 << false << QStringList{kEncodeFail} << QStringList();
    QTest::newRow("errors while the stop's question waits")
        << 2 << true << QStringList{kStopQuestion, kWriteFail}
        << QStringList{"No"};
  }

  void dealErrorBurst() {
    QFETCH(int, code);
    QFETCH(bool, noRoom);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, answers);
    Open();
    VQFrame* frame = env_->frame();
    QVERIFY(!env_->StartFromMenu().isEmpty());
    if (noRoom) {
      frame->SetFreeSpaceSource([](const QString&) { return uint64_t(0); });
    }
    watcher_->SetAnswers(answers);
    // As the engine raises them: from the capture and the audio thread,
    // one per failed put, all queued before the first is handled.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([frame, code] {
        for (int i = 0; i < 10; ++i) frame->OnDeviceError(code);
      });
    }
    for (std::thread& t : threads) t.join();
    QVERIFY(env_->WaitRecording(0));
    QVERIFY(watcher_->WaitForBoxes(boxes.size()));
    QTest::qWait(300);
    QCOMPARE(watcher_->texts(), boxes);
  }

  // ---- recordings that do not end well ------------------------------------

  // The next tick notices a recording's file without a name or folder: it
  // stops as on a write error (no question about free space in a folder
  // that is gone) and says what happened, in the box and on the line: the
  // file removed, or its folder.
  void recordFileRemoved_data() {
    QTest::addColumn<bool>("wholeFolder");
    QTest::newRow("the file unlinked") << false;
    QTest::newRow("the Video folder removed") << true;
  }

  void recordFileRemoved() {
    QFETCH(bool, wholeFolder);
    Open();
    const QString path = env_->StartFromMenu();
    QVERIFY(!path.isEmpty());
    QVERIFY(env_->WaitForSamples(path));
    const std::string file = path.toStdString();
    if (wholeFolder) {
      fs::remove_all(fs::path(file).parent_path());
    } else {
      fs::remove(file);
    }
    // The line names what was removed.
    const QString lost =
        QString(wholeFolder
                    ? "The folder of the video file %1 was removed during the "
                      "recording: the recording is lost."
                    : "The video file %1 was removed during the recording: "
                      "the recording is lost.")
            .arg(QFileInfo(path).fileName());
    env_->frame()->OnTimer();
    QVERIFY(env_->WaitRecording(0));
    QVERIFY(watcher_->WaitForBoxes(1));
    QTest::qWait(300);
    QCOMPARE(watcher_->texts(), QStringList{kWriteFail + lost});
    QCOMPARE(env_->MainLabel()->text(), lost);
  }

  // Unfinished recordings found at start are repaired off the GUI thread,
  // and the line says which; one still being recorded is left alone.
  void startUpRepair() {
    Open();
    const QString path = env_->StartFromMenu();
    QVERIFY(!path.isEmpty());
    QVERIFY(env_->WaitForSamples(path, 200000));
    // What a kill at this moment leaves: the file, then its journal.
    const std::string folder = fs::path(path.toStdString()).parent_path();
    fs::copy_file(path.toStdString(), folder + "/killed.mp4");
    fs::copy_file(path.toStdString() + ".info", folder + "/killed.mp4.info");
    QVERIFY(
        testing_support::WriteFile(folder + "/damaged.mp4", "not a recording"));
    QVERIFY(testing_support::WriteFile(folder + "/damaged.mp4.info", "v"));
    env_->frame()->RepairUnfinishedRecordings();
    QVERIFY(Eventually(
        [&] { return env_->MainLabel()->text().startsWith("Unfinished"); },
        60000));
    QCOMPARE(
        env_->MainLabel()->text(),
        QString(
            "Unfinished recordings repaired: killed.mp4. Unfinished recordings "
            "that could not be repaired: damaged.mp4."));
    QVERIFY(!fs::exists(folder + "/killed.mp4.info"));
    QVERIFY(fs::exists(folder + "/damaged.mp4.info"));
    QVERIFY(fs::exists(path.toStdString() + ".info"));
    QCOMPARE(frame_test::ProbeCodecs(folder + "/killed.mp4"),
             std::string("h264,aac"));
    QVERIFY(env_->StopFromMenu());
    QVERIFY(!fs::exists(path.toStdString() + ".info"));
  }
};

KESTRIUM_QTEST_MAIN(FrameStatusTest)
#include "frame_status_test.moc"
