// What the File menu and the Capture tab say and ask around their Start,
// Stop and Snapshot commands, written once so that the two cannot drift
// apart: the boxes of a failed start, the question before a recording's
// file is finished on a disk without room for its end, and the boxes of a
// failed snapshot.
//
// GUI thread only; the boxes go through message_boxes (unattended runs
// log them and take their unattended answer).
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_RECORD_BOXES_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_RECORD_BOXES_H_

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace record_boxes {

// Free bytes this user may write in a folder; 0 when the query fails.
using FreeSpaceSource = std::function<uint64_t(const QString& folder)>;

// After a start that failed, err as VQDevice::StartRecord gave it: says
// why where the folder or the disk is the cause, releases whatever the
// start made, then says that the start failed.
void StartFailed(QWidget* parent, int err);

// Stops the recording under way. When it writes a file that is still
// there (its folder not gone), the pictures stop first and, while folder
// has less room than the end of the file takes, the person is asked
// whether to retry after deleting other files. The asking ends
// - at "No" (also closing the box, unattended, or dismissed on the way
//   out): the file that cannot be finished keeps its journal for the
//   repair;
// - when there is room;
// - when the recording is no longer under way, or its file or folder was
//   removed while the question waited: nothing is left to finish;
// - when closing() answers true: the program is on its way out, and a new
//   box would hold up the close with nobody to answer it. closing may be
//   empty for a caller that cannot know; the shutdown road stops the
//   recording before it dismisses the boxes, which ends the asking too.
void StopRecording(QWidget* parent, const QString& folder,
                   const FreeSpaceSource& freeSpace,
                   const std::function<bool()>& closing);

// Says why a snapshot failed, err as VQDevice::CreateSnapshot gave it: no
// room on the disk, or the folder gone. Other failures (the capture
// library's) have no box.
void SnapshotFailed(QWidget* parent, int err);

}  // namespace record_boxes

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_RECORD_BOXES_H_
