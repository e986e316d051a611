// The playback tab's cost: a folder of 1,000 recordings listed with their
// lengths (the watcher's full scan, which every length needs), the rows of
// that list built on the GUI thread from what the watcher keeps, and the
// length of one two-hour recording. Goals on this machine class: the
// 1,000 files in under 200 ms; the GUI thread never parses, so the row
// building is all it spends (16 ms is one frame).
//
// Runs offscreen with its own settings folder.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kestrium_globals.h"
#include "mp4/mp4_writer.h"
#include "video_file_list.h"
#include "vqdevice.h"
#include "vqsettings.h"
#include "vqtabplayback.h"

namespace {

constexpr int kRecordings = 1000;

const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA,
                        0x02, 0x80, 0xBF, 0xE5, 0xC0};
const uint8_t kPps[] = {0x68, 0xCE, 0x3C, 0x80};

std::string TempFolder() {
  const char* base = getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") +
                  "/kestrium-playback-bench-XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? buf.data() : "/tmp";
}

// A closed recording of seconds: 30 pictures and 46.875 sound frames a
// second, in recording order, small samples.
bool WriteRecording(const std::string& file, int seconds) {
  const int64_t video = int64_t{seconds} * 30;
  const int64_t audio = int64_t{seconds} * 48000 / 1024;
  mp4::Mp4Writer w;
  if (!w.Create(file, file + ".info", 1)) return false;
  const uint32_t v = w.AddH264VideoTrack(90000, 3000, 1920, 1080, kSps[1],
                                         kSps[2], kSps[3], 3);
  w.SetVideoProfileLevel(0x7F);
  w.AddH264SequenceParameterSet(v, kSps, sizeof kSps);
  w.AddH264PictureParameterSet(v, kPps, sizeof kPps);
  const uint32_t a = w.AddAudioTrack(48000, 1024, 0x40);
  const uint8_t sample[16] = {0, 0, 0, 12, 0x65};
  int64_t i = 0, j = 0;
  while (i < video || j < audio) {
    if (i < video && (j >= audio || i * 48000 <= j * 1024 * 30)) {
      w.WriteSample(v, sample, sizeof sample, mp4::kUseFixedDuration,
                    i % 30 == 0);
      ++i;
    } else {
      w.WriteSample(a, sample, 8, mp4::kUseFixedDuration, true);
      ++j;
    }
  }
  return w.Close();
}

// The storage folder with 1,000 ten-second recordings in its Video folder
// (copies of one, each a file of its own), made once.
const QString& Storage() {
  static const QString storage = [] {
    const QString root = QString::fromStdString(TempFolder());
    const QString video = root + "/Video";
    QDir().mkpath(video);
    QDir().mkpath(root + "/Snapshot");
    const QString first = video + "/0000.mp4";
    if (!WriteRecording(first.toStdString(), 10)) return QString();
    for (int i = 1; i < kRecordings; ++i) {
      QFile::copy(first, video + QString("/%1.mp4").arg(i, 4, 10, QChar('0')));
    }
    return root;
  }();
  return storage;
}

void BM_ListThousandRecordings(benchmark::State& state) {
  const QString video = Storage() + "/Video";
  size_t listed = 0;
  for (auto _ : state) {
    VideoFileList list(nullptr);
    list.OnScanFolder(video, false);
    listed = list.Records().size();
  }
  if (listed != kRecordings)
    state.SkipWithError("not every recording was listed");
  state.counters["files"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListThousandRecordings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The tab as the program builds it, over the folder; its watcher has
// listed every recording before the timing starts.
void BM_FillThousandRows(benchmark::State& state) {
  VQSettings settings;
  settings.SetRootStorage(Storage());
  VQDevice engine(&settings);
  TheSettings = &settings;
  TheDevice = &engine;
  {
    VQTabPlayback tab;
    for (int i = 0;
         i < 6000 && tab.FileList()->topLevelItemCount() < kRecordings; ++i) {
      QCoreApplication::processEvents();
      usleep(5000);
    }
    if (tab.FileList()->topLevelItemCount() != kRecordings) {
      state.SkipWithError("the watcher did not list every recording");
    }
    for (auto _ : state) tab.OnLeftItemClicked(tab.VideoItem(), 0);
  }
  TheSettings = nullptr;
  TheDevice = nullptr;
}
BENCHMARK(BM_FillThousandRows)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReadTwoHourLength(benchmark::State& state) {
  static const std::string file = Storage().toStdString() + "/two-hours.mp4";
  static const bool made = WriteRecording(file, 2 * 3600);
  if (!made) state.SkipWithError("the recording could not be made");
  VideoFileInfo info;
  info.path = QString::fromStdString(file);
  for (auto _ : state) benchmark::DoNotOptimize(info.ReadMp4Duration());
  if (info.length != 2 * 3600) state.SkipWithError("wrong length");
}
BENCHMARK(BM_ReadTwoHourLength)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The settings of this run stay in a folder of its own.
  const std::string config = TempFolder();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("KESTRIUM_QUIET", "1", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QDir(Storage()).removeRecursively();
  QDir(QString::fromStdString(config)).removeRecursively();
  return 0;
}
