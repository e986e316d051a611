// Watches one folder for files that come, go, are renamed or are closed
// after writing, with inotify on a thread of its own, and hands what it
// saw to a listener on that thread. An eventfd wakes the thread to stop or
// to watch the folder anew (the storage folder changed).
//
// The listener hears a scan request when the watch starts, when the folder
// changed, when the folder reappears after it was gone and when the kernel
// dropped events (its queue overflowed): the listener then reads the whole
// folder again. Otherwise it hears the names of each read of the event
// queue, every event of the read, in order.
//
// A missing folder, or one that disappears (removed, moved away, its file
// system unmounted), is looked for again every second, with a scan each
// time, until it can be watched.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_FOLDER_WATCHER_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_FOLDER_WATCHER_H_

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "port/fd.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

class FolderWatcher {
 public:
  // One event of the queue: a file was created, closed after writing,
  // deleted, or moved out of or into the folder.
  struct FileEvent {
    enum class Kind {
      kCreated,
      kClosedWritten,
      kDeleted,
      kMovedFrom,
      kMovedTo
    };
    Kind kind;
    QString name;  // no folder
  };

  class Listener {
   public:
    // Read the whole folder again. clearFirst: the folder is another one
    // now, and what was known of the old one is to be forgotten at once.
    // folder may not exist.
    virtual void OnScanFolder(const QString& folder, bool clearFirst) = 0;
    // The events of one read of the queue, in the kernel's order.
    virtual void OnFileEvents(const QString& folder,
                              const std::vector<FileEvent>& events) = 0;

   protected:
    ~Listener() = default;
  };

  // The listener must outlive the watcher.
  explicit FolderWatcher(Listener* listener);
  // Stops the thread.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Starts the thread, which scans and watches folder at once. False when
  // inotify or the eventfd cannot be had (the thread then does not run).
  bool Start(const QString& folder);
  // Ends the thread and waits for it (a scan under way runs to its end:
  // the listener decides how soon that is). Any thread but the watcher's.
  void Stop();
  // Makes the thread forget the old folder and watch and scan this one.
  // Any thread.
  void SetFolder(const QString& folder) EXCLUDES(mutex_);

  // Times the thread asked the listener for a scan because the kernel had
  // dropped events.
  int OverflowCount() const { return overflows_.load(); }

 private:
  void Run();
  // Drops the current watch, takes the folder last set, watches it (when
  // it can) and asks the listener to scan it.
  void Rewatch(bool clearFirst);
  void DropWatch();
  // Reads the queue until it is empty and hands every event over. False
  // when the read fails for good.
  bool ReadEvents();
  // Wakes the thread (eventfd).
  void Wake();

  Listener* const listener_;
  port::UniqueFd inotify_;
  port::UniqueFd wake_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::atomic<int> overflows_{0};
  // Hands the folder to the thread; a leaf lock. The string is the
  // watcher's own copy: no text is shared with the caller's (Qt's
  // reference counts are outside the thread sanitiser's sight).
  port::Mutex mutex_;
  QString nextFolder_ GUARDED_BY(mutex_);
  bool folderChanged_ GUARDED_BY(mutex_) = false;
  // The thread's own: the folder and its watch descriptor (-1: not
  // watched, looked for again every second).
  QString folder_;
  int watch_ = -1;
  std::unique_ptr<char[]> buffer_;  // one read of the queue
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_FOLDER_WATCHER_H_
