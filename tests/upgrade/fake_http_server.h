// A small HTTP server for the version-query tests, with a scrambler of its
// own (written apart from the library's, so one cannot hide the other's
// fault). It serves connections one after the other: it reads one request
// (headers and the body its Content-Length announces), keeps it, and then
// answers as its mode says.
#ifndef KESTRIUM_TESTS_UPGRADE_FAKE_HTTP_SERVER_H_
#define KESTRIUM_TESTS_UPGRADE_FAKE_HTTP_SERVER_H_

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "port/fd.h"
#include "port/mutex.h"

namespace upgrade_test {

constexpr const char* kTestKey = "TestKey-0001";

// The service's side of the scrambler, with a message key of its choice.
std::string Scramble(const std::string& plain, const std::string& key,
                     const std::string& messageKey = "73915");
// The reverse; empty when the text is not even-length hexadecimal.
std::string Unscramble(const std::string& hex, const std::string& key);

// An HTTP answer whose JSON body carries reply scrambled under key.
std::string Answer(const std::string& reply, const std::string& key = kTestKey);

class FakeHttpServer {
 public:
  enum Mode {
    kAnswer,      // send the answer (in two parts when split > 0), stay open
    kCloseEarly,  // close right after the request
    kSilent,      // never answer, stay open
  };
  FakeHttpServer(Mode mode, std::string answer = std::string(),
                 size_t split = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  bool WaitForRequests(int n, int timeoutMs);
  std::vector<std::string> requests();

 private:
  void Run();
  void Serve(port::UniqueFd peer);

  const Mode mode_;
  const std::string answer_;
  const size_t split_;
  port::UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  port::Mutex mutex_;
  port::CondVar cond_{&mutex_};
  std::vector<std::string> requests_ GUARDED_BY(mutex_);
  std::vector<port::UniqueFd> open_;  // the server thread's only
  std::thread thread_;
};

}  // namespace upgrade_test

#endif  // KESTRIUM_TESTS_UPGRADE_FAKE_HTTP_SERVER_H_
