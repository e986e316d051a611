#include "vqsettings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// A dot-file manager links the file once; a longer chain is no such link.
constexpr int kMaxLinks = 8;
// How long Lock waits for another program's write to finish.
constexpr int kLockTries = 100;
constexpr auto kLockPause = std::chrono::milliseconds(20);

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray FolderOf(const QByteArray& path) {
  const int slash = path.lastIndexOf('/');
  if (slash < 0) return ".";
  return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray BaseOf(const QByteArray& path) {
  return path.mid(path.lastIndexOf('/') + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file an O_PATH descriptor names, opened for real through
// /proc/self/fd: the same file whatever lies at its name by now.
port::UniqueFd Reopen(int pathFd, int flags) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", pathFd);
  return port::OpenFd(self, flags | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

const char* VQSettingsFile::Kind(const struct stat& st) {
  return S_ISDIR(st.st_mode)    ? "a folder"
         : S_ISFIFO(st.st_mode) ? "a FIFO"
         : S_ISSOCK(st.st_mode) ? "a socket"
         : S_ISLNK(st.st_mode)  ? "a symbolic link"
                                : "a device";
}

namespace {

// The name path leads to: its link's text followed, and that one's, a
// few links deep. Empty with *problem set when no such name is found.
QByteArray FollowLinks(const QString& path, bool* linked, QString* problem) {
  QByteArray target = QFile::encodeName(path);
  for (int hops = 0;; ++hops) {
    char text[PATH_MAX];
    const ssize_t n = readlink(target.constData(), text, sizeof text);
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return target;  // no link
      *problem = ErrnoText();
      return QByteArray();
    }
    if (hops == kMaxLinks || n == static_cast<ssize_t>(sizeof text)) {
      *problem = QStringLiteral("is a chain of too many symbolic links");
      return QByteArray();
    }
    *linked = true;
    QByteArray next(text, static_cast<int>(n));
    target = next.startsWith('/') ? next : FolderOf(target) + "/" + next;
  }
}

}  // namespace

VQSettingsFile::VQSettingsFile(const QString& path, qint64 maxBytes)
    : maxBytes_(maxBytes) {
  const QByteArray target = FollowLinks(path, &linked_, &problem_);
  if (!problem_.isEmpty()) return;
  name_ = BaseOf(target);
  folder_ = port::OpenFd(FolderOf(target).constData(), O_PATH | O_DIRECTORY);
  if (!folder_) {
    if (errno == ENOENT && !linked_) return;  // created at the first write
    problem_ = linked_ && errno == ENOENT
                   ? QStringLiteral("is a symbolic link to nothing")
                   : ErrnoText();
    return;
  }
  // Neither follows a link nor opens what is found: a FIFO or a device is
  // told by its type alone.
  port::UniqueFd found(openat(folder_.Get(), name_.constData(),
                              O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!found) {
    if (errno == ENOENT && !linked_) return;
    problem_ = linked_ && errno == ENOENT
                   ? QStringLiteral("is a symbolic link to nothing")
                   : ErrnoText();
    return;
  }
  if (fstat(found.Get(), &st_) != 0) {
    problem_ = ErrnoText();
    return;
  }
  if (!S_ISREG(st_.st_mode)) {
    problem_ = QStringLiteral("is %1%2").arg(
        linked_ ? "a symbolic link to " : "", Kind(st_));
    return;
  }
  fd_ = Reopen(found.Get(), O_RDONLY);
  if (!fd_ && errno == ENOENT) {
    // No /proc: the final name again, still without following a link or
    // blocking, and the file checked to be the one found.
    fd_ = port::OpenFd((FolderOf(target) + "/" + name_).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  }
  struct stat opened;
  if (!fd_ || fstat(fd_.Get(), &opened) != 0) {
    problem_ = ErrnoText();
    fd_.Reset();
    return;
  }
  if (!SameFile(opened, st_)) {
    problem_ = QStringLiteral("was replaced while it was opened");
    fd_.Reset();
    return;
  }
  st_ = opened;
  CheckOwnerAndSize();
}

void VQSettingsFile::CheckOwnerAndSize() {
  // Replaced by a file of this user: another user's file would change
  // hands.
  if (st_.st_uid != geteuid()) {
    problem_ = QStringLiteral("belongs to another user");
  } else if (st_.st_size > maxBytes_) {
    problem_ = QStringLiteral("is larger than %1 bytes").arg(maxBytes_);
  }
  if (!problem_.isEmpty()) fd_.Reset();
}

bool VQSettingsFile::Read(QByteArray* bytes) {
  bytes->clear();
  if (!fd_) return problem_.isEmpty();
  QByteArray buffer(static_cast<int>(maxBytes_) + 1, '\0');
  const ssize_t n = port::PreadFull(fd_.Get(), buffer.data(),
                                    static_cast<size_t>(buffer.size()), 0);
  if (n < 0) return false;
  if (n > maxBytes_) {
    problem_ = QStringLiteral("is larger than %1 bytes").arg(maxBytes_);
    return false;
  }
  *bytes = buffer.left(static_cast<int>(n));
  return true;
}

bool VQSettingsFile::Lock() {
  if (!fd_) return true;
  for (int i = 0; i < kLockTries; ++i) {
    if (flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(kLockPause);
  }
  return false;
}

bool VQSettingsFile::Current() const {
  struct stat now;
  if (!fd_) {
    return folder_ &&
           fstatat(folder_.Get(), name_.constData(), &now,
                   AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
  }
  return fstatat(folder_.Get(), name_.constData(), &now, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         SameFile(now, st_);
}

bool VQSettingsFile::Replace(const QByteArray& bytes) {
  if (!problem_.isEmpty() || !folder_) return false;
  QByteArray temporary;
  port::UniqueFd out;
  for (int i = 0; i < 16 && !out; ++i) {
    temporary = "." + name_ + ".new-" +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
    out.Reset(openat(folder_.Get(), temporary.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (!out && errno != EEXIST) return false;
  }
  if (!out) return false;
  if (linked_ && fd_) {
    // Through a link: the user's file keeps its mode and group.
    fchmod(out.Get(), st_.st_mode & 07777);
    if (fchown(out.Get(), static_cast<uid_t>(-1), st_.st_gid) != 0) {
      // Not a member of that group: the file gets this user's.
    }
  }
  struct stat written;
  if (!port::WriteFull(out.Get(), bytes.constData(),
                       static_cast<size_t>(bytes.size())) ||
      fstat(out.Get(), &written) != 0 || !out.Close()) {
    unlinkat(folder_.Get(), temporary.constData(), 0);
    return false;
  }
  if (!fd_) {
    // Nothing was there: the name is taken only while it is still free.
    if (renameat2(folder_.Get(), temporary.constData(), folder_.Get(),
                  name_.constData(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    unlinkat(folder_.Get(), temporary.constData(), 0);
    return false;
  }
  if (renameat2(folder_.Get(), temporary.constData(), folder_.Get(),
                name_.constData(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    unlinkat(folder_.Get(), temporary.constData(), 0);
    if (error == EINVAL || error == ENOSYS) {
      // The file system exchanges no names (NFS): the new content goes
      // into the file opened, through its own descriptor.
      port::UniqueFd in = Reopen(fd_.Get(), O_WRONLY);
      struct stat st;
      if (!in || fstat(in.Get(), &st) != 0 || !SameFile(st, st_)) return false;
      return port::PwriteFull(in.Get(), bytes.constData(),
                              static_cast<size_t>(bytes.size()), 0) &&
             ftruncate(in.Get(), bytes.size()) == 0;
    }
    return false;
  }
  // The name now holds the new file; what it held is at the temporary
  // name. When that is not the file opened, it goes back.
  struct stat out_st {};
  if (fstatat(folder_.Get(), temporary.constData(), &out_st,
              AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(out_st, st_)) {
    unlinkat(folder_.Get(), temporary.constData(), 0);
    return true;
  }
  renameat2(folder_.Get(), temporary.constData(), folder_.Get(),
            name_.constData(), RENAME_EXCHANGE);
  struct stat left;
  if (fstatat(folder_.Get(), temporary.constData(), &left,
              AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(left, written)) {
    unlinkat(folder_.Get(), temporary.constData(), 0);
  }
  problem_ = QStringLiteral("was replaced by %1 while it was written")
                 .arg(Kind(out_st));
  return false;
}
