// What the playback tab's tests share: recordings made to measure (small
// MP4 files whose tracks last as long as asked, and a real one made by
// ffmpeg), and the tab on its own over a fresh storage folder, with the
// settings and an engine that is not initialised (the tab only asks it
// whether and where it records).
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_PLAYBACK_PLAYBACK_ENV_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_PLAYBACK_PLAYBACK_ENV_H_

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/test_support.h"
#include "vqdevice.h"
#include "vqsettings.h"
#include "vqtabplayback.h"

class QTreeWidget;

namespace playback_test {

// An MP4 file as the muxer lays it out (ftyp, mdat, then moov) with a
// video track of durationMs and a sound track half a second shorter.
std::string Mp4Bytes(int64_t durationMs);
bool WriteMp4(const QString& path, int64_t durationMs);
bool WriteBytes(const QString& path, const std::string& bytes);

// A three-second MP4 made by ffmpeg (MPEG-4 video and AAC), made once per
// program; empty when ffmpeg cannot make it.
QString RealMp4();

// Processes events until pred holds; false after timeoutMs.
bool Eventually(const std::function<bool()>& pred, int timeoutMs = 10000);

// The texts of one column of a list, row by row.
QStringList Column(const QTreeWidget* list, int column);

class PlaybackEnv {
 public:
  PlaybackEnv() = default;
  ~PlaybackEnv() { Stop(); }
  PlaybackEnv(const PlaybackEnv&) = delete;
  PlaybackEnv& operator=(const PlaybackEnv&) = delete;

  // Settings over a fresh storage folder (its Video and Snapshot folders
  // made), the engine, and the tab (whose watcher starts at once).
  void Start();
  void Stop();

  QString Storage() const {
    return QString::fromStdString(dir_.path() + "/storage");
  }
  QString Video() const { return Storage() + "/Video"; }
  QString Snapshot() const { return Storage() + "/Snapshot"; }
  const testing_support::TempDir& dir() const { return dir_; }
  VQSettings* settings() const { return settings_.get(); }
  VQTabPlayback* tab() const { return tab_.get(); }

  // The names listed, row by row, and the length column.
  QStringList Names() const;
  QStringList Lengths() const;
  // Waits until the listed names, in any order, are names.
  bool WaitForNames(QStringList names, int timeoutMs = 10000) const;
  // Shows the folder item as a click on it does.
  void ShowVideo();
  void ShowSnapshot();

 private:
  testing_support::TempDir dir_;
  std::unique_ptr<VQSettings> settings_;
  std::unique_ptr<VQDevice> engine_;
  std::unique_ptr<VQTabPlayback> tab_;
};

}  // namespace playback_test

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_PLAYBACK_PLAYBACK_ENV_H_
