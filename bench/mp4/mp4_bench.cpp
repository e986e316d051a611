// Cost of the muxer per sample, and of the close and the repair of a
// one-hour recording (108,000 video and 168,750 audio samples).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mp4/mp4_boxes.h"
#include "mp4/mp4_muxer_module.h"
#include "mp4/mp4_repair.h"
#include "mp4/mp4_writer.h"
#include "port/file_util.h"

namespace {

constexpr int kHourVideo = 108000;
constexpr int kHourAudio = 168750;

std::string TempFolder() {
  const char* base = getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") + "/kestrium-mp4-bench-XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? buf.data() : "/tmp";
}

void Remove(const std::string& path) {
  unlink(path.c_str());
  unlink((path + ".info").c_str());
}

const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0xC0};
const uint8_t kPps[] = {0x68, 0xCE, 0x3C, 0x80};

void BM_MuxerVideoUnit(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string file = folder + "/unit.mp4";
  Remove(file);
  CMP4MuxerModule m;
  m.Open(port::Utf8ToWide(file).c_str(), 0);
  CMuxerSink* sink = nullptr;
  m.AddVideoStream(&sink, 333333, 1920, 1080, kSps, sizeof kSps, kPps, sizeof kPps);
  // An access unit of two slices.
  std::vector<uint8_t> unit(static_cast<size_t>(state.range(0)), 0x5A);
  const uint8_t code[] = {0, 0, 0, 1, 0x41};
  std::copy(code, code + 5, unit.begin());
  std::copy(code, code + 5, unit.begin() + static_cast<long>(unit.size() / 2));
  EncodedFrameInfo info{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sink->OnData(unit.data(), static_cast<int>(unit.size()), &info, sizeof info));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  m.Close();
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_MuxerVideoUnit)->Arg(2000)->Arg(20000)->Iterations(20000);

void BM_MuxerAudioFrame(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string file = folder + "/frame.mp4";
  CMP4MuxerModule m;
  m.Open(port::Utf8ToWide(file).c_str(), 0);
  CMuxerSink* sink = nullptr;
  m.AddAudioStream(&sink, 48000, 2, 1024);
  std::vector<uint8_t> frame(400, 0x21);
  EncodedFrameInfo info{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sink->OnData(frame.data(), static_cast<int>(frame.size()), &info, sizeof info));
  }
  m.Close();
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_MuxerAudioFrame)->Iterations(50000);

// Writes an hour of small samples in recording order. With close false the
// writer is dropped without finishing, as a crash would leave it.
void WriteHour(mp4::Mp4Writer& w) {
  uint32_t v = w.AddH264VideoTrack(1000, 33, 1920, 1080, kSps[1], kSps[2], kSps[3], 3);
  w.SetVideoProfileLevel(0x7F);
  w.AddH264SequenceParameterSet(v, kSps, sizeof kSps);
  w.AddH264PictureParameterSet(v, kPps, sizeof kPps);
  uint32_t a = w.AddAudioTrack(1000, 21, 0x40);
  const uint8_t sample[16] = {0, 0, 0, 12, 0x65};
  int i = 0, j = 0;
  while (i < kHourVideo || j < kHourAudio) {
    if (i < kHourVideo && (j >= kHourAudio || int64_t(i) * 48000 <= int64_t(j) * 1024 * 30)) {
      w.WriteSample(v, sample, sizeof sample, mp4::kUseFixedDuration, i % 30 == 0);
      ++i;
    } else {
      w.WriteSample(a, sample, 8, mp4::kUseFixedDuration, true);
      ++j;
    }
  }
}

void BM_CloseOneHour(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string file = folder + "/hour.mp4";
  for (auto _ : state) {
    state.PauseTiming();
    Remove(file);
    mp4::Mp4Writer w;
    w.Create(file, file + ".info", 1);
    WriteHour(w);
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.Close());
  }
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_CloseOneHour)->Unit(benchmark::kMillisecond)->Iterations(5);

// The movie box of an hour built in memory: the index without the file
// write that follows it at close (which the kernel's page cache decides).
void BM_WriteMoovOneHour(benchmark::State& state) {
  mp4::Mp4Movie movie;
  std::vector<mp4::Mp4Track> tracks(2);
  tracks[0].id = 1;
  tracks[1].id = 2;
  tracks[1].kind = mp4::TrackKind::kAudio;
  uint64_t offset = 48;
  for (int i = 0; i < kHourVideo; ++i) {
    tracks[0].sizes.push_back(16 + static_cast<uint32_t>(i % 7000) * 11);
    tracks[0].durations.push_back(33 + (i % 3 == 2));
    tracks[0].sync.push_back(i % 30 == 0);
  }
  for (int j = 0; j < kHourAudio; ++j) {
    tracks[1].sizes.push_back(380 + static_cast<uint32_t>(j % 13));
    tracks[1].durations.push_back(21 + (j % 3 == 2));
    tracks[1].sync.push_back(1);
  }
  for (auto& t : tracks) {
    for (size_t k = 0; k < t.sizes.size(); k += 4) {
      t.chunkOffsets.push_back(offset);
      t.chunkSamples.push_back(4);
      offset += 4000;
    }
  }
  for (auto _ : state) {
    mp4::ByteWriter w;
    mp4::WriteMoov(w, movie, tracks);
    benchmark::DoNotOptimize(w.data());
  }
}
BENCHMARK(BM_WriteMoovOneHour)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RepairOneHour(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string file = folder + "/crashed.mp4";
  Remove(file);
  {
    mp4::Mp4Writer w;
    w.Create(file, file + ".info", 1);
    WriteHour(w);
  }  // no close: the movie box is missing
  const int64_t size = port::FileSize(file);
  for (auto _ : state) {
    state.PauseTiming();
    // Undo the previous repair: cut the movie box, clear the media size.
    if (truncate(file.c_str(), size) != 0) state.SkipWithError("truncate");
    int fd = open(file.c_str(), O_WRONLY);
    const uint8_t zero[8] = {};
    if (fd < 0 || pwrite(fd, zero, 8, 24 + 8) != 8) state.SkipWithError("reset");
    if (fd >= 0) close(fd);
    state.ResumeTiming();
    if (!mp4::MP4Close2(file, file + ".info", 3)) state.SkipWithError("repair failed");
  }
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_RepairOneHour)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
