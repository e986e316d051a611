// VQSettings: every persistent user choice of Kestrium, one accessor per
// key, stored in Qt's native settings store of the current user under
// organisation "Orvane" and application "Kestrium V2.1" (on Linux an INI
// file under $XDG_CONFIG_HOME, readable by its owner only because it can
// hold a stream key in the RTMP address), in the INI format, which is the
// native format on Linux; the folder-wide and system files Qt would read
// beside it are not read. Qt parses and writes the INI text in a private
// copy of the file; the file itself is opened once for each read or write
// without following its final name's link or blocking, checked through
// that descriptor, read through it, and replaced by exchanging a new file
// with the name the descriptor was found at (vqsettings_file.h): a name
// swapped in between is never written through or replaced.
//
// The file is used only while its path (after symbolic links) names a
// regular file of this user of at most kMaxStoreBytes, or nothing yet,
// and the place of the lock that Qt's writers of the file (earlier runs
// of this program among them) take beside it, "<file>.lock", holds
// nothing or a regular file of this user that names a process, as Qt's
// locks do; both are checked without blocking at the start and again
// before every write. Writers of this program take turns through the
// file's own advisory lock instead. Anything else there (a FIFO, a device, a
// folder, a link to nothing, a huge file, another user's file; at the
// lock's place also a link or a file Qt cannot parse) is left untouched:
// the problem is logged once and the program runs on the defaults, keeping
// what it sets in memory for the run and writing nothing (QSettings' own
// accessors then see an empty store with no file name).
//
// Some values are cached at construction (device indexes, capture format,
// picture controls); their getters never touch the store. Every setter
// writes its key and syncs at once. All accessors may be called from
// several threads at the same time (the GUI thread and the playback tab's
// folder watcher do).
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_H_

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "vqsettings_keys.h"

class QTemporaryDir;

class VQSettings : public QSettings {
 public:
  // The keys, their defaults and ranges are the rows of vqsettings_keys.h.
  static constexpr int kAmpCount = vqsettings_keys::kAmpCount;
  // Nothing stored for a control.
  static constexpr int kAmpNone =
      vqsettings_keys::DefaultNumber(vqsettings_keys::kAmpValue);
  static constexpr int kDefaultFrameDuration =
      vqsettings_keys::DefaultNumber(vqsettings_keys::kVideonFrameDuration);
  static constexpr int kDefaultH264Bitrate =
      vqsettings_keys::DefaultNumber(vqsettings_keys::kH264Bitrate);
  static constexpr int kDefaultAudioBitrate =
      vqsettings_keys::DefaultNumber(vqsettings_keys::kAudioBitrate);
  // A settings file is a few kilobytes; a larger one is not ours to parse.
  static constexpr qint64 kMaxStoreBytes = 1 << 20;

  // "Kestrium V2.1": the application name of the store and of the default
  // storage folder.
  static QString ApplicationName();

  // Opens the store and fills the cache; a stored size above 1920 x 1080
  // is reset to 1920 x 1080 (both keys written), a stored frame duration of
  // 0 or less to 333333 (written).
  VQSettings();
  ~VQSettings() override;

  // The settings file, whether it is used or not.
  QString StorePath() const { return storePath_; }
  // Hide QSettings' own (which would name the private copy and sync only
  // that): the settings file while it is used, empty otherwise; and
  // every change made so far, also through QSettings' own setters,
  // merged into the file.
  QString fileName() const;
  void sync();
  // Empty while the file is used; otherwise why it is not (English, for
  // the log), from the moment that was found.
  QString StoreProblem() const;

  // Cached values: read at construction, updated by their setters.
  int GetVideoIndex() const;
  void SetVideoIndex(int index);
  int GetAudioIndex() const;
  void SetAudioIndex(int index);
  void GetVideoSize(int& width, int& height) const;
  void SetVideoSize(int width, int height);
  // Frame duration in 100 ns units; never 0 or negative, nor outside the
  // rates a device may offer, 1000 frames per second to one frame in 10
  // seconds (such a stored value reads as 333333, said once).
  int GetVideonFrameDuration() const;
  void SetVideonFrameDuration(int duration);
  void GetVideoFormat(int& width, int& height, int& duration) const;
  void SetVideoFormat(int width, int height, int duration);
  int GetColorSpace() const;
  void SetColorSpace(int index);
  // Picture control i (0..3) as read at construction: SetAMP does not
  // change these until the next start. 65535 = nothing stored (also for an
  // index out of range).
  int GetAMPValue(int i) const;
  int GetAMPFlags(int i) const;
  void SetAMP(int i, int value, int flags);

  // Read from the store on every call.
  int GetBoot() const;
  void SetBoot(int boot);
  bool GetAutoRecord() const;
  void SetAutoRecord(bool on);
  bool Get64bitTime() const;
  void Set64bitTime(bool on);
  bool GetVideoPreview() const;
  void SetVideoPreview(bool on);
  bool GetAudioMonitor() const;
  void SetAudioMonitor(bool on);
  int GetRecordFormat() const;
  bool GetEnableRecord() const;
  void SetEnableRecord(bool on);
  bool GetEnableRtmp() const;
  void SetEnableRtmp(bool on);
  QString GetRtmpUrl() const;
  void SetRtmpUrl(const QString& url);
  int GetH264Encode() const;
  void SetH264Encode(int type);
  int GetH264Profile() const;
  void SetH264Profile(int profile);
  int GetH264Quality() const;
  void SetH264Quality(int quality);
  // kbit/s, 50 to 16000 as the settings tab offers; a stored value outside
  // reads as the default (said once).
  int GetH264Bitrate() const;
  void SetH264Bitrate(int kbps);
  int GetH264KeyFrame() const;
  void SetH264KeyFrame(int frames);
  bool GetUseLowlatency() const;
  void SetUseLowlatency(bool on);
  // kbit/s, 8 to 192 as the settings tab offers; a stored value outside
  // reads as the default (said once).
  int GetAudioBitrate() const;
  void SetAudioBitrate(int kbps);
  int GetAudioQuality() const;
  void SetAudioQuality(int quality);
  bool GetUseOverlap() const;
  QByteArray GetFrameGeometry() const;
  void SetFrameGeometry(const QByteArray& geometry);
  bool GetFullScreen() const;
  void SetFullScreen(bool on);
  // MPEG-TS output: off, and no key stores it, so nothing in the file can
  // turn it on. SetEnableMpegTs switches it for this object only (tests
  // and tools reach the engine's MPEG-TS road through it). The destination
  // list is "host:port" entries separated by ";".
  bool GetEnableMpegTs() const;
  void SetEnableMpegTs(bool on);
  QString GetMpegTsAddr() const;
  void SetMpegTsAddr(const QString& destinations);
  // The 12-character key the version query scrambles with, shared with the
  // maker's web service. A secret: never logged or shown. The program does
  // not query versions today; the protocol library takes the key from here
  // when it does (VQL_SetUpgradeKey).
  QByteArray GetUpgradeKey() const;

  // The settings tab's keys, which every change of the tab writes
  // together: one sync, and the INI file is replaced by a new one in one
  // exchange of names, so a reader or a crash never finds half of them.
  // The storage folder is created as SetRootStorage does.
  struct TabOptions {
    int h264Profile =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kH264Profile);
    int h264Quality =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kH264Quality);
    int h264Bitrate = kDefaultH264Bitrate;
    bool useLowlatency =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kUseLowlatency);
    int h264KeyFrame =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kH264KeyFrame);
    int audioBitrate = kDefaultAudioBitrate;
    int audioQuality =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kAudioQuality);
    bool enableRecord =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kEnableRecord);
    QString rootStorage;
    bool enableRtmp =
        vqsettings_keys::DefaultNumber(vqsettings_keys::kEnableRtmp);
    QString rtmpUrl;
  };
  void SetTabOptions(const TabOptions& options);

  // The storage folder. When none is stored, the default (documents folder
  // / "Kestrium V2.1" / "Storage Files", native separators) is returned,
  // never stored, and its folders are created on every call.
  QString GetRootStorage() const;
  // Stores the folder and creates it with its "Video" and "Snapshot"
  // sub-folders.
  void SetRootStorage(const QString& path);
  // Creates root, root/Video and root/Snapshot when missing; failures are
  // silent.
  static void CreateStorageFolders(const QString& root);

 protected:
  // Drops Qt's deferred sync: every write here syncs at once under the
  // lock, and a sync behind the lock's back would skip the file.
  bool event(QEvent* event) override;

 private:
  struct StoreCheck {
    QString path;
    QString problem;   // empty when the file may be used
    QByteArray bytes;  // what the file held
    std::shared_ptr<QTemporaryDir> copyDir;
    QString copyPath;  // Qt's copy of the file
  };
  // Opens and reads the file, and lays Qt's copy of it.
  static StoreCheck OpenStore();
  explicit VQSettings(const StoreCheck& check);

  QVariant Read(const QString& key, const QVariant& fallback) const;
  // The number stored under name (a row's key, or its pattern filled in),
  // the row's default when missing, before the row's range applies.
  int StoredNumber(const QString& name, const vqsettings_keys::Key& row) const;
  // The number a row's range makes of value stored under name: a value
  // outside reads as the row's default, and the first time a key holds
  // one, the log says so.
  int Bounded(const QString& name, const vqsettings_keys::Key& row,
              int value) const;
  // A key read through its row, the row's range applied; the row's type
  // is checked when compiled.
  template <vqsettings_keys::Id K>
  int Int() const;
  template <vqsettings_keys::Id K>
  bool Bool() const;
  template <vqsettings_keys::Id K>
  QString Text() const;
  // A key written through its row, the row's type checked when compiled.
  template <vqsettings_keys::Id K, typename T>
  void Store(const T& value);
  void Write(const QString& key, const QVariant& value);
  void WriteLocked(const QString& key, const QVariant& value) REQUIRES(mutex_);
  // Writes the keys together and syncs, or keeps them in memory when the
  // file is not used.
  void WriteAllLocked(const QList<QPair<QString, QVariant>>& values)
      REQUIRES(mutex_);
  // False when the file is not used.
  bool StoreUsableLocked() REQUIRES(mutex_);
  // Logs the problem once and moves what was read and set into memory.
  void MoveToMemoryLocked(const QString& problem) REQUIRES(mutex_);
  // Checks the file again and merges this run's changes into it through
  // Qt's copy: the file's own content is read, and replaced, through the
  // descriptor that was checked. On a new problem, moves to memory.
  void SyncLocked() REQUIRES(mutex_);
  void RestrictFile() REQUIRES(mutex_);

  // Guards the store (the QSettings base, which is not shared between
  // threads by itself) and the cache below. A leaf: nothing else is taken
  // under it.
  mutable port::Mutex mutex_;
  const QString storePath_;
  // The private folder of Qt's copy, and the copy: Qt reads and writes
  // the copy alone, so it never opens (nor locks beside) the file itself.
  const std::shared_ptr<QTemporaryDir> copyDir_;
  const QString copyPath_;
  // What the file and the copy held after the last read or write.
  QByteArray copyBytes_ GUARDED_BY(mutex_);
  int copyEdits_ GUARDED_BY(mutex_) = 0;
  QString storeProblem_ GUARDED_BY(mutex_);
  // The values of this run while the file is not used.
  QMap<QString, QVariant> memory_ GUARDED_BY(mutex_);
  // The keys whose stored value was found outside its range: each is
  // logged once a run.
  mutable QSet<QString> outOfRange_ GUARDED_BY(mutex_);
  bool enableMpegTs_ GUARDED_BY(mutex_) = false;
  int videoIndex_ GUARDED_BY(mutex_) = 0;
  int audioIndex_ GUARDED_BY(mutex_) = 0;
  int width_ GUARDED_BY(mutex_) = 1920;
  int height_ GUARDED_BY(mutex_) = 1080;
  int frameDuration_ GUARDED_BY(mutex_) = kDefaultFrameDuration;
  int colorSpace_ GUARDED_BY(mutex_) = 0;
  int ampValue_[kAmpCount] GUARDED_BY(mutex_) = {kAmpNone, kAmpNone, kAmpNone,
                                                 kAmpNone};
  int ampFlags_[kAmpCount] GUARDED_BY(mutex_) = {kAmpNone, kAmpNone, kAmpNone,
                                                 kAmpNone};
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_H_
