// The main window as a person sees it: on a private X server with openbox,
// the renderer draws the synthetic bars into the preview surface, the
// screenshots are checked by pixel, and xdotool clicks the menus and the
// preview as a user would. One screenshot stays in the build folder.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include "common/test_support.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "statuslabel.h"
#include "vqcontainpreviewwnd.h"
#include "vqpreviewwnd.h"
#include "vqtabcapture.h"
#include "vqtabwnd.h"

// The program's catalogues, for the status line in Traditional Chinese.
static void InitTranslations() { Q_INIT_RESOURCE(translations); }

namespace {

using frame_test::Eventually;
using frame_test::FrameEnv;

// The saturated bars of the synthetic picture (white and black are not
// told from the flash and the letterbox).
const QRgb kBarColours[] = {qRgb(255, 255, 0), qRgb(0, 255, 255),
                            qRgb(0, 255, 0),   qRgb(255, 0, 255),
                            qRgb(255, 0, 0),   qRgb(0, 0, 255)};

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 40 &&
         std::abs(qGreen(a) - qGreen(b)) < 40 &&
         std::abs(qBlue(a) - qBlue(b)) < 40;
}

// How many of the bar colours cover at least 3 % of the rectangle's upper
// half (the bars fill the upper three quarters of the picture).
int BarColoursIn(const QImage& shot, const QRect& r) {
  int counts[6] = {};
  int total = 0;
  for (int y = r.top(); y < r.top() + r.height() / 2; y += 3) {
    for (int x = r.left(); x <= r.right(); x += 3) {
      const QRgb p = shot.pixel(x, y);
      ++total;
      for (int i = 0; i < 6; ++i) {
        if (Near(p, kBarColours[i])) ++counts[i];
      }
    }
  }
  int found = 0;
  for (int c : counts) {
    if (total > 0 && c * 100 >= total * 3) ++found;
  }
  return found;
}

bool AllBlack(const QImage& shot, const QRect& r) {
  for (int y = r.top(); y <= r.bottom(); y += 2) {
    for (int x = r.left(); x <= r.right(); x += 2) {
      if (!Near(shot.pixel(x, y), qRgb(0, 0, 0))) return false;
    }
  }
  return true;
}

QRect GlobalRect(const QWidget* w) {
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

class FrameX11Test : public QObject {
  Q_OBJECT

 private:
  // Runs xdotool with the arguments; the X server gets the input at once,
  // Qt reads it from the event loop afterwards.
  static bool XDo(const QStringList& args) {
    std::vector<std::string> argv{"xdotool"};
    for (const QString& a : args) argv.push_back(a.toStdString());
    return testing_support::RunProcess(argv, 10000).exitCode == 0;
  }

  static bool ClickAt(const QPoint& p, int clicks = 1) {
    return XDo({"mousemove", QString::number(p.x()), QString::number(p.y()),
                "click", "--repeat", QString::number(clicks), "--delay", "80",
                "1"});
  }

  // The whole screen, as import takes it; kept under name in the build
  // folder.
  static QImage Screenshot(const QString& name) {
    const std::string path = ui_test::ArtifactDir() + "/" + name.toStdString();
    if (testing_support::RunProcess({"import", "-window", "root", path}, 20000)
            .exitCode != 0) {
      return QImage();
    }
    return QImage(QString::fromStdString(path))
        .convertToFormat(QImage::Format_RGB32);
  }

  // A screenshot in which the bars show inside rect (a flash turns them
  // white for a frame each second, and a busy machine paints late, so
  // screenshots until they do).
  bool BarsShowIn(const QString& name, const QRect& rect, QImage* shot) {
    return Eventually([&] {
      QTest::qWait(300);
      *shot = Screenshot(name);
      return !shot->isNull() && BarColoursIn(*shot, rect) >= 5;
    });
  }

  VQContainPreviewWnd* Container() const {
    return env_->frame()->TabWnd()->CaptureTab()->PreviewContainer();
  }
  VQPreviewWnd* Surface() const {
    return env_->frame()->TabWnd()->CaptureTab()->PreviewSurface();
  }

  std::unique_ptr<FrameEnv> env_;
  WId surfaceId_ = 0;  // the surface's window when it went full screen

 private slots:
  void initTestCase() {
    const bool tools = testing_support::HaveProgram("xdotool") &&
                       testing_support::HaveProgram("import");
    const std::string& error = ui_test::XSessionError();
    if (!error.empty() || !tools) {
      const QString why = error.empty()
                              ? QString("xdotool or import is not installed")
                              : QString::fromStdString(error);
      if (testing_support::PeersRequired()) QFAIL(qPrintable(why));
      QSKIP(qPrintable(why));
    }
    InitTranslations();
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start());
    // A 16:9 capture, so the preview is letterboxed in the tab.
    env_->settings()->SetVideoFormat(1280, 720, 333333);
    VQFrame* frame = env_->MakeWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
  }

  void cleanupTestCase() { env_.reset(); }

  void previewShowsTheBars() {
    QImage shot;
    const QRect surface = GlobalRect(Surface());
    QVERIFY(surface.width() > 300 && surface.height() > 150);
    QVERIFY2(BarsShowIn("kestrium-window.png", surface, &shot),
             "no colour bars in the preview rectangle");
    // Letterboxed: the container is black above and below the picture.
    const QRect container = GlobalRect(Container());
    QVERIFY(surface.top() > container.top() + 4);
    QVERIFY(AllBlack(shot, QRect(container.left() + 2, container.top() + 1,
                                 container.width() - 4,
                                 surface.top() - container.top() - 2)));
    // The menu bar and the status bar are drawn around it.
    const QRect menu = GlobalRect(env_->frame()->menuBar());
    QVERIFY(!Near(shot.pixel(menu.center()), qRgb(0, 0, 0)));
    QVERIFY(env_->MainLabel()->isVisible());
    QCOMPARE(env_->MainLabel()->text(), QString("Ready"));
  }

  // The renderer keeps drawing into the same native surface through every
  // change of full screen.
  void doubleClickSendsThePreviewToFullScreen() {
    const WId surfaceId = Surface()->winId();
    QVERIFY(ClickAt(GlobalRect(Surface()).center(), 2));
    QVERIFY(Eventually([&] { return Container()->IsFullScreen(); }));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QVERIFY(Eventually([&] {
      return Container()->window()->geometry() == QRect(QPoint(0, 0), screen);
    }));
    QCOMPARE(Surface()->internalWinId(), surfaceId);
    QImage shot;
    QVERIFY2(BarsShowIn("kestrium-fullscreen.png", QRect(QPoint(0, 0), screen),
                        &shot),
             "no colour bars on the full screen");
    QVERIFY(env_->settings()->GetFullScreen());
    surfaceId_ = surfaceId;
  }

  void escapeBringsThePreviewBack() {
    const WId surfaceId = surfaceId_;
    // Keys go to the full-screen window once it has the focus.
    QVERIFY(
        Eventually([&] { return Container()->window()->isActiveWindow(); }));
    QVERIFY(XDo({"key", "Escape"}));
    QVERIFY(Eventually([&] { return !Container()->IsFullScreen(); }));
    QVERIFY(!env_->settings()->GetFullScreen());
    QCOMPARE(Surface()->internalWinId(), surfaceId);
    QVERIFY(Eventually([&] { return Surface()->isVisible(); }));
    QCOMPARE(Container()->window(), static_cast<QWidget*>(env_->frame()));
    QTest::qWait(200);
    QImage shot;
    QVERIFY2(BarsShowIn("kestrium-back.png", GlobalRect(Surface()), &shot),
             "no colour bars after coming back from full screen");
  }

  void returnSendsThePreviewToFullScreen() {
    env_->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(env_->frame()));
    QVERIFY(XDo({"key", "Return"}));
    QVERIFY(Eventually([&] { return Container()->IsFullScreen(); }));
    QVERIFY(
        Eventually([&] { return Container()->window()->isActiveWindow(); }));
    QVERIFY(XDo({"key", "Return"}));
    QVERIFY(Eventually([&] { return !Container()->IsFullScreen(); }));
    // Escape in the main window does nothing.
    env_->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(env_->frame()));
    QVERIFY(XDo({"key", "Escape"}));
    QTest::qWait(300);
    QVERIFY(!Container()->IsFullScreen());
    QVERIFY(env_->frame()->isVisible());
  }

  // The Settings tab stops the drawing; back on the Capture tab the
  // preview draws again.
  void switchingTabsStopsAndRestoresThePreview() {
    QTabBar* tabs = env_->frame()->TabWnd()->Tabs()->tabBar();
    auto clickTab = [&](int index) {
      return ClickAt(tabs->mapToGlobal(tabs->tabRect(index).center()));
    };
    QVERIFY(clickTab(VQTabWnd::kSettingsTab));
    QVERIFY(Eventually([&] { return !Surface()->isVisible(); }));
    QTest::qWait(300);
    QVERIFY(clickTab(VQTabWnd::kCaptureTab));
    QVERIFY(Eventually([&] { return Surface()->isVisible(); }));
    QImage shot;
    QVERIFY2(BarsShowIn("kestrium-tabs.png", GlobalRect(Surface()), &shot),
             "no colour bars back on the Capture tab");
    // Drawn live, not the last picture repainted: the bars move.
    QTest::qWait(300);
    const QImage later = Screenshot("kestrium-tabs-later.png");
    const QRect bars = GlobalRect(Surface());
    QVERIFY(!later.isNull());
    QVERIFY(later.copy(bars.adjusted(0, 0, 0, -bars.height() / 2)) !=
            shot.copy(bars.adjusted(0, 0, 0, -bars.height() / 2)));
  }

  void startAndStopFromTheFileMenu() {
    VQFrame* frame = env_->frame();
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    QMenu* file = frame->findChild<QMenu*>("menuFile");
    QAction* start = frame->findChild<QAction*>("actionStart");
    QAction* stop = frame->findChild<QAction*>("actionStop");
    auto choose = [&](QAction* action) {
      const QRect title = frame->menuBar()->actionGeometry(file->menuAction());
      if (!ClickAt(frame->menuBar()->mapToGlobal(title.center()))) return false;
      if (!QTest::qWaitFor([&] { return file->isVisible(); }, 5000))
        return false;
      QTest::qWait(100);
      return ClickAt(file->mapToGlobal(file->actionGeometry(action).center()));
    };
    QVERIFY(choose(start));
    QVERIFY(env_->WaitRecording(1));
    const QString path = env_->engine()->GetRecordPath();
    QVERIFY(env_->WaitForSamples(path));
    QVERIFY(choose(stop));
    QVERIFY(env_->WaitRecording(0));
    const QString shown = FrameEnv::Shown(env_->MainLabel());
    QVERIFY2(shown.startsWith("Stop record, make video file: " +
                              QFileInfo(path).fileName() + ", file size: "),
             qPrintable(shown));
    QVERIFY(shown.endsWith("Open File"));
    // What the menu covered is drawn again from the event loop.
    QTest::qWait(500);
    QImage shot = Screenshot("kestrium-stopped.png");
    QVERIFY(!shot.isNull());
  }

  // Full screen from each tab, by the main window's Return key or by a
  // second start's command: the live picture covers the whole screen (two
  // screenshots a second apart differ, and outside the picture all is the
  // black of the full-screen window, no pixel of the main window), and
  // Escape brings the user back to the same tab with the preview as that
  // tab wants it (off on Settings, as before on Playback).
  void fullScreenFromEveryTab_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Capture, Return") << int(VQTabWnd::kCaptureTab) << true;
    QTest::newRow("Capture, command") << int(VQTabWnd::kCaptureTab) << false;
    QTest::newRow("Playback, Return") << int(VQTabWnd::kPlaybackTab) << true;
    QTest::newRow("Playback, command") << int(VQTabWnd::kPlaybackTab) << false;
    QTest::newRow("Settings, Return") << int(VQTabWnd::kSettingsTab) << true;
    QTest::newRow("Settings, command") << int(VQTabWnd::kSettingsTab) << false;
  }

  void fullScreenFromEveryTab() {
    QFETCH(int, tab);
    QFETCH(bool, byKey);
    VQFrame* frame = env_->frame();
    QTabWidget* tabs = frame->TabWnd()->Tabs();
    tabs->setCurrentIndex(VQTabWnd::kCaptureTab);
    tabs->setCurrentIndex(tab);
    const bool previewBefore = env_->engine()->GetPreview();
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
    QTest::qWait(300);
    if (byKey) {
      QVERIFY(XDo({"key", "Return"}));
    } else {
      frame->EmitFullScreen();
    }
    QVERIFY(Eventually([&] { return Container()->IsFullScreen(); }));
    const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    QVERIFY(Eventually([&] {
      return Container()->window()->geometry() == screen &&
             GlobalRect(Surface()).width() == screen.width();
    }));
    QTest::qWait(500);
    const QString name = QString("kestrium-fullscreen-tab%1-%2")
                             .arg(tab)
                             .arg(byKey ? "key" : "command");
    const QRect picture = GlobalRect(Surface());
    QImage first;
    QVERIFY2(BarsShowIn(name + "-a.png", picture, &first),
             "no colour bars on the full screen");
    QTest::qWait(1000);
    const QImage second = Screenshot(name + "-b.png");
    QVERIFY(!second.isNull());
    // Live: the moving bars in the upper half of the picture changed.
    const QRect upper = picture.adjusted(0, 0, 0, -picture.height() / 2);
    QVERIFY2(first.copy(upper) != second.copy(upper), "a still picture");
    // Over the whole screen: above and below the picture only black.
    QVERIFY(AllBlack(second, QRect(0, 0, screen.width(), picture.top())));
    QVERIFY(AllBlack(second, QRect(0, picture.bottom() + 1, screen.width(),
                                   screen.height() - picture.bottom() - 1)));

    QVERIFY(
        Eventually([&] { return Container()->window()->isActiveWindow(); }));
    QVERIFY(XDo({"key", "Escape"}));
    QVERIFY(Eventually([&] { return !Container()->IsFullScreen(); }));
    QCOMPARE(tabs->currentIndex(), tab);
    switch (tab) {
      case VQTabWnd::kCaptureTab: QVERIFY(env_->engine()->GetPreview()); break;
      case VQTabWnd::kSettingsTab:
        QVERIFY(!env_->engine()->GetPreview());
        break;
      default: QCOMPARE(env_->engine()->GetPreview(), previewBefore); break;
    }
    QTest::qWait(300);
    Screenshot(name + "-back.png");
    tabs->setCurrentIndex(VQTabWnd::kCaptureTab);
  }

  // Whatever the status line says (rates or the performance warning, the
  // recording line with the disk warning, the RTMP state), at the window's
  // minimum width and in Traditional Chinese too: one row, the window and
  // the Stop button do not move, and a text that does not fit is cut
  // inside its label and whole in its tooltip.
  void statusLineKeepsOneRow_data() {
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("English") << QString();
    QTest::newRow("zh_TW") << QString(":/translations/kestrium_zh_TW.qm");
  }

  void statusLineKeepsOneRow() {
    QFETCH(QString, catalogue);
    QTranslator translator;
    if (!catalogue.isEmpty()) {
      QVERIFY(translator.load(catalogue));
      QCoreApplication::installTranslator(&translator);
    }
    VQFrame* frame = env_->frame();
    frame->TabWnd()->Tabs()->setCurrentIndex(VQTabWnd::kCaptureTab);
    frame->resize(frame->minimumWidth(), 640);
    QTest::qWait(300);
    QWidget* stop = frame->findChild<QWidget*>("stopButton");
    QVERIFY(stop);
    const QSize windowSize = frame->size();
    const QRect stopRect = GlobalRect(stop);
    const int statusHeight = frame->statusBar()->height();

    env_->settings()->SetEnableRtmp(true);
    env_->settings()->SetRtmpUrl("rtmp://127.0.0.1:1/live/nobody");
    // A slow machine: far below the nominal rate, so after four ticks the
    // statistics give way to the performance warning.
    frame->SetEngineSampleSource([] {
      VQFrame::EngineSample s;
      s.bytesPerSecond = 499999;
      s.framesPerSecond = 3.5;
      s.averageByteRate = 1000000;
      s.rtmpState = 2;
      return s;
    });
    // 132 s of recording left: the disk warning is appended.
    frame->SetFreeSpaceSource(
        [](const QString&) { return uint64_t(132555000); });
    QVERIFY(!env_->StartFromMenu().isEmpty());
    for (int tick = 0; tick < 6; ++tick) frame->OnTimer();
    QTest::qWait(500);

    auto* stats = qobject_cast<StatusLabel*>(env_->StatisticsLabel());
    auto* main = qobject_cast<StatusLabel*>(env_->MainLabel());
    auto* rtmp = qobject_cast<StatusLabel*>(env_->RtmpLabel());
    QVERIFY(stats && main && rtmp);
    QCOMPARE(stats->Line(),
             QCoreApplication::translate(
                 "VQFrame",
                 "System performance is insufficient.Encoded video cannot be "
                 "played normally."));
    QVERIFY(main->Line().endsWith(QCoreApplication::translate(
        "VQFrame", "!!! Disk space is not enough !!!")));
    QCOMPARE(rtmp->Line(),
             QCoreApplication::translate("VQFrame", "RTMP publishing"));

    QCOMPARE(frame->size(), windowSize);
    QCOMPARE(GlobalRect(stop), stopRect);
    QCOMPARE(frame->statusBar()->height(), statusHeight);
    const QRect bar = GlobalRect(frame->statusBar());
    int cut = 0;
    for (StatusLabel* label : {stats, main, rtmp}) {
      const QRect r = GlobalRect(label);
      QVERIFY2(label->isVisible(), qPrintable(label->Line()));
      QVERIFY2(bar.contains(r), qPrintable(label->Line()));
      QCOMPARE(r.top(), GlobalRect(main).top());
      // What is drawn fits the label.
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->ShownLine()) <=
                   label->contentsRect().width(),
               qPrintable(label->ShownLine()));
      if (label->Elided()) {
        ++cut;
        QCOMPARE(label->toolTip(), label->Line());
        QVERIFY(label->ShownLine().contains(QChar(0x2026)));
      } else {
        QCOMPARE(label->ShownLine(), label->Line());
        QVERIFY(label->toolTip().isEmpty());
      }
    }
    // The three texts together are wider than 800 pixels.
    QVERIFY(cut > 0);
    Screenshot(catalogue.isEmpty() ? "kestrium-status-en.png"
                                   : "kestrium-status-zh_TW.png");

    // Back to the plain line: whole again, in one row.
    frame->SetFreeSpaceSource(nullptr);
    frame->SetEngineSampleSource(nullptr);
    QVERIFY(env_->StopFromMenu());
    env_->settings()->SetEnableRtmp(false);
    QTest::qWait(300);
    QVERIFY(!main->Elided());
    QCOMPARE(frame->size(), windowSize);
    QCOMPARE(GlobalRect(stop), stopRect);
    QCoreApplication::removeTranslator(&translator);
  }
};

KESTRIUM_QTEST_MAIN_X11(FrameX11Test)
#include "frame_x11_test.moc"
