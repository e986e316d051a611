// The main window's central widget: the Capture, Playback and Settings
// tabs. It tells the engine whether the live preview is wanted when the
// user switches tabs and forwards the full-screen commands to the capture
// tab.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABWND_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABWND_H_

#include <QWidget>

class QTabWidget;
class VQTabCapture;
class VQTabPlayback;
class VQTabSetting;

class VQTabWnd : public QWidget {
  Q_OBJECT

 public:
  // Tab positions.
  enum { kCaptureTab = 0, kPlaybackTab = 1, kSettingsTab = 2 };

  // Builds the tabs: settings first, then capture, then playback, which is
  // the order in which they hear the engine (the main window comes last).
  VQTabWnd(bool fullscreen, QWidget* parent = nullptr);

  QTabWidget* Tabs() const { return tabWidget_; }
  VQTabCapture* CaptureTab() const { return captureTab_; }

 public slots:
  void FullScreen();
  void RestoreWnd();
  void OnTabCurrentChanged(int index);
  // Full screen shows the live picture whichever tab it came from; back in
  // the tab, the preview is as that tab wants it.
  void OnFullScreenChanged(bool fullScreen);

 private:
  QTabWidget* tabWidget_ = nullptr;
  VQTabSetting* settingTab_ = nullptr;
  VQTabCapture* captureTab_ = nullptr;
  VQTabPlayback* playbackTab_ = nullptr;
  // The engine's preview flag when full screen began (the Playback tab
  // keeps it as it was).
  bool previewBeforeFullScreen_ = true;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABWND_H_
