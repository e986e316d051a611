// The program as start-up builds it, for the Capture tab's suites: a
// simulation file naming the synthetic devices (never the machine's own),
// settings over a fresh storage folder that a test may prepare before the
// settings object reads its cache (as a saved store is read at start), the
// engine initialised with the monitor on, and the main window whose tab
// container holds the Capture tab. The engine is uninitialised before the
// window goes, since it keeps no way to forget an observer.
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_CAPTURE_CAPTURE_ENV_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_CAPTURE_CAPTURE_ENV_H_

#include <QComboBox>
#include <QDialog>
#include <QLCDNumber>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/test_support.h"
#include "vqdevice.h"
#include "vqframe.h"
#include "vqsettings.h"
#include "vqtabcapture.h"

namespace capture_test {

// Two synthetic video devices and two audio inputs with names of their
// own; extra is appended to the file (faults, formats).
std::string TwoOfEach(const std::string& extra = std::string());

class CaptureEnv {
 public:
  using Prepare = std::function<void(VQSettings*)>;

  CaptureEnv() = default;
  ~CaptureEnv() { Stop(); }
  CaptureEnv(const CaptureEnv&) = delete;
  CaptureEnv& operator=(const CaptureEnv&) = delete;

  // Writes simIni as the simulation file, stores the defaults of these
  // suites (recording to a file on, RTMP off, preview on, video device 0
  // at 640 x 360 and 30 frames per second, the first audio input), lets
  // prepare change the store, opens the settings anew so their cache reads
  // it, and makes and initialises the engine. False when it does not
  // initialise.
  bool Start(const std::string& simIni = std::string(),
             const Prepare& prepare = Prepare());
  // Builds the main window (after Start) and turns the monitor on, as
  // start-up does.
  VQFrame* MakeWindow(bool fullscreen = false);
  // Stops what runs, uninitialises the engine, then frees window, engine
  // and settings.
  void Stop();

  QString Storage() const {
    return QString::fromStdString(dir_.path() + "/storage");
  }
  const testing_support::TempDir& dir() const { return dir_; }
  VQSettings* settings() const { return settings_.get(); }
  VQDevice* engine() const { return engine_.get(); }
  VQFrame* frame() const { return frame_.get(); }
  VQTabCapture* Tab() const;

  QPushButton* Button(const char* name) const;
  QComboBox* VideoList() const;
  QComboBox* AudioList() const;
  QProgressBar* LevelBar() const;
  QLCDNumber* ElapsedDisplay() const;
  // The logo over the preview surface, or null while the live picture
  // runs.
  QWidget* Logo() const;

  // A stored value as the store holds it now (the settings' cache keeps
  // the values read at start for some keys).
  int Stored(const QString& key, int missing = -1) const;

  // Waits until the engine's recording flag is recording (0 or 1).
  bool WaitRecording(int recording, int timeoutMs = 10000) const;
  // Waits until the file holds more than bytes (a recording stopped before
  // its first sample leaves no file).
  static bool WaitForSize(const QString& path, qint64 bytes = 4096);

 private:
  testing_support::TempDir dir_;
  std::unique_ptr<VQSettings> settings_;
  std::unique_ptr<VQDevice> engine_;
  std::unique_ptr<VQFrame> frame_;
  bool initialised_ = false;
};

// Processes events until pred holds; false after timeoutMs.
bool Eventually(const std::function<bool()>& pred, int timeoutMs = 10000);

// Runs act on the modal dialog once it is up (polled from the event loop,
// also inside the dialog's own), then closes it unless act did.
void WhenModalDialog(std::function<void(QDialog*)> act);

// What ffprobe says of the streams: "h264,aac" and the like.
std::string ProbeCodecs(const std::string& path);
// ffprobe's "width,height,r_frame_rate" of the first video stream.
std::string ProbeVideo(const std::string& path);

}  // namespace capture_test

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_CAPTURE_CAPTURE_ENV_H_
