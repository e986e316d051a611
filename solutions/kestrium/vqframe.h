// The main window: the tab container, the File and Help menus, the status
// bar with its disk guard, the engine's last observer, and the emitters
// through which a second start's commands arrive.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_VQFRAME_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_VQFRAME_H_

#include <QMainWindow>
#include <QProcess>
#include <QString>

#include "ivqdevicenotify.h"

class VQTabWnd;

class VQFrame : public QMainWindow, public IVQDeviceNotify {
  Q_OBJECT

 public:
  VQFrame(bool fullscreen, QWidget* parent = nullptr,
          Qt::WindowFlags flags = Qt::WindowFlags());
  ~VQFrame() override;

  // For the instance-command listener: callable from any thread, each only
  // emits its signal, which is queued to the GUI thread.
  void EmitShowUp() { emit signalShowUp(); }
  void EmitExit() { emit signalExit(); }
  void EmitSnapshot() { emit signalSnapshot(); }
  void EmitStart() { emit signalStart(); }
  void EmitStop() { emit signalStop(); }
  void EmitFullScreen() { emit signalFullScreen(); }
  void EmitRestoreWnd() { emit signalRestoreWnd(); }

  // The close road of a termination signal or an unattended run: stops a
  // running recording without asking anything (a file that cannot be
  // finished keeps its journal), then closes the window, which ends the
  // event loop.
  void CloseForShutdown();

 signals:
  void signalExit();
  void signalSnapshot();
  void signalStart();
  void signalStop();
  void signalFullScreen();
  void signalRestoreWnd();
  void signalError(int code);
  void signalCloseAudioDevice(void* handle);
  void signalShowUp();
  void signalCreateVideoRenderer();

 public slots:
  void AutoStartRecord();
  void OnMenuRecord();
  void OnMenuStop();
  void OnMenuSnapshot();
  void OnMenuExit();
  void OnMenuAbout();
  void OnTimer();
  void OnlinkActivated(const QString& link);
  void DealError(int code);
  void CloseAudioDevice(void* handle);
  void OnShowUp();
  void OnCreateVideoRenderer();
  void OnQProcessFinished(int exitCode, QProcess::ExitStatus status);

 private:
  VQTabWnd* tabWnd_ = nullptr;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_VQFRAME_H_
