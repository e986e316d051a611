// The TS sender's cost on the encoder thread: one access unit cut into
// packets and sent to every destination, with the datagrams drained by a
// reader so the sends never fail. A 100 kB key frame to two destinations
// is about 1,100 sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "port/fd.h"
#include "ts/ts_packets.h"
#include "ts/ts_sender.h"

namespace {

// A loopback socket whose thread takes what arrives.
class Drain {
 public:
  Drain() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 says there is no drain.
    if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] {
      char buffer[2048];
      while (!stop_) {
        pollfd p{fd_.Get(), POLLIN, 0};
        if (poll(&p, 1, 10) == 1) recv(fd_.Get(), buffer, sizeof buffer, 0);
      }
    });
  }
  ~Drain() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }

 private:
  port::UniqueFd fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_WriteVideoUnit(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const int destinations = static_cast<int>(state.range(1));
  std::vector<Drain> drains(static_cast<size_t>(destinations));
  std::string list;
  for (const Drain& d : drains) {
    if (d.port() == 0) {
      state.SkipWithError("no loopback drain");
      return;
    }
    list += "127.0.0.1:" + std::to_string(d.port()) + ";";
  }
  CTSSender sender;
  sender.Open(list.c_str(), true);
  std::vector<uint8_t> unit(size, 0x41);
  unit[0] = unit[1] = unit[2] = 0;
  unit[3] = 1;
  uint8_t info[32] = {};
  for (auto _ : state) {
    sender.Write(true, unit.data(), static_cast<int>(unit.size()), info,
                 sizeof info);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(size));
  state.counters["failed"] = static_cast<double>(sender.failedSends());
  sender.Close();
}
BENCHMARK(BM_WriteVideoUnit)
    ->Args({4 * 1024, 1})
    ->Args({100 * 1024, 1})
    ->Args({100 * 1024, 2});

// The packet cutting alone, without sockets.
void BM_CutPes(benchmark::State& state) {
  std::vector<uint8_t> unit(static_cast<size_t>(state.range(0)), 0x41);
  std::vector<uint8_t> pes;
  uint8_t cc = 0;
  size_t packets = 0;
  for (auto _ : state) {
    ts::BuildVideoPes(unit.data(), unit.size(), 0, 0, &pes);
    ts::WritePes(ts::kPidVideo, pes.data(), pes.size(), &cc, true, 0,
                 [&packets](const uint8_t* p) {
                   benchmark::DoNotOptimize(p);
                   ++packets;
                 });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          state.range(0));
}
BENCHMARK(BM_CutPes)->Arg(100 * 1024);

}  // namespace

BENCHMARK_MAIN();
