// The authentication exchange without a socket: the server's refusal
// descriptions, the answer to a challenge (known answers, and checked by
// the scripted server's own MD5), the query the next connect carries and
// when the session asks for an immediate reconnect.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rtmp/amf0.h"
#include "rtmp/rtmp_auth.h"
#include "rtmp/rtmp_auth_server.h"
#include "rtmp/rtmp_session.h"
#include "rtmp/rtmp_test_server.h"

namespace rtmp {
namespace {

using rtmp_test::AuthRtmpServer;
using rtmp_test::Bytes;
using rtmp_test::ClientOutput;
using rtmp_test::FakeServer;

// Both cases pass the same four bytes, so the client challenge text is the same; only the response
// changes, depending on whether an opaque is present (flag true) and replaces the challenge in the
// hash.
TEST(AdobeAnswerTest, KnownAnswers) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    AuthChallenge challenge;
    const char* response;
  } cases[] = {
      {"opaque", {"SALT1", "CHAL1", "OPQ1", true}, "iQpJMGW9Vjpsfbvx/RbTMA=="},
      {"challenge", {"SALT1", "CHAL1", "", false}, "rcTWNBxKzTi6DIuwWLXcAg=="},
  };
  const vqcodec::SecretText password("pass");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AuthAnswer a =
        ComputeAdobeAnswer("user", password, c.challenge, bytes);
    EXPECT_EQ(a.clientChallenge, "AQIDBA==");
    EXPECT_EQ(a.response, c.response);
  }
  // An opaque that is there but empty replaces the challenge all the same.
  const AuthAnswer empty =
      ComputeAdobeAnswer("user", password, {"SALT1", "CHAL1", "", true}, bytes);
  // The expected value is built with the scripted server's own MD5: first
  // Md5Base64("userSALT1pass"), then that text followed directly by "AQIDBA==" with nothing
  // between, since the empty opaque stands where the challenge would go.
  EXPECT_EQ(empty.response,
            AuthRtmpServer::Md5Base64(
                AuthRtmpServer::Md5Base64("userSALT1pass") + "AQIDBA=="));
}

// The user name is percent-encoded byte by byte with upper-case hex: letters, digits, '@', '-',
// '.', '_' and '~' stay as they are, while '&', '=', '?', '#', '%', blanks, CR, LF and each byte
// of a multi-byte UTF-8 letter become escapes.
TEST(AdobeAnswerTest, QueryKeepsItsShape) {
  struct Case {
    const char* user;
    const char* query;
  } cases[] = {
      {"cam@studio-1.x_y~z", "?authmod=adobe&user=cam@studio-1.x_y~z"},
      {"a&b=c?d#e%f", "?authmod=adobe&user=a%26b%3Dc%3Fd%23e%25f"},
      {"two words\r\n", "?authmod=adobe&user=two%20words%0D%0A"},
      {"\xC3\xA9t\xC3\xA9", "?authmod=adobe&user=%C3%A9t%C3%A9"},
  };
  for (const Case& c : cases) {
    ConnectAuth auth;
    auth.authmod = "adobe";
    auth.user = c.user;
    EXPECT_EQ(auth.Query(), c.query);
  }
}

// A session that publishes "live/cam" as "user" with password "pass" and
// has sent its connect command.
class RefusalTest : public ::testing::Test {
 protected:
  // Tests call SetUp again to start a case over: it resets the auth to the user name alone and
  // reconnects, so nothing from an earlier case carries over.
  void SetUp() override {
    RtmpAddress a;
    ASSERT_TRUE(ParseRtmpAddress("rtmp://127.0.0.1/live/cam", &a));
    session_.SetAddress(a);
    ConnectAuth auth;
    auth.authmod = "adobe";
    auth.user = "user";
    session_.SetAuth(auth);
    session_.SetPassword(vqcodec::SecretText("pass"));
    Connect();
  }

  // A new connection up to the connect command; returns its "app".
  std::string Connect() {
    // Reset clears the session before Start, so a session that was refused can be reused for the
    // next connection.
    session_.Reset();
    session_.Start(0);
    // Feeding the server's handshake lets the session send its connect command, which Drain then
    // collects from its output.
    const Bytes hs = FakeServer().Handshake();
    EXPECT_TRUE(session_.OnBytes(hs.data(), hs.size()));
    ClientOutput out;
    out.Drain(&session_);
    std::string app;
    for (const RtmpMessage& m : out.messages) {
      // Only the connect command counts; the name and transaction number are read first so that
      // the reader stands at the command object where "app" is found.
      if (rtmp_test::FirstString(m) != "connect") continue;
      Amf0Reader r(m.body.data(), m.body.size());
      std::string name;
      double transaction;
      r.ReadString(&name);
      r.ReadNumber(&transaction);
      Amf0Value v;
      if (r.FindProperty("app", &v)) app = v.text;
    }
    // Returns an empty string if no connect command was sent.
    return app;
  }

  // The server refuses the connect with this description (and code).
  void Refuse(const std::string& description,
              const std::string& code = "NetConnection.Connect.Rejected") {
    // The body has the shape of a connect refusal: "_error", transaction 1, a null, then an object
    // with level, code and description.
    Bytes body;
    Amf0Writer w(&body);
    w.String("_error");
    w.Number(1);
    w.Null();
    w.ObjectBegin();
    w.Property("level", std::string("error"));
    w.Property("code", code);
    w.Property("description", description);
    w.ObjectEnd();
    const Bytes m = FakeServer().Command(3, 0, body);
    // A false return fails the test and prints the session's own error text.
    ASSERT_TRUE(session_.OnBytes(m.data(), m.size())) << session_.error();
  }

  RtmpSession session_;
};

// Puts an adobe "needauth" refusal in front of the given key=value pairs, e.g.
// "salt=S&challenge=C" becomes "...?reason=needauth&salt=S&challenge=C".
std::string NeedAuth(const std::string& pairs) {
  return "[ AccessManager.Reject ] : [ authmod=adobe ] : ?reason=needauth&" +
         pairs;
}

TEST_F(RefusalTest, DescriptionsAndWhatTheyLeadTo) {
  // One byte over the session's limit, so the "too long" cases are refused by exactly one byte.
  const std::string longValue(kMaxAuthValue + 1, 'A');
  struct Case {
    const char* name;
    std::string description;
    std::vector<int> events;
    bool reconnectNow;
    std::string authmod;
  } cases[] = {
      {"need auth",
       "[ code=403 need auth; authmod=adobe ]",
       {kEventAuthRequired},
       false,
       "adobe"},
      {"challenge",
       NeedAuth("user=user&salt=SALT1&challenge=CHAL1&opaque=OPQ1"),
       {},
       true,
       "adobe"},
      {"challenge, empty opaque",
       NeedAuth("user=user&salt=SALT1&challenge=CHAL1&opaque="),
       {},
       true,
       "adobe"},
      {"auth failed",
       "[ AccessManager.Reject ] : [ authmod=adobe ] : "
       "?reason=authfailed&opaque=x",
       {kEventAuthFailed},
       false,
       "adobe"},
      {"no such user",
       "[ AccessManager.Reject ] : [ authmod=adobe ] : "
       "?reason=nosuchuser",
       {kEventNoSuchUser},
       false,
       "adobe"},
      {"other adobe refusal",
       "[ AccessManager.Reject ] : [ authmod=adobe ]",
       {kEventConnectRejected},
       false,
       "adobe"},
      {"llnw",
       "[ AccessManager.Reject ] : [ authmod=llnw ] : ?reason=needauth"
       "&nonce=N",
       {},
       false,
       "llnw"},
      {"no mode",
       "Connection refused by the administrator",
       {},
       false,
       "adobe"},
      // Challenges that cannot be answered are plain refusals.
      {"no salt",
       NeedAuth("challenge=CHAL1&opaque=OPQ1"),
       {kEventConnectRejected},
       false,
       "adobe"},
      {"empty challenge",
       NeedAuth("salt=S&challenge=&opaque=O"),
       {kEventConnectRejected},
       false,
       "adobe"},
      {"salt too long",
       NeedAuth("salt=" + longValue + "&challenge=C"),
       {kEventConnectRejected},
       false,
       "adobe"},
      {"opaque too long",
       NeedAuth("salt=S&challenge=C&opaque=" + longValue),
       {kEventConnectRejected},
       false,
       "adobe"},
      {"blank in challenge",
       NeedAuth("salt=S&challenge=C D"),
       {kEventConnectRejected},
       false,
       "adobe"},
      {"quote in salt",
       NeedAuth("salt=S\"&challenge=C"),
       {kEventConnectRejected},
       false,
       "adobe"},
      {"control in opaque",
       NeedAuth("salt=S&challenge=C&opaque=O\r\nX"),
       {kEventConnectRejected},
       false,
       "adobe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Refuse(c.description);
    // TakeEvents and TakeReconnectRequest consume what they return; the second reconnect query
    // must come back false.
    EXPECT_EQ(session_.TakeEvents(), c.events);
    EXPECT_EQ(session_.TakeReconnectRequest(), c.reconnectNow);
    EXPECT_FALSE(session_.TakeReconnectRequest());  // once
    const ConnectAuth auth = session_.auth();
    EXPECT_EQ(auth.authmod, c.authmod);
    // A response is computed only in the cases that ask for an immediate reconnect.
    EXPECT_EQ(auth.response.empty(), !c.reconnectNow);
  }
}

// Only a refusal with code NetConnection.Connect.Rejected is parsed; the same descriptions with
// other codes raise no event and produce no answer.
TEST_F(RefusalTest, OnlyARefusedConnectIsRead) {
  Refuse("[ code=403 need auth; authmod=adobe ]", "NetConnection.Call.Failed");
  EXPECT_TRUE(session_.TakeEvents().empty());
  Refuse(NeedAuth("salt=S&challenge=C"), "NetStream.Publish.BadName");
  EXPECT_FALSE(session_.TakeReconnectRequest());
  EXPECT_TRUE(session_.auth().response.empty());
}

// Each case checks the next connect's app against the shape
// "live?authmod=adobe&user=user&challenge=CC&response=R", with "&opaque=OPQ1" added when the
// refusal carried one.
TEST_F(RefusalTest, TheNextConnectCarriesTheAnswer) {
  struct Case {
    const char* name;
    bool opaque;
  } cases[] = {{"with opaque", true}, {"without opaque", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string pairs = "user=user&salt=SALT1&challenge=CHAL1";
    if (c.opaque) pairs += "&opaque=OPQ1";
    Refuse(NeedAuth(pairs));
    const std::string app = Connect();
    // live?authmod=adobe&user=user&challenge=CC&response=R[&opaque=OPQ1]
    const std::string head = "live?authmod=adobe&user=user&challenge=";
    ASSERT_EQ(app.compare(0, head.size(), head), 0) << app;
    // The client challenge starts right after the fixed head and ends at "&response=".
    const size_t cc = head.size();
    const size_t r = app.find("&response=", cc);
    ASSERT_NE(r, std::string::npos) << app;
    const std::string clientChallenge = app.substr(cc, r - cc);
    // Eight characters of Base64, the length that four bytes give.
    EXPECT_EQ(clientChallenge.size(), 8u);
    const size_t end = app.find('&', r + 1);
    // The response starts 10 characters past r (the length of "&response=") and runs to the next
    // '&' or, if there is none, to the end.
    const std::string response = app.substr(r + 10, end - (r + 10));
    // The scripted server's own MD5 and Base64 agree with ours.
    const std::string expected = AuthRtmpServer::Md5Base64(
        AuthRtmpServer::Md5Base64("userSALT1pass") +
        (c.opaque ? "OPQ1" : "CHAL1") + clientChallenge);
    // The opaque, when present, takes the challenge's place in the second hash.
    EXPECT_EQ(response, expected);
    EXPECT_EQ(end == std::string::npos ? "" : app.substr(end),
              c.opaque ? "&opaque=OPQ1" : "");
  }
}

// Each of eight fresh refusals must give a client challenge unlike every earlier one.
TEST_F(RefusalTest, ClientChallengesDiffer) {
  std::vector<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    SetUp();
    Refuse(NeedAuth("salt=S&challenge=C"));
    seen.push_back(session_.auth().clientChallenge);
    for (int j = 0; j < i; ++j) EXPECT_NE(seen[j], seen[i]);
  }
}

// A challenge to a connect that carried an answer: the server took the
// answer for a wrong one. The user hears of it, and the reconnect keeps
// its delay.
TEST_F(RefusalTest, AChallengeToAnAnswerFailsAndIsNotHurried) {
  // The first challenge is answered silently and asks for an immediate reconnect.
  Refuse(NeedAuth("salt=S&challenge=C1"));
  EXPECT_TRUE(session_.TakeEvents().empty());
  EXPECT_TRUE(session_.TakeReconnectRequest());
  const std::string first = session_.auth().response;
  Connect();  // carries the answer
  // A second challenge after a connect that carried an answer means that answer was wrong: an
  // auth-failed event, and no immediate reconnect.
  Refuse(NeedAuth("salt=S&challenge=C2"));
  EXPECT_EQ(session_.TakeEvents(), std::vector<int>{kEventAuthFailed});
  EXPECT_FALSE(session_.TakeReconnectRequest());
  // The next attempt answers the latest challenge.
  EXPECT_NE(session_.auth().response, first);
  // The next connect carries the response to C2, not to C1.
  EXPECT_NE(Connect().find("&response=" + session_.auth().response),
            std::string::npos);
  // The same holds for the next round: every challenge that follows an answer fails.
  Refuse(NeedAuth("salt=S&challenge=C3"));
  EXPECT_EQ(session_.TakeEvents(), std::vector<int>{kEventAuthFailed});
  EXPECT_FALSE(session_.TakeReconnectRequest());
}

// After an "authfailed" refusal the stored answer is dropped, so the following connect carries
// only authmod and user.
TEST_F(RefusalTest, AFailedAnswerIsForgotten) {
  Refuse(NeedAuth("salt=S&challenge=C&opaque=O"));
  Connect();
  Refuse("[ AccessManager.Reject ] : [ authmod=adobe ] : ?reason=authfailed");
  EXPECT_EQ(session_.TakeEvents(), std::vector<int>{kEventAuthFailed});
  // The next attempt starts the exchange again with the user name alone.
  EXPECT_EQ(Connect(), "live?authmod=adobe&user=user");
}

// With an empty ConnectAuth the app has no query at all, and a "need auth" refusal only raises its
// event without adding one.
TEST_F(RefusalTest, WithoutAUserNoQueryIsSent) {
  session_.SetAuth(ConnectAuth());
  EXPECT_EQ(Connect(), "live");
  Refuse("[ code=403 need auth; authmod=adobe ]");
  EXPECT_EQ(session_.TakeEvents(), std::vector<int>{kEventAuthRequired});
  EXPECT_EQ(Connect(), "live");
}

}  // namespace
}  // namespace rtmp
