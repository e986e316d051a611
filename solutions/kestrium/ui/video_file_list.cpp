#include "video_file_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <string>
#include <utility>

#include "encoder/mp4/mp4_file_info.h"
#include "port/fd.h"
#include "recording_repair.h"

namespace {

int64_t Ms(const statx_timestamp& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Size and times of the file open as fd, or of path when fd is -1.
void ReadTimes(int fd, const QByteArray& path, VideoFileInfo* info) {
  struct statx st;
  const int failed = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH,
                                     STATX_BASIC_STATS | STATX_BTIME, &st)
                             : statx(AT_FDCWD, path.constData(), 0,
                                     STATX_BASIC_STATS | STATX_BTIME, &st);
  if (failed) {
    info->size = info->createdMs = info->modifiedMs = 0;
    return;
  }
  info->size = static_cast<int64_t>(st.stx_size);
  info->modifiedMs = Ms(st.stx_mtime);
  info->createdMs =
      (st.stx_mask & STATX_BTIME) ? Ms(st.stx_btime) : info->modifiedMs;
}

// Read through the descriptor checked by the caller, so it is the very file
// checked even when a FIFO has been renamed over the name meanwhile.
bool ReadLength(int fd, int64_t* seconds) {
  *seconds = 0;
  Mp4FileInfo info;
  if (!info.ReadFd(fd)) return false;
  *seconds = info.durationMs() / 1000;
  return true;
}

// A regular file "<path>.info" beside the recording whose lock nobody
// holds.
bool WaitsForRepair(const QString& path) {
  const QByteArray journal =
      QFile::encodeName(recording_repair::JournalPath(path));
  const port::UniqueFd fd =
      port::OpenRegularFileForReading(journal.constData(), true);
  return fd && port::TryLockExclusive(fd.Get());
}

}  // namespace

bool VideoFileInfo::ReadMp4Duration() {
  length = 0;
  const QByteArray native = QFile::encodeName(path);
  const port::UniqueFd fd = port::OpenRegularFileForReading(native.constData());
  // What cannot be opened still shows its size and date while listed.
  ReadTimes(fd.Get(), native, this);
  return fd && ReadLength(fd.Get(), &length);
}

QString VideoFileInfo::FormatDuration() const {
  const int64_t hours = length / 3600;
  const int64_t minutes = length % 3600 / 60;
  const int64_t seconds = length % 3600 % 60;
  return QString::asprintf(
      "%02lld:%02lld:%02lld", static_cast<long long>(hours),
      static_cast<long long>(minutes), static_cast<long long>(seconds));
}

bool VideoFileInfo::operator==(const VideoFileInfo& other) const {
  return path == other.path && name == other.name && size == other.size &&
         createdMs == other.createdMs && modifiedMs == other.modifiedMs &&
         length == other.length;
}

VideoFileList::VideoFileList(std::function<void()> onChanged)
    : onChanged_(std::move(onChanged)) {}

bool VideoFileList::IsListedName(const QString& name) {
  return !name.startsWith('.') &&
         QDir::match(QString::fromLatin1(kVideoFilePattern), name);
}

std::vector<VideoFileInfo> VideoFileList::Records() const {
  port::MutexLock lock(mutex_);
  std::vector<VideoFileInfo> copy = records_;
  // Texts of their own: the caller's thread and this list never share one
  // by reference count (Qt's counts are outside the thread sanitiser's
  // sight).
  for (VideoFileInfo& r : copy) {
    r.path = QString::fromUtf16(r.path.utf16(), r.path.size());
    r.name = QString::fromUtf16(r.name.utf16(), r.name.size());
  }
  return copy;
}

void VideoFileList::Forget(const QStringList& names) {
  port::MutexLock lock(mutex_);
  for (const QString& name : names) {
    forgotten_.insert(QString::fromUtf16(name.utf16(), name.size()));
  }
  records_.erase(std::remove_if(records_.begin(), records_.end(),
                                [&](const VideoFileInfo& r) {
                                  return names.contains(r.name);
                                }),
                 records_.end());
}

void VideoFileList::BeginRead() {
  port::MutexLock lock(mutex_);
  forgotten_.clear();
}

void VideoFileList::Publish() {
  pending_ = true;
  if (onChanged_) onChanged_();
}

VideoFileList::DiskState VideoFileList::ReadRecord(const QString& folder,
                                                   const QString& name,
                                                   VideoFileInfo* record) {
  record->name = name;
  record->path = folder + '/' + name;
  if (!QFileInfo::exists(record->path)) return DiskState::kMissing;
  ++reads_;
  if (record->ReadMp4Duration()) return DiskState::kRead;
  // An unfinished recording that the repair could not make play keeps its
  // journal: it is listed (length 0) so that the user still finds it. One
  // still being recorded holds its journal's lock and is not.
  return WaitsForRepair(record->path) ? DiskState::kRead
                                      : DiskState::kUnreadable;
}

void VideoFileList::OnScanFolder(const QString& folder, bool clearFirst) {
  if (cancelled_) return;
  if (clearFirst) {
    {
      port::MutexLock lock(mutex_);
      records_.clear();
    }
    // The old folder's rows go at once, before the new folder is read.
    Publish();
  }
  BeginRead();
  const std::vector<VideoFileInfo> known = Records();
  // By path: a rescan of a large folder looks each file up once, not
  // through the whole list.
  QHash<QString, size_t> knownAt;
  knownAt.reserve(static_cast<int>(known.size()));
  for (size_t i = 0; i < known.size(); ++i) knownAt.insert(known[i].path, i);
  const QStringList names = QDir(folder).entryList(
      {QString::fromLatin1(kVideoFilePattern)}, QDir::Files, QDir::Unsorted);
  std::vector<VideoFileInfo> found;
  found.reserve(static_cast<size_t>(names.size()));
  for (const QString& name : names) {
    if (cancelled_) return;
    const QString path = folder + '/' + name;
    const auto at = knownAt.constFind(path);
    if (at != knownAt.constEnd()) {
      VideoFileInfo now;
      ReadTimes(-1, QFile::encodeName(path), &now);
      const VideoFileInfo& same = known[*at];
      if (same.size == now.size && same.modifiedMs == now.modifiedMs) {
        found.push_back(same);
        continue;
      }
    }
    VideoFileInfo record;
    if (ReadRecord(folder, name, &record) == DiskState::kRead) {
      found.push_back(std::move(record));
    }
  }
  bool changed;
  {
    port::MutexLock lock(mutex_);
    for (auto at = found.begin(); at != found.end();) {
      at = forgotten_.contains(at->name) ? found.erase(at) : at + 1;
    }
    changed = records_ != found;
    records_ = std::move(found);
  }
  if (changed) Publish();
}

void VideoFileList::OnFileEvents(
    const QString& folder,
    const std::vector<FolderWatcher::FileEvent>& events) {
  // Each name once, in the order first seen: what is on disk now decides,
  // whatever happened to it on the way.
  QStringList names;
  QSet<QString> seen;
  for (const FolderWatcher::FileEvent& event : events) {
    if (IsListedName(event.name) && !seen.contains(event.name)) {
      seen.insert(event.name);
      names << event.name;
    }
  }
  BeginRead();
  std::vector<std::pair<DiskState, VideoFileInfo>> states;
  states.reserve(static_cast<size_t>(names.size()));
  for (const QString& name : names) {
    if (cancelled_) return;
    VideoFileInfo record;
    const DiskState state = ReadRecord(folder, name, &record);
    states.emplace_back(state, std::move(record));
  }
  bool changed = false;
  {
    port::MutexLock lock(mutex_);
    for (auto& [state, record] : states) {
      // Not listed since Forget, and this read may not list it again.
      if (forgotten_.contains(record.name)) continue;
      changed = ApplyLocked(state, std::move(record)) || changed;
    }
  }
  if (changed) Publish();
}

bool VideoFileList::ApplyLocked(DiskState state, VideoFileInfo&& record) {
  const auto at = std::find_if(
      records_.begin(), records_.end(),
      [&](const VideoFileInfo& r) { return r.name == record.name; });
  const bool listed = at != records_.end();
  switch (state) {
    case DiskState::kMissing:
      if (!listed) return false;
      records_.erase(at);
      return true;
    case DiskState::kUnreadable:
      // Listed already: it keeps its place, its length unknown for now.
      if (!listed || *at == record) return false;
      *at = std::move(record);
      return true;
    case DiskState::kRead:
      if (!listed) {
        records_.push_back(std::move(record));
        return true;
      }
      if (*at == record) return false;
      *at = std::move(record);
      return true;
  }
  return false;
}
