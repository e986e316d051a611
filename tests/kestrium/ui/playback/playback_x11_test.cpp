// The playback tab as a person sees it: the whole window on a private X
// server with openbox, the tab chosen with a click, the recordings listed
// with whole dates and lengths, then a row chosen with the mouse, the
// right-click menu's Delete clicked and its question answered with the
// keyboard. The screenshot stays in the build folder.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "common/test_support.h"
#include "kestrium/ui/common/qt_test_env.h"
#include "kestrium/ui/frame/frame_env.h"
#include "kestrium/ui/playback/playback_env.h"
#include "vqtabplayback.h"
#include "vqtabwnd.h"

namespace {

using frame_test::FrameEnv;
using playback_test::Eventually;

bool XDo(const QStringList& args) {
  std::vector<std::string> argv{"xdotool"};
  for (const QString& a : args) argv.push_back(a.toStdString());
  return testing_support::RunProcess(argv, 10000).exitCode == 0;
}

bool ClickAt(const QPoint& p, int button = 1) {
  return XDo({"mousemove", QString::number(p.x()), QString::number(p.y()),
              "click", QString::number(button)});
}

QImage Screenshot(const QString& name) {
  const std::string path = ui_test::ArtifactDir() + "/" + name.toStdString();
  if (testing_support::RunProcess({"import", "-window", "root", path}, 20000)
          .exitCode != 0) {
    return QImage();
  }
  return QImage(QString::fromStdString(path))
      .convertToFormat(QImage::Format_RGB32);
}

// Pixels of the colour within rect (give or take a little).
int PixelsOf(const QImage& shot, const QRect& rect, QRgb colour) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) < 12 &&
          std::abs(qGreen(p) - qGreen(colour)) < 12 &&
          std::abs(qBlue(p) - qBlue(colour)) < 12) {
        ++n;
      }
    }
  }
  return n;
}

}  // namespace

class PlaybackX11Test : public QObject {
  Q_OBJECT

 private:
  VQTabPlayback* Tab() const {
    return env_->frame()->findChild<VQTabPlayback*>();
  }
  QTreeWidget* List() const { return Tab()->FileList(); }
  QString Video() const { return env_->Storage() + "/Video"; }

  // The global rectangle of a row's cell.
  QRect Cell(int row, int column) const {
    const QRect r = List()->visualItemRect(List()->topLevelItem(row));
    const int x = List()->header()->sectionViewportPosition(column);
    const QRect cell(x, r.top(), List()->header()->sectionSize(column),
                     r.height());
    return QRect(List()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }

  // The first text that does not fit its cell, or that lies beyond the
  // list's right edge; empty when every one shows whole.
  QString FirstCutText() const {
    const int right = List()->viewport()->mapToGlobal(QPoint(0, 0)).x() +
                      List()->viewport()->width();
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
      for (int column = 0; column < 4; ++column) {
        const QString text = List()->topLevelItem(row)->text(column);
        const QRect cell = Cell(row, column);
        if (List()->fontMetrics().horizontalAdvance(text) >= cell.width() - 8 ||
            (!text.isEmpty() &&
             cell.left() + List()->fontMetrics().horizontalAdvance(text) >
                 right)) {
          return text;
        }
      }
    }
    return QString();
  }

  std::unique_ptr<FrameEnv> env_;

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
    env_ = std::make_unique<FrameEnv>();
    QVERIFY(env_->Start());
    for (int i = 0; i < 3; ++i) {
      QVERIFY(playback_test::WriteMp4(
          Video() + QString("/2026.03.0%1 10.00.00.mp4").arg(i + 1),
          (i + 1) * 3725900));
    }
    VQFrame* frame = env_->MakeWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame));
  }

  void cleanupTestCase() { env_.reset(); }

  void showsTheRecordingsWhole() {
    QTabBar* tabs = env_->frame()->TabWnd()->Tabs()->tabBar();
    QVERIFY(ClickAt(
        tabs->mapToGlobal(tabs->tabRect(VQTabWnd::kPlaybackTab).center())));
    QVERIFY(Eventually([&] {
      return Tab()->isVisible() && List()->topLevelItemCount() == 3;
    }));
    QTest::qWait(300);  // painted
    const QImage shot = Screenshot("kestrium-playback.png");
    QVERIFY(!shot.isNull());
    // The first row stands out in the selection colour; every text fits
    // its column (nothing cut to an ellipsis).
    const QRect first = Cell(0, 0);
    QVERIFY(PixelsOf(shot, first,
                     List()->palette().color(QPalette::Highlight).rgb()) >
            first.width() * first.height() / 3);
    const QString cut = FirstCutText();
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    QCOMPARE(List()->topLevelItem(0)->text(3).right(5), QString("02:05"));
  }

  // The mouse chooses a row, the right-click menu's Delete asks, Return
  // answers Yes: the file goes.
  void deleteFromTheContextMenu() {
    const QString name = List()->topLevelItem(1)->text(0);
    QVERIFY(ClickAt(Cell(1, 0).center()));
    QVERIFY(Eventually(
        [&] { return List()->currentItem() == List()->topLevelItem(1); }));
    QVERIFY(ClickAt(Cell(1, 0).center(), 3));
    QMenu* menu = Tab()->ContextMenu();
    QVERIFY(
        Eventually([&] { return QApplication::activePopupWidget() == menu; }));
    QAction* remove = Tab()->findChild<QAction*>("actionDelete");
    // The question is answered from the keyboard once it shows (it runs
    // its own event loop inside the click).
    bool asked = false;
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isActiveWindow()) return;
      asked = box->text() == "Do you confirm to delete the selected files?";
      answer.stop();
      Screenshot("kestrium-playback-question.png");
      XDo({"key", "Return"});
    });
    answer.start();
    QVERIFY(Eventually([&] {
      return menu->isVisible() && !menu->actionGeometry(remove).isEmpty();
    }));
    QVERIFY(ClickAt(menu->mapToGlobal(menu->actionGeometry(remove).center())));
    QVERIFY(Eventually([&] { return List()->topLevelItemCount() == 2; }));
    QVERIFY(asked);
    QVERIFY(!QFile::exists(Video() + "/" + name));
    QCOMPARE(List()->currentItem(), List()->topLevelItem(1));
  }
};

KESTRIUM_QTEST_MAIN_X11(PlaybackX11Test)
#include "playback_x11_test.moc"
