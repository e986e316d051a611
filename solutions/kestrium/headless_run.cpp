/*
 * Reports a headless recording run on standard output and ends the program when the recording
 * stops. OnRecordStarted sets the recording flag and says where the file goes. OnRecordStopped
 * acts only after a start, says the recording finished and queues the end callback.
 */
#include "headless_run.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <utility>

#include "vqsettings.h"

namespace headless_run {

namespace {

// Flushed after each line, so messages show at once even when stdout is a pipe or a file.
void Say(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

bool IsHeadless(const QString& platformName) {
  return platformName == QLatin1String("offscreen") ||
         platformName == QLatin1String("minimal");
}

RecordingRun::RecordingRun(VQSettings* settings, std::function<void()> end)
    : settings_(settings), end_(std::move(end)) {}

void RecordingRun::OnRecordStarted(QString fileName) {
  recording_ = true;
  if (fileName.isEmpty()) {
    Say(QCoreApplication::translate("Startup", "Streaming (no file is recorded)."));
  } else {
    path_ = QDir::cleanPath(settings_->GetRootStorage() +
                            QStringLiteral("/Video/") + fileName);
    Say(QCoreApplication::translate("Startup", "Recording to %1").arg(path_));
  }
  Say(QCoreApplication::translate(
          "Startup", "Stop with Ctrl+C, or from another terminal with: %1 -send-stop")
          .arg(QCoreApplication::applicationFilePath()));
}

void RecordingRun::OnRecordStopped() {
  // A stop without a start, or a second stop, says nothing and does not end the program twice.
  if (!recording_) return;
  recording_ = false;
  if (!path_.isEmpty()) {
    Say(QCoreApplication::translate("Startup", "Recording finished: %1").arg(path_));
  }
  // Queued: the engine and the window are still inside the stop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [end = end_] { end(); },
      Qt::QueuedConnection);
}

}  // namespace headless_run
