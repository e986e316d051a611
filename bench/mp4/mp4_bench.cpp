// Cost of the muxer per sample, and of the close and the repair of a
// one-hour recording (108,000 video and 168,750 audio samples). The close
// is measured whole and in its parts: the movie box built, the movie box
// written, the journal removed.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mp4/mp4_boxes.h"
#include "mp4/mp4_muxer_module.h"
#include "mp4/mp4_repair.h"
#include "mp4/mp4_writer.h"
#include "port/fd.h"
#include "port/file_util.h"

namespace {

constexpr int kHourVideo = 108000;
constexpr int kHourAudio = 168750;

std::string TempFolder() {
  const char* base = getenv("TMPDIR");
  std::string t =
      std::string(base && *base ? base : "/tmp") + "/kestrium-mp4-bench-XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? buf.data() : "/tmp";
}

void Remove(const std::string& path) {
  unlink(path.c_str());
  unlink((path + ".info").c_str());
}

const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA,
                        0x02, 0x80, 0xBF, 0xE5, 0xC0};
const uint8_t kPps[] = {0x68, 0xCE, 0x3C, 0x80};

void BM_MuxerVideoUnit(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string file = folder + "/unit.mp4";
  Remove(file);
  CMP4MuxerModule m;
  m.Open(port::Utf8ToWide(file).c_str(), 0);
  CMuxerSink* sink = nullptr;
  m.AddVideoStream(&sink, 333333, 1920, 1080, kSps, sizeof kSps, kPps,
                   sizeof kPps);
  // An access unit of two slices.
  std::vector<uint8_t> unit(static_cast<size_t>(state.range(0)), 0x5A);
  const uint8_t code[] = {0, 0, 0, 1, 0x41};
  std::copy(code, code + 5, unit.begin());
  std::copy(code, code + 5, unit.begin() + static_cast<long>(unit.size() / 2));
  EncodedFrameInfo info{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sink->OnData(
        unit.data(), static_cast<int>(unit.size()), &info, sizeof info));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          state.range(0));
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
    benchmark::DoNotOptimize(sink->OnData(
        frame.data(), static_cast<int>(frame.size()), &info, sizeof info));
  }
  m.Close();
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_MuxerAudioFrame)->Iterations(50000);

// The tracks of an hour's recording: 1080p H.264 and AAC, as the muxer
// adds them. Returns the video track and puts the audio track in *audio.
uint32_t AddHourTracks(mp4::Mp4Writer& w, uint32_t* audio) {
  uint32_t v =
      w.AddH264VideoTrack(1000, 33, 1920, 1080, kSps[1], kSps[2], kSps[3], 3);
  w.SetVideoProfileLevel(0x7F);
  w.AddH264SequenceParameterSet(v, kSps, sizeof kSps);
  w.AddH264PictureParameterSet(v, kPps, sizeof kPps);
  *audio = w.AddAudioTrack(1000, 21, 0x40);
  return v;
}

// Writes an hour of small samples in recording order. With close false the
// writer is dropped without finishing, as a crash would leave it.
void WriteHour(mp4::Mp4Writer& w) {
  uint32_t a = 0;
  const uint32_t v = AddHourTracks(w, &a);
  const uint8_t sample[16] = {0, 0, 0, 12, 0x65};
  int i = 0, j = 0;
  while (i < kHourVideo || j < kHourAudio) {
    if (i < kHourVideo &&
        (j >= kHourAudio || int64_t(i) * 48000 <= int64_t(j) * 1024 * 30)) {
      w.WriteSample(v, sample, sizeof sample, mp4::kUseFixedDuration,
                    i % 30 == 0);
      ++i;
    } else {
      w.WriteSample(a, sample, 8, mp4::kUseFixedDuration, true);
      ++j;
    }
  }
}

// An hour as the muxer records it (1.88 GB): frames at 333333 x 100 ns and
// 1024-sample AAC frames at 48000 Hz, each with the duration the muxer
// gives it (33, 33, 34 and 21, 21, 22 ms), so the time tables hold a run
// per change as a real recording's do. The samples go without data: the
// index, the chunks and the journal are those of the hour, but the media
// is a hole in the file, so the benchmark does not write gigabytes.
void WriteRecordedHour(mp4::Mp4Writer& w) {
  uint32_t a = 0;
  const uint32_t v = AddHourTracks(w, &a);
  int64_t i = 0, j = 0;
  while (i < kHourVideo || j < kHourAudio) {
    if (i < kHourVideo && (j >= kHourAudio || i * 48000 <= j * 1024 * 30)) {
      const uint32_t size =
          i % 30 == 0 ? 90000 : 14500 + static_cast<uint32_t>(i % 7) * 100;
      w.WriteSample(v, nullptr, size,
                    (i + 1) * 333333 / 10000 - i * 333333 / 10000, i % 30 == 0);
      ++i;
    } else {
      w.WriteSample(a, nullptr, 370 + static_cast<uint32_t>(j % 20),
                    (j + 1) * 1024000 / 48000 - j * 1024000 / 48000, true);
      ++j;
    }
  }
}

double Ms(std::chrono::steady_clock::time_point from,
          std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Closing an hour the way the muxer does: the writer's close (last chunks,
// journal flush, movie box), the writer freed, the journal removed. The
// parts are counters (ms per close): "movie" the writer's close, "free"
// the writer's memory given back, "journal" the journal's removal; and
// "fsync", which the close does not do, what making the file durable
// right after it would cost.
void BM_CloseOneHour(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string folder = TempFolder();
  const std::string file = folder + "/hour.mp4";
  double movie = 0, freed = 0, journal = 0, fsync = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Remove(file);
    auto w = std::make_unique<mp4::Mp4Writer>();
    w->Create(file, file + ".info", 1);
    WriteRecordedHour(*w);
    state.ResumeTiming();
    const Clock::time_point t0 = Clock::now();
    if (!w->Close()) state.SkipWithError("close failed");
    const Clock::time_point t1 = Clock::now();
    w.reset();
    const Clock::time_point t2 = Clock::now();
    unlink((file + ".info").c_str());
    const Clock::time_point t3 = Clock::now();
    state.PauseTiming();
    movie += Ms(t0, t1);
    freed += Ms(t1, t2);
    journal += Ms(t2, t3);
    const int fd = open(file.c_str(), O_WRONLY);
    const Clock::time_point s0 = Clock::now();
    if (fd < 0 || fdatasync(fd) != 0) state.SkipWithError("fdatasync");
    fsync += Ms(s0, Clock::now());
    if (fd >= 0) close(fd);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["movie"] = movie / n;
  state.counters["free"] = freed / n;
  state.counters["journal"] = journal / n;
  state.counters["fsync"] = fsync / n;
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_CloseOneHour)->Unit(benchmark::kMillisecond)->Iterations(5);

// The hour's tables as the writer holds them at close, the durations and
// sizes of WriteRecordedHour and a chunk a second.
std::vector<mp4::Mp4Track> RecordedHourTracks() {
  std::vector<mp4::Mp4Track> tracks(2);
  tracks[0].id = 1;
  tracks[1].id = 2;
  tracks[1].kind = mp4::TrackKind::kAudio;
  for (int64_t i = 0; i < kHourVideo; ++i) {
    tracks[0].AddSample(
        i % 30 == 0 ? 90000 : 14500 + static_cast<uint32_t>(i % 7) * 100,
        static_cast<uint32_t>((i + 1) * 333333 / 10000 - i * 333333 / 10000),
        i % 30 == 0);
  }
  for (int64_t j = 0; j < kHourAudio; ++j) {
    tracks[1].AddSample(
        370 + static_cast<uint32_t>(j % 20),
        static_cast<uint32_t>((j + 1) * 1024000 / 48000 - j * 1024000 / 48000),
        true);
  }
  uint64_t offset = 48;
  for (auto& t : tracks) {
    const size_t perChunk = t.kind == mp4::TrackKind::kVideo ? 31 : 48;
    for (size_t k = 0; k < t.SampleCount(); k += perChunk) {
      t.chunkOffsets.push_back(offset);
      t.chunkSamples.push_back(
          static_cast<uint32_t>(std::min(perChunk, t.SampleCount() - k)));
      offset += 500000;
    }
  }
  return tracks;
}

// The movie box of an hour built in memory as one buffer (what the tests
// compare), apart from the file write.
void BM_WriteMoovOneHour(benchmark::State& state) {
  mp4::Mp4Movie movie;
  const std::vector<mp4::Mp4Track> tracks = RecordedHourTracks();
  for (auto _ : state) {
    mp4::ByteWriter w;
    mp4::WriteMoov(w, movie, tracks);
    benchmark::DoNotOptimize(w.data());
  }
}
BENCHMARK(BM_WriteMoovOneHour)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same box as the close builds it: the size and time tables stay in
// the tracks and only the rest is written into the buffer.
void BM_GatherMoovOneHour(benchmark::State& state) {
  mp4::Mp4Movie movie;
  const std::vector<mp4::Mp4Track> tracks = RecordedHourTracks();
  for (auto _ : state) {
    mp4::ByteWriter w(mp4::ByteWriter::kGather);
    mp4::WriteMoov(w, movie, tracks);
    benchmark::DoNotOptimize(w.Spans().data());
  }
}
BENCHMARK(BM_GatherMoovOneHour)->Unit(benchmark::kMillisecond)->Iterations(20);

// The kernel's part of the close: the hour's movie box (2.65 MB) written
// after 1.88 GB of media into a file of its own, from the gathered pieces.
void BM_WriteMoovToFile(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string file = folder + "/moov.mp4";
  mp4::Mp4Movie movie;
  const std::vector<mp4::Mp4Track> tracks = RecordedHourTracks();
  mp4::ByteWriter w(mp4::ByteWriter::kGather);
  mp4::WriteMoov(w, movie, tracks);
  std::vector<struct iovec> pieces;
  for (const mp4::ByteSpan& s : w.Spans())
    pieces.push_back({const_cast<uint8_t*>(s.data), s.size});
  for (auto _ : state) {
    state.PauseTiming();
    unlink(file.c_str());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    state.ResumeTiming();
    if (fd < 0 ||
        !port::PwritevFull(fd, pieces.data(), pieces.size(), 1880000000ull)) {
      state.SkipWithError("write");
    }
    state.PauseTiming();
    if (fd >= 0) close(fd);
    state.ResumeTiming();
  }
  unlink(file.c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_WriteMoovToFile)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    if (fd < 0 || pwrite(fd, zero, 8, 24 + 8) != 8)
      state.SkipWithError("reset");
    if (fd >= 0) close(fd);
    state.ResumeTiming();
    if (!mp4::MP4Close2(file, file + ".info", 3))
      state.SkipWithError("repair failed");
  }
  Remove(file);
  rmdir(folder.c_str());
}
BENCHMARK(BM_RepairOneHour)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
