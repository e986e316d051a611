#include "vqframe.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <cstdio>

#include "autostart.h"
#include "device_error.h"
#include "format_text.h"
#include "kestrium_globals.h"
#include "message_boxes.h"
#include "open_file.h"
#include "port/file_util.h"
#include "port/log.h"
#include "record_boxes.h"
#include "recording_repair.h"
#include "rtmp_state.h"
#include "statuslabel.h"
#include "storage_path.h"
#include "vqdevice.h"
#include "vqsettings.h"
#include "vqtabwnd.h"

namespace {

// Folder names below the storage folder: part of the storage layout, never
// translated.
const char kVideoFolder[] = "Video";
const char kSnapshotFolder[] = "Snapshot";

// The build number the About box shows after the version.
const char kBuildNumber[] = "2806";

// Seconds of recording left on the disk below which the status line warns,
// and below which it stops the recording.
constexpr int64_t kWarnSeconds = 300;
constexpr int64_t kStopSeconds = 60;

// How long the report of a snapshot taken during a recording stays before
// the status ticks take the main label back: the next tick, a second away
// at most and at once on a busy machine whose events run late together,
// would leave it no time to be read.
constexpr qint64 kSnapshotReportMs = 3000;

// Ticks in a row below 80 % of the nominal frame rate after which the
// statistics give way to the performance warning.
constexpr int kSlowTicksForWarning = 4;

// Seconds of recording the free space still holds: (free - tail) / rate,
// 0 when the free space does not exceed what the muxer still needs, and
// plenty when no rate is known yet.
int64_t SecondsLeft(uint64_t freeBytes, uint64_t tailBytes,
                    int averageByteRate) {
  if (averageByteRate <= 0) return 10000;
  if (freeBytes <= tailBytes) return 0;
  return static_cast<int64_t>((freeBytes - tailBytes) /
                              static_cast<uint64_t>(averageByteRate));
}

VQFrame::EngineSample SampleEngine() {
  VQFrame::EngineSample s;
  TheDevice->GetStatistics(&s.bytesPerSecond, &s.framesPerSecond);
  s.averageByteRate = TheDevice->GetAverageByteRate();
  s.tailBytes = TheDevice->GetMp4TailSize();
  s.rtmpState = TheDevice->GetRtmpState();
  return s;
}

uint64_t DiskFree(const QString& folder) {
  return port::DiskFreeBytes(folder.toUtf8().toStdString());
}

}  // namespace

VQFrame::VQFrame(bool fullscreen, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      engineSample_(&SampleEngine),
      freeSpace_(&DiskFree) {
  setWindowTitle(ProductTitle);
  tabWnd_ = new VQTabWnd(fullscreen, this);
  setCentralWidget(tabWnd_);
  CreateActions();
  CreateMenus();
  CreateStatusBar();
  setWindowIcon(QIcon(":/kestrium.ico"));
  const QByteArray geometry = TheSettings->GetFrameGeometry();
  if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(800, 640);
  TheDevice->AddNotify(this);
  // Every observer, this window too, learns the open device's name.
  TheDevice->NotifyVideoDeviceName(QString());
  recording_ = 0;
  SetMainText(tr("Ready"));
  setMinimumWidth(800);
  ConnectQueued();
}

// The engine keeps no way to remove an observer: the window outlives the
// engine's last notification (start-up uninitialises the engine first).
VQFrame::~VQFrame() {
  // Its result, queued to this window, is dropped with the window.
  if (repairThread_.joinable()) repairThread_.join();
}

void VQFrame::ConnectQueued() {
  // Every command of a second start and every engine-thread notification
  // reaches its slot through the GUI thread's event loop.
  connect(this, &VQFrame::signalExit, this, &VQFrame::OnMenuExit,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalSnapshot, this, &VQFrame::OnMenuSnapshot,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalStart, this, &VQFrame::AutoStartRecord,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalStop, this, &VQFrame::OnMenuStop,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalFullScreen, tabWnd_, &VQTabWnd::FullScreen,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalRestoreWnd, tabWnd_, &VQTabWnd::RestoreWnd,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalError, this, &VQFrame::DealError,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalCloseAudioDevice, this,
          &VQFrame::CloseAudioDevice, Qt::QueuedConnection);
  connect(this, &VQFrame::signalShowUp, this, &VQFrame::OnShowUp,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalCreateVideoRenderer, this,
          &VQFrame::OnCreateVideoRenderer, Qt::QueuedConnection);
}

void VQFrame::SetEngineSampleSource(EngineSampleSource source) {
  engineSample_ =
      source ? std::move(source) : EngineSampleSource(&SampleEngine);
}

void VQFrame::SetFreeSpaceSource(FreeSpaceSource source) {
  freeSpace_ = source ? std::move(source) : FreeSpaceSource(&DiskFree);
}

// ---- menus and status bar ---------------------------------------------------

void VQFrame::CreateActions() {
  startAction_ = new QAction(style()->standardIcon(QStyle::SP_DialogNoButton),
                             tr("&Start"), this);
  startAction_->setObjectName("actionStart");
  startAction_->setShortcut(QKeySequence(tr("Ctrl+R")));
  startAction_->setStatusTip(
      tr("Record to a file or push video and audio streams"));
  connect(startAction_, &QAction::triggered, this, &VQFrame::OnMenuRecord);

  stopAction_ = new QAction(style()->standardIcon(QStyle::SP_MediaStop),
                            tr("&Stop"), this);
  stopAction_->setObjectName("actionStop");
  stopAction_->setShortcut(QKeySequence(tr("Ctrl+S")));
  stopAction_->setStatusTip(tr("Stop record and push streams"));
  stopAction_->setEnabled(false);
  connect(stopAction_, &QAction::triggered, this, &VQFrame::OnMenuStop);

  snapshotAction_ = new QAction(tr("S&napshot"), this);
  snapshotAction_->setObjectName("actionSnapshot");
  snapshotAction_->setShortcut(QKeySequence(tr("Ctrl+N")));
  snapshotAction_->setStatusTip(tr("Snapshot"));
  connect(snapshotAction_, &QAction::triggered, this, &VQFrame::OnMenuSnapshot);

  exitAction_ = new QAction(tr("&Exit"), this);
  exitAction_->setObjectName("actionExit");
  exitAction_->setShortcut(QKeySequence(tr("Ctrl+X")));
  exitAction_->setStatusTip(tr("Exit the application"));
  connect(exitAction_, &QAction::triggered, this, &VQFrame::OnMenuExit);

  aboutAction_ = new QAction(tr("&About..."), this);
  aboutAction_->setObjectName("actionAbout");
  aboutAction_->setStatusTip(tr("Show the application's About box"));
  connect(aboutAction_, &QAction::triggered, this, &VQFrame::OnMenuAbout);

  OnMenuAutoStart();
}

void VQFrame::OnMenuAutoStart() {
  // -1 (the installer's "on") is stored as 1.
  const int boot = TheSettings->GetBoot();
  const bool on = boot == 1 || boot == -1;
  TheSettings->SetBoot(on ? 1 : 0);
  if (!autostart::SetEnabled(on)) {
    port::LogWarning("The autostart entry could not be %s",
                     on ? "written" : "removed");
  }
}

void VQFrame::CreateMenus() {
  fileMenu_ = menuBar()->addMenu(tr("&File"));
  fileMenu_->setObjectName("menuFile");
  fileMenu_->addAction(startAction_);
  fileMenu_->addAction(stopAction_);
  fileMenu_->addSeparator();
  fileMenu_->addAction(snapshotAction_);
  fileMenu_->addSeparator();
  fileMenu_->addAction(exitAction_);
  helpMenu_ = menuBar()->addMenu(tr("&Help"));
  helpMenu_->setObjectName("menuHelp");
  helpMenu_->addAction(aboutAction_);
}

void VQFrame::CreateStatusBar() {
  statusBar()->setStyleSheet("QStatusBar::item{border: 0px}");
  mainLabel_ = new StatusLabel;
  mainLabel_->setObjectName("mainLabel");
  connect(mainLabel_, &QLabel::linkActivated, this, &VQFrame::OnlinkActivated);
  rtmpLabel_ = new StatusLabel;
  rtmpLabel_->setObjectName("rtmpLabel");
  rtmpLabel_->hide();
  statisticsLabel_ = new StatusLabel;
  statisticsLabel_->setObjectName("statisticsLabel");
  statisticsLabel_->hide();
  // Statistics, main line and RTMP state side by side in one row, whatever
  // they say: a text that does not fit is cut (and whole in its tooltip),
  // so the status bar never grows a second row, which would shrink the
  // tabs and move their buttons, or widen the window.
  statusContainer_ = new QWidget;
  statusLayout_ = new QHBoxLayout(statusContainer_);
  statusLayout_->setContentsMargins(0, 0, 0, 0);
  statusLayout_->setSpacing(10);
  statusLayout_->addWidget(statisticsLabel_, 0);
  statusLayout_->addWidget(mainLabel_, 1);
  statusLayout_->addWidget(rtmpLabel_, 0);
  statusBar()->addWidget(statusContainer_, 1);
  statusTimer_ = new QTimer(this);
  statusTimer_->setInterval(1000);
  connect(statusTimer_, &QTimer::timeout, this, &VQFrame::OnTimer);
}

void VQFrame::SetMainText(const QString& text) { mainLabel_->SetLine(text); }

void VQFrame::SetMainTextWithLink(const QString& text) {
  mainLabel_->SetLineWithLink(text, tr("Open File"));
}

// ---- status tick ------------------------------------------------------------

void VQFrame::OnTimer() { UpdateStatus(); }

void VQFrame::UpdateStatus() {
  // A recording whose stop has begun has nothing left to guard: a tick
  // while the stop's question waits would put the disk guard's box over
  // it and queue a second stop.
  if (!recording_ || TheDevice->IsStopping()) return;
  if (TheSettings->GetEnableRecord() && recordFile_ && !GuardRecordFile())
    return;
  const EngineSample sample = engineSample_();
  UpdateStatistics(sample);
  if (TheSettings->GetEnableRecord() && recordFile_ && !GuardDisk(sample)) {
    return;
  }
  if (TheSettings->GetEnableRtmp()) ShowRtmpState(sample.rtmpState);
}

void VQFrame::UpdateStatistics(const EngineSample& sample) {
  if (slowTicks_ >= kSlowTicksForWarning) {
    statisticsLabel_->SetLine(
        tr("System performance is insufficient.Encoded video cannot be played "
           "normally."));
    return;
  }
  // 80 % of the nominal rate; the duration is in 100 ns units and never 0.
  const double slowBelow = 8000000.0 / TheSettings->GetVideonFrameDuration();
  if (slowBelow > sample.framesPerSecond) {
    ++slowTicks_;
  } else {
    slowTicks_ = 0;
  }
  const double bitsPerSecond = static_cast<double>(sample.bytesPerSecond) * 8;
  statisticsLabel_->SetLine(
      tr("Frame rate: %1 FPS, bitrate: %2")
          .arg(QString::asprintf("%.2f", sample.framesPerSecond),
               FormatBitRate(bitsPerSecond)));
}

bool VQFrame::GuardDisk(const EngineSample& sample) {
  const uint64_t freeBytes = freeSpace_(RecordFolder());
  const int64_t size = recordFile_->size();
  QString line = tr("Recording, size: %1, disk: %2")
                     .arg(FormatByteSize(size),
                          FormatByteSize(static_cast<int64_t>(freeBytes)));
  const int64_t seconds =
      SecondsLeft(freeBytes, sample.tailBytes, sample.averageByteRate);
  if (seconds < kWarnSeconds) line += tr("!!! Disk space is not enough !!!");
  if (seconds < kStopSeconds) {
    // One stop and one box: no further tick of this recording runs, even
    // while the box waits in its own event loop.
    statusTimer_->stop();
    TheDevice->StopFeeding();
    emit signalStop();
    message_boxes::Critical(
        this, ProductTitle,
        tr("Disk space is not enough. \nRecording has been stopped."));
    return false;
  }
  const bool reportShown = snapshotReported_.isValid() &&
                           snapshotReported_.elapsed() < kSnapshotReportMs;
  if (!reportShown || seconds < kWarnSeconds) SetMainText(line);
  return true;
}

bool VQFrame::GuardRecordFile() {
  if (!TheDevice->IsRecordFileLost()) return true;
  // Everything written from now on would go into a file nobody can open:
  // stopped as on a write error, which says so with the file's state.
  statusTimer_->stop();
  TheDevice->StopFeeding();
  DealError(DeviceErrorWrite);
  return false;
}

QString VQFrame::FileStateText() const {
  const QString& name = recordName_;
  switch (TheDevice->GetRecordFileState()) {
    case RecordFileState::kRepaired:
      return tr("The video file %1 could not be finished and was repaired.")
          .arg(name);
    case RecordFileState::kKeptForRepair:
      return tr("The video file %1 could not be finished: it is kept with its "
                "journal and "
                "will be repaired at the next start.")
          .arg(name);
    case RecordFileState::kLost:
      // What was removed: the file alone, or its folder with it.
      if (QFileInfo(
              storage_path::Join(TheSettings->GetRootStorage(), kVideoFolder))
              .isDir()) {
        return tr("The video file %1 was removed during the recording: the "
                  "recording is lost.")
            .arg(name);
      }
      return tr("The folder of the video file %1 was removed during the "
                "recording: the "
                "recording is lost.")
          .arg(name);
    default: return QString();
  }
}

void VQFrame::RepairUnfinishedRecordings() {
  if (repairThread_.joinable()) return;
  const QString folder =
      storage_path::Join(TheSettings->GetRootStorage(), kVideoFolder);
  // Repairing reads and rewrites whole files: never on the GUI thread.
  repairThread_ = std::thread([this, folder] {
    const recording_repair::FolderResult result =
        recording_repair::RepairFolder(folder, [this](const QString& name) {
          port::MutexLock lock(&repairMutex_);
          repairing_ = name;
        });
    {
      port::MutexLock lock(&repairMutex_);
      repairing_.clear();
    }
    if (result.repaired.isEmpty() && result.refused.isEmpty()) return;
    QMetaObject::invokeMethod(
        this,
        [this, result] { ShowRepairResult(result.repaired, result.refused); },
        Qt::QueuedConnection);
  });
}

QString VQFrame::RepairUnderWay() const {
  port::MutexLock lock(&repairMutex_);
  return repairing_;
}

void VQFrame::ShowRepairResult(const QStringList& repaired,
                               const QStringList& refused) {
  QString text;
  if (!repaired.isEmpty()) {
    text = tr("Unfinished recordings repaired: %1.")
               .arg(repaired.join(QStringLiteral(", ")));
  }
  if (!refused.isEmpty()) {
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += tr("Unfinished recordings that could not be repaired: %1.")
                .arg(refused.join(QStringLiteral(", ")));
  }
  port::LogInfo("%s\n", text.toLocal8Bit().constData());
  // With nobody at a screen, said where a headless run says what it does.
  if (message_boxes::Unattended()) {
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
  }
  // A recording's own line takes the place at its next tick.
  SetMainText(text);
}

void VQFrame::ShowRtmpState(int state) {
  switch (state) {
    case RtmpDisconnected: rtmpLabel_->SetLine(tr("RTMP disconnected")); break;
    case RtmpConnecting: rtmpLabel_->SetLine(tr("RTMP connecting")); break;
    default: rtmpLabel_->SetLine(tr("RTMP publishing")); break;
  }
}

// ---- commands ---------------------------------------------------------------

bool VQFrame::AnyTargetEnabled() const {
  return TheSettings->GetEnableRecord() || StreamingEnabled();
}

bool VQFrame::StreamingEnabled() const {
  return TheSettings->GetEnableRtmp() || TheSettings->GetEnableMpegTs();
}

QString VQFrame::RecordFolder() const {
  if (recordFile_) return QFileInfo(recordFile_->fileName()).absolutePath();
  return storage_path::Join(TheSettings->GetRootStorage(), kVideoFolder);
}

void VQFrame::AutoStartRecord() {
  if (AnyTargetEnabled()) OnMenuRecord();
}

void VQFrame::OnMenuRecord() {
  if (recording_) return;
  int err = 0;
  if (TheDevice->StartRecord(&err)) return;
  record_boxes::StartFailed(this, err);
}

void VQFrame::OnMenuStop() {
  if (!recording_ || stopping_) return;
  stopping_ = true;
  record_boxes::StopRecording(this, RecordFolder(), freeSpace_,
                              [this] { return shuttingDown_; });
  stopping_ = false;
  // A close that failed is said here unless an error report says it.
  const QString fileState = FileStateText();
  if (!reportingError_ && !fileState.isEmpty()) {
    message_boxes::Critical(this, ProductTitle, fileState);
  }
}

void VQFrame::OnMenuSnapshot() {
  int err = 0;
  if (TheDevice->CreateSnapshot(&err)) return;
  record_boxes::SnapshotFailed(this, err);
}

void VQFrame::OnMenuExit() { close(); }

void VQFrame::OnMenuAbout() {
  const QString text = ProductName + " " + ProductVersion + "." + kBuildNumber +
                       "\n" + CompanyName + "\n" + WebAddress + "\n" +
                       RightsNotice;
  message_boxes::Plain(nullptr, tr("About"), text);
}

void VQFrame::DealError(int code) {
  if (code != DeviceErrorEncode && code != DeviceErrorWrite) return;
  // Only the call that stops the recording reports it: the errors of one
  // failure arrive in bursts (one per failed put), and a stop already under
  // way (waiting in its question) is not this call's.
  const bool wasRunning = recording_ && !stopping_;
  // A later error of the same burst can arrive while the stop's question
  // is open (its event loop runs): it must not clear the flag of the call
  // that is reporting, or the stop would say the file's state twice.
  const bool alreadyReporting = reportingError_;
  reportingError_ = true;
  OnMenuStop();
  reportingError_ = alreadyReporting;
  if (!wasRunning || recording_) return;
  message_boxes::Critical(
      this, ProductTitle,
      (code == DeviceErrorEncode
           ? tr("Encode fail ! Recording/streaming has been stopped !\n")
           : tr("Write file fail ! Recording has been stopped !\n")) +
          FileStateText());
}

void VQFrame::CloseAudioDevice(void* handle) {
  TheDevice->CloseAudioHandle(handle);
}

void VQFrame::OnShowUp() {
  if (isMaximized()) {
    showMaximized();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
}

void VQFrame::OnCreateVideoRenderer() { TheDevice->CreateRenderer(); }

void VQFrame::OnQProcessFinished(int, QProcess::ExitStatus) {
  if (QObject* process = sender()) process->deleteLater();
}

void VQFrame::OnlinkActivated(const QString&) {
  if (linkPath_.isEmpty()) return;
  if (QFileInfo(linkPath_).isFile()) {
    open_file::Open(this, linkPath_);
    return;
  }
  message_boxes::Critical(this, ProductTitle, tr("File does not exist"));
}

void VQFrame::CloseForShutdown() {
  shuttingDown_ = true;
  if (recording_ || TheDevice->IsRecording()) {
    TheDevice->StopFeeding();
    TheDevice->StopRecord();
  }
  message_boxes::DismissAll();
  close();
}

// ---- engine notifications ---------------------------------------------------

void VQFrame::OnRecordStarted(QString fileName) {
  startAction_->setEnabled(false);
  stopAction_->setEnabled(true);
  slowTicks_ = 0;
  snapshotReported_.invalidate();
  statusTimer_->start();
  recording_ = 1;
  const bool toFile = TheSettings->GetEnableRecord() && !fileName.isEmpty();
  if (toFile) {
    const QString path =
        storage_path::Join(TheSettings->GetRootStorage(), kVideoFolder) +
        fileName;
    recordFile_ = std::make_unique<QFile>(path);
    linkPath_ = path;
    recordName_ = fileName;
  }
  SetMainText(toFile ? tr("Recording") : QString());
  statisticsLabel_->ClearLine();
  statisticsLabel_->show();
  if (TheSettings->GetEnableRtmp()) {
    ShowRtmpState(TheDevice->GetRtmpState());
    rtmpLabel_->show();
  }
}

void VQFrame::OnRecordStopped() {
  if (!recording_) return;
  startAction_->setEnabled(AnyTargetEnabled());
  stopAction_->setEnabled(false);
  statusTimer_->stop();
  recording_ = 0;
  const QString fileState = FileStateText();
  if (recordFile_ && !fileState.isEmpty()) {
    // Said on the status line too: the box goes, the line stays.
    if (TheDevice->GetRecordFileState() == RecordFileState::kLost) {
      linkPath_.clear();
      SetMainText(fileState);
    } else {
      SetMainTextWithLink(fileState);
    }
  } else if (recordFile_ && recordFile_->exists()) {
    SetMainTextWithLink(tr("Stop record, make video file: %1, file size: %2.")
                            .arg(QFileInfo(linkPath_).fileName(),
                                 FormatByteSize(recordFile_->size())));
  } else {
    // Streaming only, or a recording stopped before its first sample,
    // which leaves no file to offer.
    if (recordFile_) linkPath_.clear();
    SetMainText(tr("Ready"));
  }
  statisticsLabel_->hide();
  rtmpLabel_->hide();
  recordFile_.reset();
  slowTicks_ = 0;
}

void VQFrame::OnRecordStopping() { statusTimer_->stop(); }

void VQFrame::OnSnapshotTaken(QString fileName) {
  const QString path =
      storage_path::Join(TheSettings->GetRootStorage(), kSnapshotFolder) +
      fileName;
  if (!recording_) linkPath_ = path;
  const QString message = tr("Snapshot ok, make image file: %1.").arg(fileName);
  if (recording_) {
    // A status tick replaces it after a while; the link stays the
    // recording's.
    SetMainText(message);
    snapshotReported_.start();
  } else {
    SetMainTextWithLink(message);
  }
}

void VQFrame::OnVideoDeviceName(QString name) {
  setWindowTitle(ProductTitle + " - " + name);
}

void VQFrame::OnVideoFormatChanged() {
  const bool ready = TheDevice->IsVideoCaptureStarted() && AnyTargetEnabled();
  startAction_->setEnabled(ready && !recording_);
  snapshotAction_->setEnabled(ready);
}

void VQFrame::OnDeviceError(int error) {
  // Engine thread: stop feeding at once, stop the recording from the GUI
  // thread.
  TheDevice->StopFeeding();
  emit signalError(error);
}

bool VQFrame::OnCloseAudioHandle(void* handle) {
  emit signalCloseAudioDevice(handle);
  return true;
}

bool VQFrame::OnRendererMissing() {
  emit signalCreateVideoRenderer();
  return true;
}

// ---- window events ----------------------------------------------------------

QString VQFrame::CloseQuestion() const {
  if (TheSettings->GetEnableRecord()) {
    return StreamingEnabled()
               ? tr("Do you confirm to close application on recording and "
                    "streaming?")
               : tr("Do you confirm to close application on recording?");
  }
  return StreamingEnabled()
             ? tr("Do you confirm to close application on streaming?")
             : tr("Do you confirm to close application?");
}

void VQFrame::closeEvent(QCloseEvent* event) {
  if (recording_ && !shuttingDown_) {
    // While the close question or a stop waits for its answer (in its own
    // event loop), a second request to close is no second question.
    if (askingClose_ || stopping_) {
      event->ignore();
      return;
    }
    askingClose_ = true;
    const auto answer =
        message_boxes::Ask(QMessageBox::Information, this, ProductTitle,
                           CloseQuestion(), QMessageBox::Yes);
    if (answer == QMessageBox::Yes) OnMenuStop();
    askingClose_ = false;
    if (answer != QMessageBox::Yes) {
      event->ignore();
      return;
    }
    event->accept();
  }
  TheSettings->SetFrameGeometry(saveGeometry());
  QMainWindow::closeEvent(event);
}

void VQFrame::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: event->accept(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      tabWnd_->FullScreen();
      event->accept();
      return;
    default: QMainWindow::keyPressEvent(event);
  }
}

void VQFrame::moveEvent(QMoveEvent* event) {
  TheDevice->RepositionRenderer();
  QMainWindow::moveEvent(event);
}

void VQFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    TheDevice->RepositionRenderer();
  }
  QMainWindow::changeEvent(event);
}
