/*
 * Reports a headless recording run on the console and ends the program once the recording stops.
 * OnRecordStarted sets the recording flag and keeps the file's path under the storage root's Video
 * folder. It also warns when no sound will be recorded. OnRecordStopped acts only after a start:
 * it asks fileState what became of that file, puts normal news on stdout and failures on stderr,
 * then queues end on the event loop. Unset callbacks fall back to the settings' audio index and to
 * a finished file.
 */
#include "headless_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <utility>

#include "vqsettings.h"

namespace headless_run {

namespace {

void Say(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Failures go to stderr, so a script can tell them apart from the progress lines on stdout.
void SayError(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

bool IsHeadless(const QString& platformName) {
  return platformName == QLatin1String("offscreen") ||
         platformName == QLatin1String("minimal");
}

RecordingRun::RecordingRun(VQSettings* settings, std::function<void()> end,
                           std::function<RecordFileState()> fileState,
                           std::function<bool()> hasSound)
    : settings_(settings),
      end_(std::move(end)),
      fileState_(std::move(fileState)),
      hasSound_(std::move(hasSound)) {}

void RecordingRun::OnRecordStarted(QString fileName) {
  recording_ = true;
  if (fileName.isEmpty()) {
    Say(QCoreApplication::translate("Startup",
                                    "Streaming (no file is recorded)."));
  } else {
    // cleanPath folds a doubled slash from a root ending in '/': "/data/" + "/Video/" + "a.mp4"
    // gives "/data/Video/a.mp4".
    path_ = QDir::cleanPath(settings_->GetRootStorage() +
                            QStringLiteral("/Video/") + fileName);
    Say(QCoreApplication::translate("Startup", "Recording to %1").arg(path_));
  }
  // No audio input is the default: a first recording would have no sound
  // and nothing would say so.
  if (!(hasSound_ ? hasSound_() : settings_->GetAudioIndex() > 0)) {
    // Without hasSound, an AudioIndex above 0 counts as a chosen input, since 0 stands for no
    // audio input.
    Say(QCoreApplication::translate(
            "Startup",
            "No sound is recorded: no audio input is chosen. Choose one on "
            "the Capture tab, or set AudioIndex=N (the Nth audio input, 1 "
            "for the first) in the [General] section of %1.")
            .arg(settings_->StorePath()));
  }
  // applicationFilePath gives the running executable's full path, so the hint can be pasted as it
  // stands.
  Say(QCoreApplication::translate(
          "Startup",
          "Stop with Ctrl+C, or from another terminal with: %1 -send-stop")
          .arg(QCoreApplication::applicationFilePath()));
}

void RecordingRun::OnRecordStopped() {
  // A stop without a start, or a repeated stop, neither reports nor ends the program again.
  if (!recording_) return;
  recording_ = false;
  // An empty path means streaming only: there is no file to report on, but the program still ends
  // below.
  if (!path_.isEmpty()) {
    // Finished only when the file was closed: every other end says what
    // became of the file.
    switch (fileState_ ? fileState_() : RecordFileState::kFinished) {
      case RecordFileState::kFinished:
        Say(QCoreApplication::translate("Startup", "Recording finished: %1")
                .arg(path_));
        break;
      case RecordFileState::kRepaired:
        SayError(
            QCoreApplication::translate(
                "Startup",
                "Recording failed: %1 could not be finished; it was repaired.")
                .arg(path_));
        break;
      case RecordFileState::kKeptForRepair:
        SayError(QCoreApplication::translate(
                     "Startup",
                     "Recording failed: %1 could not be finished; it is kept "
                     "with its "
                     "journal and will be repaired at the next start.")
                     .arg(path_));
        break;
      // The parent folder is looked at now, after the stop, to choose between the two messages.
      case RecordFileState::kLost:
        // What was removed: the file alone, or its folder with it.
        SayError(
            QFileInfo(QFileInfo(path_).absolutePath()).isDir()
                ? QCoreApplication::translate(
                      "Startup",
                      "Recording failed: %1 was removed during the "
                      "recording; the recording is lost.")
                      .arg(path_)
                : QCoreApplication::translate(
                      "Startup",
                      "Recording failed: the folder of %1 was removed during "
                      "the recording; the recording is lost.")
                      .arg(path_));
        break;
      // Any other state lands here and is reported as a file that was never written.
      default:
        SayError(
            QCoreApplication::translate(
                "Startup",
                "Recording stopped before anything was written: no file %1.")
                .arg(path_));
        break;
    }
  }
  // Queued: the engine and the window are still inside the stop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [end = end_] { end(); },
      Qt::QueuedConnection);
}

}  // namespace headless_run
