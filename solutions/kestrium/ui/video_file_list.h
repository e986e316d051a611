// The playback tab's list of recordings: every MP4 file of the watched
// folder with its size, date and length, kept by the folder watcher's
// thread and read by the GUI thread.
//
// Reading a recording's length opens the file and walks its boxes, so it
// happens on the watcher thread, once per file and change, and always
// outside the list's lock: the GUI thread only ever waits for a copy of
// the list. A file that cannot be read as MP4 (an unfinished recording, a
// damaged or foreign file, a FIFO or device under an MP4 name) is not
// listed; one already listed keeps its place with the length 0. An
// unfinished recording the repair could not make play (its journal beside
// it, not locked by a recording) is listed with the length 0.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_VIDEO_FILE_LIST_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_VIDEO_FILE_LIST_H_

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "folder_watcher.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

// The recordings' file pattern (a constant: no catalogue may change it).
inline constexpr char kVideoFilePattern[] = "*.mp4";

// One recording of the list.
struct VideoFileInfo {
  QString path;  // folder + "/" + name
  QString name;
  int64_t size = 0;
  // Milliseconds since 1970 (UTC): when the file was made (its birth time
  // where the file system keeps one, else its last modification), and its
  // last modification. Kept as numbers so that the watcher thread never
  // asks for local time (only the GUI thread shows dates).
  int64_t createdMs = 0;
  int64_t modifiedMs = 0;
  // Whole seconds of the longest track; 0 until read.
  int64_t length = 0;

  // Reads size, times and length of the file at path. True when it was
  // read as MP4; otherwise the length is 0. Opens regular files only and
  // never blocks on a FIFO, whatever is renamed into place meanwhile.
  bool ReadMp4Duration();
  // "hh:mm:ss" (more hours give more digits).
  QString FormatDuration() const;

  bool operator==(const VideoFileInfo& other) const;
};

class VideoFileList final : public FolderWatcher::Listener {
 public:
  // onChanged runs on the watcher thread after each change of the list,
  // outside the lock.
  explicit VideoFileList(std::function<void()> onChanged);

  // True when name matches the recordings' pattern (case ignored, as the
  // folder listing does; hidden files are not listed).
  static bool IsListedName(const QString& name);

  // ---- FolderWatcher::Listener (watcher thread) ---------------------------
  // Lists the folder's MP4 files anew. Files unchanged since they were
  // last read (same size and modification time) keep their length without
  // being read again, so a rescan after lost events costs only the new
  // files.
  void OnScanFolder(const QString& folder, bool clearFirst) override;
  // Each name the events touch is looked at once, as it is on disk now:
  // gone, it leaves the list; readable, it is added or refreshed in place.
  void OnFileEvents(
      const QString& folder,
      const std::vector<FolderWatcher::FileEvent>& events) override;

  // ---- any thread ---------------------------------------------------------
  // A copy of the list, in the order files were found or added, sharing
  // no text with it.
  std::vector<VideoFileInfo> Records() const EXCLUDES(mutex_);
  // True once after each change (the GUI takes it when it rebuilds).
  bool TakePending() { return pending_.exchange(false); }
  // Takes names out of the list at once (files the tab itself deleted, so
  // the rows it shows next are already right).
  void Forget(const QStringList& names) EXCLUDES(mutex_);
  // A scan or read under way ends at the next file; later ones do nothing.
  void Cancel() { cancelled_ = true; }
  // MP4 files read so far.
  int ReadCount() const { return reads_.load(); }

 private:
  // The record of name in folder as it is on disk now.
  enum class DiskState { kMissing, kUnreadable, kRead };
  DiskState ReadRecord(const QString& folder, const QString& name,
                       VideoFileInfo* record);
  // Marks the start of a read of the folder (a scan or a batch of events).
  void BeginRead() EXCLUDES(mutex_);
  // Applies one name's state to the list; true when the list changed.
  bool ApplyLocked(DiskState state, VideoFileInfo&& record) REQUIRES(mutex_);
  void Publish();

  const std::function<void()> onChanged_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<int> reads_{0};
  // A leaf lock: nothing is read, parsed or called under it.
  mutable port::Mutex mutex_;
  std::vector<VideoFileInfo> records_ GUARDED_BY(mutex_);
  // Names Forget took since the current read began: a read that found such
  // a file before the tab deleted it must not bring its row back. A file
  // made again under that name afterwards has events of its own, which the
  // next read takes.
  QSet<QString> forgotten_ GUARDED_BY(mutex_);
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_VIDEO_FILE_LIST_H_
