// Recordings the program finds unfinished: an MP4 file with its journal
// ("<name>.mp4.info") beside it, left by a crash, a kill or a close that
// failed (a full disk). They go through the encoder library's repair
// (VQE_RecloseBadMP4); the journal is removed once the file plays, and a
// file the repair refuses keeps its journal for a later try (the playback
// tab lists it all the same).
//
// A journal whose lock is held belongs to a recording that still runs, in
// this instance or in another one started with -multiple: its file is
// never touched. Nor is a file or journal of another user (a run as root
// over someone's Video folder): it is refused as it is. Every call reads
// and writes files and can take long on a big recording: the start-up scan
// runs on a thread of its own.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORDING_REPAIR_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORDING_REPAIR_H_

#include <QString>
#include <QStringList>

#include <functional>

namespace recording_repair {

// The journal beside a recording.
QString JournalPath(const QString& mp4Path);

enum class Outcome {
  kRepaired,   // the file plays; its journal is gone where it could go
  kRefused,    // the repair could not make it play; the journal stays
  kRecording,  // its journal is locked: a recording still writes it
};

// Repairs one recording. A file or journal that is not a regular file of
// its own (a symbolic link, a FIFO, a device) or that belongs to another
// user is refused untouched. A file that plays already (its close
// finished, its journal stayed) is not rewritten: only its journal goes.
Outcome Repair(const QString& mp4Path);

// What a scan of the Video folder did, by file name.
struct FolderResult {
  QStringList repaired;  // rewritten by the repair and playing now
  QStringList refused;
};

// Repairs every "<name>.mp4" of folder that has "<name>.mp4.info" beside
// it and is not being recorded; starting, when given, is told each name
// before its repair begins. A file that played already is in neither list.
FolderResult RepairFolder(
    const QString& folder,
    const std::function<void(const QString& name)>& starting = {});

}  // namespace recording_repair

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_RECORDING_REPAIR_H_
