// Paths of recordings and snapshots below the storage folder: the checks
// made before a file is started and the choice of a name that exists
// nowhere yet.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_STORAGE_PATH_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_STORAGE_PATH_H_

#include <QString>

namespace storage_path {

// root + "/" + sub + "/" (the form the folders are checked in).
QString Join(const QString& root, const QString& sub);

// True when the path fits the system's limits: below PATH_MAX bytes in
// UTF-8 and no component longer than NAME_MAX bytes. Longer paths are
// refused rather than cut.
bool PathFits(const QString& path);

// True when an MP4 path and its recording journal (".info" added) fit the
// muxer's limit of 259 characters.
bool RecordPathFits(const QString& path);

// True when the folder fits the limits, exists and this user may read and
// write it.
bool FolderUsable(const QString& folder);

// folder + stamp + extension when the folder has no entry at that name nor
// at its recording journal's (".info" added); otherwise the first free
// folder + stamp + " (n)" + extension for n = 2, 3, ... Any entry takes a
// name, a symbolic link included even when it points nowhere. Empty when
// no free name is found.
QString UniqueFile(const QString& folder, const QString& stamp,
                   const QString& extension);

// The last component of the path.
QString FileName(const QString& path);

}  // namespace storage_path

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_STORAGE_PATH_H_
