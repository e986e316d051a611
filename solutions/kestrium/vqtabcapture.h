// The Capture tab. For now it holds the preview: the black container with
// the native surface the renderer draws into. At construction it opens the
// saved video device into the surface and the saved audio input, and
// registers as an engine observer; the full-screen commands of the main
// window end here.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_VQTABCAPTURE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_VQTABCAPTURE_H_

#include <QWidget>

#include "ivqdevicenotify.h"

class VQContainPreviewWnd;
class VQPreviewWnd;

class VQTabCapture : public QWidget, public IVQDeviceNotify {
  Q_OBJECT

 public:
  // fullscreen: the start-up option; the preview goes full screen (or, when
  // the last run ended there, stays in the window).
  VQTabCapture(bool fullscreen, QWidget* parent = nullptr);

  // Re-centres the preview surface and lets the engine fit the renderer.
  virtual void LetterboxPreview();

  VQContainPreviewWnd* PreviewContainer() const { return container_; }
  VQPreviewWnd* PreviewSurface() const { return preview_; }

 public slots:
  // Toggles full screen from the saved state.
  void OnCheckBoxFullScreen();
  void ShowFullScreen();
  void ShowNormal();

 private:
  void OpenSavedVideoDevice();
  void OpenSavedAudioInput();

  QWidget* previewArea_ = nullptr;
  VQContainPreviewWnd* container_ = nullptr;
  VQPreviewWnd* preview_ = nullptr;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_VQTABCAPTURE_H_
