/*
 * Builds the playback tests' fixtures. MP4 files are assembled from nested length-prefixed boxes,
 * and one real ffmpeg recording is made per program. The playback tab is set up over a fresh
 * storage folder, with settings and an engine that are also published through the global pointers.
 * Start must run before Names, Lengths, WaitForNames and the Show calls, which all read tab_; Stop
 * releases the objects in reverse order and clears the globals.
 */
#include "kestrium/ui/playback/playback_env.h"

#include <QFile>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "kestrium_globals.h"
#include "message_boxes.h"

namespace playback_test {

namespace {

// Big-endian, most significant byte first: 0x00000048 gives the bytes 00 00 00 48.
void Be32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<char>(v >> shift));
}

std::string Box(const char* type, const std::string& payload) {
  std::string box;
  // The size counts the 8-byte header (size and type) as well, so a 64-byte payload gives 72.
  Be32(&box, static_cast<uint32_t>(8 + payload.size()));
  // Exactly four characters of type are copied, so type must hold at least four.
  box.append(type, 4);
  return box + payload;
}

// Version 0 header of a movie (mvhd) or media (mdhd) box: flags, creation
// and modification times, time scale and duration, then tail bytes.
std::string Times(uint32_t scale, uint32_t duration, size_t tail) {
  std::string p;
  Be32(&p, 0);           // version, flags
  Be32(&p, 3700000000);  // created (2017, seconds since 1904)
  Be32(&p, 3700000000);
  Be32(&p, scale);
  Be32(&p, duration);
  p.append(tail, '\0');
  return p;
}

std::string Track(uint32_t scale, uint32_t duration) {
  return Box("trak", Box("mdia", Box("mdhd", Times(scale, duration, 4))));
}

}  // namespace

std::string Mp4Bytes(int64_t durationMs) {
  // Truncated to 32 bits, the width of the duration fields.
  const auto ms = static_cast<uint32_t>(durationMs);
  // Clamped at zero so short durations don't wrap the unsigned value: 3000 gives 2500, and 300
  // gives 0.
  const uint32_t soundMs = ms > 500 ? ms - 500 : 0;
  // The brand string has embedded zero bytes, so its length is given; built from a plain C string,
  // it would stop at the first zero.
  std::string file = Box("ftyp", std::string("isom\0\0\0\1isomavc1", 16));
  file += Box("mdat", std::string(64, '\x5a'));
  file += Box("moov", Box("mvhd", Times(1000, ms, 80)) + Track(1000, ms) +
                          Track(100, soundMs / 10));
  return file;
}

bool WriteBytes(const QString& path, const std::string& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // True only when every byte was written; a short write returns false.
  return f.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
         static_cast<qint64>(bytes.size());
}

bool WriteMp4(const QString& path, int64_t durationMs) {
  return WriteBytes(path, Mp4Bytes(durationMs));
}

QString RealMp4() {
  // Both statics live for the whole program, so the file persists. The lambda runs once, so a
  // failed ffmpeg run is never retried, and every later call returns empty.
  static testing_support::TempDir dir;
  static const QString made = [] {
    const std::string path = dir.File("real.mp4");
    const testing_support::ProcessResult r = testing_support::RunProcess(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "testsrc=duration=3:size=160x120:rate=10", "-f", "lavfi", "-i",
         "sine=duration=3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-y",
         path});
    return r.exitCode == 0 ? QString::fromStdString(path) : QString();
  }();
  return made;
}

bool Eventually(const std::function<bool()>& pred, int timeoutMs) {
  return QTest::qWaitFor(pred, timeoutMs);
}

QStringList Column(const QTreeWidget* list, int column) {
  QStringList texts;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    texts << list->topLevelItem(row)->text(column);
  }
  return texts;
}

void PlaybackEnv::Start() {
  ProductName = "Kestrium";
  ProductVersion = "V2.1";
  ProductTitle = ProductName + " " + ProductVersion;
  message_boxes::SetUnattended(false);
  settings_ = std::make_unique<VQSettings>();
  settings_->clear();
  settings_->SetRootStorage(Storage());
  engine_ = std::make_unique<VQDevice>(settings_.get());
  TheSettings = settings_.get();
  TheDevice = engine_.get();
  tab_ = std::make_unique<VQTabPlayback>();
  tab_->resize(800, 500);
}

void PlaybackEnv::Stop() {
  // The engine was built on the settings pointer, so the settings are released last.
  tab_.reset();
  engine_.reset();
  settings_.reset();
  TheDevice = nullptr;
  TheSettings = nullptr;
}

QStringList PlaybackEnv::Names() const { return Column(tab_->FileList(), 0); }

QStringList PlaybackEnv::Lengths() const { return Column(tab_->FileList(), 3); }

bool PlaybackEnv::WaitForNames(QStringList names, int timeoutMs) const {
  // names is taken by value, so sorting it leaves the caller's list alone; sorting both sides
  // makes the comparison ignore order.
  std::sort(names.begin(), names.end());
  return Eventually(
      [&] {
        QStringList listed = Names();
        std::sort(listed.begin(), listed.end());
        return listed == names;
      },
      timeoutMs);
}

void PlaybackEnv::ShowVideo() { tab_->OnLeftItemClicked(tab_->VideoItem(), 0); }

void PlaybackEnv::ShowSnapshot() {
  tab_->OnLeftItemClicked(tab_->SnapshotItem(), 0);
}

}  // namespace playback_test
