#include "vqcontainpreviewwnd.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "kestrium_globals.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace {

// The top-level dialog the container moves into for full screen. Under X11
// it is the only window the window manager ever sees come and go: the
// container itself only moves between two parents, so the native windows
// of the container and of the renderer's surface are never handed back and
// forth between the window manager and the main window (a mapped managed
// window reparented into the main window may be left unmapped by the
// manager). It cannot be closed on its own.
class FullScreenWindow : public QWidget {
 public:
  explicit FullScreenWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    QPalette black = palette();
    black.setColor(QPalette::Window, QColor(0, 0, 0, 255));
    setPalette(black);
    setAutoFillBackground(true);
    setWindowTitle(ProductTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

VQContainPreviewWnd::VQContainPreviewWnd(QWidget* parent) : QWidget(parent) {
  // A native window of its own, which keeps the surface's native window
  // (and the id the renderer draws into) whichever parent the container
  // has.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NativeWindow);
  // Full screen, the container takes the keys.
  setFocusPolicy(Qt::StrongFocus);
  QPalette black = palette();
  black.setColor(QPalette::Window, QColor(0, 0, 0, 255));
  setPalette(black);
  setAutoFillBackground(true);
}

void VQContainPreviewWnd::SetPreviewWnd(QWidget* preview) {
  preview_ = preview;
}

QRect VQContainPreviewWnd::LetterboxRect(int videoWidth, int videoHeight,
                                         int width, int height) {
  if (videoWidth <= 0 || videoHeight <= 0 || width <= 0 || height <= 0) {
    return QRect(0, 0, std::max(width, 0), std::max(height, 0));
  }
  const float aspect32 =
      static_cast<float>(videoWidth) / static_cast<float>(videoHeight);
  const double aspect = aspect32;
  const int fullWidthHeight = static_cast<int>(width / aspect);
  if (fullWidthHeight > height) {
    const int x = static_cast<int>((width - height * aspect) / 2);
    return QRect(x, 0, static_cast<int>(height * aspect), height);
  }
  const int y = static_cast<int>((height - width / aspect) / 2);
  return QRect(0, y, width, fullWidthHeight);
}

void VQContainPreviewWnd::LetterboxPreview() { Letterbox(width(), height()); }

void VQContainPreviewWnd::Letterbox(int width, int height) {
  if (!preview_) return;
  int videoWidth = 0, videoHeight = 0, duration = 0;
  TheSettings->GetVideoFormat(videoWidth, videoHeight, duration);
  // A stored format without a size has no aspect to keep: no surface
  // (which also leaves the renderer nothing to draw into) rather than a
  // picture of no shape.
  const QRect r = videoWidth > 0 && videoHeight > 0
                      ? LetterboxRect(videoWidth, videoHeight, width, height)
                      : QRect();
  preview_->setGeometry(r);
  TheDevice->SetPreviewClientSize(r.width(), r.height());
  TheDevice->RepositionRenderer();
}

bool VQContainPreviewWnd::IsFullScreen() const {
  return fullScreen_ && fullScreen_->isVisible() &&
         parentWidget() == fullScreen_;
}

void VQContainPreviewWnd::EnterFullScreen() {
  TheSettings->SetFullScreen(true);
  if (IsFullScreen()) return;
  QWidget* area = parentWidget();
  if (area) home_ = qobject_cast<QBoxLayout*>(area->layout());
  if (!fullScreen_) fullScreen_ = new FullScreenWindow(area);
  fullScreen_->layout()->addWidget(this);
  show();
  fullScreen_->showFullScreen();
  fullScreen_->activateWindow();
  setFocus();
  emit signalFullScreenChanged(true);
}

void VQContainPreviewWnd::LeaveFullScreen(bool activateMainWindow) {
  TheSettings->SetFullScreen(false);
  if (!IsFullScreen()) return;
  fullScreen_->hide();
  if (home_) {
    home_->addWidget(this);
    show();
    if (activateMainWindow) parentWidget()->window()->activateWindow();
  }
  emit signalFullScreenChanged(false);
}

void VQContainPreviewWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (IsFullScreen()) {
    LeaveFullScreen(true);
  } else {
    EnterFullScreen();
  }
  event->accept();
}

void VQContainPreviewWnd::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (IsFullScreen() && (key == Qt::Key_Escape || key == Qt::Key_Return ||
                         key == Qt::Key_Enter)) {
    LeaveFullScreen(true);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void VQContainPreviewWnd::paintEvent(QPaintEvent*) {
  // The background is filled by Qt; the picture is the renderer's.
  { QPainter painter(this); }
  TheDevice->RepaintRenderer();
}

void VQContainPreviewWnd::resizeEvent(QResizeEvent* event) {
  Letterbox(event->size().width(), event->size().height());
}

void VQContainPreviewWnd::closeEvent(QCloseEvent* event) {
  // The full-screen window cannot be closed on its own.
  if (IsFullScreen()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}
