#include "vqtabcapture.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrium_globals.h"
#include "message_boxes.h"
#include "port/file_util.h"
#include "port/ticks.h"
#include "previewlogo.h"
#include "record_boxes.h"
#include "storage_path.h"
#include "vqcontainpreviewwnd.h"
#include "vqdevice.h"
#include "vqpreviewwnd.h"
#include "vqsettings.h"

// Q_INIT_RESOURCE names a function at global scope: the pictures of this
// tab are in a static library, whose resources register only when asked.
static void InitCaptureImages() { Q_INIT_RESOURCE(capture_images); }

namespace {

// The capture format a device falls back to when the saved one no longer
// exists: 1920 x 1080 at 60 frames per second (duration in 100 ns).
constexpr int kFallbackWidth = 1920;
constexpr int kFallbackHeight = 1080;
constexpr int kFallbackDuration = 166666;

// Folder of the recordings below the storage folder: part of the storage
// layout, never translated.
const char kVideoFolder[] = "Video";

// Object name of the logo widget over the preview surface.
const char kLogoName[] = "objChild";

constexpr int kButtonMinWidth = 34;
constexpr int kButtonMinHeight = 28;
constexpr int kElapsedDigits = 10;
// Characters a device list shows at least. The lists share the row evenly
// whatever the names: a long device name is cut in the closed list (the
// open one shows it whole), and never pushes the other list or the window
// wider.
constexpr int kDeviceListChars = 16;

uint64_t DiskFree(const QString& folder) {
  return port::DiskFreeBytes(folder.toUtf8().toStdString());
}

// Every system the program builds on runs it, so the notice of an
// unsupported system never shows.
bool IsSupportedSystem() { return true; }

QComboBox* DeviceList(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(kDeviceListChars);
  return list;
}

QPushButton* CommandButton(QWidget* parent, const char* name, const QIcon& icon,
                           const QString& text, const QString& tip) {
  auto* button = new QPushButton(icon, text, parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(tip);
  button->setMinimumSize(kButtonMinWidth, kButtonMinHeight);
  return button;
}

}  // namespace

VQTabCapture::VQTabCapture(bool fullscreen, QWidget* parent)
    : QWidget(parent), tick_(&port::TickCount32), freeSpace_(&DiskFree) {
  InitCaptureImages();
  auto* bottomRow = new QHBoxLayout;
  CreateCommandRow();
  bottomRow->addWidget(fullScreenButton_);
  bottomRow->addWidget(snapshotButton_);
  bottomRow->addStretch();
  bottomRow->addWidget(elapsedDisplay_);
  bottomRow->addStretch();
  bottomRow->addWidget(startButton_);
  bottomRow->addWidget(stopButton_);

  auto* deviceRow = new QHBoxLayout;
  CreateDeviceRow();
  deviceRow->addWidget(new QLabel(tr("Video Device:"), this));
  deviceRow->addWidget(videoDevices_, 1);
  deviceRow->addWidget(propertyButton_);
  deviceRow->addWidget(new QLabel(tr("Audio Device:"), this));
  deviceRow->addWidget(audioDevices_, 1);

  auto* previewRow = new QHBoxLayout;
  CreatePreviewRow();
  previewRow->addWidget(previewArea_, 1);
  previewRow->addWidget(levelBar_, 0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(deviceRow, 0);
  layout->addLayout(previewRow, 1);
  layout->addLayout(bottomRow, 0);

  CreateTimers();
  OpenSavedVideoDevice();
  RestorePictureControls();
  OpenSavedAudioInput();
  if (!IsSupportedSystem()) {
    message_boxes::Information(nullptr, ProductName,
                               tr("System is unsupported!"));
  }
  ConnectWidgets();
  stopButton_->setEnabled(false);

  TheDevice->AddNotify(this);
  // Every observer, this tab too, learns whether the logo is to be shown:
  // also when the saved device did not open, which leaves no live picture.
  TheDevice->NotifyUnPreview(!TheSettings->GetVideoPreview() ||
                             !TheDevice->IsVideoCaptureStarted());
  // The engine told nobody about the format while the tab was not yet
  // listening: Start and Snapshot follow the device from the beginning.
  UpdateCommandButtons();
  if (fullscreen) OnCheckBoxFullScreen();
}

void VQTabCapture::CreateCommandRow() {
  startButton_ = CommandButton(
      this, "startButton", style()->standardIcon(QStyle::SP_DialogNoButton),
      tr("Start"), tr("Start record or push video and audio streams"));
  stopButton_ = CommandButton(this, "stopButton",
                              style()->standardIcon(QStyle::SP_MediaStop),
                              tr("Stop"), tr("Stop record or push"));
  snapshotButton_ = CommandButton(
      this, "snapshotButton", QIcon(QStringLiteral(":/images/snapshot.png")),
      tr("Create snapshot"), tr("Create snapshot"));
  fullScreenButton_ =
      CommandButton(this, "fullScreenButton",
                    QIcon(QStringLiteral(":/images/fullscreen.png")),
                    tr("Full Screen"), tr("Show full Screen"));

  elapsedDisplay_ = new QLCDNumber(kElapsedDigits, this);
  elapsedDisplay_->setObjectName(QStringLiteral("elapsedDisplay"));
  elapsedDisplay_->setMode(QLCDNumber::Dec);
  elapsedDisplay_->setSegmentStyle(QLCDNumber::Flat);
  elapsedDisplay_->display(QStringLiteral("00:00:00"));

  levelBar_ = new QProgressBar(this);
  levelBar_->setObjectName(QStringLiteral("levelBar"));
  levelBar_->setFormat(QString());
  levelBar_->setValue(0);
  levelBar_->setOrientation(Qt::Vertical);
}

void VQTabCapture::CreateDeviceRow() {
  propertyButton_ = new QPushButton(
      QIcon(QStringLiteral(":/images/videoset.png")), tr("Property"), this);
  propertyButton_->setObjectName(QStringLiteral("propertyButton"));
  propertyButton_->setFixedWidth(
      QLocale::system().name().contains(QLatin1String("zh")) ? 85 : 90);

  videoDevices_ = DeviceList(this, "videoDeviceList");
  const int videoCount = TheDevice->GetDeviceCount(true);
  for (int i = 0; i < videoCount; ++i) {
    QString name;
    TheDevice->GetDeviceName(true, i, &name);
    videoDevices_->addItem(name, i);
  }

  audioDevices_ = DeviceList(this, "audioDeviceList");
  audioDevices_->addItem(tr("(Not select audio device)"), 0);
  const int audioCount = TheDevice->GetDeviceCount(false);
  for (int i = 0; i < audioCount; ++i) {
    QString name;
    TheDevice->GetDeviceName(false, i, &name);
    audioDevices_->addItem(name, i + 1);
  }
}

void VQTabCapture::CreatePreviewRow() {
  previewArea_ = new QWidget(this);
  auto* areaLayout = new QVBoxLayout(previewArea_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  container_ = new VQContainPreviewWnd;
  areaLayout->addWidget(container_);
  preview_ = new VQPreviewWnd(container_);
  container_->SetPreviewWnd(preview_);
}

void VQTabCapture::CreateTimers() {
  elapsedTimer_ = new QTimer(this);
  elapsedTimer_->setInterval(kElapsedInterval);
  levelTimer_ = new QTimer(this);
  levelTimer_->setInterval(kLevelInterval);
  levelTimer_->start();
  audioRestartTimer_ = new QTimer(this);
  audioRestartTimer_->setInterval(kAudioRestartInterval);
  audioRestartTimer_->start();
}

void VQTabCapture::ConnectWidgets() {
  connect(propertyButton_, &QPushButton::clicked, this,
          &VQTabCapture::OnCaptureProperty);
  connect(startButton_, &QPushButton::clicked, this,
          &VQTabCapture::OnButtonRecord);
  connect(stopButton_, &QPushButton::clicked, this,
          &VQTabCapture::OnButtonStop);
  connect(snapshotButton_, &QPushButton::clicked, this,
          &VQTabCapture::OnButtonSnapshot);
  connect(fullScreenButton_, &QPushButton::clicked, this,
          &VQTabCapture::OnCheckBoxFullScreen);
  connect(elapsedTimer_, &QTimer::timeout, this, &VQTabCapture::OnTimer);
  connect(levelTimer_, &QTimer::timeout, this, &VQTabCapture::OnTimerVoice);
  connect(audioRestartTimer_, &QTimer::timeout, this,
          &VQTabCapture::OnTimerRestartDSound);
  connect(videoDevices_, QOverload<int>::of(&QComboBox::currentIndexChanged),
          this, &VQTabCapture::OnVideoDeviceChanged);
  connect(audioDevices_, QOverload<int>::of(&QComboBox::currentIndexChanged),
          this, &VQTabCapture::OnAudioDeviceChanged);
}

uintptr_t VQTabCapture::PreviewWindow() const {
  return static_cast<uintptr_t>(preview_->winId());
}

void VQTabCapture::OpenSavedVideoDevice() {
  int index = TheSettings->GetVideoIndex();
  if (index < 0 || index >= videoDevices_->count()) {
    // The saved device is gone: the first one, in the default format.
    index = 0;
    TheSettings->SetVideoFormat(kFallbackWidth, kFallbackHeight,
                                kFallbackDuration);
    TheSettings->SetVideoIndex(0);
  }
  videoDevices_->setCurrentIndex(index);
  if (!TheDevice->SelectVideoDevice(index, PreviewWindow())) {
    message_boxes::Critical(this, ProductTitle, tr("Open video device fail !"));
  }
}

void VQTabCapture::RestorePictureControls() {
  for (int i = 0; i < VQSettings::kAmpCount; ++i) {
    const int value = TheSettings->GetAMPValue(i);
    const int flags = TheSettings->GetAMPFlags(i);
    if (value != VQSettings::kAmpNone && flags != VQSettings::kAmpNone) {
      TheDevice->SetAMPValue(i, value, flags);
    }
  }
}

void VQTabCapture::OpenSavedAudioInput() {
  // Position 0 of the audio list is "no audio input", input i is i + 1.
  int index = TheSettings->GetAudioIndex();
  if (index < 0 || index >= audioDevices_->count()) index = 0;
  audioDevices_->setCurrentIndex(index);
  OnAudioDeviceChanged(index);
}

// ---- state ------------------------------------------------------------------

bool VQTabCapture::IsShownTab() const {
  for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
      return tabs->currentWidget() == this;
    }
  }
  return true;
}

bool VQTabCapture::AnyTargetEnabled() const {
  return TheSettings->GetEnableRecord() || TheSettings->GetEnableRtmp() ||
         TheSettings->GetEnableMpegTs();
}

void VQTabCapture::UpdateCommandButtons() {
  const bool ready = TheDevice->IsVideoCaptureStarted() && AnyTargetEnabled();
  startButton_->setEnabled(ready && !recording_);
  snapshotButton_->setEnabled(ready);
}

QString VQTabCapture::RecordFolder() const {
  const QString path = TheDevice->GetRecordPath();
  if (!path.isEmpty()) return QFileInfo(path).absolutePath();
  return storage_path::Join(TheSettings->GetRootStorage(), kVideoFolder);
}

void VQTabCapture::SetTickSource(TickSource source) {
  tick_ = source ? std::move(source) : TickSource(&port::TickCount32);
}

void VQTabCapture::SetFreeSpaceSource(FreeSpaceSource source) {
  freeSpace_ = source ? std::move(source) : FreeSpaceSource(&DiskFree);
}

// ---- engine notifications ---------------------------------------------------

void VQTabCapture::OnRecordStarted(QString) {
  elapsedDisplay_->display(QStringLiteral("00:00:00"));
  startTick_ = tick_();
  elapsedTimer_->start();
  recording_ = true;
  propertyButton_->setEnabled(false);
  startButton_->setEnabled(false);
  videoDevices_->setEnabled(false);
  audioDevices_->setEnabled(false);
  stopButton_->setEnabled(true);
}

void VQTabCapture::OnRecordStopped() {
  // The display keeps the last time.
  elapsedTimer_->stop();
  recording_ = false;
  propertyButton_->setEnabled(true);
  videoDevices_->setEnabled(true);
  audioDevices_->setEnabled(true);
  stopButton_->setEnabled(false);
  // Start as after a format change: a target enabled, and a capture to
  // record from.
  UpdateCommandButtons();
}

void VQTabCapture::OnRecordStopping() { elapsedTimer_->stop(); }

void VQTabCapture::OnSnapshotTaken(QString) {}

void VQTabCapture::OnVideoFormatChanged() { UpdateCommandButtons(); }

void VQTabCapture::OnSetUnPreview(bool unPreview) {
  // The previous logo and its layout. A window the surface owns stays: the
  // capture library's property dialog is owned by the surface, lives on the
  // stack of its caller and may be open while the picture comes and goes.
  const QObjectList children = preview_->children();
  for (QObject* child : children) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || !widget->isWindow()) delete child;
  }
  // While the live picture runs Qt must not paint over the renderer.
  preview_->setUpdatesEnabled(unPreview);
  if (!unPreview) return;
  auto* logo = new PreviewLogo(PreviewLogo::LoadLogo(LogoImagePath));
  logo->setObjectName(QLatin1String(kLogoName));
  auto* layout = new QHBoxLayout(preview_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(logo);
  logo->show();
}

// ---- commands ---------------------------------------------------------------

void VQTabCapture::OnButtonRecord() {
  // A click queued before the Start button went grey does nothing.
  if (TheDevice->IsRecording()) return;
  int err = 0;
  if (TheDevice->StartRecord(&err)) return;
  record_boxes::StartFailed(this, err);
}

void VQTabCapture::OnButtonStop() {
  if (stopping_) return;
  stopping_ = true;
  // The tab cannot know of the program's close; the shutdown road stops
  // the recording, which ends the question all the same.
  record_boxes::StopRecording(this, RecordFolder(), freeSpace_, nullptr);
  stopping_ = false;
}

void VQTabCapture::OnButtonSnapshot() {
  int err = 0;
  if (TheDevice->CreateSnapshot(&err)) return;
  record_boxes::SnapshotFailed(this, err);
}

void VQTabCapture::OnCaptureProperty() {
  // The capture library's dialog is modal and runs its own event loop: the
  // timers of this tab go on, and so does the capture on its thread.
  TheDevice->ShowPropertyDialog();
  for (int i = 0; i < VQSettings::kAmpCount; ++i) {
    int value = VQSettings::kAmpNone;
    int flags = VQSettings::kAmpNone;
    if (TheDevice->GetAMPValue(i, &value, &flags)) {
      TheSettings->SetAMP(i, value, flags);
    }
  }
}

// ---- device changes ---------------------------------------------------------

void VQTabCapture::OnVideoDeviceChanged(int position) {
  if (position < 0) return;
  const int index = videoDevices_->itemData(position).toInt();
  TheDevice->CloseVideoDevice();
  if (!TheDevice->SelectVideoDevice(index, PreviewWindow())) {
    // The saved index and picture controls stay; the device stays closed
    // until another is chosen.
    message_boxes::Critical(this, ProductTitle, tr("Open video device fail !"));
    return;
  }
  TheSettings->SetVideoIndex(index);
  // The controls stored were the other device's.
  for (int i = 0; i < VQSettings::kAmpCount; ++i) {
    TheSettings->SetAMP(i, VQSettings::kAmpNone, VQSettings::kAmpNone);
  }
  // The new device may have fallen back to another capture size.
  LetterboxPreview();
}

void VQTabCapture::OnAudioDeviceChanged(int position) {
  if (position < 0) return;
  if (position == 0) {
    TheDevice->ReleaseAudioDevice();
  } else if (!TheDevice->SelectAudioDevice(position - 1)) {
    message_boxes::Critical(this, ProductTitle, tr("Open audio device fail !"));
  } else if (TheSettings->GetAudioMonitor()) {
    TheDevice->SetAudioMonitor(true);
  }
  // Also after a failure: the choice is kept.
  TheSettings->SetAudioIndex(position);
}

// ---- timers -----------------------------------------------------------------

QString VQTabCapture::ElapsedText(uint32_t seconds) {
  return QString::asprintf("%02u:%02u:%02u", seconds / 3600,
                           seconds % 3600 / 60, seconds % 60);
}

void VQTabCapture::OnTimer() {
  // Unsigned 32-bit: right across the tick counter's wrap.
  const uint32_t elapsed = tick_() - startTick_;
  elapsedDisplay_->display(ElapsedText(elapsed / 1000));
}

void VQTabCapture::OnTimerVoice() {
  levelBar_->setValue(TheDevice->GetAudioLevel());
}

void VQTabCapture::OnTimerRestartDSound() { TheDevice->ReopenAudioDevice(); }

// ---- full screen and keys ---------------------------------------------------

void VQTabCapture::LetterboxPreview() { container_->LetterboxPreview(); }

void VQTabCapture::OnCheckBoxFullScreen() {
  if (TheSettings->GetFullScreen()) {
    ShowNormal();
  } else {
    ShowFullScreen();
  }
}

void VQTabCapture::ShowFullScreen() { container_->EnterFullScreen(); }

void VQTabCapture::ShowNormal() { container_->LeaveFullScreen(false); }

void VQTabCapture::keyPressEvent(QKeyEvent* event) {
  if (!IsShownTab()) {
    event->accept();
    return;
  }
  if (event->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Space stands for the button of the moment, and only when that button
  // could be pressed; a held key does not start and stop in turn.
  event->accept();
  if (event->isAutoRepeat()) return;
  if (TheDevice->IsRecording()) {
    if (stopButton_->isEnabled()) OnButtonStop();
  } else if (startButton_->isEnabled()) {
    OnButtonRecord();
  }
}

void VQTabCapture::showEvent(QShowEvent* event) {
  // Targets may have changed on the Settings tab meanwhile.
  UpdateCommandButtons();
  QWidget::showEvent(event);
}
