// The black area of the capture tab that holds the preview surface: it
// keeps the surface centred at the capture's aspect ratio, and it is the
// window that goes full screen (on a double-click, on the capture tab's
// command, on the main window's Return key) and comes back on Escape,
// Return, Enter or a second double-click.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQCONTAINPREVIEWWND_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQCONTAINPREVIEWWND_H_

#include <QRect>
#include <QWidget>

class QBoxLayout;

class VQContainPreviewWnd : public QWidget {
  Q_OBJECT

 public:
  explicit VQContainPreviewWnd(QWidget* parent = nullptr);

  // The surface to keep centred (set once; it is this widget's child).
  void SetPreviewWnd(QWidget* preview);
  // Centres the surface for the saved capture size and lets the engine fit
  // the renderer to it. A saved size of 0 (or less) on either side shows
  // no surface.
  void LetterboxPreview();

  // Where a videoWidth x videoHeight picture goes in a width x height
  // container: the full width (letterbox) unless that is too high, else the
  // full height (pillarbox). The aspect is a 32-bit float, the rest is
  // computed in double and truncated toward zero, so a 16:9 picture gets a
  // full-width height one pixel short of the exact value. A size of 0 or
  // less on either side gives the whole container.
  static QRect LetterboxRect(int videoWidth, int videoHeight, int width,
                             int height);

  // Full screen: the container leaves the tab for a top-level dialog that
  // covers the screen, or goes back into the tab. Both store the state in
  // the "FullScreen" setting; leaving can activate the main window.
  bool IsFullScreen() const;
  void EnterFullScreen();
  void LeaveFullScreen(bool activateMainWindow);

 signals:
  // After each change between the tab and full screen, however it came
  // (key, double-click, command): the tab container sets the preview the
  // way the screen now shown wants it.
  void signalFullScreenChanged(bool fullScreen);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Letterbox(int width, int height);

  QWidget* preview_ = nullptr;
  // The full-screen window, made on the first entry, and the layout the
  // container comes back to.
  QWidget* fullScreen_ = nullptr;
  QBoxLayout* home_ = nullptr;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQCONTAINPREVIEWWND_H_
