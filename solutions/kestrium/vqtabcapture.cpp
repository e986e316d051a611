#include "vqtabcapture.h"

#include <QVBoxLayout>

#include "kestrium_globals.h"
#include "message_boxes.h"
#include "vqcontainpreviewwnd.h"
#include "vqdevice.h"
#include "vqpreviewwnd.h"
#include "vqsettings.h"

namespace {

// The capture format a device falls back to when the saved one no longer
// exists: 1920 x 1080 at 60 frames per second (duration in 100 ns).
constexpr int kFallbackWidth = 1920;
constexpr int kFallbackHeight = 1080;
constexpr int kFallbackDuration = 166666;

}  // namespace

VQTabCapture::VQTabCapture(bool fullscreen, QWidget* parent) : QWidget(parent) {
  previewArea_ = new QWidget(this);
  auto* areaLayout = new QVBoxLayout(previewArea_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  container_ = new VQContainPreviewWnd;
  areaLayout->addWidget(container_);
  preview_ = new VQPreviewWnd(container_);
  container_->SetPreviewWnd(preview_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(previewArea_, 1);

  OpenSavedVideoDevice();
  OpenSavedAudioInput();

  TheDevice->AddNotify(this);
  TheDevice->NotifyUnPreview(!TheSettings->GetVideoPreview());
  if (fullscreen) OnCheckBoxFullScreen();
}

void VQTabCapture::OpenSavedVideoDevice() {
  int index = TheSettings->GetVideoIndex();
  if (index < 0 || index >= TheDevice->GetDeviceCount(true)) {
    // The saved device is gone: the first one, in the default format.
    index = 0;
    TheSettings->SetVideoFormat(kFallbackWidth, kFallbackHeight,
                                kFallbackDuration);
    TheSettings->SetVideoIndex(0);
  }
  const auto window = static_cast<VQSWindow>(preview_->winId());
  if (!TheDevice->SelectVideoDevice(index, window)) {
    message_boxes::Critical(this, ProductTitle, tr("Open video device fail !"));
  }
}

void VQTabCapture::OpenSavedAudioInput() {
  // Position 0 of the audio list is "no audio input", input i is i + 1.
  int index = TheSettings->GetAudioIndex();
  if (index < 0 || index > TheDevice->GetDeviceCount(false)) index = 0;
  if (index == 0) {
    TheDevice->ReleaseAudioDevice();
  } else if (!TheDevice->SelectAudioDevice(index - 1)) {
    message_boxes::Critical(this, ProductTitle, tr("Open audio device fail !"));
  } else if (TheSettings->GetAudioMonitor()) {
    TheDevice->SetAudioMonitor(true);
  }
  TheSettings->SetAudioIndex(index);
}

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
