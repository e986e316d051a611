// The preview surface: a native X11 child window into which the capture
// library's renderer draws with its own connection. Qt never paints it (no
// backing store, no background, updates off); it only tells the engine
// when the surface must be repainted or has changed size. Keys and
// double-clicks it does not use reach its container.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQPREVIEWWND_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQPREVIEWWND_H_

#include <QWidget>

class VQPreviewWnd : public QWidget {
  Q_OBJECT

 public:
  explicit VQPreviewWnd(QWidget* parent = nullptr);

  // The renderer draws on screen: Qt has no paint engine for the surface.
  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQPREVIEWWND_H_
