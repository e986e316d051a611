#include "storage_path.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QList>

#include "port/file_util.h"

namespace storage_path {

namespace {

// True unless the folder certainly has no entry at path. lstat, not stat:
// a symbolic link is an entry even when it points nowhere, and the
// muxer's exclusive create fails on it (or, for the journal, would follow
// it). Any failure but "no such entry" counts as taken too.
bool EntryTaken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

QString Join(const QString& root, const QString& sub) {
  return root + "/" + sub + "/";
}

bool PathFits(const QString& path) {
  const QByteArray bytes = path.toUtf8();
  if (bytes.isEmpty() || bytes.size() >= PATH_MAX) return false;
  for (const QByteArray& part : bytes.split('/')) {
    if (part.size() > NAME_MAX) return false;
  }
  return true;
}

bool RecordPathFits(const QString& path) {
  return PathFits(path) && path.toStdWString().size() + 5 <= 259;
}

bool FolderUsable(const QString& folder) {
  return PathFits(folder) &&
         port::PathAccessible(folder.toUtf8().toStdString(), true);
}

QString UniqueFile(const QString& folder, const QString& stamp,
                   const QString& extension) {
  auto taken = [](const QString& path) {
    const std::string p = path.toUtf8().toStdString();
    return EntryTaken(p) || EntryTaken(p + ".info");
  };
  QString path = folder + stamp + extension;
  for (int n = 2; taken(path); ++n) {
    if (n > 1000) return QString();
    path = folder + stamp + QString(" (%1)").arg(n) + extension;
  }
  return path;
}

QString FileName(const QString& path) {
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace storage_path
