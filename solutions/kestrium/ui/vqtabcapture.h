// The Capture tab: the video device and audio input lists, the live
// preview (the black container with the native surface the renderer draws
// into, or the logo when there is no live picture), the audio level bar,
// and the Start, Stop, Snapshot, Full Screen and Property commands with
// the elapsed time of a recording.
//
// At construction it opens the saved video device into the surface,
// restores the device's saved picture controls, opens the saved audio
// input and registers as an engine observer; the full-screen commands of
// the main window end here. It follows the engine's recording state
// through IVQDeviceNotify.
//
// GUI thread only: every observer operation it overrides is raised on the
// GUI thread. The audio level it shows is written by the capture library's
// audio thread into the engine; the tab only reads the latest value on its
// timer.
//
// Re-entry: message boxes run their own event loop, so a second start's
// command or an engine error may stop a recording while the stop question
// of this tab waits; the question then ends and nothing is stopped twice.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABCAPTURE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABCAPTURE_H_

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "ivqdevicenotify.h"

class QComboBox;
class QLCDNumber;
class QProgressBar;
class QPushButton;
class QTimer;
class VQContainPreviewWnd;
class VQPreviewWnd;

class VQTabCapture : public QWidget, public IVQDeviceNotify {
  Q_OBJECT

 public:
  // Millisecond ticks of the elapsed display (32 bits, wrapping).
  using TickSource = std::function<uint32_t()>;
  // Bytes this user may still write on the file system of the folder.
  using FreeSpaceSource = std::function<uint64_t(const QString& folder)>;

  // Timer intervals in milliseconds.
  static constexpr int kElapsedInterval = 1000;
  static constexpr int kLevelInterval = 200;
  static constexpr int kAudioRestartInterval = 4 * 60 * 60 * 1000;

  // fullscreen: the start-up option; the preview goes full screen (or, when
  // the last run ended there, stays in the window). TheDevice and
  // TheSettings must be set.
  VQTabCapture(bool fullscreen, QWidget* parent = nullptr);

  // Re-centres the preview surface and lets the engine fit the renderer.
  virtual void LetterboxPreview();

  VQContainPreviewWnd* PreviewContainer() const { return container_; }
  VQPreviewWnd* PreviewSurface() const { return preview_; }

  // "hh:mm:ss" of a number of seconds; the hours are not capped.
  static QString ElapsedText(uint32_t seconds);

  // Seams for tests: the clock of the elapsed display and the free-space
  // measure of the stop. By default port::TickCount32 and
  // port::DiskFreeBytes.
  void SetTickSource(TickSource source);
  void SetFreeSpaceSource(FreeSpaceSource source);

  // ---- IVQDeviceNotify ------------------------------------------------------
  void OnRecordStarted(QString fileName) override;
  void OnRecordStopped() override;
  void OnRecordStopping() override;
  void OnSnapshotTaken(QString fileName) override;
  void OnVideoFormatChanged() override;

 public slots:
  void OnCaptureProperty();
  // Toggles full screen from the saved state.
  void OnCheckBoxFullScreen();
  void OnButtonRecord();
  void OnButtonStop();
  // Also the observer operation: true shows the logo in place of the live
  // picture.
  void OnSetUnPreview(bool unPreview) override;
  void OnButtonSnapshot();
  void OnTimer();
  void OnTimerVoice();
  void OnTimerRestartDSound();
  void OnVideoDeviceChanged(int index);
  void OnAudioDeviceChanged(int index);
  void ShowFullScreen();
  void ShowNormal();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateCommandRow();
  void CreateDeviceRow();
  void CreatePreviewRow();
  void CreateTimers();
  void ConnectWidgets();
  void OpenSavedVideoDevice();
  void RestorePictureControls();
  void OpenSavedAudioInput();
  // True when the Capture tab is the one its tab widget shows (or the tab
  // stands alone).
  bool IsShownTab() const;
  bool AnyTargetEnabled() const;
  // Start and Snapshot follow the engine: a capture runs and a target is
  // enabled (and, for Start, no recording runs).
  void UpdateCommandButtons();
  // The folder of the recording file, measured for free space.
  QString RecordFolder() const;
  // The preview surface's native window for the engine's renderer.
  uintptr_t PreviewWindow() const;

  QWidget* previewArea_ = nullptr;
  VQContainPreviewWnd* container_ = nullptr;
  VQPreviewWnd* preview_ = nullptr;
  QPushButton* propertyButton_ = nullptr;
  QComboBox* videoDevices_ = nullptr;
  QComboBox* audioDevices_ = nullptr;
  QPushButton* fullScreenButton_ = nullptr;
  QTimer* elapsedTimer_ = nullptr;
  uint32_t startTick_ = 0;
  QTimer* levelTimer_ = nullptr;
  QTimer* audioRestartTimer_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* snapshotButton_ = nullptr;
  QProgressBar* levelBar_ = nullptr;
  QLCDNumber* elapsedDisplay_ = nullptr;
  // Between OnRecordStarted and OnRecordStopped.
  bool recording_ = false;
  // OnButtonStop is under way (it may wait in its question's event loop).
  bool stopping_ = false;
  TickSource tick_;
  FreeSpaceSource freeSpace_;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABCAPTURE_H_
