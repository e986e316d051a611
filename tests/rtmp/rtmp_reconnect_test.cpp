// Authentication and reconnecting through the exports, against the
// scripted server (its own chunk parser and MD5) and against ports where
// nothing listens: the refusal events in order, the challenge answered on a
// connection of its own, the password kept off the wire and out of the
// log, the reconnect delay kept between attempts however fast the server
// refuses, and a destroy that ends any wait of the reconnect at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "libvqprotocol.h"
#include "net/host_name_resolver.h"
#include "port/log.h"
#include "rtmp/rtmp_auth_server.h"
#include "rtmp/rtmp_client.h"
#include "rtmp/rtmp_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using rtmp_test::AuthCredentials;
using rtmp_test::AuthRtmpServer;
using rtmp_test::AuthStep;

// The events of one client with the time each arrived.
class Events {
 public:
  static void Callback(VQL_EVENT event, void* user) {
    auto* self = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->list_.push_back({event, Clock::now()});
    self->cond_.notify_all();
  }
  bool WaitForCount(int event, int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return CountLocked(event) >= count; });
  }
  int Count(int event) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(event);
  }
  // The events from what the server sent (8 and up), in order.
  std::vector<int> ServerEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (const auto& e : list_) {
      if (e.event >= VQL_EVENT_FORCE_KEY_FRAME &&
          e.event != VQL_EVENT_REQUEST_SENT) {
        out.push_back(e.event);
      }
    }
    return out;
  }
  std::vector<Clock::time_point> Times(int event) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Clock::time_point> out;
    for (const auto& e : list_) {
      if (e.event == event) out.push_back(e.at);
    }
    return out;
  }

 private:
  int CountLocked(int event) {
    int n = 0;
    for (const auto& e : list_) n += e.event == event;
    return n;
  }
  struct Entry {
    int event;
    Clock::time_point at;
  };
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Entry> list_;
};

// Everything the library logs while it lives.
class LogCapture {
 public:
  LogCapture() { port::SetLogHandler(&LogCapture::Handle, this); }
  ~LogCapture() { port::SetLogHandler(nullptr, nullptr); }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  static void Handle(port::LogLevel, const char* message, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->text_ += message;
    self->text_ += '\n';
  }
  std::mutex mutex_;
  std::string text_;
};

std::string Url(int port, const std::string& path) {
  return "rtmp://127.0.0.1:" + std::to_string(port) + "/" + path;
}

int64_t Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQL_Initialize(), 1); }
  void TearDown() override {
    if (client_) VQL_DestroyRTMPClient(client_);
    VQL_Uninitialize();
  }
  void* Create(const std::string& url, const char* user = nullptr,
               const char* password = nullptr) {
    client_ = VQL_CreateRTMPClient(url.c_str(), user, password, 5000,
                                   &Events::Callback, &events_);
    return client_;
  }
  // Destroys the client; returns how long that took.
  int64_t DestroyTimed() {
    const auto start = Clock::now();
    VQL_DestroyRTMPClient(client_);
    client_ = nullptr;
    return Ms(Clock::now() - start);
  }

  Events events_;
  void* client_ = nullptr;
};

// ---- authentication ----

TEST_F(ReconnectTest, RefusalsRaiseTheirEventsInOrder) {
  auto refuse = [](const std::string& d) {
    AuthStep s;
    s.kind = AuthStep::kRefuse;
    s.description = d;
    return s;
  };
  AuthStep accept;
  accept.forceKeyFrame = true;
  accept.denyFirst = true;
  AuthRtmpServer server(
      {refuse("[ code=403 need auth; authmod=adobe ]"),
       refuse("[ AccessManager.Reject ] : [ authmod=adobe ] : "
              "?reason=authfailed&opaque=vgoAAA=="),
       refuse("[ AccessManager.Reject ] : [ authmod=adobe ] : "
              "?reason=nosuchuser"),
       refuse("[ AccessManager.Reject ] : [ authmod=adobe ] : "
              "?reason=banned"),
       accept},
      AuthCredentials());
  ASSERT_NE(server.port(), 0);
  ASSERT_NE(Create(Url(server.port(), "live/cam"), "user", "pass"), nullptr);
  VQL_SetRTMPAutoReconnect(client_, 20);
  VQL_SetRTMPVideoFormat(client_, 320, 240, 400000, 10);
  ASSERT_TRUE(events_.WaitForCount(VQL_EVENT_PUBLISH_REJECTED, 1, 10000));
  ASSERT_TRUE(server.WaitForPublish(5000));
  EXPECT_EQ(
      events_.ServerEvents(),
      (std::vector<int>{VQL_EVENT_AUTH_REQUIRED, VQL_EVENT_AUTH_FAILED,
                        VQL_EVENT_NO_SUCH_USER, VQL_EVENT_CONNECT_REJECTED,
                        VQL_EVENT_RTMP_CONNECTED, VQL_EVENT_FORCE_KEY_FRAME,
                        VQL_EVENT_PUBLISH_REJECTED}));
  EXPECT_EQ(server.connections(), 5);
  // Published on the stream the createStream answer named.
  EXPECT_EQ(server.publishStreamId(), 2u);
  // Every connect named the user; none had an answer to give.
  for (const std::string& app : server.connectApps()) {
    EXPECT_EQ(app, "live?authmod=adobe&user=user");
  }
  const unsigned char unit[] = {0,    0, 0, 1, 0x67, 0x42, 0xC0, 0x1E,
                                0xDA, 0, 0, 0, 1,    0x68, 0xCE, 0x3C,
                                0x80, 0, 0, 1, 0x65, 0x88, 0x84};
  // The encoder's 32-byte record: the key-frame flag comes first.
  const unsigned char info[32] = {1};
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] {
        return VQL_WriteRTMPData(client_, 1, unit, sizeof unit, &info,
                                 sizeof info) == 1;
      },
      5000));
}

// The server challenges the first connect; the client answers on a new
// connection at once, without any reconnect delay set. The scripted server
// checks the answer with its own MD5 and accepts only a right one.
struct ChallengeCase {
  const char* name;
  bool opaque;           // the server sends "opaque="
  const char* password;  // the client's
  bool accepted;
};

constexpr const char* kServerPassword = "Pa55-w0rd-7Qx";

class ChallengeTest : public ::testing::TestWithParam<ChallengeCase> {
 protected:
  void SetUp() override { ASSERT_EQ(VQL_Initialize(), 1); }
  void TearDown() override { VQL_Uninitialize(); }
};

TEST_P(ChallengeTest, IsAnsweredOnTheNextConnect) {
  const ChallengeCase& c = GetParam();
  LogCapture log;
  Events events;
  AuthCredentials credentials;
  credentials.password = kServerPassword;
  credentials.salt = "ZmFrZXNhbHQ=";
  credentials.challenge = "Y2hhbGxlbmdl";
  credentials.opaque = "b3BhcXVl";
  credentials.sendOpaque = c.opaque;
  AuthStep challenge;
  challenge.kind = AuthStep::kChallenge;
  AuthStep accept;
  accept.checkAnswer = true;
  AuthRtmpServer server({challenge, accept}, credentials);
  ASSERT_NE(server.port(), 0);
  void* client =
      VQL_CreateRTMPClient(Url(server.port(), "live/cam").c_str(), "user",
                           c.password, 5000, &Events::Callback, &events);
  ASSERT_NE(client, nullptr);
  VQL_SetRTMPVideoFormat(client, 320, 240, 400000, 10);
  // Accepted: the stream is published. Refused: no delay is set, so after
  // the refused answer the client stays away.
  const VQL_EVENT outcome =
      c.accepted ? VQL_EVENT_RTMP_CONNECTED : VQL_EVENT_AUTH_FAILED;
  EXPECT_TRUE(events.WaitForCount(outcome, 1, 5000));
  EXPECT_EQ(c.accepted ? server.WaitForPublish(5000)
                       : events.WaitForCount(VQL_EVENT_CLOSED, 2, 5000),
            true);
  EXPECT_EQ(server.wrongAnswers(), c.accepted ? 0 : 1);
  EXPECT_FALSE(server.WaitForConnections(3, 300));
  const auto apps = server.connectApps();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0], "live?authmod=adobe&user=user");
  EXPECT_NE(apps[1].find("&response="), std::string::npos);
  VQL_DestroyRTMPClient(client);
  // The password went nowhere: not on the wire, not into the log.
  EXPECT_EQ(server.received().find(c.password), std::string::npos);
  EXPECT_EQ(log.text().find("w0rd"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChallengeTest,
    ::testing::Values(ChallengeCase{"Opaque", true, kServerPassword, true},
                      ChallengeCase{"Challenge", false, kServerPassword, true},
                      ChallengeCase{"WrongPassword", true, "Pa55-w0rd-8Qx",
                                    false}),
    [](const ::testing::TestParamInfo<ChallengeCase>& info) {
      return std::string(info.param.name);
    });

// ---- reconnecting ----

// However fast the server refuses (nothing listens; a server that refuses
// every connect and closes), the attempts keep the delay between them.
TEST_F(ReconnectTest, AttemptsKeepTheirDelay) {
  constexpr int kDelayMs = 150;
  AuthStep refuse;
  refuse.kind = AuthStep::kRefuse;
  refuse.description =
      "[ AccessManager.Reject ] : [ authmod=adobe ] : "
      "?reason=authfailed";
  AuthRtmpServer refusing({refuse}, AuthCredentials());
  ASSERT_NE(refusing.port(), 0);
  struct Case {
    const char* name;
    int port;
    VQL_EVENT ending;  // the event each attempt ends with
  } cases[] = {
      {"nothing listens", rtmp_test::FreeLoopbackPort(),
       VQL_EVENT_CONNECT_FAILED},
      {"refusing server", refusing.port(), VQL_EVENT_CLOSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    void* client =
        VQL_CreateRTMPClient(Url(c.port, "live/x").c_str(), "user", "pass",
                             5000, &Events::Callback, &events);
    ASSERT_NE(client, nullptr);
    VQL_SetRTMPAutoReconnect(client, kDelayMs);
    EXPECT_TRUE(events.WaitForCount(c.ending, 6, 10000));
    VQL_DestroyRTMPClient(client);
    const auto times = events.Times(c.ending);
    for (size_t i = 1; i < times.size(); ++i) {
      // The clock the client waits on and the test's agree to the
      // millisecond.
      EXPECT_GE(Ms(times[i] - times[i - 1]), kDelayMs - 1) << i;
    }
  }
}

// A server that challenges every connect, met by a client without a user
// name: no connect of it can carry an answer, so each challenge ends in
// the authentication-failed event, and the attempts keep the reconnect
// delay (none at all without one) instead of following each other at once.
TEST_F(ReconnectTest, ChallengeWithoutUserNameFails) {
  AuthStep challenge;
  challenge.kind = AuthStep::kChallenge;
  AuthRtmpServer server({challenge}, AuthCredentials());
  ASSERT_NE(server.port(), 0);
  const struct {
    const char* name;
    const char* user;
    int delayMs;  // -1: no automatic reconnect
    int attempts;
  } cases[] = {
      {"no user name, no reconnect", nullptr, -1, 1},
      {"empty user name, no reconnect", "", -1, 1},
      {"no user name, reconnect delay", nullptr, 150, 4},
  };
  int before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    void* client =
        VQL_CreateRTMPClient(Url(server.port(), "live/x").c_str(), c.user,
                             nullptr, 5000, &Events::Callback, &events);
    ASSERT_NE(client, nullptr);
    VQL_SetRTMPAutoReconnect(client, c.delayMs);
    EXPECT_TRUE(events.WaitForCount(VQL_EVENT_AUTH_FAILED, c.attempts, 10000));
    EXPECT_TRUE(events.WaitForCount(VQL_EVENT_CLOSED, c.attempts, 5000));
    if (c.delayMs < 0) {
      // Nothing more: no connect follows the failure.
      EXPECT_FALSE(server.WaitForConnections(before + c.attempts + 1, 500));
    }
    VQL_DestroyRTMPClient(client);
    EXPECT_EQ(events.Count(VQL_EVENT_RTMP_CONNECTED), 0);
    const int made = server.connections() - before;
    before = server.connections();
    // One failure per connect, and a bounded number of connects.
    EXPECT_GE(made, c.attempts);
    EXPECT_LE(made, events.Count(VQL_EVENT_AUTH_FAILED) + 1);
    const auto times = events.Times(VQL_EVENT_CLOSED);
    for (size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(Ms(times[i] - times[i - 1]), c.delayMs - 1) << i;
    }
  }
  // No connect carried a query: there was no user to name.
  for (const std::string& app : server.connectApps()) EXPECT_EQ(app, "live");
}

// A hostile server that challenges every connect, answered or not, met by
// a client with a user name: the first challenge is answered on a new
// connection at once; the challenge to that answer says the answer was
// taken for a wrong one, so it raises the authentication-failed event, and
// the next attempt waits for the reconnect delay (none at all without one),
// answering the latest challenge.
TEST_F(ReconnectTest, ChallengeToEveryAnswerFails) {
  const struct {
    const char* name;
    int delayMs;   // -1: no automatic reconnect
    int failures;  // authentication failures to wait for
  } cases[] = {
      {"no reconnect", -1, 1},
      {"reconnect delay", 150, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthStep challenge;
    challenge.kind = AuthStep::kChallenge;
    AuthRtmpServer server({challenge}, AuthCredentials());
    ASSERT_NE(server.port(), 0);
    Events events;
    void* client =
        VQL_CreateRTMPClient(Url(server.port(), "live/x").c_str(), "user",
                             "pass", 5000, &Events::Callback, &events);
    ASSERT_NE(client, nullptr);
    VQL_SetRTMPAutoReconnect(client, c.delayMs);
    EXPECT_TRUE(events.WaitForCount(VQL_EVENT_AUTH_FAILED, c.failures, 10000));
    // The unanswered connect's close, then one close per failed answer.
    EXPECT_TRUE(events.WaitForCount(VQL_EVENT_CLOSED, c.failures + 1, 5000));
    if (c.delayMs < 0) {
      // Nothing more: no connect follows the failure.
      EXPECT_FALSE(server.WaitForConnections(3, 500));
    }
    VQL_DestroyRTMPClient(client);
    const int failures = events.Count(VQL_EVENT_AUTH_FAILED);
    for (int e : events.ServerEvents()) EXPECT_EQ(e, VQL_EVENT_AUTH_FAILED);
    // Every connect but the first carried an answer and failed (the last
    // may have been cut short by the destroy).
    const int made = server.connections();
    EXPECT_GE(made, failures + 1);
    EXPECT_LE(made, failures + 2);
    const auto apps = server.connectApps();
    ASSERT_GE(apps.size(), 2u);
    EXPECT_EQ(apps[0], "live?authmod=adobe&user=user");
    for (size_t i = 1; i < apps.size(); ++i) {
      EXPECT_NE(apps[i].find("&response="), std::string::npos) << apps[i];
    }
    // Only the answer to the first challenge may be hurried.
    const auto times = events.Times(VQL_EVENT_CLOSED);
    for (size_t i = 2; i < times.size(); ++i) {
      EXPECT_GE(Ms(times[i] - times[i - 1]), c.delayMs - 1) << i;
    }
  }
}

TEST_F(ReconnectTest, DestroyEndsTheDelayAtOnce) {
  ASSERT_NE(Create(Url(rtmp_test::FreeLoopbackPort(), "live/x")), nullptr);
  VQL_SetRTMPAutoReconnect(client_, 60000);
  ASSERT_TRUE(events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, 1, 5000));
  EXPECT_LT(DestroyTimed(), 500);
}

TEST_F(ReconnectTest, SettingTheDelayEndsTheWait) {
  ASSERT_NE(Create(Url(rtmp_test::FreeLoopbackPort(), "live/x")), nullptr);
  VQL_SetRTMPAutoReconnect(client_, 60000);
  ASSERT_TRUE(events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, 1, 5000));
  // The waiting attempt goes ahead with the new setting. (Set again until
  // it does: the event comes just before the attempt starts to wait.)
  EXPECT_TRUE(testing_support::WaitUntil(
      [this] {
        VQL_SetRTMPAutoReconnect(client_, 60000);
        return events_.Count(VQL_EVENT_CONNECT_FAILED) >= 2;
      },
      5000));
  // -1 ends the automatic reconnect, also one that waits. A setting of the
  // loop above may already have sent one more attempt on its way (it ends
  // in its own failure); none follows that.
  VQL_SetRTMPAutoReconnect(client_, -1);
  const int settled = events_.Count(VQL_EVENT_CONNECT_FAILED);
  EXPECT_FALSE(
      events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, settled + 2, 300));
}

// The creator sets the delay after create; a refused connect on loopback
// can fail before that. The connection still comes back.
TEST_F(ReconnectTest, ADelaySetAfterTheFailureStillReconnects) {
  ASSERT_NE(Create(Url(rtmp_test::FreeLoopbackPort(), "live/x")), nullptr);
  ASSERT_TRUE(events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, 1, 5000));
  EXPECT_FALSE(events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, 2, 300));
  VQL_SetRTMPAutoReconnect(client_, 50);
  EXPECT_TRUE(events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, 3, 5000));
}

// A name service that answers the first lookup and then never again (until
// the test lets it go).
struct StuckLookup {
  static int Lookup(const char*, uint32_t* address) {
    std::unique_lock<std::mutex> lock(mutex);
    if (calls++ == 0) {
      vqnet::ParseDottedAddress("127.0.0.1", address);
      cond.notify_all();
      return 0;
    }
    cond.notify_all();
    cond.wait(lock, [] { return released; });
    return 11001;  // host not found, once let go
  }
  static bool WaitForCalls(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [n] { return calls >= n; });
  }
  static void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    cond.notify_all();
  }
  static std::mutex mutex;
  static std::condition_variable cond;
  static int calls;
  static bool released;
};
std::mutex StuckLookup::mutex;
std::condition_variable StuckLookup::cond;
int StuckLookup::calls = 0;
bool StuckLookup::released = false;

// The reconnect's host lookup ends with the connect limit, and a destroy
// while it waits returns at once: the reconnect waits on no lock of the
// socket's and keeps no thread of the destroy's waiting.
TEST_F(ReconnectTest, LookupIsBoundedAndDestroyDoesNotWaitForIt) {
  constexpr int kLimitMs = 300;
  CRTMPClient::SetConnectTimeoutForTest(kLimitMs);
  vqnet::SetHostLookupForTest(&StuckLookup::Lookup);
  const std::string url = "rtmp://stream.example.test:" +
                          std::to_string(rtmp_test::FreeLoopbackPort()) +
                          "/live/x";
  ASSERT_NE(Create(url), nullptr);
  VQL_SetRTMPAutoReconnect(client_, 0);
  // The first connect fails (nothing listens); every reconnect then hangs
  // in the lookup until the limit, which counts as a failed connect.
  const auto start = Clock::now();
  EXPECT_TRUE(events_.WaitForCount(VQL_EVENT_CONNECT_FAILED, 3, 5000));
  EXPECT_GE(Ms(Clock::now() - start), 2 * kLimitMs - 2);
  ASSERT_TRUE(StuckLookup::WaitForCalls(4, 5000));  // one hangs now
  EXPECT_LT(DestroyTimed(), 500);
  StuckLookup::Release();
  vqnet::SetHostLookupForTest(nullptr);
  CRTMPClient::SetConnectTimeoutForTest(0);
}

}  // namespace
