// The connection test: does a TCP connection to the host and port of an
// address come up within the time-out? The time-out covers the host lookup
// too, so the settings page that asks never waits longer than it allowed.
#include <atomic>

#include "libvqprotocol.h"
#include "net/async_client_socket.h"
#include "net/host_name_resolver.h"
#include "net/server_address.h"
#include "port/event.h"
#include "port/ticks.h"

namespace {

// A socket that only learns whether its connect succeeded.
class CTestClient : public CAsyncClientSocket,
                    public CAsyncClientSocket::ICallback {
 public:
  ~CTestClient() override {
    SetCallback(nullptr);
    Close();
    StopWorker();
  }
  void OnConnected() override {
    connected_.store(true);
    event_.Set();
  }
  void OnConnectFailed(int) override { event_.Set(); }
  bool WaitConnected(uint32_t timeoutMs) {
    return event_.Wait(timeoutMs) && connected_.load();
  }

 private:
  port::Event event_{false, false};
  std::atomic<bool> connected_{false};
};

uint32_t Remaining(uint64_t deadline) {
  const uint64_t now = port::TickCount64();
  return now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
}

}  // namespace

extern "C" {

VQL_API int VQL_TestConnect(const char* address, uint32_t timeoutMs) {
  const uint64_t deadline = port::TickCount64() + timeoutMs;
  vqnet::ServerAddress server;
  if (!vqnet::ParseServerAddress(address, &server)) return 0;

  CTestClient client;
  if (!client.StartWorker() || client.Create() != 0) return 0;
  client.SetCallback(&client);

  uint32_t ip = 0;
  if (!vqnet::ParseDottedAddress(server.host.c_str(), &ip)) {
    const uint32_t left = Remaining(deadline);
    if (left == 0) return 0;
    ip = ResolveHost(server.host.c_str(), left);
    if (ip == vqnet::kNoAddress) return 0;
  }
  if (client.ConnectAsync(ip, server.port) != 0) return 0;
  return client.WaitConnected(Remaining(deadline)) ? 1 : 0;
}

}  // extern "C"
