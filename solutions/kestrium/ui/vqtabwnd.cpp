/*
 * Builds the three tabs and keeps the engine's preview flag in step with the current tab and with
 * full screen. Both a tab change and the capture tab's preview container signalling full screen
 * end in TheDevice->SetPreview: Capture follows the stored preview setting, Settings switches
 * drawing off and refreshes its format lists, and Playback leaves the flag alone. The settings
 * tab's folder signal goes straight to the playback tab's OnSetFolder.
 */
#include "vqtabwnd.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "kestrium_globals.h"
#include "vqcontainpreviewwnd.h"
#include "vqdevice.h"
#include "vqsettings.h"
#include "vqtabcapture.h"
#include "vqtabplayback.h"
#include "vqtabsetting.h"

VQTabWnd::VQTabWnd(bool fullscreen, QWidget* parent) : QWidget(parent) {
  tabWidget_ = new QTabWidget(this);
  settingTab_ = new VQTabSetting(tabWidget_);
  captureTab_ = new VQTabCapture(fullscreen, tabWidget_);
  // The addTab order, not the construction order, gives the indices the enum names: Capture 0,
  // Playback 1, Settings 2.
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
  connect(captureTab_->PreviewContainer(),
          &VQContainPreviewWnd::signalFullScreenChanged, this,
          &VQTabWnd::OnFullScreenChanged);
}

void VQTabWnd::FullScreen() { captureTab_->ShowFullScreen(); }

void VQTabWnd::RestoreWnd() { captureTab_->ShowNormal(); }

void VQTabWnd::OnFullScreenChanged(bool fullScreen) {
  if (fullScreen) {
    // From the Settings tab the drawing was off: without this the screen
    // would hold the last picture drawn, at the tab's size.
    previewBeforeFullScreen_ = TheDevice->GetPreview();
    TheDevice->SetPreview(TheSettings->GetVideoPreview());
    captureTab_->LetterboxPreview();
    return;
  }
  switch (tabWidget_->currentIndex()) {
    case kCaptureTab:
      TheDevice->SetPreview(TheSettings->GetVideoPreview());
      break;
    case kSettingsTab: TheDevice->SetPreview(false); break;
    // Playback gets back the flag saved on entry: entered with preview off, the flag was saved as
    // false, turned on for full screen, and is false again here.
    default: TheDevice->SetPreview(previewBeforeFullScreen_); break;
  }
}

void VQTabWnd::OnTabCurrentChanged(int index) {
  switch (index) {
    case kCaptureTab:
      TheDevice->SetPreview(TheSettings->GetVideoPreview());
      // Fits the preview to the stored video size, which the Settings tab may have changed
      // meanwhile.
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
