// The Capture tab as a person sees it, on a private X server with openbox:
// the synthetic bars letterboxed on black and moving, the Full Screen
// button and a double-click covering the whole screen and Escape bringing
// the preview back where it was, Space starting and stopping a recording,
// the property dialog over the window, and the logo when no live picture
// is wanted. The screenshots stay in the build folder.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include "common/test_support.h"
#include "kestrium/ui/capture/capture_env.h"
#include "kestrium/ui/capture/x11_screen.h"
#include "kestrium/ui/common/modal_box_watcher.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "vqcontainpreviewwnd.h"
#include "vqpreviewwnd.h"

namespace {

using capture_test::BarColoursIn;
using capture_test::CaptureEnv;
using capture_test::ClickAt;
using capture_test::Eventually;
using capture_test::GlobalRect;
using capture_test::Key;
using capture_test::Screenshot;
using capture_test::ShareOf;

const QRgb kBlack = qRgb(0, 0, 0);
// The ring of the built-in logo.
const QRgb kLogoOrange = qRgb(255, 140, 0);

}  // namespace

class CaptureX11Test : public QObject {
  Q_OBJECT

 private:
  VQContainPreviewWnd* Container() const {
    return env_->Tab()->PreviewContainer();
  }
  VQPreviewWnd* Surface() const { return env_->Tab()->PreviewSurface(); }

  // A screenshot in which the bars show inside rect (a flash turns them
  // white for a frame each second, and a busy machine paints late, so
  // screenshots until they do).
  static bool BarsShowIn(const QString& name, const QRect& rect, QImage* shot) {
    return Eventually([&] {
      QTest::qWait(300);
      *shot = Screenshot(name);
      return !shot->isNull() && BarColoursIn(*shot, rect) >= 5;
    });
  }

  bool FullScreenCoversTheScreen(const QString& shotName) {
    const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    if (!Eventually([&] { return Container()->IsFullScreen(); })) return false;
    if (!Eventually([&] { return GlobalRect(Container()) == screen; }))
      return false;
    QImage shot;
    if (!BarsShowIn(shotName, screen, &shot)) return false;
    // 16:9 on 1280 x 800: black bands above and below the picture.
    const QRect picture = GlobalRect(Surface());
    return picture.width() == screen.width() && picture.top() > 8 &&
           ShareOf(shot, QRect(0, 0, screen.width(), picture.top() - 2),
                   kBlack) > 0.98;
  }

  bool BackAt(const QRect& container, const QRect& surface) {
    return Eventually([&] {
      return !Container()->IsFullScreen() &&
             GlobalRect(Container()) == container &&
             GlobalRect(Surface()) == surface && Surface()->isVisible();
    });
  }

  std::unique_ptr<CaptureEnv> env_;
  std::unique_ptr<ui_test::ModalBoxWatcher> watcher_;
  QRect container_;  // where the preview sits in the tab
  QRect surface_;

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
    env_ = std::make_unique<CaptureEnv>();
    watcher_ = std::make_unique<ui_test::ModalBoxWatcher>();
    // A 16:9 capture: letterboxed in the tab and on the screen.
    QVERIFY(env_->Start(std::string(), [](VQSettings* s) {
      s->SetVideoFormat(1280, 720, 333333);
    }));
    VQFrame* frame = env_->MakeWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
  }

  void cleanupTestCase() {
    env_.reset();
    watcher_.reset();
  }

  void previewIsLetterboxedAndMoves() {
    QTest::qWait(300);
    container_ = GlobalRect(Container());
    surface_ = GlobalRect(Surface());
    QVERIFY(surface_.width() == container_.width());
    QVERIFY(surface_.top() > container_.top() + 4);
    QImage shot;
    QVERIFY2(BarsShowIn("capture-tab.png", surface_, &shot),
             "no colour bars in the preview");
    // Black above and below the picture, inside the container.
    const QRect above(container_.left(), container_.top(), container_.width(),
                      surface_.top() - container_.top() - 1);
    const QRect below(container_.left(), surface_.bottom() + 2,
                      container_.width(),
                      container_.bottom() - surface_.bottom() - 2);
    QVERIFY(ShareOf(shot, above, kBlack) > 0.98);
    QVERIFY(ShareOf(shot, below, kBlack) > 0.98);
    // Live: the bars move between two screenshots.
    QTest::qWait(300);
    const QImage later = Screenshot("capture-tab-later.png");
    const QRect bars = surface_.adjusted(0, 0, 0, -surface_.height() / 2);
    QVERIFY(!later.isNull());
    QVERIFY(later.copy(bars) != shot.copy(bars));
    QVERIFY(watcher_->boxes().isEmpty());
  }

  void fullScreenButtonAndEscape() {
    QPushButton* button = env_->Button("fullScreenButton");
    QVERIFY(ClickAt(GlobalRect(button).center()));
    QVERIFY2(FullScreenCoversTheScreen("capture-fullscreen.png"),
             "the preview does not cover the screen");
    QVERIFY(env_->settings()->GetFullScreen());
    QVERIFY(
        Eventually([&] { return Container()->window()->isActiveWindow(); }));
    QVERIFY(Key("Escape"));
    QVERIFY2(BackAt(container_, surface_),
             "the preview is not back where it was");
    QVERIFY(!env_->settings()->GetFullScreen());
    QImage shot;
    QVERIFY(BarsShowIn("capture-back.png", surface_, &shot));
  }

  void doubleClickToggles() {
    QVERIFY(ClickAt(surface_.center(), 2));
    QVERIFY(FullScreenCoversTheScreen("capture-doubleclick.png"));
    QVERIFY(ClickAt(GlobalRect(Surface()).center(), 2));
    QVERIFY(BackAt(container_, surface_));
  }

  // Space on the preview starts the recording and stops it.
  void spaceStartsAndStops() {
    env_->frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(env_->frame()));
    QVERIFY(ClickAt(surface_.center()));
    QVERIFY(Eventually([&] { return Container()->hasFocus(); }));
    QVERIFY(Key("space"));
    QVERIFY(env_->WaitRecording(1));
    const QString mp4 = env_->engine()->GetRecordPath();
    QVERIFY(CaptureEnv::WaitForSize(mp4));
    QTest::qWait(1200);
    Screenshot("capture-recording.png");
    QVERIFY(!env_->Button("startButton")->isEnabled());
    QVERIFY(Key("space"));
    QVERIFY(env_->WaitRecording(0));
    QCOMPARE(capture_test::ProbeCodecs(mp4.toStdString()),
             std::string("h264,aac"));
    QVERIFY(watcher_->boxes().isEmpty());
  }

  // The picture-control dialog over the window: a click on the
  // brightness slider's track moves it a page, Escape closes it, and the
  // value is saved.
  void propertyDialog() {
    int chosen = -1;
    bool closed = false;
    // The dialog runs its own event loop inside the click: it is driven
    // from there.
    capture_test::WhenModalDialog([&](QDialog* dialog) {
      if (!Eventually([&] { return dialog->isActiveWindow(); })) return;
      auto* brightness = dialog->findChild<QSlider*>("slider0");
      if (!brightness) return;
      const int before = brightness->value();
      const QRect track = GlobalRect(brightness);
      if (!ClickAt(QPoint(track.right() - 4, track.center().y()))) return;
      if (!Eventually([&] { return brightness->value() > before; })) return;
      chosen = brightness->value();
      QTest::qWait(300);
      Screenshot("capture-property-dialog.png");
      QPointer<QDialog> open(dialog);
      closed = Key("Escape") &&
               Eventually([&] { return !open || !open->isVisible(); });
    });
    QVERIFY(ClickAt(GlobalRect(env_->Button("propertyButton")).center()));
    QVERIFY(Eventually([&] { return closed; }));
    QVERIFY(chosen > 0);
    QVERIFY(Eventually([] { return !QApplication::activeModalWidget(); }));
    QCOMPARE(env_->Stored("AMP-0-VALUE"), chosen);
  }

  // Without the live picture the surface shows the logo, fitted; with it
  // back, the bars.
  void logoWithoutLivePicture() {
    env_->settings()->SetVideoPreview(false);
    env_->engine()->SetPreview(false);
    env_->engine()->NotifyUnPreview(true);
    QImage shot;
    QVERIFY(Eventually(
        [&] {
          QTest::qWait(200);
          shot = Screenshot("capture-logo.png");
          return !shot.isNull() && ShareOf(shot, surface_, kLogoOrange) > 0.02;
        },
        5000));
    QVERIFY(BarColoursIn(shot, surface_) < 2);
    env_->settings()->SetVideoPreview(true);
    env_->engine()->SetPreview(true);
    env_->engine()->NotifyUnPreview(false);
    env_->Tab()->LetterboxPreview();
    QVERIFY(BarsShowIn("capture-live-again.png", surface_, &shot));
  }
};

KESTRIUM_QTEST_MAIN_X11(CaptureX11Test)
#include "capture_x11_test.moc"
