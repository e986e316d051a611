/*
 * Connects the native preview surface to the engine. A paint event asks TheDevice to repaint the
 * renderer. A resize first passes the new client size and then has the renderer repositioned.
 * Double-click, key and close events get QWidget's default handling.
 */
#include "vqpreviewwnd.h"

#include <QResizeEvent>

#include "kestrium_globals.h"
#include "vqdevice.h"

VQPreviewWnd::VQPreviewWnd(QWidget* parent) : QWidget(parent) {
  // A window of its own for the renderer, without making the tab and the
  // main window native too.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With updates disabled, update() and repaint() do nothing, but window-system paint events still
  // reach paintEvent; OnSetUnPreview turns updates back on while the logo is shown.
  setUpdatesEnabled(false);
}

void VQPreviewWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
}

void VQPreviewWnd::keyPressEvent(QKeyEvent* event) {
  QWidget::keyPressEvent(event);
}

void VQPreviewWnd::paintEvent(QPaintEvent*) { TheDevice->RepaintRenderer(); }

void VQPreviewWnd::resizeEvent(QResizeEvent* event) {
  TheDevice->SetPreviewClientSize(event->size().width(),
                                  event->size().height());
  TheDevice->RepositionRenderer();
}

void VQPreviewWnd::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
}
