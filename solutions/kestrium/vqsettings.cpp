#include "vqsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

const char kOrganisation[] = "Orvane";
const char kProduct[] = "Kestrium";
const char kVersion[] = "V2.1";

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner, group and other bits of a mode. Qt also reports "user" bits
// (the current user's rights), which would make every file differ from
// kOwnerOnly.
constexpr QFileDevice::Permissions kModeBits =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Makes an existing file owner-only unless it already is.
void RestrictToOwner(const QString& path) {
  if (QFile::exists(path) && (QFile::permissions(path) & kModeBits) != kOwnerOnly)
    QFile::setPermissions(path, kOwnerOnly);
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

VQSettings::VQSettings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                ApplicationName()) {
  // No other thread can reach the object yet: the readers below lock alone.
  RestrictFile();
  videoIndex_ = ReadInt("VideoIndex", 0);
  audioIndex_ = ReadInt("AudioIndex", 0);
  width_ = ReadInt("VideoWidth", 1920);
  height_ = ReadInt("VideoHeight", 1080);
  if (width_ > 1920 || height_ > 1080) {
    port::MutexLock lock(mutex_);
    width_ = 1920;
    height_ = 1080;
    setValue("VideoWidth", width_);
    setValue("VideoHeight", height_);
    SyncLocked();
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
  SyncLocked();
}

void VQSettings::RestrictFile() {
  // The file may hold a stream key: create it owner-only before Qt writes
  // into it. Qt replaces the file on every sync and keeps the permissions
  // of the file it replaces.
  const QString path = fileName();
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  if (!info.exists()) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  }
  RestrictToOwner(path);
}

void VQSettings::SyncLocked() {
  sync();
  // A file that appeared only with this sync (or was replaced by another
  // writer) gets its restriction back at once.
  RestrictToOwner(fileName());
}

QVariant VQSettings::Read(const QString& key, const QVariant& fallback) const {
  port::MutexLock lock(mutex_);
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
  setValue(key, v);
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
  setValue("VideoWidth", width);
  setValue("VideoHeight", height);
  SyncLocked();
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
  setValue("VideoWidth", width);
  setValue("VideoHeight", height);
  setValue("VideonFrameDuration", duration);
  SyncLocked();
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
  setValue(AmpValueKey(i), value);
  setValue(AmpFlagsKey(i), flags);
  SyncLocked();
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

bool VQSettings::GetEnableMpegTs() const { return ReadBool("EnableMpegTs", false); }
void VQSettings::SetEnableMpegTs(bool on) { Write("EnableMpegTs", on); }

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
    setValue("H264Profile", o.h264Profile);
    setValue("H264Quality", o.h264Quality);
    setValue("H264Bitrate", o.h264Bitrate);
    setValue("UseLowlatency", o.useLowlatency);
    setValue("H264KeyFrame", o.h264KeyFrame);
    setValue("AudioBitrate", o.audioBitrate);
    setValue("AudioQuality", o.audioQuality);
    setValue("EnableRecord", o.enableRecord);
    setValue("RootStorage", o.rootStorage);
    setValue("EnableRtmp", o.enableRtmp);
    setValue("RtmpUrl", o.rtmpUrl);
    SyncLocked();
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
