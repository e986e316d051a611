#include "vqsettings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cstring>

#include "port/fd.h"
#include "port/log.h"

namespace {

const char kOrganisation[] = "Orvane";
const char kProduct[] = "Kestrium";
const char kVersion[] = "V2.1";

// Makes the file at path owner-only unless it already is. A symbolic link
// is left alone, and so is its target: a file the user linked there keeps
// the mode the user gave it.
void RestrictToOwner(const QString& path) {
  port::UniqueFd fd = port::OpenFd(QFile::encodeName(path).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & 07777) != 0600) fchmod(fd.Get(), 0600);
}

// Empty when the settings may be read from and written to path: nothing
// is there yet, or it is (after symbolic links) a regular file of this
// user of a sane size. Never blocks: a FIFO or a device is recognised by
// its type before anything opens it.
QString CheckStoreFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (lstat(name.constData(), &st) != 0) {
    // Nothing there: Qt creates the file at the first write.
    return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
  }
  const bool link = S_ISLNK(st.st_mode);
  if (link && stat(name.constData(), &st) != 0) {
    return errno == ENOENT ? QStringLiteral("is a symbolic link to nothing")
                           : QString::fromLocal8Bit(std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    return QStringLiteral("is %1%2").arg(link ? "a symbolic link to " : "", what);
  }
  // The type was read from the name; the file opened may have been
  // swapped in since, so its own type and size are what count.
  port::UniqueFd fd = port::OpenFd(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return QString::fromLocal8Bit(std::strerror(errno));
  if (fstat(fd.Get(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return QStringLiteral("is not a regular file");
  // Qt replaces the file with one of this user: another user's file would
  // change hands.
  if (st.st_uid != geteuid()) return QStringLiteral("belongs to another user");
  if (st.st_size > VQSettings::kMaxStoreBytes) {
    return QStringLiteral("is larger than %1 bytes").arg(VQSettings::kMaxStoreBytes);
  }
  return QString();
}

// Where Qt keeps the settings of this organisation and application for
// the user: the file the native store of the user scope reads on Linux.
QString UserStorePath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + "/.config";
  return folder + "/" + kOrganisation + "/" + VQSettings::ApplicationName() + ".conf";
}

void LogStoreProblem(const QString& path, const QString& problem) {
  port::LogError(
      "the settings file %s %s: it is left untouched, and the program runs "
      "on the default settings without saving them",
      QFile::encodeName(path).constData(), problem.toLocal8Bit().constData());
}

QString AmpValueKey(int i) { return QString("AMP-%1-VALUE").arg(i); }
QString AmpFlagsKey(int i) { return QString("AMP-%1-FLAGS").arg(i); }

// The engine divides by the frame duration and the bit rates: 0 or less
// takes the default.
int PositiveOr(int value, int fallback) { return value > 0 ? value : fallback; }

// The rate list offers 60 down to 5 frames per second. A hand-edited
// duration outside that range is read as the default, as 0 or less is: 1
// would stamp hundreds of frames with one time, 2147483647 would encode
// none at all.
constexpr int kShortestOfferedFrameDuration = 166666;
constexpr int kLongestOfferedFrameDuration = 2000000;
int OfferedFrameDurationOr(int value, int fallback) {
  return value >= kShortestOfferedFrameDuration && value <= kLongestOfferedFrameDuration
             ? value
             : fallback;
}

}  // namespace

QString VQSettings::ApplicationName() { return QString("%1 %2").arg(kProduct, kVersion); }

VQSettings::VQSettings() : VQSettings([] {
  StoreCheck check;
  check.path = UserStorePath();
  check.problem = CheckStoreFile(check.path);
  return check;
}()) {}

// Qt reads the file it is given at once: a file that must not be read is
// not given (an empty name reads and writes nothing while no key is set,
// and none is: every write goes to memory_ then).
VQSettings::VQSettings(const StoreCheck& check)
    : QSettings(check.problem.isEmpty() ? check.path : QString(), QSettings::IniFormat),
      storePath_(check.path) {
  {
    port::MutexLock lock(mutex_);
    storeProblem_ = check.problem;
    if (storeProblem_.isEmpty()) {
      RestrictFile();
    } else {
      LogStoreProblem(storePath_, storeProblem_);
    }
  }
  // No other thread can reach the object yet: the readers below lock alone.
  videoIndex_ = ReadInt("VideoIndex", 0);
  audioIndex_ = ReadInt("AudioIndex", 0);
  width_ = ReadInt("VideoWidth", 1920);
  height_ = ReadInt("VideoHeight", 1080);
  if (width_ > 1920 || height_ > 1080) {
    port::MutexLock lock(mutex_);
    width_ = 1920;
    height_ = 1080;
    WriteAllLocked({{"VideoWidth", width_}, {"VideoHeight", height_}});
  }
  frameDuration_ = ReadInt("VideonFrameDuration", kDefaultFrameDuration);
  if (frameDuration_ <= 0) {
    // Hand-edited: everything that reads it divides by it.
    port::MutexLock lock(mutex_);
    frameDuration_ = kDefaultFrameDuration;
    WriteLocked("VideonFrameDuration", frameDuration_);
  }
  colorSpace_ = ReadInt("ColorSpace", 0);
  for (int i = 0; i < kAmpCount; ++i) {
    ampValue_[i] = ReadInt(AmpValueKey(i), kAmpNone);
    ampFlags_[i] = ReadInt(AmpFlagsKey(i), kAmpNone);
  }
}

VQSettings::~VQSettings() {
  port::MutexLock lock(mutex_);
  if (StoreUsableLocked()) SyncLocked();
}

QString VQSettings::StoreProblem() const {
  port::MutexLock lock(mutex_);
  return storeProblem_;
}

bool VQSettings::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest) return true;
  return QSettings::event(event);
}

void VQSettings::RestrictFile() {
  // The file may hold a stream key: create it owner-only before Qt writes
  // into it. Qt replaces the file on every sync and keeps the permissions
  // of the file it replaces (through a link: of the link's target).
  const QFileInfo info(storePath_);
  QDir().mkpath(info.absolutePath());
  // NewOnly (O_EXCL) creates nothing through a symbolic link.
  QFile file(storePath_);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  RestrictToOwner(storePath_);
}

bool VQSettings::StoreUsableLocked() {
  if (!storeProblem_.isEmpty()) return false;
  storeProblem_ = CheckStoreFile(storePath_);
  if (storeProblem_.isEmpty()) return true;
  // Replaced while the program ran: what was read and written so far goes
  // on from memory (every write was synced, so Qt holds nothing unsaved
  // that a later sync could push into the file).
  LogStoreProblem(storePath_, storeProblem_);
  for (const QString& key : allKeys()) memory_.insert(key, value(key));
  return false;
}

void VQSettings::SyncLocked() {
  sync();
  // A file that appeared only with this sync (or was replaced by another
  // writer) gets its restriction back at once.
  RestrictToOwner(storePath_);
}

QVariant VQSettings::Read(const QString& key, const QVariant& fallback) const {
  port::MutexLock lock(mutex_);
  if (!storeProblem_.isEmpty()) return memory_.value(key, fallback);
  return value(key, fallback);
}

int VQSettings::ReadInt(const QString& key, int fallback) const {
  // A text that is no number reads as 0, as Qt converts it.
  return Read(key, fallback).toInt();
}

int VQSettings::ReadPositiveInt(const QString& key, int fallback) const {
  return PositiveOr(ReadInt(key, fallback), fallback);
}

bool VQSettings::ReadBool(const QString& key, bool fallback) const {
  return Read(key, fallback).toBool();
}

QString VQSettings::ReadText(const QString& key, const QString& fallback) const {
  const QVariant v = Read(key, fallback);
  // An unquoted value with commas, as written by hand, arrives as a list.
  if (v.type() == QVariant::StringList) return v.toStringList().join(',');
  return v.toString();
}

void VQSettings::WriteLocked(const QString& key, const QVariant& v) {
  WriteAllLocked({{key, v}});
}

void VQSettings::WriteAllLocked(const QList<QPair<QString, QVariant>>& values) {
  if (!StoreUsableLocked()) {
    for (const auto& kv : values) memory_.insert(kv.first, kv.second);
    return;
  }
  for (const auto& kv : values) setValue(kv.first, kv.second);
  SyncLocked();
}

void VQSettings::Write(const QString& key, const QVariant& v) {
  port::MutexLock lock(mutex_);
  WriteLocked(key, v);
}

// ---- cached -------------------------------------------------------------

int VQSettings::GetVideoIndex() const {
  port::MutexLock lock(mutex_);
  return videoIndex_;
}

void VQSettings::SetVideoIndex(int index) {
  port::MutexLock lock(mutex_);
  videoIndex_ = index;
  WriteLocked("VideoIndex", index);
}

int VQSettings::GetAudioIndex() const {
  port::MutexLock lock(mutex_);
  return audioIndex_;
}

void VQSettings::SetAudioIndex(int index) {
  port::MutexLock lock(mutex_);
  audioIndex_ = index;
  WriteLocked("AudioIndex", index);
}

void VQSettings::GetVideoSize(int& width, int& height) const {
  port::MutexLock lock(mutex_);
  width = width_;
  height = height_;
}

void VQSettings::SetVideoSize(int width, int height) {
  port::MutexLock lock(mutex_);
  width_ = width;
  height_ = height;
  WriteAllLocked({{"VideoWidth", width}, {"VideoHeight", height}});
}

int VQSettings::GetVideonFrameDuration() const {
  port::MutexLock lock(mutex_);
  return OfferedFrameDurationOr(frameDuration_, kDefaultFrameDuration);
}

void VQSettings::SetVideonFrameDuration(int duration) {
  port::MutexLock lock(mutex_);
  // The file gets the value the program goes on with, so that what is
  // read at the next start is what was used now.
  frameDuration_ = PositiveOr(duration, kDefaultFrameDuration);
  WriteLocked("VideonFrameDuration", frameDuration_);
}

void VQSettings::GetVideoFormat(int& width, int& height, int& duration) const {
  port::MutexLock lock(mutex_);
  width = width_;
  height = height_;
  duration = OfferedFrameDurationOr(frameDuration_, kDefaultFrameDuration);
}

void VQSettings::SetVideoFormat(int width, int height, int duration) {
  port::MutexLock lock(mutex_);
  width_ = width;
  height_ = height;
  frameDuration_ = PositiveOr(duration, kDefaultFrameDuration);
  WriteAllLocked({{"VideoWidth", width},
                  {"VideoHeight", height},
                  {"VideonFrameDuration", duration}});
}

int VQSettings::GetColorSpace() const {
  port::MutexLock lock(mutex_);
  return colorSpace_;
}

void VQSettings::SetColorSpace(int index) {
  port::MutexLock lock(mutex_);
  colorSpace_ = index;
  WriteLocked("ColorSpace", index);
}

int VQSettings::GetAMPValue(int i) const {
  port::MutexLock lock(mutex_);
  return i >= 0 && i < kAmpCount ? ampValue_[i] : kAmpNone;
}

int VQSettings::GetAMPFlags(int i) const {
  port::MutexLock lock(mutex_);
  return i >= 0 && i < kAmpCount ? ampFlags_[i] : kAmpNone;
}

void VQSettings::SetAMP(int i, int value, int flags) {
  port::MutexLock lock(mutex_);
  WriteAllLocked({{AmpValueKey(i), value}, {AmpFlagsKey(i), flags}});
}

// ---- read on every call ---------------------------------------------------

int VQSettings::GetBoot() const { return ReadInt("Boot", 0); }
void VQSettings::SetBoot(int boot) { Write("Boot", boot); }
bool VQSettings::GetAutoRecord() const { return ReadBool("AutoRecord", false); }
void VQSettings::SetAutoRecord(bool on) { Write("AutoRecord", on); }
bool VQSettings::Get64bitTime() const { return ReadBool("64bitTime", false); }
void VQSettings::Set64bitTime(bool on) { Write("64bitTime", on); }
bool VQSettings::GetVideoPreview() const { return ReadBool("VideoPreview", true); }
void VQSettings::SetVideoPreview(bool on) { Write("VideoPreview", on); }
bool VQSettings::GetAudioMonitor() const { return ReadBool("AudioMonitor", false); }
void VQSettings::SetAudioMonitor(bool on) { Write("AudioMonitor", on); }
int VQSettings::GetRecordFormat() const { return ReadInt("RecordFormat", 1); }
bool VQSettings::GetEnableRecord() const { return ReadBool("EnableRecord", true); }
void VQSettings::SetEnableRecord(bool on) { Write("EnableRecord", on); }
bool VQSettings::GetEnableRtmp() const { return ReadBool("EnableRtmp", false); }
void VQSettings::SetEnableRtmp(bool on) { Write("EnableRtmp", on); }

QString VQSettings::GetRtmpUrl() const {
  return ReadText("RtmpUrl", "rtmp://127.0.0.1:1935/live/stream0");
}
void VQSettings::SetRtmpUrl(const QString& url) { Write("RtmpUrl", url); }

int VQSettings::GetH264Encode() const { return ReadInt("H264Encode", 1); }
void VQSettings::SetH264Encode(int type) { Write("H264Encode", type); }
int VQSettings::GetH264Profile() const { return ReadInt("H264Profile", 0); }
void VQSettings::SetH264Profile(int profile) { Write("H264Profile", profile); }
int VQSettings::GetH264Quality() const { return ReadInt("H264Quality", 1); }
void VQSettings::SetH264Quality(int quality) { Write("H264Quality", quality); }
int VQSettings::GetH264Bitrate() const {
  return ReadPositiveInt("H264Bitrate", kDefaultH264Bitrate);
}
void VQSettings::SetH264Bitrate(int kbps) { Write("H264Bitrate", kbps); }
int VQSettings::GetH264KeyFrame() const { return ReadInt("H264KeyFrame", 300); }
void VQSettings::SetH264KeyFrame(int frames) { Write("H264KeyFrame", frames); }
bool VQSettings::GetUseLowlatency() const { return ReadBool("UseLowlatency", false); }
void VQSettings::SetUseLowlatency(bool on) { Write("UseLowlatency", on); }
int VQSettings::GetAudioBitrate() const {
  return ReadPositiveInt("AudioBitrate", kDefaultAudioBitrate);
}
void VQSettings::SetAudioBitrate(int kbps) { Write("AudioBitrate", kbps); }
int VQSettings::GetAudioQuality() const { return ReadInt("AudioQuality", 30); }
void VQSettings::SetAudioQuality(int quality) { Write("AudioQuality", quality); }
bool VQSettings::GetUseOverlap() const { return ReadBool("UseOverlap", false); }
QByteArray VQSettings::GetFrameGeometry() const {
  return Read("FrameGeometry", QByteArray()).toByteArray();
}
void VQSettings::SetFrameGeometry(const QByteArray& geometry) { Write("FrameGeometry", geometry); }
bool VQSettings::GetFullScreen() const { return ReadBool("FullScreen", false); }
void VQSettings::SetFullScreen(bool on) { Write("FullScreen", on); }

bool VQSettings::GetEnableMpegTs() const {
  port::MutexLock lock(mutex_);
  return enableMpegTs_;
}

void VQSettings::SetEnableMpegTs(bool on) {
  port::MutexLock lock(mutex_);
  enableMpegTs_ = on;
}

QString VQSettings::GetMpegTsAddr() const {
  return ReadText("MpegTsAddr", "127.0.0.1:8990;127.0.0.1:8991");
}
void VQSettings::SetMpegTsAddr(const QString& destinations) {
  Write("MpegTsAddr", destinations);
}

QByteArray VQSettings::GetUpgradeKey() const {
  // The deployment's value replaces this default in the store.
  return ReadText("UpgradeKey", "Orvane-Kstrm").toLatin1();
}

// ---- storage folder -------------------------------------------------------

QString VQSettings::GetRootStorage() const {
  QString root = ReadText("RootStorage", QString());
  if (root.isEmpty()) {
    // Built with the platform's separators: a backslash is an ordinary
    // file-name character on Linux.
    root = QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" +
        ApplicationName() + "/Storage Files");
    CreateStorageFolders(root);
  }
  return root;
}

void VQSettings::SetRootStorage(const QString& path) {
  Write("RootStorage", path);
  CreateStorageFolders(path);
}

void VQSettings::SetTabOptions(const TabOptions& o) {
  {
    port::MutexLock lock(mutex_);
    WriteAllLocked({{"H264Profile", o.h264Profile},
                    {"H264Quality", o.h264Quality},
                    {"H264Bitrate", o.h264Bitrate},
                    {"UseLowlatency", o.useLowlatency},
                    {"H264KeyFrame", o.h264KeyFrame},
                    {"AudioBitrate", o.audioBitrate},
                    {"AudioQuality", o.audioQuality},
                    {"EnableRecord", o.enableRecord},
                    {"RootStorage", o.rootStorage},
                    {"EnableRtmp", o.enableRtmp},
                    {"RtmpUrl", o.rtmpUrl}});
  }
  CreateStorageFolders(o.rootStorage);
}

void VQSettings::CreateStorageFolders(const QString& root) {
  if (root.isEmpty()) return;
  QDir dir;
  dir.mkpath(root);
  dir.mkpath(root + "/Video");
  dir.mkpath(root + "/Snapshot");
}
