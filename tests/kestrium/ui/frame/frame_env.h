// The program as start-up builds it, inside a test: settings over a fresh
// storage folder, the engine on the synthetic devices (initialised, the
// monitor on) and the main window with its tabs, set into the program's
// globals. The engine is uninitialised before the window goes, since it
// keeps no way to forget an observer.
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_FRAME_FRAME_ENV_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_FRAME_FRAME_ENV_H_

#include <QLabel>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/test_support.h"
#include "vqdevice.h"
#include "vqframe.h"
#include "vqsettings.h"

namespace frame_test {

class FrameEnv {
 public:
  FrameEnv() = default;
  ~FrameEnv() { Stop(); }
  FrameEnv(const FrameEnv&) = delete;
  FrameEnv& operator=(const FrameEnv&) = delete;

  // Points KESTRIUM_SIM at simIni (empty: the default devices), makes the
  // settings (recording to a file on, RTMP off, preview on, video device 0
  // at 640 x 360 and 30 frames per second, the synthetic audio input) and
  // the engine, and initialises it. False when it does not initialise.
  bool Start(const std::string& simIni = std::string());
  // Builds the main window (after Start) and turns the monitor on, as
  // start-up does.
  VQFrame* MakeWindow(bool fullscreen = false);
  // Stops what runs, uninitialises the engine, then frees window, engine
  // and settings.
  void Stop();

  std::string storage() const { return dir_.path() + "/storage"; }
  QString Storage() const { return QString::fromStdString(storage()); }
  const testing_support::TempDir& dir() const { return dir_; }

  VQSettings* settings() const { return settings_.get(); }
  VQDevice* engine() const { return engine_.get(); }
  VQFrame* frame() const { return frame_.get(); }

  QLabel* MainLabel() const;
  QLabel* StatisticsLabel() const;
  QLabel* RtmpLabel() const;
  // What a person reads in the label (markup rendered).
  static QString Shown(const QLabel* label);

  // Starts a recording from the File menu's Start; the MP4 path, empty
  // when it did not start.
  QString StartFromMenu();
  // Waits until the running recording's file holds more than bytes of
  // samples (a recording stopped before its first sample leaves no file).
  bool WaitForSamples(const QString& path, qint64 bytes = 4096);
  // Waits until the engine's recording flag is recording (0 or 1).
  bool WaitRecording(int recording);
  // Stops from the File menu's Stop and waits until it has.
  bool StopFromMenu();

 private:
  testing_support::TempDir dir_;
  std::unique_ptr<VQSettings> settings_;
  std::unique_ptr<VQDevice> engine_;
  std::unique_ptr<VQFrame> frame_;
  bool initialised_ = false;
};

// Processes events until pred holds; false after timeoutMs. (Qt Test's
// QTRY_ macros do the same, with a loop in every test body.)
bool Eventually(const std::function<bool()>& pred, int timeoutMs = 10000);

// Frames of recorded video and audio as ffprobe reports them: "h264,aac".
std::string ProbeCodecs(const std::string& path);

}  // namespace frame_test

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_FRAME_FRAME_ENV_H_
