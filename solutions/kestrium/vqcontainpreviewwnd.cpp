#include "vqcontainpreviewwnd.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "kestrium_globals.h"
#include "vqdevice.h"
#include "vqsettings.h"

VQContainPreviewWnd::VQContainPreviewWnd(QWidget* parent) : QWidget(parent) {
  // A native window of its own: when a plain widget comes back from being
  // a top-level window, Qt destroys the native windows of its children, and
  // the renderer would go on drawing into a surface that no longer exists.
  // A native container keeps the surface's window (and its id) through
  // every change of full screen.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NativeWindow);
  QPalette black = palette();
  black.setColor(QPalette::Window, QColor(0, 0, 0, 255));
  setPalette(black);
  setAutoFillBackground(true);
}

void VQContainPreviewWnd::SetPreviewWnd(QWidget* preview) { preview_ = preview; }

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
  const QRect r = LetterboxRect(videoWidth, videoHeight, width, height);
  preview_->setGeometry(r);
  TheDevice->SetPreviewClientSize(r.width(), r.height());
  TheDevice->RepositionRenderer();
}

void VQContainPreviewWnd::EnterFullScreen() {
  setWindowFlags(Qt::Dialog);
  showFullScreen();
  TheSettings->SetFullScreen(true);
}

void VQContainPreviewWnd::LeaveFullScreen(bool activateMainWindow) {
  setWindowFlags(Qt::SubWindow);
  showNormal();
  TheSettings->SetFullScreen(false);
  // Back in the tab's layout, which places it again.
  if (QWidget* area = parentWidget()) {
    if (area->layout()) area->layout()->invalidate();
    if (activateMainWindow) area->window()->activateWindow();
  }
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
