// The main window: the tab container, the File and Help menus, the status
// bar with its disk guard, the engine's last observer, and the emitters
// through which a second start's commands arrive.
//
// Threads: the window lives on the GUI thread. The emitters and three
// observer operations (OnDeviceError, OnCloseAudioHandle,
// OnRendererMissing) run on other threads: they touch no widget and no
// member, and only stop the feeding or emit a signal queued to the GUI
// thread. The window takes no lock of its own.
//
// Re-entry: message boxes run their own event loop, so a queued engine
// error or a second start's command may arrive while a box of this window
// waits; the stop and the close question do not run inside themselves.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQFRAME_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQFRAME_H_

#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "ivqdevicenotify.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QTimer;
class StatusLabel;
class VQTabWnd;

class VQFrame : public QMainWindow, public IVQDeviceNotify {
  Q_OBJECT

 public:
  // What one status tick reads from the engine.
  struct EngineSample {
    int bytesPerSecond = 0;        // video, over the engine's last window
    double framesPerSecond = 0.0;  // measured over the same window
    int averageByteRate = 0;       // video bytes per second since the start
    uint64_t tailBytes = 0;        // room the muxer needs to finish the file
    int rtmpState = 0;             // RtmpState
  };
  using EngineSampleSource = std::function<EngineSample()>;
  // Bytes this user may still write on the file system of the folder.
  using FreeSpaceSource = std::function<uint64_t(const QString& folder)>;

  // Builds the tab container (whose capture tab opens the saved devices),
  // the menus and the status bar, restores the saved geometry and
  // registers as the engine's last observer. TheDevice and TheSettings
  // must be set.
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
  // finished keeps its journal), answers the boxes still open, then closes
  // the window without the confirmation, which ends the event loop.
  void CloseForShutdown();

  VQTabWnd* TabWnd() const { return tabWnd_; }

  // Seams for tests: where a status tick and the stop read the engine's
  // numbers and the free space. By default the engine and
  // port::DiskFreeBytes.
  void SetEngineSampleSource(EngineSampleSource source);
  void SetFreeSpaceSource(FreeSpaceSource source);

  // ---- IVQDeviceNotify ------------------------------------------------------
  void OnRecordStarted(QString fileName) override;
  void OnRecordStopped() override;
  void OnRecordStopping() override;
  void OnSnapshotTaken(QString fileName) override;
  void OnVideoDeviceName(QString name) override;
  void OnVideoFormatChanged() override;
  // Engine threads.
  void OnDeviceError(int error) override;
  bool OnCloseAudioHandle(void* handle) override;
  bool OnRendererMissing() override;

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
  // Once, at start: repairs the recordings of the Video folder that a
  // crash, a kill or a failed close left unfinished (not those still
  // being recorded), on a thread of its own, and says on the status line
  // what it did.
  void RepairUnfinishedRecordings();
  // The file the start-up repair is working on; empty when it is not
  // running. Asked by the shut-down, which waits for the repair to end.
  QString RepairUnderWay() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateStatusBar();
  void ConnectQueued();
  // Writes or removes the autostart entry from the Boot setting.
  void OnMenuAutoStart();
  // One status tick.
  void UpdateStatus();
  void UpdateStatistics(const EngineSample& sample);
  // The disk guard of a recording to a file: false when it stopped the
  // recording (the tick ends there).
  bool GuardDisk(const EngineSample& sample);
  void ShowRtmpState(int state);
  bool AnyTargetEnabled() const;
  bool StreamingEnabled() const;
  QString CloseQuestion() const;
  // The folder of the recording file (measured for free space).
  QString RecordFolder() const;
  void SetMainText(const QString& text);
  void SetMainTextWithLink(const QString& text);
  // The status tick's check that the recording's file still has a name
  // and a folder; when not, the recording stops as on a write error.
  bool GuardRecordFile();
  // What became of a recording's file that did not end well; empty when
  // it did (or there was no file).
  QString FileStateText() const;
  void ShowRepairResult(const QStringList& repaired,
                        const QStringList& refused);

  QMenu* fileMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* startAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  QAction* snapshotAction_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* aboutAction_ = nullptr;
  VQTabWnd* tabWnd_ = nullptr;
  int recording_ = 0;  // 1 from OnRecordStarted to OnRecordStopped
  QTimer* statusTimer_ = nullptr;
  // What "Open File" opens: the last recording, or the last snapshot taken
  // while no recording ran. Forward slashes, as the system writes them.
  QString linkPath_;
  // The MP4 file being written, only for its size; exists from the start
  // of a recording to a file to its stop.
  std::unique_ptr<QFile> recordFile_;
  // The file name of the last recording to a file.
  QString recordName_;
  QWidget* statusContainer_ = nullptr;
  QHBoxLayout* statusLayout_ = nullptr;
  StatusLabel* mainLabel_ = nullptr;
  StatusLabel* rtmpLabel_ = nullptr;
  StatusLabel* statisticsLabel_ = nullptr;
  // Consecutive ticks with a frame rate below 80 % of the nominal one.
  int slowTicks_ = 0;
  // Since a snapshot taken during a recording was reported: the status
  // ticks leave the report on the main label for a while.
  QElapsedTimer snapshotReported_;
  // OnMenuStop is under way (it may wait in its question's event loop).
  bool stopping_ = false;
  // The close question is open.
  bool askingClose_ = false;
  // CloseForShutdown runs: nothing may be asked any more.
  bool shuttingDown_ = false;
  // DealError reports the stop itself, with the file's state.
  bool reportingError_ = false;
  EngineSampleSource engineSample_;
  FreeSpaceSource freeSpace_;
  // The start-up repair; joined by the destructor.
  std::thread repairThread_;
  // The file it is working on, set and cleared by its thread.
  mutable port::Mutex repairMutex_;
  QString repairing_ GUARDED_BY(repairMutex_);
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQFRAME_H_
