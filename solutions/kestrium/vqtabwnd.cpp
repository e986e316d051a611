/*
 * Holds the three tabs in one QTabWidget and wires them together: full-screen and restore commands
 * go to the Capture tab, the Settings tab's folder signal reaches Playback, and each tab change
 * switches the engine's preview.
 */
#include "vqtabwnd.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "kestrium_globals.h"
#include "vqdevice.h"
#include "vqsettings.h"
#include "vqtabcapture.h"
#include "vqtabplayback.h"
#include "vqtabsetting.h"

VQTabWnd::VQTabWnd(bool fullscreen, QWidget* parent) : QWidget(parent) {
  tabWidget_ = new QTabWidget(this);
  // The settings page is built before the capture tab but added last, so the tab order is Capture,
  // Playback, Settings; OnTabCurrentChanged picks its case by that position.
  settingTab_ = new VQTabSetting(tabWidget_);
  captureTab_ = new VQTabCapture(fullscreen, tabWidget_);
  tabWidget_->addTab(captureTab_, tr("Capture"));
  playbackTab_ = new VQTabPlayback(tabWidget_);
  tabWidget_->addTab(playbackTab_, tr("Playback"));
  tabWidget_->addTab(settingTab_, tr("Settings"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabWidget_, 0);
  connect(tabWidget_, &QTabWidget::currentChanged, this,
          &VQTabWnd::OnTabCurrentChanged);
  connect(settingTab_, &VQTabSetting::signalSetFolder, playbackTab_,
          &VQTabPlayback::OnSetFolder);
}

void VQTabWnd::FullScreen() { captureTab_->ShowFullScreen(); }

void VQTabWnd::RestoreWnd() { captureTab_->ShowNormal(); }

void VQTabWnd::OnTabCurrentChanged(int index) {
  switch (index) {
    case kCaptureTab:
      // Returning to Capture restores the saved preview choice, which the Settings case switched
      // off.
      TheDevice->SetPreview(TheSettings->GetVideoPreview());
      captureTab_->LetterboxPreview();
      break;
    case kSettingsTab:
      // The settings tab hides the picture: nothing is drawn meanwhile.
      TheDevice->SetPreview(false);
      settingTab_->RefreshFormatLists();
      break;
    default:
      // Playback keeps the preview as it was.
      break;
  }
}
