// A scripted RTMP server for the authentication and refusal tests. It
// shares no code with the client: its own chunk parser, AMF0 writer, MD5
// and Base64, so a fault in ours cannot hide itself by appearing on both
// sides.
//
// Connections are served one after the other. Each answers the connect
// command as the script's next step says (the last step repeats): a
// refusal with a description (the server then closes), a challenge built
// from the credentials, or an acceptance, optionally only for a connect
// whose query carries the right answer to the last challenge. An accepted
// connection gets Set Chunk Size (4096 unless the step names another size,
// which cuts everything the server sends after it), the step's data
// message, if any, the connect's "_result" and
// "onBWDone", a createStream answer of 2 and, for publish, the notices the
// step asks for followed by "NetStream.Publish.Start".
#ifndef KESTRIUM_TESTS_RTMP_RTMP_AUTH_SERVER_H_
#define KESTRIUM_TESTS_RTMP_RTMP_AUTH_SERVER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "port/fd.h"
#include "port/mutex.h"

namespace rtmp_test {

struct AuthStep {
  enum Kind { kRefuse, kChallenge, kAccept };
  Kind kind = kAccept;
  // kRefuse: the "_error" description.
  std::string description;
  // kAccept: refuse with "?reason=authfailed" unless the connect carries
  // the right response to the last challenge.
  bool checkAnswer = false;
  // kAccept: "forceKeyFrame" after the createStream answer, and
  // "NetStream.Publish.Denied" before the start notice.
  bool forceKeyFrame = false;
  bool denyFirst = false;
  // kAccept: the chunk size the server announces before its replies, and
  // the length of a data message (which a publisher ignores) sent right
  // after it; 0 sends none.
  uint32_t chunkSize = 4096;
  size_t dataBytes = 0;
};

struct AuthCredentials {
  std::string user = "user";
  std::string password = "pass";
  std::string salt = "SALT1";
  std::string challenge = "CHAL1";
  std::string opaque = "OPQ1";
  bool sendOpaque = true;
};

class AuthRtmpServer {
 public:
  AuthRtmpServer(std::vector<AuthStep> script, AuthCredentials credentials);
  ~AuthRtmpServer();
  AuthRtmpServer(const AuthRtmpServer&) = delete;
  AuthRtmpServer& operator=(const AuthRtmpServer&) = delete;

  int port() const { return port_; }
  bool WaitForConnections(int n, int timeoutMs);
  bool WaitForPublish(int timeoutMs);
  int connections();
  // The "app" of every connect command, query included, in order.
  std::vector<std::string> connectApps();
  // Every byte received, all connections joined.
  std::string received();
  // The message stream id of the publish command (0 before it).
  uint32_t publishStreamId();
  // Answers that failed the check of a kAccept step.
  int wrongAnswers();

  // The server's own arithmetic, for the tests' expectations.
  static std::string Md5Base64(const std::string& text);
  static std::string Base64(const std::string& bytes);

 private:
  struct Connection;
  void Run();
  void Serve(int index, port::UniqueFd peer);
  void OnCommand(Connection* c, const std::string& body, uint32_t streamId);
  bool AnswerIsRight(const std::string& app);

  const std::vector<AuthStep> script_;
  const AuthCredentials credentials_;
  port::UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  port::Mutex mutex_;
  port::CondVar cond_{&mutex_};
  int accepted_ GUARDED_BY(mutex_) = 0;
  std::vector<std::string> apps_ GUARDED_BY(mutex_);
  std::string received_ GUARDED_BY(mutex_);
  uint32_t publishStreamId_ GUARDED_BY(mutex_) = 0;
  int wrongAnswers_ GUARDED_BY(mutex_) = 0;
  std::thread thread_;
};

}  // namespace rtmp_test

#endif  // KESTRIUM_TESTS_RTMP_RTMP_AUTH_SERVER_H_
