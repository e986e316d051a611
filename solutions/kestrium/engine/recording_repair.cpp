#include "recording_repair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "encoder/mp4/mp4_file_info.h"
#include "libvqencoder.h"
#include "port/fd.h"

namespace recording_repair {

namespace {

// A regular file of its own under this name (a link is not followed),
// and this user's.
bool IsOwnPlainFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::geteuid();
}

bool IsOwnFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
}

// A repaired file plays when its movie box reads and a track lasts.
bool Plays(const std::string& path) {
  Mp4FileInfo info;
  return info.Read(path) && info.durationMs() > 0;
}

// Removes path when it still names the file open at fd.
void RemoveIfSameFile(const std::string& path, int fd) {
  struct stat opened, named;
  if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    ::unlink(path.c_str());
  }
}

// Repair's work; *rewritten says whether the repair changed the file.
Outcome RepairFile(const QString& mp4Path, bool* rewritten) {
  *rewritten = false;
  const QString journalPath = JournalPath(mp4Path);
  const std::string mp4 = QFile::encodeName(mp4Path).toStdString();
  const std::string journal = QFile::encodeName(journalPath).toStdString();
  port::UniqueFd lock = port::OpenRegularFileForReading(journal.c_str(), true);
  if (!lock) return Outcome::kRefused;
  // Held until the journal is removed: meanwhile no other instance's scan
  // takes the file either.
  if (!port::TryLockExclusive(lock.Get())) return Outcome::kRecording;
  if (!IsOwnFile(lock.Get()) || !IsOwnPlainFile(mp4)) return Outcome::kRefused;
  // A file that plays already (its close finished but the journal stayed)
  // needs no repair; the repair would find the same samples anyway.
  if (!Plays(mp4)) {
    VQE_RecloseBadMP4(mp4Path.toStdWString().c_str(),
                      journalPath.toStdWString().c_str());
    if (!Plays(mp4)) return Outcome::kRefused;
    *rewritten = true;
  }
  RemoveIfSameFile(journal, lock.Get());
  return Outcome::kRepaired;
}

}  // namespace

QString JournalPath(const QString& mp4Path) {
  return mp4Path + QStringLiteral(".info");
}

Outcome Repair(const QString& mp4Path) {
  bool rewritten = false;
  return RepairFile(mp4Path, &rewritten);
}

FolderResult RepairFolder(
    const QString& folder,
    const std::function<void(const QString& name)>& starting) {
  FolderResult result;
  const QDir dir(folder);
  const QStringList names = dir.entryList(
      {QStringLiteral("*.mp4")}, QDir::Files | QDir::System, QDir::Name);
  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    if (!QFileInfo::exists(JournalPath(path))) continue;
    if (starting) starting(name);
    bool rewritten = false;
    switch (RepairFile(path, &rewritten)) {
      case Outcome::kRepaired:
        if (rewritten) result.repaired << name;
        break;
      case Outcome::kRefused: result.refused << name; break;
      case Outcome::kRecording: break;
    }
  }
  return result;
}

}  // namespace recording_repair
