// Kestrium's start: one program per user (a second start forwards its
// commands to the running one and ends), the options, the translations
// and the product identity, the engine, the main window, the threads that
// serve it, and the shut-down in the reverse order.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "branding.h"
#include "headless_run.h"
#include "instance_control.h"
#include "kestrium_globals.h"
#include "message_boxes.h"
#include "monitor_power.h"
#include "program_paths.h"
#include "program_resources.h"
#include "startup_options.h"
#include "ui_language.h"
#include "unix_signals.h"
#include "upgrade_thread.h"
#include "vqdevice.h"
#include "vqframe.h"
#include "vqsettings.h"

namespace {

using instance_control::Command;
using instance_control::Role;

// How long a second start keeps trying while the first one is still
// starting and does not listen yet.
constexpr int kForwardWaitMs = 10000;

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// The listener thread's handler: each command becomes the main window's
// queued signal.
void Forward(Command command) {
  VQFrame* frame = MainFrame.load();
  if (!frame) return;
  switch (command) {
    case Command::kShowUp: frame->EmitShowUp(); break;
    case Command::kExit: frame->EmitExit(); break;
    case Command::kSnapshot: frame->EmitSnapshot(); break;
    case Command::kStart: frame->EmitStart(); break;
    case Command::kStop: frame->EmitStop(); break;
    case Command::kFullScreen: frame->EmitFullScreen(); break;
    case Command::kRestoreWnd: frame->EmitRestoreWnd(); break;
  }
}

// SIGTERM, SIGINT and the end of a headless recording: the window's close
// road, which finishes a recording under way without asking.
void CloseProgram() {
  if (VQFrame* frame = MainFrame.load()) {
    frame->CloseForShutdown();
  } else {
    QCoreApplication::quit();
  }
}

void ReportNoDevice() {
  const QString text =
      QCoreApplication::translate("Startup", "Can't find device!");
  if (message_boxes::Unattended()) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox box(QMessageBox::Critical, ProductTitle, text, QMessageBox::Ok);
  message_boxes::FitTitle(&box);
  box.exec();
}

// Options 4 to 6: the run's settings, the translations, the identity.
void ApplyOptions(const startup::Options& options, VQSettings* settings,
                  ui_language::Translators* translators) {
  settings->SetAutoRecord(false);
  settings->Set64bitTime(false);
  if (options.autoRecord) settings->SetAutoRecord(true);
  if (options.time64) settings->Set64bitTime(true);
  const QString locale = QLocale::system().name();
  translators->Install(
      ui_language::Choose(options.english, options.traditional, locale));
  branding::Publish(branding::Read(branding::Folders(), locale));
}

// A settings file that is not used has been logged on stderr by the store;
// the window says it once too, from the event loop, so that the start and
// a recording asked for at the start do not wait for the box.
void ReportSettingsFile(VQFrame* frame, const VQSettings& settings) {
  if (settings.StoreProblem().isEmpty() || message_boxes::Unattended()) return;
  const QString text =
      QCoreApplication::translate(
          "Startup",
          "The settings file \"%1\" is not a file Kestrium can use, and was "
          "left as it is. Kestrium runs on the default settings and keeps "
          "changes only until it ends.")
          .arg(QDir::toNativeSeparators(settings.StorePath()));
  QTimer::singleShot(0, frame, [frame, text] {
    message_boxes::Critical(frame, ProductTitle, text);
  });
}

// A headless -autostart run must record something, or it would wait for
// ever for a stop that has nothing to stop.
bool HeadlessRunRecords(VQDevice* device) {
  if (device->IsRecording()) return true;
  std::fprintf(stderr, "%s\n",
               QCoreApplication::translate(
                   "Startup",
                   "Nothing is recording: recording to a file and RTMP are "
                   "both off, or the recording could not start.")
                   .toLocal8Bit()
                   .constData());
  return false;
}

// The start-up repair of a big recording can outlast the event loop; the
// window's end waits for it. Said, so that the wait is not taken for a
// hang and the program is not killed in the middle of a repair.
void ReportRepairUnderWay(const VQFrame& frame) {
  const QString name = frame.RepairUnderWay();
  if (name.isEmpty()) return;
  std::printf("%s\n", QCoreApplication::translate(
                          "Startup",
                          "Finishing the repair of the unfinished recording "
                          "%1; Kestrium ends when it is done.")
                          .arg(name)
                          .toLocal8Bit()
                          .constData());
  std::fflush(stdout);
}

struct Instance {
  instance_control::Place place;
  instance_control::Claim claim;
};

// From the engine's start to its end: steps 7 to 15.
int RunProgram(const startup::Options& options, const Instance& instance,
               VQSettings* settings, VQDevice* device,
               headless_run::RecordingRun* run) {
  if (!device->InitDevice()) {
    ReportNoDevice();
    return -1;
  }
  // The engine draws only while the monitor is on: it is told so at once.
  monitor_power::Watch power(
      monitor_power::MakeFor(QGuiApplication::platformName()),
      [device](bool on) { device->SetMonitorPower(on); });
  power.Start();

  const bool headless =
      headless_run::IsHeadless(QGuiApplication::platformName());
  const bool recordingRun = headless && options.autoRecord;
  if (recordingRun) device->AddNotify(run);

  auto frame = std::make_unique<VQFrame>(options.fullScreen);
  if (!(settings->GetBoot() != 0 && options.bootStart)) frame->show();
  MainFrame = frame.get();
  ReportSettingsFile(frame.get(), *settings);
  frame->RepairUnfinishedRecordings();

  // A listener that cannot start has said why; the program runs on.
  instance_control::Listener listener;
  if (instance.claim.role == Role::kFirst) {
    listener.Start(instance.place.socketPath, Forward);
  }

  if (settings->GetAutoRecord()) frame->AutoStartRecord();
  upgrade_thread::UpgradeThread upgrade;
  if (!options.noUpgrade && device->GetSerialNo()[0] != '\0') {
    upgrade.Start(device->GetSerialNo());
  }
  const int result =
      (recordingRun && !HeadlessRunRecords(device)) ? 1 : QApplication::exec();
  ReportRepairUnderWay(*frame);

  // Shut-down: the next start uses 1920 x 1080 whatever size was chosen.
  settings->SetVideoSize(1920, 1080);
  device->UninitDevice();
  upgrade.Join();
  listener.Stop();
  MainFrame = nullptr;
  frame.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const startup::Options options = startup::ParseOptions(Arguments(argc, argv));

  // One program per user: a later start forwards its commands to the
  // running one and ends, unless -multiple asks for a further program.
  Instance instance;
  const bool placed = instance_control::FindPlace(&instance.place);
  if (placed) {
    instance.claim = instance_control::ClaimInstance(
        instance.place, startup::CommandsToForward(options), kForwardWaitMs);
  }
  switch (instance.claim.role) {
    case Role::kRefused:
      std::fprintf(stderr, "Kestrium cannot start: %s.\n",
                   instance.claim.problem.c_str());
      return 1;
    case Role::kSecond:
      if (!instance.claim.delivered) {
        std::fprintf(stderr, "Cannot reach the running Kestrium: %s.\n",
                     instance.claim.problem.c_str());
        if (!options.multiple) return 1;
      }
      if (!options.multiple) return 0;
      break;
    case Role::kAlone:
      // A command for a running program must never start one of its own:
      // the program it was meant for may be recording on.
      if (!options.sends.empty()) {
        std::fprintf(stderr,
                     "Cannot reach the running Kestrium: %s; the commands "
                     "were not sent.\n",
                     placed ? "its lock file cannot be made"
                            : "there is no private folder for its socket");
        return 1;
      }
      break;
    case Role::kFirst: break;
  }

  const QString exeFolder = program_paths::GetExeFolder();
  if (!exeFolder.isEmpty()) {
    QCoreApplication::addLibraryPath(exeFolder + QStringLiteral("/plugins"));
  }
  QApplication app(argc, argv);
  program_resources::Init();
  if (headless_run::IsHeadless(QGuiApplication::platformName())) {
    message_boxes::SetUnattended(true);
  }
  // Installed early: a signal that comes while the program starts is
  // served as soon as the event loop runs.
  unix_signals::TerminationSignals termination([](int) { CloseProgram(); });
  termination.Install();

  int result;
  {
    VQSettings settings;
    // Before the engine, which may still call it while it ends.
    headless_run::RecordingRun run(
        &settings, CloseProgram,
        [] {
          return TheDevice ? TheDevice->GetRecordFileState()
                           : RecordFileState::kNone;
        },
        [] { return TheDevice && TheDevice->GetAudioDeviceIndex() >= 0; });
    VQDevice device(&settings);
    TheSettings = &settings;
    TheDevice = &device;
    ui_language::Translators translators;
    ApplyOptions(options, &settings, &translators);
    result = RunProgram(options, instance, &settings, &device, &run);
    TheDevice = nullptr;
    TheSettings = nullptr;
  }
  // The lock goes last: until here a new start finds this program running.
  instance.claim.lock.reset();
  return result;
}
