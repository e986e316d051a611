// Loopback peers for the socket tests: a listener on 127.0.0.1 with an
// ephemeral port, plain blocking helpers for the accepted side, and an
// event recorder for CAsyncClientSocket.
#ifndef KESTRIUM_TESTS_PROTOCOL_LOOPBACK_H_
#define KESTRIUM_TESTS_PROTOCOL_LOOPBACK_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/async_client_socket.h"
#include "port/fd.h"

namespace loopback {

uint32_t Ip();  // 127.0.0.1 in network byte order

class Listener {
 public:
  explicit Listener(int backlog = 16);
  uint16_t port() const { return port_; }
  // The accepted descriptor, or none after timeoutMs.
  port::UniqueFd Accept(int timeoutMs = 5000);

 private:
  port::UniqueFd fd_;
  uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (a connect is refused).
uint16_t ClosedPort();

// Blocking helpers on a peer descriptor; false on error or time-out.
bool ReadExactly(int fd, size_t n, std::string* out, int timeoutMs = 10000);
bool WriteAll(int fd, const void* data, size_t n);
// Closes with a reset instead of an orderly shutdown.
void CloseWithReset(port::UniqueFd fd);

// Records every callback of a socket.
class Recorder : public CAsyncClientSocket::ICallback {
 public:
  enum Kind {
    kConnected,
    kConnectFailed,
    kSendDone,
    kSendError,
    kReceiveDone,
    kReceiveError,
    kClosed,
    kClosedWithError,
    kReceived,
    kSent,
    kTimer,
    kInvoke,
    kReleased,
    kDiscarded,
    kNotify,
  };
  struct Event {
    Kind kind;
    int code;  // error, timer id or invoke code
    int length;
    const unsigned char* data;
    std::thread::id thread;
  };

  // Waits until pred(events) holds; false after timeoutMs.
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred,
               int timeoutMs = 5000);
  bool WaitCount(Kind kind, int count, int timeoutMs = 5000);
  int Count(Kind kind);
  std::vector<Event> Events();
  std::string Received();

  // Hooks the tests set before connecting.
  std::function<void(const unsigned char*, int)> onReleased;
  std::function<int(int, void*, int)> onInvoke;

  void OnConnected() override { Add(kConnected); }
  void OnConnectFailed(int e) override { Add(kConnectFailed, e); }
  void OnSendDone() override { Add(kSendDone); }
  void OnSendError(int e) override { Add(kSendError, e); }
  void OnReceiveDone() override { Add(kReceiveDone); }
  void OnReceiveError(int e) override { Add(kReceiveError, e); }
  void OnClosed() override { Add(kClosed); }
  void OnClosedWithError(int e) override { Add(kClosedWithError, e); }
  void OnReceived(const unsigned char* d, int n) override;
  void OnSent(const unsigned char* d, int n) override { Add(kSent, 0, n, d); }
  void OnTimer(uint32_t id, uintptr_t, uintptr_t) override {
    Add(kTimer, static_cast<int>(id));
  }
  int OnInvoke(int code, void* data, int length) override;
  void OnNotify() override { Add(kNotify); }
  void OnBufferReleased(const unsigned char* b, int n) override;
  void OnBufferDiscarded(const unsigned char* b, int n) override {
    Add(kDiscarded, 0, n, b);
  }

 private:
  void Add(Kind kind, int code = 0, int length = 0,
           const unsigned char* data = nullptr);

  std::mutex mutex_;  // guards events_ and received_
  std::condition_variable cond_;
  std::vector<Event> events_;
  std::string received_;
};

// A socket whose worker runs, with access to its descriptor.
class Client : public CAsyncClientSocket {
 public:
  Client() { StartWorker(); }
  ~Client() override {
    Close();
    StopWorker();
  }
  int fd() const { return socket_.Get(); }
};

}  // namespace loopback

#endif  // KESTRIUM_TESTS_PROTOCOL_LOOPBACK_H_
