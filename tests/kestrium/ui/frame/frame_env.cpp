/*
 * Builds the program's settings, engine and main window inside a test, and takes them down again.
 * Start writes an optional simulator ini into the temporary folder and sets KESTRIUM_SIM to it. It
 * then sets the product globals, fills fresh settings over the temporary storage, and creates and
 * initialises the engine, publishing both through TheSettings and TheDevice. MakeWindow needs
 * Start first, since it uses engine_. Stop undoes this and clears the globals and the variable.
 * The other helpers trigger menu actions and poll with Qt Test's qWaitFor.
 */
#include "kestrium/ui/frame/frame_env.h"

#include <stdlib.h>

#include <QAction>
#include <QFileInfo>
#include <QTest>
#include <QTextDocument>

#include "kestrium_globals.h"
#include "message_boxes.h"

namespace frame_test {

bool FrameEnv::Start(const std::string& simIni) {
  if (simIni.empty()) {
    unsetenv("KESTRIUM_SIM");
  } else {
    const std::string path = dir_.File("sim.ini");
    testing_support::WriteFile(path, simIni);
    setenv("KESTRIUM_SIM", path.c_str(), 1);
  }
  ProductName = "Kestrium";
  ProductVersion = "V2.1";
  ProductTitle = ProductName + " " + ProductVersion;
  CompanyName = "Orvane";
  message_boxes::SetUnattended(false);
  settings_ = std::make_unique<VQSettings>();
  settings_->clear();
  settings_->SetRootStorage(Storage());
  settings_->SetEnableRecord(true);
  settings_->SetEnableRtmp(false);
  settings_->SetVideoPreview(true);
  settings_->SetVideoIndex(0);
  settings_->SetColorSpace(0);
  settings_->SetVideoFormat(640, 360, 333333);
  settings_->SetAudioIndex(1);
  engine_ = std::make_unique<VQDevice>(settings_.get());
  TheSettings = settings_.get();
  TheDevice = engine_.get();
  // A nonzero InitDevice result counts as success; initialised_ decides whether Stop calls
  // UninitDevice.
  initialised_ = engine_->InitDevice() != 0;
  return initialised_;
}

VQFrame* FrameEnv::MakeWindow(bool fullscreen) {
  frame_ = std::make_unique<VQFrame>(fullscreen);
  engine_->SetMonitorPower(true);
  return frame_.get();
}

void FrameEnv::Stop() {
  // Stop also runs from the destructor; on a second call engine_ is null, so only the resets,
  // globals and variable are touched.
  if (engine_) {
    engine_->StopRecord();
    engine_->ReleaseAudioDevice();
    engine_->CloseVideoDevice();
    if (initialised_) engine_->UninitDevice();
    initialised_ = false;
  }
  frame_.reset();
  engine_.reset();
  settings_.reset();
  TheDevice = nullptr;
  TheSettings = nullptr;
  unsetenv("KESTRIUM_SIM");
}

QLabel* FrameEnv::MainLabel() const {
  return frame_->findChild<QLabel*>("mainLabel");
}
QLabel* FrameEnv::StatisticsLabel() const {
  return frame_->findChild<QLabel*>("statisticsLabel");
}
QLabel* FrameEnv::RtmpLabel() const {
  return frame_->findChild<QLabel*>("rtmpLabel");
}

QString FrameEnv::Shown(const QLabel* label) {
  // AutoText and rich text both take the HTML path, so markup is stripped before comparison.
  if (label->textFormat() == Qt::PlainText) return label->text();
  QTextDocument doc;
  doc.setHtml(label->text());
  return doc.toPlainText();
}

QString FrameEnv::StartFromMenu() {
  frame_->findChild<QAction*>("actionStart")->trigger();
  // Ten seconds for the recording flag; on timeout the empty string signals failure.
  if (!QTest::qWaitFor([&] { return engine_->IsRecording() != 0; }, 10000)) {
    return QString();
  }
  return engine_->GetRecordPath();
}

bool FrameEnv::WaitForSamples(const QString& path, qint64 bytes) {
  // Strictly greater: a file that does not exist yet reports size 0 and keeps the wait going.
  return QTest::qWaitFor([&] { return QFileInfo(path).size() > bytes; }, 30000);
}

bool FrameEnv::WaitRecording(int recording) {
  return Eventually([&] { return engine_->IsRecording() == recording; });
}

bool FrameEnv::StopFromMenu() {
  frame_->findChild<QAction*>("actionStop")->trigger();
  return QTest::qWaitFor([&] { return engine_->IsRecording() == 0; }, 10000);
}

bool Eventually(const std::function<bool()>& pred, int timeoutMs) {
  return QTest::qWaitFor(pred, timeoutMs);
}

std::string ProbeCodecs(const std::string& path) {
  const testing_support::ProcessResult r = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
       "csv=p=0", path});
  if (r.exitCode != 0) return "ffprobe failed: " + r.err;
  std::string out;
  // Newlines become single commas, skipping blank lines: "h264\naac\n" gives "h264,aac," and the
  // trailing comma is dropped below.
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

}  // namespace frame_test
