// Placeholder main window: a bare window the start-up code can build and
// show; the window proper replaces it.
#include "vqframe.h"

#include "kestrium_globals.h"

VQFrame::VQFrame(bool, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags) {
  setWindowTitle(ProductTitle);
  resize(800, 640);
  // The Emit helpers may fire these signals from any thread; a queued connection runs the slot
  // later on the GUI thread's event loop, even though the emitter is the window itself, so close()
  // and showNormal() never run on the caller's thread.
  connect(this, &VQFrame::signalExit, this, &VQFrame::OnMenuExit,
          Qt::QueuedConnection);
  connect(this, &VQFrame::signalShowUp, this, &VQFrame::OnShowUp,
          Qt::QueuedConnection);
}

VQFrame::~VQFrame() = default;

void VQFrame::AutoStartRecord() {}
void VQFrame::OnMenuRecord() {}
void VQFrame::OnMenuStop() {}
void VQFrame::OnMenuSnapshot() {}
void VQFrame::OnMenuExit() { close(); }
void VQFrame::CloseForShutdown() { close(); }
void VQFrame::OnMenuAbout() {}
void VQFrame::OnTimer() {}
void VQFrame::OnlinkActivated(const QString&) {}
void VQFrame::DealError(int) {}
void VQFrame::CloseAudioDevice(void*) {}
void VQFrame::OnShowUp() {
  // showNormal comes first so that a minimised or hidden window is back on screen before
  // activateWindow asks for focus.
  showNormal();
  activateWindow();
}
void VQFrame::OnCreateVideoRenderer() {}
void VQFrame::OnQProcessFinished(int, QProcess::ExitStatus) {}
