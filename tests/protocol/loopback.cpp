#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace loopback {

uint32_t Ip() { return htonl(INADDR_LOOPBACK); }

Listener::Listener(int backlog)
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = Ip();
  socklen_t len = sizeof(addr);
  // The zeroed addr asks bind for port 0, so the kernel picks a free port, and getsockname reads
  // it back into the same addr. Any failing call skips the rest and leaves port_ at 0.
  if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ||
      listen(fd_.Get(), backlog) ||
      getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&addr), &len)) {
    ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

port::UniqueFd Listener::Accept(int timeoutMs) {
  pollfd p{fd_.Get(), POLLIN, 0};
  // A time-out (0) and a poll error (-1) both give an empty descriptor instead of blocking in
  // accept.
  if (poll(&p, 1, timeoutMs) != 1) return port::UniqueFd();
  return port::UniqueFd(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

uint16_t ClosedPort() {
  // Bound but not listening: the kernel refuses connects to it, and no
  // other test can take the port while this socket holds it.
  static const int holder = [] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = Ip();
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr))) {
      ADD_FAILURE() << "no port to hold: " << std::strerror(errno);
    }
    return fd;
  }();
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

bool ReadExactly(int fd, size_t n, std::string* out, int timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[65536];
  // n counts what out already holds: with 3 bytes in out and n of 10, only 7 more are read.
  while (out->size() < n) {
    // The remaining time is recomputed on each pass, so timeoutMs bounds the whole call rather
    // than each recv. A recv result of 0 means the peer closed early.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) != 1) return false;
    const size_t want = std::min(sizeof(buf), n - out->size());
    const ssize_t got = recv(fd, buf, want, 0);
    if (got <= 0) return false;
    out->append(buf, static_cast<size_t>(got));
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, and the
    // loop resends whatever a partial send left.
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

void CloseWithReset(port::UniqueFd fd) {
  // With linger on and a zero time, the close that happens when fd leaves scope discards unsent
  // data and sends a reset.
  linger l{1, 0};
  setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

void Recorder::Add(Kind kind, int code, int length, const unsigned char* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(
      Event{kind, code, length, data, std::this_thread::get_id()});
  cond_.notify_all();
}

void Recorder::OnReceived(const unsigned char* d, int n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bytes are appended under the lock, and the lock is released before Add, because Add
    // takes the same non-recursive mutex.
    received_.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
  }
  Add(kReceived, 0, n, d);
}

int Recorder::OnInvoke(int code, void* data, int length) {
  Add(kInvoke, code, length);
  return onInvoke ? onInvoke(code, data, length) : 0;
}

void Recorder::OnBufferReleased(const unsigned char* b, int n) {
  Add(kReleased, 0, n, b);
  if (onReleased) onReleased(b, n);
}

bool Recorder::WaitFor(
    const std::function<bool(const std::vector<Event>&)>& pred, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate runs under the lock on the live vector and is rechecked on each notify, so a
  // spurious wake-up does no harm.
  return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return pred(events_); });
}

bool Recorder::WaitCount(Kind kind, int count, int timeoutMs) {
  return WaitFor(
      [&](const std::vector<Event>& events) {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind;
        return n >= count;
      },
      timeoutMs);
}

int Recorder::Count(Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const Event& e : events_) n += e.kind == kind;
  return n;
}

std::vector<Recorder::Event> Recorder::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::string Recorder::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

}  // namespace loopback
