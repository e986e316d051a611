#include "folder_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "port/log.h"

namespace {

// What is asked of the kernel: names that come and go and files closed
// after writing (not every write: a recording in progress would be read
// again many times a second), and the folder itself going away.
constexpr uint32_t kWatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR;

// Events that end the watch of the folder itself.
constexpr uint32_t kFolderGone =
    IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// While the folder cannot be watched, it is looked for this often.
constexpr int kRetryMs = 1000;

// Room for many events per read (each is 16 bytes and its padded name).
constexpr size_t kReadBuffer = 64 * 1024;

bool ToFileEvent(uint32_t mask, FolderWatcher::FileEvent::Kind* kind) {
  using Kind = FolderWatcher::FileEvent::Kind;
  if (mask & IN_CREATE) {
    *kind = Kind::kCreated;
  } else if (mask & IN_CLOSE_WRITE) {
    *kind = Kind::kClosedWritten;
  } else if (mask & IN_DELETE) {
    *kind = Kind::kDeleted;
  } else if (mask & IN_MOVED_FROM) {
    *kind = Kind::kMovedFrom;
  } else if (mask & IN_MOVED_TO) {
    *kind = Kind::kMovedTo;
  } else {
    return false;
  }
  return true;
}

// A copy with text of its own (not shared by reference count).
QString OwnCopy(const QString& text) {
  return QString::fromUtf16(text.utf16(), text.size());
}

// What one drain of the queue found.
struct Drained {
  std::vector<FolderWatcher::FileEvent> events;
  bool overflow = false;
  bool folderGone = false;
};

// Every event of one read buffer (the kernel packs several into one read).
void ParseBuffer(const char* data, size_t size, int watch, Drained* out) {
  size_t at = 0;
  while (size - at >= sizeof(inotify_event)) {
    inotify_event header;
    std::memcpy(&header, data + at, sizeof header);
    const size_t next = at + sizeof header + header.len;
    if (next > size)
      break;  // never split by the kernel; stop rather than overrun
    if (header.mask & IN_Q_OVERFLOW) {
      out->overflow = true;
    } else if (header.wd == watch) {
      FolderWatcher::FileEvent::Kind kind;
      if (header.mask & kFolderGone) {
        out->folderGone = true;
      } else if (!(header.mask & IN_ISDIR) && header.len > 0 &&
                 ToFileEvent(header.mask, &kind)) {
        // The name is NUL-padded to the record's length.
        const char* name = data + at + sizeof header;
        out->events.push_back(
            {kind, QFile::decodeName(QByteArray(
                       name, static_cast<int>(strnlen(name, header.len))))});
      }
    }
    at = next;
  }
}

}  // namespace

FolderWatcher::FolderWatcher(Listener* listener) : listener_(listener) {}

FolderWatcher::~FolderWatcher() { Stop(); }

bool FolderWatcher::Start(const QString& folder) {
  if (thread_.joinable()) return true;
  {
    port::MutexLock lock(mutex_);
    nextFolder_ = OwnCopy(folder);
    folderChanged_ = false;
  }
  inotify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inotify_ || !wake_) {
    port::LogError("Folder watcher: no inotify or eventfd (errno %d)", errno);
    inotify_.Reset();
    wake_.Reset();
    return false;
  }
  quit_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void FolderWatcher::Stop() {
  if (!thread_.joinable()) return;
  quit_ = true;
  Wake();
  thread_.join();
  inotify_.Reset();
  wake_.Reset();
  watch_ = -1;
}

void FolderWatcher::SetFolder(const QString& folder) {
  QString copy = OwnCopy(folder);
  {
    port::MutexLock lock(mutex_);
    nextFolder_.swap(copy);
    folderChanged_ = true;
  }
  Wake();
}

void FolderWatcher::Wake() {
  if (!wake_) return;
  const uint64_t one = 1;
  // A full counter (never, at 2^64 - 2) still leaves the thread awake.
  (void)port::RetryOnEintr(
      [&] { return ::write(wake_.Get(), &one, sizeof one); });
}

void FolderWatcher::Run() {
  Rewatch(false);
  while (!quit_) {
    pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {inotify_.Get(), POLLIN, 0}};
    const int timeout = watch_ >= 0 ? -1 : kRetryMs;
    const int ready =
        port::RetryOnEintr([&] { return ::poll(fds, 2, timeout); });
    if (ready < 0) {
      port::LogError("Folder watcher: poll failed (errno %d)", errno);
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      (void)port::RetryOnEintr(
          [&] { return ::read(wake_.Get(), &count, sizeof count); });
      if (quit_) break;
      bool changed;
      {
        port::MutexLock lock(mutex_);
        changed = folderChanged_;
        folderChanged_ = false;
      }
      if (changed) {
        Rewatch(true);
        continue;
      }
    }
    if (ready == 0) {
      // Looked for again while it cannot be watched, scanned each time.
      if (watch_ < 0) Rewatch(false);
      continue;
    }
    if ((fds[1].revents & POLLIN) && !ReadEvents()) break;
  }
  DropWatch();
}

void FolderWatcher::DropWatch() {
  if (watch_ >= 0) inotify_rm_watch(inotify_.Get(), watch_);
  watch_ = -1;
}

void FolderWatcher::Rewatch(bool clearFirst) {
  DropWatch();
  QString next;
  {
    port::MutexLock lock(mutex_);
    next.swap(nextFolder_);
  }
  // Taken once; the retries keep the folder taken last.
  if (!next.isNull()) folder_.swap(next);
  // Watched before it is scanned, so that nothing that happens during the
  // scan is missed (what the scan already saw is only read again).
  const QByteArray path = QFile::encodeName(folder_);
  if (!path.isEmpty()) {
    watch_ = inotify_add_watch(inotify_.Get(), path.constData(), kWatchMask);
  }
  listener_->OnScanFolder(folder_, clearFirst);
}

bool FolderWatcher::ReadEvents() {
  // new[] aligns for any type, inotify_event included.
  if (!buffer_) buffer_.reset(new char[kReadBuffer]);
  char* const buffer = buffer_.get();
  Drained drained;
  for (;;) {
    const ssize_t n = port::RetryOnEintr(
        [&] { return ::read(inotify_.Get(), buffer, kReadBuffer); });
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      port::LogError("Folder watcher: reading events failed (errno %d)", errno);
      return false;
    }
    if (n == 0) break;
    ParseBuffer(buffer, static_cast<size_t>(n), watch_, &drained);
  }
  if (drained.folderGone) {
    // Removed, moved away or unmounted: looked for again every second; the
    // scan shows it gone (or, moved back already, present).
    DropWatch();
    listener_->OnScanFolder(folder_, false);
    return true;
  }
  if (drained.overflow) {
    // The kernel dropped events: only the folder itself tells what is there.
    ++overflows_;
    listener_->OnScanFolder(folder_, false);
    return true;
  }
  if (!drained.events.empty()) listener_->OnFileEvents(folder_, drained.events);
  return true;
}
