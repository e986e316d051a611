/*
 * Builds the capture program for tests and takes it down again. Start writes a simulation file and
 * points KESTRIUM_SIM at it. It resets the product globals, writes and syncs a fresh settings
 * store, and only then makes the settings object and engine, which it publishes through
 * TheSettings and TheDevice. The widget getters look up Capture tab children by object name, so
 * MakeWindow must have run first. Stop releases the devices, uninitialises the engine, then frees
 * window, engine and settings in that order.
 */
#include "kestrium/ui/capture/capture_env.h"

#include <stdlib.h>

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "kestrium_globals.h"
#include "message_boxes.h"
#include "vqpreviewwnd.h"
#include "vqtabwnd.h"

namespace capture_test {

std::string TwoOfEach(const std::string& extra) {
  return "[Video]\nCount=2\n"
         "[Video0]\nName=Bench Camera\n"
         "[Video1]\nName=Desk Camera\n"
         "[Audio]\nCount=2\n"
         "[Audio0]\nName=Line In\n"
         "[Audio1]\nName=Headset\nToneHz=440\n" +
         extra;
}

bool CaptureEnv::Start(const std::string& simIni, const Prepare& prepare) {
  // Always a simulation file: the machine's own devices never show up.
  const std::string sim = dir_.File("sim.ini");
  // An empty simIni still becomes a file, so KESTRIUM_SIM always names a simulation file.
  testing_support::WriteFile(sim, simIni.empty() ? "[Library]\n" : simIni);
  setenv("KESTRIUM_SIM", sim.c_str(), 1);
  ProductName = "Kestrium";
  ProductVersion = "V2.1";
  ProductTitle = ProductName + " " + ProductVersion;
  CompanyName = "Orvane";
  LogoImagePath.clear();
  message_boxes::SetUnattended(false);
  {
    // The store is written and destroyed before settings_ exists, so the new settings object reads
    // these values into its cache.
    VQSettings store;
    store.clear();
    store.SetRootStorage(Storage());
    store.SetEnableRecord(true);
    store.SetEnableRtmp(false);
    store.SetVideoPreview(true);
    store.SetFullScreen(false);
    store.SetVideoIndex(0);
    store.SetColorSpace(0);
    // The frame duration 333333 is the one the header gives as 30 frames per second.
    store.SetVideoFormat(640, 360, 333333);
    // Audio index 1 is the first input, because list entry 0 is the "not selected" item.
    store.SetAudioIndex(1);
    if (prepare) prepare(&store);
    store.sync();
  }
  settings_ = std::make_unique<VQSettings>();
  engine_ = std::make_unique<VQDevice>(settings_.get());
  TheSettings = settings_.get();
  TheDevice = engine_.get();
  // Stop calls UninitDevice only when this is true.
  initialised_ = engine_->InitDevice() != 0;
  return initialised_;
}

VQFrame* CaptureEnv::MakeWindow(bool fullscreen) {
  frame_ = std::make_unique<VQFrame>(fullscreen);
  engine_->SetMonitorPower(true);
  return frame_.get();
}

void CaptureEnv::Stop() {
  if (engine_) {
    engine_->StopRecord();
    engine_->ReleaseAudioDevice();
    engine_->CloseVideoDevice();
    if (initialised_) engine_->UninitDevice();
    initialised_ = false;
  }
  // The window is freed after UninitDevice and before the engine it was built over.
  frame_.reset();
  engine_.reset();
  settings_.reset();
  TheDevice = nullptr;
  TheSettings = nullptr;
  LogoImagePath.clear();
  unsetenv("KESTRIUM_SIM");
}

VQTabCapture* CaptureEnv::Tab() const { return frame_->TabWnd()->CaptureTab(); }

QPushButton* CaptureEnv::Button(const char* name) const {
  return Tab()->findChild<QPushButton*>(QLatin1String(name));
}

QComboBox* CaptureEnv::VideoList() const {
  return Tab()->findChild<QComboBox*>(QStringLiteral("videoDeviceList"));
}

QComboBox* CaptureEnv::AudioList() const {
  return Tab()->findChild<QComboBox*>(QStringLiteral("audioDeviceList"));
}

QProgressBar* CaptureEnv::LevelBar() const {
  return Tab()->findChild<QProgressBar*>(QStringLiteral("levelBar"));
}

QLCDNumber* CaptureEnv::ElapsedDisplay() const {
  return Tab()->findChild<QLCDNumber*>(QStringLiteral("elapsedDisplay"));
}

QWidget* CaptureEnv::Logo() const {
  return Tab()->PreviewSurface()->findChild<QWidget*>(
      QStringLiteral("objChild"));
}

int CaptureEnv::Stored(const QString& key, int missing) const {
  VQSettings store;
  return store.value(key, missing).toInt();
}

bool CaptureEnv::WaitRecording(int recording, int timeoutMs) const {
  return Eventually([&] { return engine_->IsRecording() == recording; },
                    timeoutMs);
}

bool CaptureEnv::WaitForSize(const QString& path, qint64 bytes) {
  return Eventually([&] { return QFileInfo(path).size() > bytes; }, 30000);
}

bool Eventually(const std::function<bool()>& pred, int timeoutMs) {
  return QTest::qWaitFor(pred, timeoutMs);
}

// Re-arms itself every 20 ms until a modal dialog is active. The timer also fires inside the
// dialog's own event loop.
void WhenModalDialog(std::function<void(QDialog*)> act) {
  QTimer::singleShot(20, [act]() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      WhenModalDialog(act);  // not up yet
      return;
    }
    // The QPointer turns null if act deleted the dialog, so reject runs only on a dialog that
    // still exists and shows.
    QPointer<QDialog> open(dialog);
    act(dialog);
    if (open && open->isVisible()) open->reject();
  });
}

namespace {

// With csv=p=0 ffprobe prints one line per stream, and newlines become single commas. For example
// "h264\naac\n" becomes "h264," then "h264,aac,", and the trailing comma is dropped to give
// "h264,aac".
std::string Probe(const std::vector<std::string>& what,
                  const std::string& path) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  argv.insert(argv.end(), what.begin(), what.end());
  argv.insert(argv.end(), {"-of", "csv=p=0", path});
  const testing_support::ProcessResult r = testing_support::RunProcess(argv);
  // The failure text carries stderr, so a failed comparison shows the cause.
  if (r.exitCode != 0) return "ffprobe failed: " + r.err;
  std::string out;
  for (char c : r.out) {
    if (c == '\n') {
      if (!out.empty() && out.back() != ',') out += ',';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

}  // namespace

std::string ProbeCodecs(const std::string& path) {
  return Probe({"-show_entries", "stream=codec_name"}, path);
}

std::string ProbeVideo(const std::string& path) {
  return Probe({"-select_streams", "v:0", "-show_entries",
                "stream=width,height,r_frame_rate"},
               path);
}

}  // namespace capture_test
