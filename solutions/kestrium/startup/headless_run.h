// A run with nobody at a screen: Qt's offscreen platform, which ./run.sh
// chooses where there is no display. Message boxes are then logged and
// answered with their default, and a run started with -autostart is one
// recording: it says where it records (and that it records no sound, when
// no audio input is chosen: the default), and, when the recording stops (on
// Ctrl+C, SIGTERM, "kestrium -send-stop" or the disk guard), the program
// ends.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_HEADLESS_RUN_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_HEADLESS_RUN_H_

#include <QString>

#include <functional>

#include "ivqdevicenotify.h"
#include "recording_session.h"

class VQSettings;

namespace headless_run {

// True for the platforms that show nothing to anyone.
bool IsHeadless(const QString& platformName);

// The observer of a headless recording run; register it before the main
// window, and keep it until the engine is uninitialised.
class RecordingRun : public IVQDeviceNotify {
 public:
  // end runs from the event loop after the recording stopped; fileState
  // says, once it stopped, what became of its file (finished when not
  // given); hasSound, whether an audio input is open (when not given, the
  // settings choose one).
  RecordingRun(VQSettings* settings, std::function<void()> end,
               std::function<RecordFileState()> fileState = {},
               std::function<bool()> hasSound = {});

  void OnRecordStarted(QString fileName) override;
  void OnRecordStopped() override;

  // What was recorded: empty until a recording to a file started.
  QString path() const { return path_; }

 private:
  VQSettings* const settings_;
  const std::function<void()> end_;
  const std::function<RecordFileState()> fileState_;
  const std::function<bool()> hasSound_;
  QString path_;
  bool recording_ = false;
};

}  // namespace headless_run

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_HEADLESS_RUN_H_
