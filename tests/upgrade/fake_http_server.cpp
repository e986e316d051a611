/*
 * Provides a loopback HTTP server for upgrade tests together with a reversible hex encoding of
 * reply text. The constructor binds an ephemeral port and starts a thread whose Run loop accepts
 * one connection at a time. Serve reads a request up to its Content-Length, records it under
 * mutex_ and signals cond_ so that WaitForRequests can return. Depending on the mode, Serve then
 * closes the connection, sends answer_ (whole or in two timed parts), or sends nothing while
 * keeping the connection open. Answer builds such a reply from text encoded with Scramble. The
 * destructor sets stop_, which every polling loop checks at least every 20 ms.
 */
#include "upgrade/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace upgrade_test {

std::string Scramble(const std::string& plain, const std::string& key,
                     const std::string& messageKey) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t at = 0;
  // Each plain character c is sent as two bytes, k and k^c, where k cycles through messageKey.
  // Both bytes are then XORed with key, cycling on the running counter at, and written as two
  // uppercase hex digits. Three characters therefore give 12 hex digits.
  for (size_t i = 0; i < plain.size(); ++i) {
    const unsigned char k =
        static_cast<unsigned char>(messageKey[i % messageKey.size()]);
    const unsigned char pair[2] = {
        k,
        static_cast<unsigned char>(k ^ static_cast<unsigned char>(plain[i]))};
    for (unsigned char b : pair) {
      const unsigned char x =
          static_cast<unsigned char>(b ^ key[at++ % key.size()]);
      out += kHex[x >> 4];
      out += kHex[x & 15];
    }
  }
  return out;
}

std::string Unscramble(const std::string& hex, const std::string& key) {
  // Each plain character uses 4 hex digits, so any other length gives an empty result, as does a
  // pair that is not two hex digits.
  if (hex.size() % 4 != 0) return std::string();
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    char* end = nullptr;
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return std::string();
    // (i / 2) counts bytes from the start, which matches Scramble's at counter, so the same key
    // byte undoes each XOR.
    bytes.push_back(static_cast<unsigned char>(v ^ key[(i / 2) % key.size()]));
  }
  std::string plain;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    plain += static_cast<char>(bytes[i] ^ bytes[i + 1]);
  }
  return plain;
}

std::string Answer(const std::string& reply, const std::string& key) {
  // The encoded text becomes the "api" field of a JSON body. Content-Length is computed from that
  // exact body.
  const std::string body = "{\"api\":\"" + Scramble(reply, key) + "\"}";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

FakeHttpServer::FakeHttpServer(Mode mode, std::string answer, size_t split)
    : mode_(mode), answer_(std::move(answer)), split_(split) {
  listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (!listener_ ||
      bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_.Get(), 4) != 0 ||
      getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) !=
          0) {
    return;
  }
  port_ = ntohs(a.sin_port);
  // The thread starts only after a successful bind; on failure port_ stays 0 and no thread runs.
  thread_ = std::thread([this] { Run(); });
}

FakeHttpServer::~FakeHttpServer() {
  stop_ = true;
  // Run sees stop_ within one 20 ms poll and exits, after which the join returns.
  if (thread_.joinable()) thread_.join();
}

bool FakeHttpServer::WaitForRequests(int n, int timeoutMs) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  port::MutexLock lock(mutex_);
  while (static_cast<int>(requests_.size()) < n) {
    // Waiting until a fixed deadline in a loop tolerates spurious wakeups. The count is checked
    // again after a timeout so that a request arriving at the deadline still counts.
    if (!cond_.WaitUntil(end) && static_cast<int>(requests_.size()) < n) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> FakeHttpServer::requests() {
  port::MutexLock lock(mutex_);
  return requests_;
}

void FakeHttpServer::Run() {
  while (!stop_) {
    pollfd p{listener_.Get(), POLLIN, 0};
    // The short timeout keeps the loop checking stop_. Connections are handled one after another
    // on this thread.
    if (poll(&p, 1, 20) != 1) continue;
    port::UniqueFd peer(
        accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer) Serve(std::move(peer));
  }
}

void FakeHttpServer::Serve(port::UniqueFd peer) {
  std::string in;
  char buffer[4096];
  size_t wanted = std::string::npos;  // the whole request's size
  while (!stop_ && in.size() < wanted) {
    pollfd p{peer.Get(), POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    const ssize_t n = recv(peer.Get(), buffer, sizeof buffer, 0);
    // A peer that closes or errors before the request is complete is dropped without being
    // recorded.
    if (n <= 0) return;
    in.append(buffer, static_cast<size_t>(n));
    const size_t blank = in.find("\r\n\r\n");
    const size_t length = in.find("Content-Length:");
    if (blank != std::string::npos && length != std::string::npos) {
      // The offset 15 skips the text "Content-Length:". For a blank line at offset 100 and a
      // length of 20, wanted = 100 + 4 + 20 = 124. Without that header, wanted stays npos and
      // reading continues until the peer closes or stop_ is set.
      wanted = blank + 4 + std::strtoul(in.c_str() + length + 15, nullptr, 10);
    }
  }
  {
    port::MutexLock lock(mutex_);
    requests_.push_back(in);
    cond_.SignalAll();
  }
  // Returning destroys peer, which closes the connection after the request has been recorded but
  // before anything is sent.
  if (mode_ == kCloseEarly) return;
  if (mode_ == kAnswer) {
    auto sendAll = [&peer](const std::string& part) {
      send(peer.Get(), part.data(), part.size(), MSG_NOSIGNAL);
    };
    // With split 10, the first 10 bytes go out, then after a 50 ms pause the rest. A split of 0,
    // or one not smaller than the answer, sends everything at once.
    if (split_ > 0 && split_ < answer_.size()) {
      sendAll(answer_.substr(0, split_));
      // Two arrivals at the client: the second part after a pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sendAll(answer_.substr(split_));
    } else {
      sendAll(answer_);
    }
  }
  // The connection is kept in open_ rather than closed, so the client sees no end of stream from
  // the server.
  open_.push_back(std::move(peer));
}

}  // namespace upgrade_test
