// The Playback tab: the recordings and snapshots under the storage folder.
// On the left the folders "Video" and "Snapshot", on the right the chosen
// folder's files with name, date, size and, for recordings, the length;
// the user opens a file with its program, shows its folder in the file
// manager, deletes the selected files or clears the folder.
//
// Threads: the recordings are kept by a folder watcher (inotify on a
// thread of its own) that reads each file's length and tells the GUI
// thread through signalUpdateFileInfo, queued; the snapshots are listed on
// the GUI thread when shown. Everything else runs on the GUI thread.
//
// The recording in progress and its journal are never deleted here, by
// the selection or by clearing the folder: those rows are skipped and the
// user is told.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABPLAYBACK_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABPLAYBACK_H_

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "ivqdevicenotify.h"

class FolderWatcher;
class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class VideoFileList;
struct VideoFileInfo;

class VQTabPlayback : public QWidget, public IVQDeviceNotify {
  Q_OBJECT

 public:
  // Builds the page, registers with the engine and starts the watcher,
  // which lists the recordings at once. TheDevice and TheSettings must be
  // set.
  explicit VQTabPlayback(QWidget* parent = nullptr);
  // Stops the watcher before anything it uses goes.
  ~VQTabPlayback() override;

  QSize sizeHint() const override { return QSize(240, 150); }

  QTreeWidget* FolderTree() const { return folderTree_; }
  QTreeWidget* FileList() const { return fileList_; }
  QTreeWidgetItem* VideoItem() const { return videoItem_; }
  QTreeWidgetItem* SnapshotItem() const { return snapshotItem_; }
  QMenu* ContextMenu() const { return contextMenu_; }
  // MP4 files the watcher has read so far.
  int VideoReadCount() const;
  // Times the watcher read the whole folder again after the kernel had
  // dropped events.
  int WatcherOverflowCount() const;

  // ---- IVQDeviceNotify ------------------------------------------------------
  void OnRecordStopped() override;
  void OnSnapshotTaken(QString fileName) override;

 signals:
  // The watcher changed the list of recordings (emitted on its thread).
  void signalUpdateFileInfo();

 public slots:
  // The storage folder changed: the watcher forgets the old one and lists
  // the new one's recordings.
  void OnSetFolder();
  // Makes item the folder shown and lists its files; row is the 1-based
  // position of the file to make current afterwards.
  void OnLeftItemClicked(QTreeWidgetItem* item, int column, int row = 1);
  void OnLeftSelectionChanged();
  void UpdateVideoFileInfo();
  void OnRightSelectionChanged();
  void OnRightItemContextMenu(const QPoint& pos);
  void OnRightItemDoubleClicked(QTreeWidgetItem* item, int column);
  void OnMenuOpen();
  void OnMenuOpenFold();
  void OnMenuDelete();
  void OnButtonDeleteAll();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildWidgets();
  void BuildActions();
  // The folder of a row's file, from its name's extension ("mp4" or
  // "jpg", case as written); false for any other name.
  bool GetItemFolder(const QTreeWidgetItem* item, QString* folder) const;
  // A row of the file list, not yet in it: the rows of a folder go in
  // together, in one insertion.
  static QTreeWidgetItem* MakeFileItem(const QIcon& icon, const QString& name,
                                       const QString& date, const QString& size,
                                       const QString& length);
  // The row the user stands on and the rows chosen, by name.
  struct FileChoice {
    QString current;
    QSet<QString> chosen;
  };
  // Puts the rows in the list; the row-th (from 1) becomes current. With
  // keep, its current file stays current when listed and exactly its
  // chosen files are chosen (the current row too only if it was).
  void AddFileItems(const QList<QTreeWidgetItem*>& items, int row,
                    const FileChoice* keep);
  void ClearFileList();
  // Lists the current folder item's folder (see AddFileItems).
  void ListFolder(int row, const FileChoice* keep);
  int FillVideoList(int row, const FileChoice* keep);
  int FillFileList(const QString& folder, const QStringList& nameFilters,
                   int row, const FileChoice* keep);
  // Lists the shown folder again for a change the user did not ask for (a
  // recording or snapshot made, a file changed from outside): the user's
  // current and chosen rows stay, so that a Delete pressed next takes what
  // the user chose. A list with no current row gets its first one, as a
  // new list does.
  void ListAgainKeepingChoice();
  void SetHeadings(bool withLength);
  void EnableButtons(bool anyRow);
  QIcon IconFor(const QString& path);
  // The folder the current folder item lists.
  QString CurrentFolder() const;
  // True for the file being recorded and its journal.
  bool IsRecordingFile(const QString& path) const;
  // Removes the named files of folder, sparing the recording in progress;
  // the names removed or already gone, and whether one was spared.
  QStringList RemoveFiles(const QString& folder, const QStringList& names,
                          bool* spared);
  void TellSpared();

  QTreeWidget* folderTree_ = nullptr;
  QTreeWidget* fileList_ = nullptr;
  QTreeWidgetItem* videoItem_ = nullptr;
  QTreeWidgetItem* snapshotItem_ = nullptr;
  QTreeWidgetItem* currentFolderItem_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* openFolderAction_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  // Built once and shown again at each right-click.
  QMenu* contextMenu_ = nullptr;
  // Icons of the file types met while filling (one per extension).
  QHash<QString, QIcon> icons_;
  // The list before the watcher: it outlives the thread that fills it.
  std::unique_ptr<VideoFileList> videoList_;
  std::unique_ptr<FolderWatcher> watcher_;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VQTABPLAYBACK_H_
