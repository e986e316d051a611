// Send throughput of CAsyncClientSocket over loopback: queued buffers of
// one size going to a peer that drains them, as a publisher's packets do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "net/async_client_socket.h"
#include "port/event.h"
#include "port/fd.h"

namespace {

// Counts the buffers the socket hands back; fetch_add returns the count before this release, so
// the one that brings it to target sets done.
class Counter : public CAsyncClientSocket::ICallback {
 public:
  void OnConnected() override { connected.Set(); }
  void OnBufferReleased(const unsigned char*, int) override {
    if (released.fetch_add(1) + 1 == target.load()) done.Set();
  }
  port::Event connected{true, false};
  port::Event done{false, false};
  std::atomic<int> released{0};
  std::atomic<int> target{0};
};

void BM_SendThroughput(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  // About 64 MiB per iteration, cut by integer division: 1400-byte buffers give 47934 sends, 256
  // KiB buffers give 256.
  const int count = static_cast<int>((64 << 20) / size);

  const port::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The address was zeroed, so bind takes a port the kernel picks, and getsockname reads that port
  // back for the connect.
  if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ||
      listen(listener.Get(), 1) ||
      getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &len)) {
    // Without a listener every send would fail, and the timing would say nothing.
    state.SkipWithError("no loopback listener");
    return;
  }

  Counter counter;
  CAsyncClientSocket client;
  client.StartWorker();
  client.Create();
  client.SetCallback(&counter);
  client.ConnectAsync(htonl(INADDR_LOOPBACK), ntohs(addr.sin_port));
  // Blocks until the asynchronous connect reaches the listener.
  const port::UniqueFd peer(accept(listener.Get(), nullptr, nullptr));
  counter.connected.Wait(5000);
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    std::vector<char> buf(1 << 20);
    // Ends on the stop flag, or when recv returns 0 or fails, as it does once the client closes.
    while (!stop.load() && recv(peer.Get(), buf.data(), buf.size(), 0) > 0) {
    }
  });

  std::vector<unsigned char> payload(size, 0x5A);
  for (auto _ : state) {
    // The timed span lasts until every queued buffer has been released, not just until it was
    // queued.
    counter.released.store(0);
    counter.target.store(count);
    for (int i = 0; i < count; ++i) client.Send(payload.data(), size);
    counter.done.Wait(port::kInfinite);
  }
  // For example, 47934 × 1400 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * int64_t(count) * size);

  stop.store(true);
  client.SetCallback(nullptr);
  // Close comes before the join, so the drain thread's recv can return and its loop can end.
  client.Close();
  client.StopWorker();
  drain.join();
}
BENCHMARK(BM_SendThroughput)
    ->Arg(1400)
    ->Arg(16 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
