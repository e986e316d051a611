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
#include <QTemporaryDir>

#include <cstring>

#include "port/fd.h"
#include "port/log.h"
#include "vqsettings_file.h"

namespace {

const char kOrganisation[] = "Orvane";
const char kProduct[] = "Kestrium";
const char kVersion[] = "V2.1";

// Makes the file at path owner-only unless it already is. A symbolic link
// is left alone, and so is its target: a file the user linked there keeps
// the mode the user gave it.
void RestrictToOwner(const QString& path) {
  port::UniqueFd fd =
      port::OpenFd(QFile::encodeName(path).constData(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & 07777) != 0600) fchmod(fd.Get(), 0600);
}

// A lock file of Qt's is a few lines: the process, the program, the host.
constexpr ssize_t kMaxLockBytes = 4096;

// Empty when the place of Qt's lock beside the settings (which Qt's
// writers of the file take: earlier runs of this program) holds nothing,
// or a regular file of this user that names a process in its first line,
// as Qt's lock files do. Anything else would make such a writer block for
// ever (a FIFO it opens, a folder it cannot remove, a link it reads
// through) or wait out its stale time (a file it cannot parse, 30 seconds
// and more): it is no lock, and the settings beside it are left alone.
// Never blocks: nothing is opened by following a link or without
// O_NONBLOCK.
QString CheckLockFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (lstat(name.constData(), &st) != 0) {
    return errno == ENOENT ? QString()
                           : QString::fromLocal8Bit(std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode))
    return QStringLiteral("is %1").arg(VQSettingsFile::Kind(st));
  port::UniqueFd fd = port::OpenFd(
      name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    // Swapped for another lock, or removed, since: Qt sees to that one.
    return errno == ENOENT ? QString()
                           : QString::fromLocal8Bit(std::strerror(errno));
  }
  if (fstat(fd.Get(), &st) != 0)
    return QString::fromLocal8Bit(std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return QStringLiteral("is %1").arg(VQSettingsFile::Kind(st));
  if (st.st_uid != geteuid()) return QStringLiteral("belongs to another user");
  char text[kMaxLockBytes];
  const ssize_t n = read(fd.Get(), text, sizeof text);
  if (n < 0) return QString::fromLocal8Bit(std::strerror(errno));
  const QByteArray first = QByteArray(text, static_cast<int>(n)).split('\n')[0];
  bool number = false;
  if (n == kMaxLockBytes || first.toLongLong(&number) <= 0 || !number)
    return QStringLiteral("names no process");
  return QString();
}

// The lock Qt's own writers (earlier runs of this program among them)
// take beside the file: the file's problem when it is not usable.
QString CheckLockBeside(const QString& path) {
  const QString lock = path + ".lock";
  const QString lockProblem = CheckLockFile(lock);
  if (lockProblem.isEmpty()) return QString();
  return QStringLiteral("has a lock file %1 that %2").arg(lock, lockProblem);
}

// Where Qt keeps the settings of this organisation and application for
// the user: the file the native store of the user scope reads on Linux.
QString UserStorePath() {
  QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + "/.config";
  return folder + "/" + kOrganisation + "/" + VQSettings::ApplicationName() +
         ".conf";
}

void LogStoreProblem(const QString& path, const QString& problem) {
  port::LogError(
      "the settings file %s %s: it is left untouched, and the program runs "
      "on the default settings without saving them",
      QFile::encodeName(path).constData(), problem.toLocal8Bit().constData());
}

void LogValueProblem(const QString& path, const QString& key, int value,
                     const vqsettings_keys::Key& row) {
  port::LogWarning(
      "the settings file %s holds %s=%d, outside %d to %d: the program "
      "uses %d instead and leaves the file as it is",
      QFile::encodeName(path).constData(), key.toLatin1().constData(), value,
      row.min, row.max, row.number);
}

using vqsettings_keys::Id;
using vqsettings_keys::kKeys;
using vqsettings_keys::Type;

// The type of a row that a value of T is read as or written from.
template <typename T>
constexpr Type TypeOf();
template <>
constexpr Type TypeOf<int>() {
  return Type::kInt;
}
template <>
constexpr Type TypeOf<bool>() {
  return Type::kBool;
}
template <>
constexpr Type TypeOf<QString>() {
  return Type::kText;
}
template <>
constexpr Type TypeOf<QByteArray>() {
  return Type::kBytes;
}

QString Name(Id id) { return QString::fromLatin1(kKeys[id].name); }

// A picture control's key: the row's pattern with the control filled in.
QString AmpKey(Id id, int i) { return Name(id).arg(i); }

// A key and a value for one of the writes, checked against the row.
template <Id K, typename T>
QPair<QString, QVariant> Entry(const T& value) {
  static_assert(kKeys[K].type == TypeOf<T>(), "the row holds another type");
  return {Name(K), value};
}

// The frame duration is a divisor: 0 or less is neither cached nor
// written, the default goes in its place.
int PositiveDuration(int value) {
  return value > 0 ? value
                   : kKeys[vqsettings_keys::kVideonFrameDuration].number;
}

const vqsettings_keys::Key& WidthRow() {
  return kKeys[vqsettings_keys::kVideoWidth];
}
const vqsettings_keys::Key& HeightRow() {
  return kKeys[vqsettings_keys::kVideoHeight];
}
const vqsettings_keys::Key& DurationRow() {
  return kKeys[vqsettings_keys::kVideonFrameDuration];
}

}  // namespace

QString VQSettings::ApplicationName() {
  return QString("%1 %2").arg(kProduct, kVersion);
}

VQSettings::VQSettings() : VQSettings(OpenStore()) {}

VQSettings::StoreCheck VQSettings::OpenStore() {
  StoreCheck check;
  check.path = UserStorePath();
  VQSettingsFile file(check.path, kMaxStoreBytes);
  check.problem = file.Problem();
  if (check.problem.isEmpty()) check.problem = CheckLockBeside(check.path);
  if (check.problem.isEmpty() && !file.Read(&check.bytes)) {
    check.problem = file.Problem().isEmpty()
                        ? QString::fromLocal8Bit(std::strerror(errno))
                        : file.Problem();
  }
  if (!check.problem.isEmpty()) return check;
  // Qt parses and writes the INI text in a private copy; the file itself
  // is reached through its descriptors only.
  check.copyDir = std::make_shared<QTemporaryDir>();
  if (!check.copyDir->isValid()) {
    check.problem = QStringLiteral("cannot be copied into a private folder");
    return check;
  }
  check.copyPath = check.copyDir->filePath("settings.ini");
  QFile copy(check.copyPath);
  if (!copy.open(QIODevice::WriteOnly) ||
      copy.write(check.bytes) != check.bytes.size() || !copy.flush()) {
    check.problem = QStringLiteral("cannot be copied into a private folder");
  }
  return check;
}

// Qt reads the copy it is given at once: a file that must not be read is
// not given (an empty name reads and writes nothing while no key is set,
// and none is: every write goes to memory_ then).
VQSettings::VQSettings(const StoreCheck& check)
    : QSettings(check.problem.isEmpty() ? check.copyPath : QString(),
                QSettings::IniFormat),
      storePath_(check.path),
      copyDir_(check.copyDir),
      copyPath_(check.copyPath) {
  {
    port::MutexLock lock(mutex_);
    storeProblem_ = check.problem;
    copyBytes_ = check.bytes;
    if (storeProblem_.isEmpty()) RestrictFile();
  }
  // Said outside the store's lock, as every problem of the store is.
  if (!check.problem.isEmpty()) LogStoreProblem(storePath_, check.problem);
  // No other thread can reach the object yet: the readers below lock alone.
  videoIndex_ = Int<vqsettings_keys::kVideoIndex>();
  audioIndex_ = Int<vqsettings_keys::kAudioIndex>();
  // Either side above its range resets the size as a whole.
  width_ = StoredNumber(Name(vqsettings_keys::kVideoWidth), WidthRow());
  height_ = StoredNumber(Name(vqsettings_keys::kVideoHeight), HeightRow());
  if (!vqsettings_keys::InRange(WidthRow(), width_) ||
      !vqsettings_keys::InRange(HeightRow(), height_)) {
    port::MutexLock lock(mutex_);
    width_ = WidthRow().number;
    height_ = HeightRow().number;
    WriteAllLocked({Entry<vqsettings_keys::kVideoWidth>(width_),
                    Entry<vqsettings_keys::kVideoHeight>(height_)});
  }
  // Kept as stored (the getters apply the row's range), unless it is no
  // divisor at all: then the default is written in its place.
  frameDuration_ =
      StoredNumber(Name(vqsettings_keys::kVideonFrameDuration), DurationRow());
  if (PositiveDuration(frameDuration_) != frameDuration_) {
    port::MutexLock lock(mutex_);
    frameDuration_ = PositiveDuration(frameDuration_);
    WriteAllLocked(
        {Entry<vqsettings_keys::kVideonFrameDuration>(frameDuration_)});
  }
  // Said once here; the getters read the default in its place.
  Bounded(Name(vqsettings_keys::kVideonFrameDuration), DurationRow(),
          frameDuration_);
  colorSpace_ = Int<vqsettings_keys::kColorSpace>();
  for (int i = 0; i < kAmpCount; ++i) {
    ampValue_[i] = StoredNumber(AmpKey(vqsettings_keys::kAmpValue, i),
                                kKeys[vqsettings_keys::kAmpValue]);
    ampFlags_[i] = StoredNumber(AmpKey(vqsettings_keys::kAmpFlags, i),
                                kKeys[vqsettings_keys::kAmpFlags]);
  }
}

VQSettings::~VQSettings() {
  port::MutexLock lock(mutex_);
  if (StoreUsableLocked()) SyncLocked();
  // Qt writes what it still holds unwritten (a store moved to memory
  // leaves the last write's keys there) when its own part is destroyed,
  // after the private folder is removed: it would make the folder again,
  // open to all, and leave the keys (a stream key among them) in it. They
  // go into the copy now, while the folder stands.
  QSettings::sync();
}

QString VQSettings::fileName() const {
  return QSettings::fileName().isEmpty() ? QString() : storePath_;
}

void VQSettings::sync() {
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

bool VQSettings::StoreUsableLocked() { return storeProblem_.isEmpty(); }

void VQSettings::MoveToMemoryLocked(const QString& problem) {
  storeProblem_ = problem;
  // Replaced while the program ran: what was read and written so far goes
  // on from memory.
  LogStoreProblem(storePath_, storeProblem_);
  for (const QString& key : allKeys()) memory_.insert(key, value(key));
}

void VQSettings::SyncLocked() {
  // A few rounds at most: another program may replace the file while this
  // one waits for its lock.
  for (int round = 0; round < 3; ++round) {
    VQSettingsFile file(storePath_, kMaxStoreBytes);
    QString problem = file.Problem();
    if (problem.isEmpty()) problem = CheckLockBeside(storePath_);
    if (!problem.isEmpty()) {
      MoveToMemoryLocked(problem);
      return;
    }
    file.Lock();
    if (!file.Current()) continue;
    QByteArray disk;
    if (!file.Read(&disk)) {
      if (!file.Problem().isEmpty()) MoveToMemoryLocked(file.Problem());
      return;
    }
    if (disk != copyBytes_) {
      // Changed by another program: Qt merges this run's changes into
      // what the file holds now. Qt tells a changed file by its size and
      // time, so the copy gets a time of its own.
      QFile copy(copyPath_);
      if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          copy.write(disk) != disk.size() || !copy.flush()) {
        return;
      }
      const struct timespec times[2] = {{1000000000 + ++copyEdits_, 0},
                                        {1000000000 + copyEdits_, 0}};
      futimens(copy.handle(), times);
      copy.close();
      copyBytes_ = disk;
    }
    QSettings::sync();
    QFile copy(copyPath_);
    if (!copy.open(QIODevice::ReadOnly)) return;
    const QByteArray merged = copy.read(kMaxStoreBytes + 1);
    copy.close();
    if (merged == disk) return;
    if (file.Replace(merged)) {
      copyBytes_ = merged;
      return;
    }
    if (!file.Problem().isEmpty()) {
      MoveToMemoryLocked(file.Problem());
      return;
    }
  }
}

QVariant VQSettings::Read(const QString& key, const QVariant& fallback) const {
  port::MutexLock lock(mutex_);
  if (!storeProblem_.isEmpty()) return memory_.value(key, fallback);
  return value(key, fallback);
}

int VQSettings::StoredNumber(const QString& name,
                             const vqsettings_keys::Key& row) const {
  // A text that is no number reads as 0, as Qt converts it.
  return Read(name, row.number).toInt();
}

int VQSettings::Bounded(const QString& name, const vqsettings_keys::Key& row,
                        int value) const {
  if (vqsettings_keys::InRange(row, value)) return value;
  bool first;
  {
    port::MutexLock lock(mutex_);
    first = !outOfRange_.contains(name);
    if (first) outOfRange_.insert(name);
  }
  // Said outside the store's lock: the log takes a lock of its own, and
  // whatever it calls must never wait for this store.
  if (first) LogValueProblem(storePath_, name, value, row);
  return row.number;
}

template <Id K>
int VQSettings::Int() const {
  static_assert(kKeys[K].type == Type::kInt, "not a number's row");
  return Bounded(Name(K), kKeys[K], StoredNumber(Name(K), kKeys[K]));
}

template <Id K>
bool VQSettings::Bool() const {
  static_assert(kKeys[K].type == Type::kBool, "not a switch's row");
  return Read(Name(K), kKeys[K].number != 0).toBool();
}

template <Id K>
QString VQSettings::Text() const {
  static_assert(kKeys[K].type == Type::kText, "not a text's row");
  const QVariant v = Read(Name(K), QString::fromUtf8(kKeys[K].text));
  // An unquoted value with commas, as written by hand, arrives as a list.
  if (v.type() == QVariant::StringList) return v.toStringList().join(',');
  return v.toString();
}

template <Id K, typename T>
void VQSettings::Store(const T& value) {
  const QPair<QString, QVariant> entry = Entry<K>(value);
  Write(entry.first, entry.second);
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
  WriteAllLocked({Entry<vqsettings_keys::kVideoIndex>(index)});
}

int VQSettings::GetAudioIndex() const {
  port::MutexLock lock(mutex_);
  return audioIndex_;
}

void VQSettings::SetAudioIndex(int index) {
  port::MutexLock lock(mutex_);
  audioIndex_ = index;
  WriteAllLocked({Entry<vqsettings_keys::kAudioIndex>(index)});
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
  WriteAllLocked({Entry<vqsettings_keys::kVideoWidth>(width),
                  Entry<vqsettings_keys::kVideoHeight>(height)});
}

int VQSettings::GetVideonFrameDuration() const {
  port::MutexLock lock(mutex_);
  return vqsettings_keys::Bounded(DurationRow(), frameDuration_);
}

void VQSettings::SetVideonFrameDuration(int duration) {
  port::MutexLock lock(mutex_);
  // The file gets the value the program goes on with, so that what is
  // read at the next start is what was used now.
  frameDuration_ = PositiveDuration(duration);
  WriteAllLocked(
      {Entry<vqsettings_keys::kVideonFrameDuration>(frameDuration_)});
}

void VQSettings::GetVideoFormat(int& width, int& height, int& duration) const {
  port::MutexLock lock(mutex_);
  width = width_;
  height = height_;
  duration = vqsettings_keys::Bounded(DurationRow(), frameDuration_);
}

void VQSettings::SetVideoFormat(int width, int height, int duration) {
  port::MutexLock lock(mutex_);
  width_ = width;
  height_ = height;
  frameDuration_ = PositiveDuration(duration);
  WriteAllLocked(
      {Entry<vqsettings_keys::kVideoWidth>(width),
       Entry<vqsettings_keys::kVideoHeight>(height),
       Entry<vqsettings_keys::kVideonFrameDuration>(frameDuration_)});
}

int VQSettings::GetColorSpace() const {
  port::MutexLock lock(mutex_);
  return colorSpace_;
}

void VQSettings::SetColorSpace(int index) {
  port::MutexLock lock(mutex_);
  colorSpace_ = index;
  WriteAllLocked({Entry<vqsettings_keys::kColorSpace>(index)});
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
  WriteAllLocked({{AmpKey(vqsettings_keys::kAmpValue, i), value},
                  {AmpKey(vqsettings_keys::kAmpFlags, i), flags}});
}

// ---- read on every call ---------------------------------------------------

using namespace vqsettings_keys;  // the rows' ids, from here on

int VQSettings::GetBoot() const { return Int<kBoot>(); }
void VQSettings::SetBoot(int boot) { Store<kBoot>(boot); }
bool VQSettings::GetAutoRecord() const { return Bool<kAutoRecord>(); }
void VQSettings::SetAutoRecord(bool on) { Store<kAutoRecord>(on); }
bool VQSettings::Get64bitTime() const { return Bool<k64bitTime>(); }
void VQSettings::Set64bitTime(bool on) { Store<k64bitTime>(on); }
bool VQSettings::GetVideoPreview() const { return Bool<kVideoPreview>(); }
void VQSettings::SetVideoPreview(bool on) { Store<kVideoPreview>(on); }
bool VQSettings::GetAudioMonitor() const { return Bool<kAudioMonitor>(); }
void VQSettings::SetAudioMonitor(bool on) { Store<kAudioMonitor>(on); }
int VQSettings::GetRecordFormat() const { return Int<kRecordFormat>(); }
bool VQSettings::GetEnableRecord() const { return Bool<kEnableRecord>(); }
void VQSettings::SetEnableRecord(bool on) { Store<kEnableRecord>(on); }
bool VQSettings::GetEnableRtmp() const { return Bool<kEnableRtmp>(); }
void VQSettings::SetEnableRtmp(bool on) { Store<kEnableRtmp>(on); }
QString VQSettings::GetRtmpUrl() const { return Text<kRtmpUrl>(); }
void VQSettings::SetRtmpUrl(const QString& url) { Store<kRtmpUrl>(url); }
int VQSettings::GetH264Encode() const { return Int<kH264Encode>(); }
void VQSettings::SetH264Encode(int type) { Store<kH264Encode>(type); }
int VQSettings::GetH264Profile() const { return Int<kH264Profile>(); }
void VQSettings::SetH264Profile(int profile) { Store<kH264Profile>(profile); }
int VQSettings::GetH264Quality() const { return Int<kH264Quality>(); }
void VQSettings::SetH264Quality(int quality) { Store<kH264Quality>(quality); }
int VQSettings::GetH264Bitrate() const { return Int<kH264Bitrate>(); }
void VQSettings::SetH264Bitrate(int kbps) { Store<kH264Bitrate>(kbps); }
int VQSettings::GetH264KeyFrame() const { return Int<kH264KeyFrame>(); }
void VQSettings::SetH264KeyFrame(int frames) { Store<kH264KeyFrame>(frames); }
bool VQSettings::GetUseLowlatency() const { return Bool<kUseLowlatency>(); }
void VQSettings::SetUseLowlatency(bool on) { Store<kUseLowlatency>(on); }
int VQSettings::GetAudioBitrate() const { return Int<kAudioBitrate>(); }
void VQSettings::SetAudioBitrate(int kbps) { Store<kAudioBitrate>(kbps); }
int VQSettings::GetAudioQuality() const { return Int<kAudioQuality>(); }
void VQSettings::SetAudioQuality(int quality) { Store<kAudioQuality>(quality); }
bool VQSettings::GetUseOverlap() const { return Bool<kUseOverlap>(); }
QByteArray VQSettings::GetFrameGeometry() const {
  static_assert(kKeys[kFrameGeometry].type == Type::kBytes,
                "not a byte array's row");
  return Read(Name(kFrameGeometry), QByteArray()).toByteArray();
}
void VQSettings::SetFrameGeometry(const QByteArray& geometry) {
  Store<kFrameGeometry>(geometry);
}
bool VQSettings::GetFullScreen() const { return Bool<kFullScreen>(); }
void VQSettings::SetFullScreen(bool on) { Store<kFullScreen>(on); }

bool VQSettings::GetEnableMpegTs() const {
  port::MutexLock lock(mutex_);
  return enableMpegTs_;
}

void VQSettings::SetEnableMpegTs(bool on) {
  port::MutexLock lock(mutex_);
  enableMpegTs_ = on;
}

QString VQSettings::GetMpegTsAddr() const { return Text<kMpegTsAddr>(); }
void VQSettings::SetMpegTsAddr(const QString& destinations) {
  Store<kMpegTsAddr>(destinations);
}

QByteArray VQSettings::GetUpgradeKey() const {
  return Text<kUpgradeKey>().toLatin1();
}

// ---- storage folder -------------------------------------------------------

QString VQSettings::GetRootStorage() const {
  QString root = Text<kRootStorage>();
  if (root.isEmpty()) {
    // Built with the platform's separators: a backslash is an ordinary
    // file-name character on Linux.
    root = QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
        "/" + ApplicationName() + "/Storage Files");
    CreateStorageFolders(root);
  }
  return root;
}

void VQSettings::SetRootStorage(const QString& path) {
  Store<kRootStorage>(path);
  CreateStorageFolders(path);
}

void VQSettings::SetTabOptions(const TabOptions& o) {
  {
    port::MutexLock lock(mutex_);
    WriteAllLocked(
        {Entry<kH264Profile>(o.h264Profile), Entry<kH264Quality>(o.h264Quality),
         Entry<kH264Bitrate>(o.h264Bitrate),
         Entry<kUseLowlatency>(o.useLowlatency),
         Entry<kH264KeyFrame>(o.h264KeyFrame),
         Entry<kAudioBitrate>(o.audioBitrate),
         Entry<kAudioQuality>(o.audioQuality),
         Entry<kEnableRecord>(o.enableRecord),
         Entry<kRootStorage>(o.rootStorage), Entry<kEnableRtmp>(o.enableRtmp),
         Entry<kRtmpUrl>(o.rtmpUrl)});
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
