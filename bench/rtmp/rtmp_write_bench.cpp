// VQL_WriteRTMPData latency on the encoder thread while publishing to nginx
// on loopback at 8 and 20 Mbit/s (30 pictures per second, real time: the
// median, p99 and longest write of the pictures). One second of the same
// stream goes first, its longest write (the stream's first picture
// included) reported apart: there the pictures are larger than all before
// them, and their buffers are the ones made ahead. prepared_kb is the
// memory made ahead and not taken at the end, peak_rss_kb this process's
// peak resident memory so far (nginx not included: run one rate per
// process to compare it). Run by hand; needs nginx
// with its RTMP module. Without a connection the run fails with an error
// and the program exits with 1, instead of timing writes that are refused.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "common/test_support.h"
#include "libvqencoder.h"
#include "libvqprotocol.h"
#include "rtmp/rtmp_client.h"
#include "rtmp/rtmp_peers.h"

namespace {

std::vector<uint8_t> Unit(bool first, bool key, size_t size) {
  std::vector<uint8_t> u;
  if (first) {
    const uint8_t sps[] = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};
    const uint8_t pps[] = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB};
    u.insert(u.end(), sps, sps + sizeof sps);
    u.insert(u.end(), pps, pps + sizeof pps);
  }
  u.insert(u.end(), {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)});
  u.resize(u.size() + size, 0xAB);
  return u;
}

// Set when a benchmark could not measure what it names; main then exits
// with 1.
bool g_failed = false;

void Fail(benchmark::State& state, const std::string& why) {
  state.SkipWithError(why.c_str());
  g_failed = true;
}

// One second of the stream at `fps` pictures per second in real time: a
// key picture, then deltas, each with two sound frames. The time of each
// picture's write goes to `micros`.
void PublishSecond(void* client, const std::vector<uint8_t>& key,
                   const std::vector<uint8_t>& delta,
                   const std::vector<uint8_t>& aac, int fps,
                   std::vector<double>* micros) {
  EncodedFrameInfo info{};
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < fps; ++n) {
    std::this_thread::sleep_until(
        start + std::chrono::microseconds(int64_t{n} * 1000000 / fps));
    const bool isKey = n == 0;
    info.isKeyFrame = isKey;
    const auto& u = isKey ? key : delta;
    const auto t0 = std::chrono::steady_clock::now();
    VQL_WriteRTMPData(client, 1, u.data(), int(u.size()), &info, sizeof info);
    const auto t1 = std::chrono::steady_clock::now();
    micros->push_back(
        std::chrono::duration<double, std::micro>(t1 - t0).count());
    info.isKeyFrame = 0;
    VQL_WriteRTMPData(client, 0, aac.data(), int(aac.size()), &info,
                      sizeof info);
    VQL_WriteRTMPData(client, 0, aac.data(), int(aac.size()), &info,
                      sizeof info);
  }
}

void BM_WriteRtmpData(benchmark::State& state) {
  const int64_t bitsPerSecond = state.range(0) * 1000000;
  const int fps = 30;
  const size_t unitBytes = static_cast<size_t>(bitsPerSecond / 8 / fps);
  testing_support::TempDir dir;
  rtmp_test::NginxRtmp nginx;
  std::string why;
  VQL_Initialize();
  if (!nginx.Start(dir.path(), &why)) {
    Fail(state, "nginx: " + why);
    VQL_Uninitialize();
    return;
  }
  const std::string url =
      "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/live/bench";
  void* client = VQL_CreateRTMPClient(url.c_str(), nullptr, nullptr, 5000,
                                      nullptr, nullptr);
  if (client == nullptr) {
    Fail(state, "no client for " + url);
    VQL_Uninitialize();
    return;
  }
  VQL_SetRTMPVideoFormat(client, 1920, 1080, 333333, 30);
  VQL_SetRTMPAudioFormat(client, 48000, 2, 1024);
  EncodedFrameInfo info{};
  info.isKeyFrame = 1;
  const auto first = Unit(true, true, unitBytes);
  std::vector<double> warmup;
  bool accepted = false;
  for (int i = 0; i < 500 && !accepted; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    accepted = VQL_WriteRTMPData(client, 1, first.data(), int(first.size()),
                                 &info, sizeof info) == 1;
    const auto t1 = std::chrono::steady_clock::now();
    // The stream's first picture: the writes before it were refused.
    if (accepted) {
      warmup.push_back(
          std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!accepted) {
    Fail(state,
         "nginx did not start the publish within 5 s: no write "
         "was accepted");
    VQL_DestroyRTMPClient(client);
    VQL_Uninitialize();
    return;
  }
  const auto key = Unit(false, true, unitBytes * 3);
  const auto delta = Unit(false, false, unitBytes * 27 / 30);
  const std::vector<uint8_t> aac(384, 0x21);
  PublishSecond(client, key, delta, aac, fps, &warmup);
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int second = 0; second < 5; ++second) {
      PublishSecond(client, key, delta, aac, fps, &micros);
    }
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
  }
  state.counters["warmup_max_us"] =
      *std::max_element(warmup.begin(), warmup.end());
  state.counters["prepared_kb"] =
      static_cast<double>(static_cast<CRTMPClient*>(client)->preparedBytes()) /
      1024;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
  state.counters["dropped"] =
      static_cast<double>(static_cast<CRTMPClient*>(client)->droppedMedia());
  if (static_cast<CRTMPClient*>(client)->stage() !=
      rtmp::RtmpStage::kPublishing) {
    Fail(state, "the connection to nginx ended during the run");
  }
  VQL_DestroyRTMPClient(client);
  VQL_Uninitialize();
}
BENCHMARK(BM_WriteRtmpData)->Arg(8)->Arg(20)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
