/*
 * Lists the recordings and snapshots below the storage folder and lets the user open, delete or
 * clear them. The Video rows come from a VideoFileList that a FolderWatcher fills from another
 * thread. Its callback emits signalUpdateFileInfo through a queued connection, so
 * UpdateVideoFileInfo runs on the GUI thread and rebuilds the rows while keeping the user's
 * choice. The Snapshot rows are read straight from the folder each time they are listed. Deleting
 * spares the file being recorded and its journal, tells the video list which names went, and lists
 * the folder again.
 */
#include "vqtabplayback.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <ctime>

#include "folder_watcher.h"
#include "format_text.h"
#include "kestrium_globals.h"
#include "message_boxes.h"
#include "open_file.h"
#include "video_file_list.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace {

// Folders below the storage folder, the snapshots' pattern and the
// extensions that name a row's folder: constants, never translated.
const QString kVideoFolder = QStringLiteral("/Video");
const QString kSnapshotFolder = QStringLiteral("/Snapshot");
const QString kSnapshotPattern = QStringLiteral("*.jpg");
const QString kVideoExtension = QStringLiteral("mp4");
const QString kSnapshotExtension = QStringLiteral("jpg");
// A recording's journal is this suffix appended to the recording's path; IsRecordingFile guards
// both files.
const QString kJournalSuffix = QStringLiteral(".info");
// Used by both date columns and by the sample text that sizes the date column.
const QString kDateFormat = QStringLiteral("yyyy/MM/dd hh:mm");
const QString kPlayPicture = QStringLiteral(":/images/play.png");

constexpr int kFolderTreeWidth = 120;
// Name, date and size columns; BuildWidgets may widen the date column.
const int kColumnWidths[] = {220, 120, 120};
const QSize kButtonMinimum(34, 28);

// When the file system keeps no birth time, the last modification.
QDateTime MadeAt(const QFileInfo& file) {
  // birthTime() is invalid when the file system does not record it.
  const QDateTime birth = file.birthTime();
  return birth.isValid() ? birth : file.lastModified();
}

// The date column of a time in milliseconds since 1970 (UTC), in local
// time. The C library converts (after one tzset by the caller) and the
// wall-clock fields are formatted as they are, so no zone look-up is made
// per row.
QString LocalDateText(int64_t ms) {
  // Rounds down, not towards zero: ms = -1 gives (-1 - 999) / 1000 = -1 s, 1969-12-31 23:59:59
  // UTC, not the epoch itself.
  const time_t seconds =
      static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  struct tm local;
  // If the C library cannot convert the time, Qt's own local-time conversion formats it instead.
  if (localtime_r(&seconds, &local) == nullptr) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(kDateFormat);
  }
  // Marked UTC only so that toString prints the fields unchanged: a local 14:05 stays "14:05".
  const QDateTime wall(
      QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
      QTime(local.tm_hour, local.tm_min), Qt::UTC);
  return wall.toString(kDateFormat);
}

// Both name one existing file (links and extra separators resolved).
bool SameFile(const QString& a, const QString& b) {
  // A path that does not exist has an empty canonical path, so two missing files never match.
  const QString canonical = QFileInfo(a).canonicalFilePath();
  return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

}  // namespace

VQTabPlayback::VQTabPlayback(QWidget* parent) : QWidget(parent) {
  BuildWidgets();
  connect(openButton_, &QPushButton::clicked, this, &VQTabPlayback::OnMenuOpen);
  connect(removeButton_, &QPushButton::clicked, this,
          &VQTabPlayback::OnMenuDelete);
  connect(clearButton_, &QPushButton::clicked, this,
          &VQTabPlayback::OnButtonDeleteAll);
  connect(folderTree_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item, int column) {
            OnLeftItemClicked(item, column);
          });
  connect(folderTree_, &QTreeWidget::itemSelectionChanged, this,
          &VQTabPlayback::OnLeftSelectionChanged);
  connect(fileList_, &QTreeWidget::itemSelectionChanged, this,
          &VQTabPlayback::OnRightSelectionChanged);
  connect(fileList_, &QTreeWidget::itemDoubleClicked, this,
          &VQTabPlayback::OnRightItemDoubleClicked);
  connect(fileList_, &QTreeWidget::customContextMenuRequested, this,
          &VQTabPlayback::OnRightItemContextMenu);

  // The list is still empty: no rows, the buttons disabled.
  videoList_ =
      std::make_unique<VideoFileList>([this] { emit signalUpdateFileInfo(); });
  currentFolderItem_ = videoItem_;
  // Row 1 makes the first recording current, once there is one.
  OnLeftItemClicked(videoItem_, 0, 1);
  TheDevice->AddNotify(this);
  BuildActions();

  // Connected before the watcher starts, so that its first list is shown.
  connect(this, &VQTabPlayback::signalUpdateFileInfo, this,
          &VQTabPlayback::UpdateVideoFileInfo, Qt::QueuedConnection);
  // The watcher keeps a pointer to the list, so the list must outlive it; the destructor stops the
  // watcher first.
  watcher_ = std::make_unique<FolderWatcher>(videoList_.get());
  watcher_->Start(TheSettings->GetRootStorage() + kVideoFolder);
}

VQTabPlayback::~VQTabPlayback() {
  // A long scan ends at its next file; then the thread is joined, before
  // the list it fills goes.
  videoList_->Cancel();
  // Must run before the members are destroyed, while videoList_ still exists.
  watcher_->Stop();
}

void VQTabPlayback::BuildWidgets() {
  folderTree_ = new QTreeWidget;
  folderTree_->setObjectName("folderTree");
  folderTree_->setMaximumWidth(kFolderTreeWidth);
  folderTree_->setColumnCount(1);
  folderTree_->setHeaderLabels({tr("Folder")});
  const QIcon folderIcon(style()->standardPixmap(QStyle::SP_DirClosedIcon));
  // Folder items are told apart by pointer (videoItem_, snapshotItem_), not by their translated
  // text.
  videoItem_ = new QTreeWidgetItem(folderTree_, {tr("Video")});
  videoItem_->setIcon(0, folderIcon);
  snapshotItem_ = new QTreeWidgetItem(folderTree_, {tr("Snapshot")});
  snapshotItem_->setIcon(0, folderIcon);
  // Two items without children: no room kept for branches.
  folderTree_->setRootIsDecorated(false);
  folderTree_->setCurrentItem(videoItem_);

  fileList_ = new QTreeWidget;
  fileList_->setObjectName("fileList");
  fileList_->setColumnCount(4);
  fileList_->setRootIsDecorated(false);
  // The fourth column, Length, keeps Qt's default width.
  for (int column = 0; column < 3; ++column) {
    fileList_->setColumnWidth(column, kColumnWidths[column]);
  }
  // Wide enough for a whole date in the window's font (the default width
  // cuts it with a larger font or in another language).
  const int dateWidth =
      fileList_->fontMetrics().horizontalAdvance(
          QDateTime(QDate(2000, 12, 28), QTime(20, 58)).toString(kDateFormat)) +
      2 * fileList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
  // The sample has two-digit day, month and hour, so it measures about the widest date; the result
  // never goes below 120.
  fileList_->setColumnWidth(1, std::max(kColumnWidths[1], dateWidth));
  fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fileList_->setContextMenuPolicy(Qt::CustomContextMenu);

  QIcon play(kPlayPicture);
  // An icon whose resource image is missing has no sizes, so the style's play icon is used
  // instead.
  if (play.availableSizes().isEmpty())
    play = style()->standardIcon(QStyle::SP_MediaPlay);
  openButton_ = new QPushButton(play, tr("Open File"));
  openButton_->setObjectName("openButton");
  removeButton_ = new QPushButton(
      style()->standardIcon(QStyle::SP_DialogCloseButton), tr("Remove File"));
  removeButton_->setObjectName("removeButton");
  clearButton_ = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon),
                                 tr("Clear Directory"));
  clearButton_->setObjectName("clearButton");
  for (QPushButton* button : {openButton_, removeButton_, clearButton_}) {
    button->setMinimumSize(kButtonMinimum);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(clearButton_);
  buttons->addWidget(removeButton_);
  buttons->addStretch();
  buttons->addWidget(openButton_);
  auto* files = new QWidget;
  auto* filesLayout = new QVBoxLayout(files);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  filesLayout->addWidget(fileList_);
  filesLayout->addLayout(buttons);
  auto* row = new QHBoxLayout;
  row->addWidget(folderTree_, 0);
  row->addWidget(files, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
}

void VQTabPlayback::BuildActions() {
  openAction_ = new QAction(tr("&Open..."), this);
  openAction_->setObjectName("actionOpen");
  openAction_->setStatusTip(tr("Open selected file"));
  openFolderAction_ = new QAction(tr("Open &Folder..."), this);
  openFolderAction_->setObjectName("actionOpenFolder");
  openFolderAction_->setStatusTip(tr("Open selected file's folder"));
  deleteAction_ = new QAction(tr("&Delete"), this);
  deleteAction_->setObjectName("actionDelete");
  deleteAction_->setStatusTip(tr("Delete selected file"));
  connect(openAction_, &QAction::triggered, this, &VQTabPlayback::OnMenuOpen);
  connect(openFolderAction_, &QAction::triggered, this,
          &VQTabPlayback::OnMenuOpenFold);
  connect(deleteAction_, &QAction::triggered, this,
          &VQTabPlayback::OnMenuDelete);
  // One menu for every right-click, owned by the tab.
  contextMenu_ = new QMenu(this);
  contextMenu_->setObjectName("fileMenu");
  contextMenu_->addAction(openAction_);
  contextMenu_->addAction(openFolderAction_);
  contextMenu_->addSeparator();
  contextMenu_->addAction(deleteAction_);
}

// Counts kept by the list and the watcher, passed through unchanged.
int VQTabPlayback::VideoReadCount() const { return videoList_->ReadCount(); }

int VQTabPlayback::WatcherOverflowCount() const {
  return watcher_->OverflowCount();
}

// ---- listing -----------------------------------------------------------------

void VQTabPlayback::OnLeftItemClicked(QTreeWidgetItem* item, int, int row) {
  // Clicks on anything but the two folder items are ignored; row is 1-based, and 0 makes no row
  // current.
  if (item != videoItem_ && item != snapshotItem_) return;
  currentFolderItem_ = item;
  ListFolder(row, nullptr);
}

void VQTabPlayback::ListFolder(int row, const FileChoice* keep) {
  ClearFileList();
  if (currentFolderItem_ == videoItem_) {
    FillVideoList(row, keep);
  } else {
    FillFileList(TheSettings->GetRootStorage() + kSnapshotFolder,
                 {kSnapshotPattern}, row, keep);
  }
}

void VQTabPlayback::OnLeftSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = folderTree_->selectedItems();
  // A selection made with the keyboard lists the folder just as a click does, with the first row
  // current.
  if (!selected.isEmpty()) OnLeftItemClicked(selected.first(), 0, 1);
}

void VQTabPlayback::UpdateVideoFileInfo() {
  // TakePending is called before the folder check, on every signal; switching back to Video
  // relists anyway through OnLeftItemClicked.
  if (!videoList_->TakePending() || currentFolderItem_ != videoItem_) return;
  ListAgainKeepingChoice();
}

void VQTabPlayback::ListAgainKeepingChoice() {
  // Rows are rebuilt from scratch, so the choice is remembered by the name column's text.
  const QTreeWidgetItem* current = fileList_->currentItem();
  FileChoice choice;
  if (current) {
    choice.current = current->text(0);
    for (const QTreeWidgetItem* item : fileList_->selectedItems())
      choice.chosen.insert(item->text(0));
  }
  // Row 1 applies when no row was current, or when the remembered name is gone.
  ListFolder(1, current ? &choice : nullptr);
  // The buttons follow the choice kept, as they follow the user's.
  if (current) OnRightSelectionChanged();
}

void VQTabPlayback::ClearFileList() { fileList_->clear(); }

void VQTabPlayback::SetHeadings(bool withLength) {
  // The snapshot list leaves the fourth heading blank.
  fileList_->setHeaderLabels({QObject::tr("Name"), QObject::tr("Datetime"),
                              QObject::tr("Size"),
                              withLength ? QObject::tr("Length") : QString()});
}

// Clear Directory follows only the row count here; OnRightSelectionChanged never changes it.
void VQTabPlayback::EnableButtons(bool anyRow) {
  openButton_->setEnabled(anyRow);
  removeButton_->setEnabled(anyRow);
  clearButton_->setEnabled(anyRow);
}

QIcon VQTabPlayback::IconFor(const QString& path) {
  // The provider answers by file type: one look-up per extension.
  const QFileInfo file(path);
  // The lower-case suffix is the key, so "MP4" and "mp4" share one icon, and all files without a
  // suffix share the empty key.
  const QString type = file.suffix().toLower();
  auto known = icons_.constFind(type);
  if (known != icons_.constEnd()) return *known;
  const QIcon icon = QFileIconProvider().icon(file);
  icons_.insert(type, icon);
  return icon;
}

QTreeWidgetItem* VQTabPlayback::MakeFileItem(const QIcon& icon,
                                             const QString& name,
                                             const QString& date,
                                             const QString& size,
                                             const QString& length) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, name);
  item->setText(1, date);
  item->setText(2, size);
  // Snapshots pass a null string and leave column 3 unset; an empty but non-null length still sets
  // the cell.
  if (!length.isNull()) item->setText(3, length);
  item->setIcon(0, icon);
  return item;
}

void VQTabPlayback::AddFileItems(const QList<QTreeWidgetItem*>& items, int row,
                                 const FileChoice* keep) {
  fileList_->addTopLevelItems(items);
  // Row is 1-based: with 3 items, row 3 is items[2] and row 0 is none; callers clamp row to the
  // item count first.
  QTreeWidgetItem* current =
      row >= 1 && row <= items.size() ? items[row - 1] : nullptr;
  if (keep) {
    const auto at = std::find_if(items.begin(), items.end(),
                                 [&](const QTreeWidgetItem* item) {
                                   return item->text(0) == keep->current;
                                 });
    // A kept current name wins over the row number.
    if (at != items.end()) current = *at;
  }
  if (current) fileList_->setCurrentItem(current);
  // Without a kept choice, the selection is whatever setCurrentItem left.
  if (!keep) return;
  // Making a row current chose it alone.
  fileList_->clearSelection();
  for (QTreeWidgetItem* item : items) {
    // Kept names that no longer exist are simply not selected.
    if (keep->chosen.contains(item->text(0))) item->setSelected(true);
  }
}

int VQTabPlayback::FillVideoList(int row, const FileChoice* keep) {
  SetHeadings(true);
  // Cut off while the rows are rebuilt, so OnRightSelectionChanged does not run during the
  // rebuild; EnableButtons sets the buttons once the rows are in.
  disconnect(fileList_, &QTreeWidget::itemSelectionChanged, this,
             &VQTabPlayback::OnRightSelectionChanged);
  // A copy: the watcher goes on while the rows are built.
  const std::vector<VideoFileInfo> records = videoList_->Records();
  // Clamping lets a row past the end mean the last row: 5 records and row 6 make row 5 current.
  row = std::min(row, static_cast<int>(records.size()));
  // Local time is read once for the whole list (each QDateTime in local
  // time asks the C library, which reads the zone file again).
  tzset();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<int>(records.size()));
  for (const VideoFileInfo& record : records) {
    items << MakeFileItem(IconFor(record.path), record.name,
                          LocalDateText(record.createdMs),
                          FormatByteSize(record.size), record.FormatDuration());
  }
  AddFileItems(items, row, keep);
  const int rows = fileList_->topLevelItemCount();
  EnableButtons(rows > 0);
  connect(fileList_, &QTreeWidget::itemSelectionChanged, this,
          &VQTabPlayback::OnRightSelectionChanged);
  return rows;
}

int VQTabPlayback::FillFileList(const QString& folder,
                                const QStringList& nameFilters, int row,
                                const FileChoice* keep) {
  SetHeadings(false);
  disconnect(fileList_, &QTreeWidget::itemSelectionChanged, this,
             &VQTabPlayback::OnRightSelectionChanged);
  // Only plain files that match the pattern, in the order the directory returns them.
  const QFileInfoList files =
      QDir(folder).entryInfoList(nameFilters, QDir::Files, QDir::Unsorted);
  // The same clamp as for videos, so deleting the last snapshot makes the new last row current.
  row = std::min(row, static_cast<int>(files.size()));
  QList<QTreeWidgetItem*> items;
  items.reserve(files.size());
  for (const QFileInfo& file : files) {
    items << MakeFileItem(IconFor(file.filePath()), file.fileName(),
                          MadeAt(file).toString(kDateFormat),
                          FormatByteSize(file.size()), QString());
  }
  AddFileItems(items, row, keep);
  const int rows = fileList_->topLevelItemCount();
  EnableButtons(rows > 0);
  connect(fileList_, &QTreeWidget::itemSelectionChanged, this,
          &VQTabPlayback::OnRightSelectionChanged);
  return rows;
}

// ---- selection, open and show -------------------------------------------------

void VQTabPlayback::OnRightSelectionChanged() {
  // Open and Remove need a selected row.
  const bool any = !fileList_->selectedItems().isEmpty();
  openButton_->setEnabled(any);
  removeButton_->setEnabled(any);
}

void VQTabPlayback::OnRightItemContextMenu(const QPoint&) {
  // With nothing selected, no menu appears.
  if (fileList_->selectedItems().isEmpty()) return;
  contextMenu_->popup(QCursor::pos());
}

bool VQTabPlayback::GetItemFolder(const QTreeWidgetItem* item,
                                  QString* folder) const {
  // The last three characters choose the folder, case-sensitively: "clip.mp4" gives Video and
  // "a.jpg" gives Snapshot; "CLIP.MP4" or "x.jpeg" give none, and the caller does nothing.
  const QString extension = item->text(0).right(3);
  if (extension == kVideoExtension) {
    *folder = TheSettings->GetRootStorage() + kVideoFolder;
  } else if (extension == kSnapshotExtension) {
    *folder = TheSettings->GetRootStorage() + kSnapshotFolder;
  } else {
    return false;
  }
  return true;
}

void VQTabPlayback::OnRightItemDoubleClicked(QTreeWidgetItem* item, int) {
  QString folder;
  // A null item or a name without a known folder opens nothing.
  if (!item || !GetItemFolder(item, &folder)) return;
  // Nothing here waits for the program; a desktop without one says so.
  open_file::Open(this, folder + '/' + item->text(0));
}

void VQTabPlayback::OnMenuOpen() {
  const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
  // With several rows selected, only the first one opens.
  if (!selected.isEmpty()) OnRightItemDoubleClicked(selected.first(), 0);
}

void VQTabPlayback::OnMenuOpenFold() {
  const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
  QString folder;
  if (selected.isEmpty() || !GetItemFolder(selected.first(), &folder)) return;
  open_file::Open(this, folder);
}

// ---- deleting ------------------------------------------------------------------

QString VQTabPlayback::CurrentFolder() const {
  // The folder shown on the left, whatever the rows' names.
  return TheSettings->GetRootStorage() +
         (currentFolderItem_ == videoItem_ ? kVideoFolder : kSnapshotFolder);
}

bool VQTabPlayback::IsRecordingFile(const QString& path) const {
  // Only a running recording is protected, and then both its file and its journal.
  if (!TheDevice->IsRecording()) return false;
  const QString recording = TheDevice->GetRecordPath();
  if (recording.isEmpty()) return false;
  return SameFile(path, recording) ||
         SameFile(path, recording + kJournalSuffix);
}

QStringList VQTabPlayback::RemoveFiles(const QString& folder,
                                       const QStringList& names, bool* spared) {
  *spared = false;
  QStringList removed;
  for (const QString& name : names) {
    const QString path = folder + '/' + name;
    // Unlinking the open file would succeed, and the recording would end
    // up nowhere.
    if (IsRecordingFile(path)) {
      *spared = true;
      continue;
    }
    // A name counts as removed when removal succeeds or the file is already gone, so the list
    // forgets files deleted elsewhere too.
    if (QFile::remove(path) || !QFileInfo::exists(path)) removed << name;
  }
  return removed;
}

void VQTabPlayback::TellSpared() {
  message_boxes::Information(this, ProductName,
                             tr("The recording in progress was not deleted."));
}

void VQTabPlayback::OnMenuDelete() {
  const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
  if (selected.isEmpty()) return;
  // What goes is fixed before the question: the list may be rebuilt while
  // the box waits.
  QString folder;
  // The first selected row's name decides the folder for every selected name; the list shows one
  // folder at a time.
  const bool known = GetItemFolder(selected.first(), &folder);
  QStringList names;
  int smallest = INT_MAX;
  for (QTreeWidgetItem* item : selected) {
    names << item->text(0);
    // Indexes are 0-based: selecting rows at indexes 1 and 4 gives smallest 1, and the relist
    // makes row 2 current.
    smallest = std::min(smallest, fileList_->indexOfTopLevelItem(item));
  }
  if (message_boxes::Ask(QMessageBox::Information, this, ProductName,
                         tr("Do you confirm to delete the selected files?"),
                         QMessageBox::Yes) != QMessageBox::Yes) {
    return;
  }
  // If no folder is known for the first name, nothing is removed, even after a Yes.
  if (!known) return;
  bool spared = false;
  const QStringList removed = RemoveFiles(folder, names, &spared);
  videoList_->Forget(removed);
  // The file now standing where the first deleted one stood is current.
  OnLeftItemClicked(currentFolderItem_, 0, smallest + 1);
  // The notice comes after the relist, so the spared file is already back in the list while the
  // box waits.
  if (spared) TellSpared();
}

void VQTabPlayback::OnButtonDeleteAll() {
  if (message_boxes::Ask(QMessageBox::Information, this, ProductName,
                         tr("Do you confirm to delete all files?"),
                         QMessageBox::Yes) != QMessageBox::Yes) {
    return;
  }
  // Taken after the question, so the folder is the one shown when the user answers.
  const QString folder = CurrentFolder();
  // Every plain file, whatever its name (a journal left beside a
  // recording too); sub-folders stay.
  const QStringList names =
      QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  bool spared = false;
  const QStringList removed = RemoveFiles(folder, names, &spared);
  videoList_->Forget(removed);
  // Rows are listed again from the first.
  OnLeftItemClicked(currentFolderItem_, 0, 1);
  if (spared) TellSpared();
}

// ---- storage folder, keys and the engine ---------------------------------------

void VQTabPlayback::OnSetFolder() {
  // The watcher follows the new video folder and updates the Video rows through its signal;
  // snapshots have no watcher, so they are relisted here.
  watcher_->SetFolder(TheSettings->GetRootStorage() + kVideoFolder);
  if (currentFolderItem_ == snapshotItem_)
    OnLeftItemClicked(snapshotItem_, 0, 1);
}

void VQTabPlayback::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Delete and Return act on the file list's selection; other keys go to QWidget.
    case Qt::Key_Delete: OnMenuDelete(); break;
    case Qt::Key_Return: OnMenuOpen(); break;
    default: QWidget::keyPressEvent(event); break;
  }
}

void VQTabPlayback::OnRecordStopped() {
  // Relists only for record format 1 and only while Video is shown.
  if (TheSettings->GetRecordFormat() == 1 && currentFolderItem_ == videoItem_)
    ListAgainKeepingChoice();
}

void VQTabPlayback::OnSnapshotTaken(QString) {
  // Relists only while the Snapshot folder is shown; otherwise the next click on it lists the new
  // file.
  if (currentFolderItem_ == snapshotItem_) ListAgainKeepingChoice();
}
