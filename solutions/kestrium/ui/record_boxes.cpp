#include "record_boxes.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "kestrium_globals.h"
#include "message_boxes.h"
#include "record_error.h"
#include "vqdevice.h"

namespace record_boxes {

namespace {

// Whether the asking goes on: a file is still there to finish and someone
// is still there to answer. A file whose folder is gone, or that was
// removed, has no end to finish, whenever that is seen.
bool StillAsking(const std::function<bool()>& closing) {
  return TheDevice->IsRecording() && !TheDevice->GetRecordPath().isEmpty() &&
         !TheDevice->IsRecordFileLost() && !(closing && closing());
}

}  // namespace

void StartFailed(QWidget* parent, int err) {
  if (err == RecordErrorDiskSpace) {
    message_boxes::Critical(parent, ProductTitle,
                            QCoreApplication::translate(
                                "RecordBoxes", "Disk space is not enough."));
  } else if (err == RecordErrorFolder) {
    message_boxes::Critical(
        parent, ProductTitle,
        QCoreApplication::translate(
            "RecordBoxes", "Folder not exists.\nPlease reset saving path!"));
  }
  // Whatever the start made is released before the message.
  TheDevice->StopRecord();
  message_boxes::Critical(
      parent, ProductTitle,
      QCoreApplication::translate("RecordBoxes", "Start failed!"));
}

void StopRecording(QWidget* parent, const QString& folder,
                   const FreeSpaceSource& freeSpace,
                   const std::function<bool()>& closing) {
  if (StillAsking(closing)) {
    TheDevice->FinishFeeding();
    // A free-space query that fails reads as 0 bytes, so the question comes
    // up. Unattended nobody can free space, so the answer there is "No".
    while (StillAsking(closing) &&
           freeSpace(folder) < TheDevice->GetMp4TailSize()) {
      const auto answer = message_boxes::Ask(
          QMessageBox::Question, parent, ProductTitle,
          QCoreApplication::translate(
              "RecordBoxes",
              "Disk space is not enough to complete mp4 file.\nDelete some "
              "other files and retry?\n"),
          QMessageBox::Yes, QMessageBox::No);
      if (answer != QMessageBox::Yes) break;
    }
  }
  TheDevice->StopRecord();
}

void SnapshotFailed(QWidget* parent, int err) {
  if (err == RecordErrorDiskSpace) {
    message_boxes::Critical(
        parent, ProductTitle,
        QCoreApplication::translate(
            "RecordBoxes", "Create snapshot fail!\nDisk space is not enough."));
  } else if (err == RecordErrorFolder) {
    message_boxes::Critical(
        parent, ProductTitle,
        QCoreApplication::translate("RecordBoxes",
                                    "Create snapshot fail!\nFolder not "
                                    "exists.\nPlease reset saving path!"));
  }
}

}  // namespace record_boxes
