// Recordings the program finds unfinished: an MP4 file with its journal
// ("<name>.mp4.info") beside it, left by a crash, a kill or a close that
// failed (a full disk). They go through the encoder library's repair
// (VQE_RecloseBadMP4); the journal is removed once the file plays, and a
// file the repair refuses keeps its journal for a later try (the playback
// tab lists it all the same).
//
// A journal whose lock is held belongs to a recording that still runs, in
// this instance or in another one started with -multiple: its file is
// never touched. Every call reads and writes files and can take long on a
// big recording: the start-up scan runs on a thread of its own.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_RECORDING_REPAIR_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_RECORDING_REPAIR_H_

#include <QString>
#include <QStringList>

namespace recording_repair {

// The journal beside a recording.
QString JournalPath(const QString& mp4Path);

enum class Outcome {
  kRepaired,   // the file plays, its journal is gone
  kRefused,    // the repair could not make it play; the journal stays
  kRecording,  // its journal is locked: a recording still writes it
};

// Repairs one recording. A file or journal that is not a regular file of
// its own (a symbolic link, a FIFO, a device) is refused untouched.
Outcome Repair(const QString& mp4Path);

// What a scan of the Video folder did, by file name.
struct FolderResult {
  QStringList repaired;
  QStringList refused;
};

// Repairs every "<name>.mp4" of folder that has "<name>.mp4.info" beside
// it and is not being recorded.
FolderResult RepairFolder(const QString& folder);

}  // namespace recording_repair

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_RECORDING_REPAIR_H_
