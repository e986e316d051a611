// The version query through its exports against a small HTTP server on
// loopback that scrambles with a test key (not the default): the request as
// the server reads it, the answer's fields through the callback, answers
// that give no callback (malformed, a wrong type, an over-long text), a
// server that closes early and one that never answers.
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "libvqprotocol.h"
#include "upgrade/fake_http_server.h"
#include "upgrade/upgrade_client.h"

namespace {

using upgrade_test::FakeHttpServer;
using upgrade_test::kTestKey;

// What one client reported.
class Receiver {
 public:
  static void Event(VQL_EVENT event, void* user) {
    auto* self = static_cast<Receiver*>(user);
    if (event == VQL_EVENT_CONNECTED && self->onConnected) self->onConnected();
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back(event);
    self->cond_.notify_all();
  }
  static void Answer(VQL_UPGRADE_RECEIVE_INFO* const info, void* user) {
    auto* self = static_cast<Receiver*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->answers_.push_back(*info);
    self->cond_.notify_all();
  }
  bool WaitForEvent(int event, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (int e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  bool WaitForAnswer(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !answers_.empty(); });
  }
  std::vector<VQL_UPGRADE_RECEIVE_INFO> answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  std::function<void()> onConnected;  // runs on the worker

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int> events_;
  std::vector<VQL_UPGRADE_RECEIVE_INFO> answers_;
};

VQL_UPGRADE_SEND_INFO Query() {
  VQL_UPGRADE_SEND_INFO info{};
  info.nameId = 12;
  std::strcpy(info.deviceId, "SN\"0042");
  info.major = 2;
  info.minor = 1;
  info.build = 7;
  return info;
}

std::string Reply(const std::string& members) {
  return "{\"result_versions\":true,\"version\":{" + members + "}}";
}

const std::string kGoodReply = Reply(
    "\"softwareVersion\":\"2.5.9\",\"urlConn\":\"http://dl.example/k.zip\","
    "\"addTime\":\"2024-05-01 10:00\"");

// The request as the server read it: the request line, the Host and
// Content-Length headers, and the query, unscrambled with the server's
// own scrambler, as jsoncpp reads it.
void ExpectRequest(const std::string& request, int port) {
  EXPECT_EQ(request.rfind("POST /api/check HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(
      request.find("\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"),
      std::string::npos);
  const size_t body = request.find("\r\n\r\n") + 4;
  EXPECT_NE(request.find("Content-Length:" +
                         std::to_string(request.size() - body) + " \r\n"),
            std::string::npos);
  ASSERT_EQ(request.compare(body, 4, "api="), 0);
  const std::string json =
      upgrade_test::Unscramble(request.substr(body + 4), kTestKey);
  Json::Value root;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  ASSERT_TRUE(
      reader->parse(json.data(), json.data() + json.size(), &root, &errors))
      << json;
  const Json::Value& lists = root["lists_data"];
  EXPECT_EQ(lists["deviceId"].asString(), "SN\"0042");
  EXPECT_EQ(lists["nameId"].asInt(), 12);
  EXPECT_EQ(lists["softwareVersion"].asString(), "2.1.7");
}

// The receiver outlives the client (the client is destroyed in TearDown,
// or by Fresh, before its receiver goes), so no late event reaches a
// receiver that is gone.
class UpgradeClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQL_Initialize(), 1); }
  void TearDown() override {
    Destroy();
    CUpgradeClient::SetAnswerTimeoutForTest(0);
    VQL_Uninitialize();
  }
  void Destroy() {
    if (client_) VQL_DestroyUpgradeClient(client_);
    client_ = nullptr;
  }
  // A new receiver for the next client (the old client is destroyed).
  Receiver* Fresh() {
    Destroy();
    receiver_ = std::make_unique<Receiver>();
    return receiver_.get();
  }
  // A client of the server with the test key, connected.
  void Connect(const FakeHttpServer& server, Receiver* receiver) {
    ASSERT_NE(server.port(), 0);
    client_ = VQL_CreateUpgradeClient(
        ("http://127.0.0.1:" + std::to_string(server.port()) + "/api/check")
            .c_str(),
        0, &Receiver::Event, receiver);
    ASSERT_NE(client_, nullptr);
    ASSERT_EQ(VQL_SetUpgradeKey(client_, kTestKey), 1);
    ASSERT_TRUE(receiver->WaitForEvent(VQL_EVENT_CONNECTED, 5000));
  }
  std::unique_ptr<Receiver> receiver_;
  void* client_ = nullptr;
};

// The answer in one piece and split over two arrivals.
TEST_F(UpgradeClientTest, AnswerReachesTheCallback) {
  for (size_t split : {size_t{0}, size_t{40}}) {
    SCOPED_TRACE(split);
    Receiver& receiver = *Fresh();
    FakeHttpServer server(FakeHttpServer::kAnswer,
                          upgrade_test::Answer(kGoodReply), split);
    Connect(server, &receiver);
    const VQL_UPGRADE_SEND_INFO query = Query();
    ASSERT_EQ(
        VQL_SendUpgradeData(client_, &query, &Receiver::Answer, &receiver), 1);
    ASSERT_TRUE(receiver.WaitForAnswer(5000));
    EXPECT_TRUE(receiver.WaitForEvent(VQL_EVENT_REQUEST_SENT, 5000));
    const auto answers = receiver.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].major, 2);
    EXPECT_EQ(answers[0].minor, 5);
    EXPECT_EQ(answers[0].build, 9);
    EXPECT_STREQ(answers[0].urlConn, "http://dl.example/k.zip");
    EXPECT_STREQ(answers[0].addTime, "2024-05-01 10:00");

    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    ExpectRequest(server.requests()[0], server.port());
    Destroy();  // before the server goes
  }
}

struct NoAnswerCase {
  const char* name;
  FakeHttpServer::Mode mode;
  std::string answer;
  int event;  // the event the connection ends with, or -1
};

class UpgradeNoAnswerTest : public UpgradeClientTest,
                            public ::testing::WithParamInterface<NoAnswerCase> {
};

TEST_P(UpgradeNoAnswerTest, GivesNoCallback) {
  constexpr int kLimitMs = 300;
  CUpgradeClient::SetAnswerTimeoutForTest(kLimitMs);
  const NoAnswerCase& c = GetParam();
  Receiver& receiver = *Fresh();
  FakeHttpServer server(c.mode, c.answer);
  Connect(server, &receiver);
  const VQL_UPGRADE_SEND_INFO query = Query();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(VQL_SendUpgradeData(client_, &query, &Receiver::Answer, &receiver),
            1);
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  if (c.event >= 0) {
    EXPECT_TRUE(receiver.WaitForEvent(c.event, 5000));
    if (c.event == VQL_EVENT_CLOSED_WITH_ERROR) {
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent)
                    .count(),
                kLimitMs - 2);
    }
  }
  EXPECT_FALSE(receiver.WaitForAnswer(c.event >= 0 ? 100 : 2 * kLimitMs));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UpgradeNoAnswerTest,
    ::testing::Values(
        NoAnswerCase{"MalformedJson", FakeHttpServer::kAnswer,
                     "HTTP/1.1 200 OK\r\n\r\n{\"api\":\"4F2A", -1},
        NoAnswerCase{"MalformedReply", FakeHttpServer::kAnswer,
                     upgrade_test::Answer("{\"result_versions\":1,"), -1},
        NoAnswerCase{"TypeMismatch", FakeHttpServer::kAnswer,
                     upgrade_test::Answer(Reply("\"softwareVersion\":2.5")),
                     -1},
        NoAnswerCase{"OverlongField", FakeHttpServer::kAnswer,
                     upgrade_test::Answer(
                         Reply("\"softwareVersion\":\"2.5\",\"urlConn\":\"" +
                               std::string(260, 'u') + "\"")),
                     -1},
        NoAnswerCase{"ClosesEarly", FakeHttpServer::kCloseEarly, "",
                     VQL_EVENT_CLOSED},
        NoAnswerCase{"SlowPastTheLimit", FakeHttpServer::kSilent, "",
                     VQL_EVENT_CLOSED_WITH_ERROR}),
    [](const ::testing::TestParamInfo<NoAnswerCase>& info) {
      return std::string(info.param.name);
    });

// The socket sends the request from the client's own buffer: a second
// query while the first is still queued is refused rather than written
// over it. (Sent from the connected event, on the worker, where nothing
// can go out before the callback returns.)
TEST_F(UpgradeClientTest, SecondQueryWhileTheFirstIsQueued) {
  Receiver& receiver = *Fresh();
  FakeHttpServer server(FakeHttpServer::kAnswer,
                        upgrade_test::Answer(kGoodReply));
  std::vector<int> results;
  // On loopback the connect can come up before the create returns: the
  // callback waits for the handle the create gives back.
  std::atomic<void*> handle{nullptr};
  receiver.onConnected = [&] {
    void* client = nullptr;
    testing_support::WaitUntil(
        [&] { return (client = handle.load()) != nullptr; }, 5000);
    const VQL_UPGRADE_SEND_INFO query = Query();
    results.push_back(VQL_SetUpgradeKey(client, kTestKey));
    results.push_back(
        VQL_SendUpgradeData(client, &query, &Receiver::Answer, &receiver));
    VQL_UPGRADE_SEND_INFO other = Query();
    other.major = 9;
    results.push_back(
        VQL_SendUpgradeData(client, &other, &Receiver::Answer, &receiver));
  };
  client_ = VQL_CreateUpgradeClient(
      ("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str(), 0,
      &Receiver::Event, &receiver);
  ASSERT_NE(client_, nullptr);
  handle = client_;
  ASSERT_TRUE(receiver.WaitForAnswer(5000));
  EXPECT_EQ(results, (std::vector<int>{1, 1, 0}));
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  const std::string request = server.requests()[0];
  const std::string json = upgrade_test::Unscramble(
      request.substr(request.find("api=") + 4), kTestKey);
  EXPECT_NE(json.find("\"2.1.7\""), std::string::npos) << json;
}

TEST_F(UpgradeClientTest, RefusedBeforeAnythingIsSent) {
  FakeHttpServer server(FakeHttpServer::kAnswer,
                        upgrade_test::Answer(kGoodReply));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  for (const std::string& address :
       {base + "/check HTTP/1.1\r\nX-Injected: 1", base + "/a b",
        "http://127.0.0.1 :" + std::to_string(server.port()) + "/"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(VQL_CreateUpgradeClient(address.c_str(), 0, nullptr, nullptr),
              nullptr);
  }
  EXPECT_FALSE(server.WaitForRequests(1, 200));

  // Without a key no query goes out; NULL handles and records are refused.
  Receiver& receiver = *Fresh();
  client_ = VQL_CreateUpgradeClient((base + "/").c_str(), 0, &Receiver::Event,
                                    &receiver);
  ASSERT_NE(client_, nullptr);
  ASSERT_TRUE(receiver.WaitForEvent(VQL_EVENT_CONNECTED, 5000));
  const VQL_UPGRADE_SEND_INFO query = Query();
  EXPECT_EQ(VQL_SendUpgradeData(client_, &query, &Receiver::Answer, &receiver),
            0);
  EXPECT_EQ(VQL_SetUpgradeKey(client_, "too short"), 0);
  EXPECT_EQ(VQL_SendUpgradeData(client_, nullptr, &Receiver::Answer, nullptr),
            0);
  EXPECT_EQ(VQL_SendUpgradeData(nullptr, &query, &Receiver::Answer, nullptr),
            0);
  EXPECT_EQ(VQL_SetUpgradeKey(nullptr, kTestKey), 0);
  VQL_DestroyUpgradeClient(nullptr);
}

}  // namespace
