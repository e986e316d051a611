// The version query without a socket: the scrambler against the test's own,
// the web address and its refusals, the query and request as written, and
// the answer's reading (types, bounds, the version's parts).
#include <json/json.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "upgrade/api_scrambler.h"
#include "upgrade/fake_http_server.h"
#include "upgrade/upgrade_messages.h"

namespace vqupgrade {
namespace {

using upgrade_test::kTestKey;

// Built once on first use and shared by every test here, so the library's scrambler and the test
// server's scrambler always work under the same twelve-character key.
const vqcodec::SecretText& Key() {
  static const vqcodec::SecretText key(kTestKey);
  return key;
}

// The output room is four characters per plain byte plus a terminator, the least that the Bounds
// test shows is accepted; for example, a 7-byte text becomes 28 hexadecimal characters in an
// 8-byte-larger buffer.
std::string Scramble(const std::string& plain) {
  std::vector<char> out(4 * plain.size() + 1);
  EXPECT_EQ(ScrambleApiText(plain.c_str(), plain.size() + 1, out.data(),
                            out.size(), Key()),
            1);
  return out.data();
}

// The room is a quarter of the hexadecimal length plus one for the terminator; for example, 28
// characters leave room for 7 plain bytes and a terminator. The optional length receives the count
// of plain bytes produced.
std::string Unscramble(const std::string& hex, size_t* length = nullptr) {
  std::vector<char> out(hex.size() / 4 + 1);
  EXPECT_EQ(UnscrambleApiText(hex.c_str(), hex.size() + 1, out.data(),
                              out.size(), Key(), length),
            1);
  return out.data();
}

// Each scrambler is checked against the other in both directions. Then a fixed message key makes
// one exact text that both sides must agree on. Last, two scrambles of the same text must differ.
TEST(ScramblerTest, AgreesWithTheServicesScrambler) {
  const std::string plain = "{\"lists_data\": {\"deviceId\":\"A1\"}}";
  const std::string hex = Scramble(plain);
  EXPECT_EQ(hex.size(), 4 * plain.size());
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(upgrade_test::Unscramble(hex, kTestKey), plain);
  EXPECT_EQ(Unscramble(upgrade_test::Scramble(plain, kTestKey)), plain);
  // Worked out by hand from the scheme: message key "12345".
  EXPECT_EQ(Unscramble("652F416478374D3B053F0131662A"), "{\"a\":1}");
  EXPECT_EQ(upgrade_test::Scramble("{\"a\":1}", kTestKey, "12345"),
            "652F416478374D3B053F0131662A");
  // A fresh message key each time.
  EXPECT_NE(Scramble(plain), Scramble(plain));
}

// The plain bound counts the terminator, so kMaxPlainText - 1 characters is the longest text
// accepted. Output room one byte short of four per character plus one is refused.
TEST(ScramblerTest, Bounds) {
  const std::string longest(kMaxPlainText - 1, 'x');
  std::vector<char> out(4 * kMaxPlainText + 1);
  EXPECT_EQ(ScrambleApiText(longest.c_str(), longest.size() + 1, out.data(),
                            4 * longest.size() + 1, Key()),
            1);
  EXPECT_EQ(ScrambleApiText(longest.c_str(), longest.size() + 1, out.data(),
                            4 * longest.size(), Key()),
            0);
  const std::string tooLong(kMaxPlainText, 'x');
  EXPECT_EQ(ScrambleApiText(tooLong.c_str(), tooLong.size() + 1, out.data(),
                            out.size(), Key()),
            0);
  // A text of only 'A' characters is used, so the size checks are the only thing that can refuse
  // it. The room needed is a quarter of its length plus the terminator, and one byte less is
  // refused.
  const std::string hex(kMaxScrambledText - 1, 'A');
  std::vector<char> plain(kMaxScrambledText);
  EXPECT_EQ(UnscrambleApiText(hex.c_str(), hex.size() + 1, plain.data(),
                              hex.size() / 4 + 1, Key()),
            1);
  EXPECT_EQ(UnscrambleApiText(hex.c_str(), hex.size() + 1, plain.data(),
                              hex.size() / 4, Key()),
            0);
  const std::string tooMuch(kMaxScrambledText, 'A');
  EXPECT_EQ(UnscrambleApiText(tooMuch.c_str(), tooMuch.size() + 1, plain.data(),
                              plain.size(), Key()),
            0);
  // Keys that are not 12 printable characters scramble nothing.
  for (const char* bad : {"", "short", "thirteen-char", "tab\there-key"}) {
    // None of these four keys is exactly 12 printable characters: one is empty, one has 5, one has
    // 13, and one has 12 but includes a tab. So each call must return 0, even for a one-byte text.
    EXPECT_EQ(ScrambleApiText("x", 2, out.data(), out.size(),
                              vqcodec::SecretText(bad)),
              0)
        << bad;
  }
}

// Only the bytes the hexadecimal decoder returns are unscrambled: a text
// that stops being hexadecimal gives the plain bytes before that point,
// never bytes that were not decoded.
TEST(ScramblerTest, UsesWhatTheDecoderReturned) {
  // Each plain byte takes four hexadecimal characters (two decoded bytes). In the cases below, a
  // break at character 8 leaves 4 decoded bytes, which give 2 plain bytes. A break at character 10
  // leaves 5 decoded bytes, of which only 2 full pairs count. A break at the start leaves nothing.
  const std::string hex = upgrade_test::Scramble("abcdef", kTestKey);
  struct Case {
    std::string text;
    std::string plain;
  } cases[] = {
      {hex, "abcdef"},
      {hex.substr(0, 8) + "ZZ" + hex.substr(10), "ab"},
      {hex.substr(0, 10) + "Z" + hex.substr(11), "ab"},  // 5 bytes: 2 pairs
      {"ZZ" + hex.substr(2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The length starts at 99 so a reported 0, as in the last case, shows that it was really
    // written.
    size_t length = 99;
    EXPECT_EQ(Unscramble(c.text, &length), c.plain);
    EXPECT_EQ(length, c.plain.size());
  }
}

// A missing scheme is accepted, a missing port means 80, and a missing path means "/". Ports 0,
// 65536, and ones containing non-digits are refused, as is any space, CR, LF, tab or DEL in the
// host or path.
TEST(WebAddressTest, PartsAndRefusals) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://update.example.com/api/check", true, "update.example.com", 80,
       "/api/check"},
      {"http://10.0.0.5:8080/q", true, "10.0.0.5", 8080, "/q"},
      {"http://host", true, "host", 80, "/"},
      {"host:81/x?a=b", true, "host", 81, "/x?a=b"},
      {"http:///path", false, "", 0, ""},
      {"http://host:0/x", false, "", 0, ""},
      {"http://host:65536/x", false, "", 0, ""},
      {"http://host:8x/x", false, "", 0, ""},
      // What would reach the request's header lines.
      {"http://host/x HTTP/1.1\r\nX-Injected: 1", false, "", 0, ""},
      {"http://ho st/x", false, "", 0, ""},
      {"http://host\r\nX: y/x", false, "", 0, ""},
      {"http://host/a\tb", false, "", 0, ""},
      {"http://host/a\x7f", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    WebAddress a;
    ASSERT_EQ(ParseWebAddress(c.address, &a), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.path, c.path);
  }
  // A null address with a null result is refused by returning false.
  EXPECT_FALSE(ParseWebAddress(nullptr, nullptr));
}

// The writer puts the three members in sorted order with no spaces. A negative nameId is kept, and
// the version parts are joined with dots, so 2, 1 and 65535 give "2.1.65535".
TEST(QueryTest, WrittenByJsoncpp) {
  VQL_UPGRADE_SEND_INFO info{};
  info.nameId = -7;
  std::strcpy(info.deviceId, "SN-0042");
  info.major = 2;
  info.minor = 1;
  info.build = 65535;
  EXPECT_EQ(BuildQueryJson(info),
            "{\"lists_data\":{\"deviceId\":\"SN-0042\",\"nameId\":-7,"
            "\"softwareVersion\":\"2.1.65535\"}}");
  // A device id that would break the JSON text reads back unchanged, and
  // one without a terminator is read to its 16th byte only.
  struct Case {
    std::string id;
    std::string read;
  } cases[] = {
      {"a\"b\\c\n\x01", "a\"b\\c\n\x01"},
      {"0123456789ABCDEF", "0123456789ABCDEF"},
  };
  // The 16-character id is copied without a terminator, and the JSON must still read back as
  // exactly three members with the id unchanged. That shows the escaping neither split the text
  // nor read past the field.
  for (const Case& c : cases) {
    VQL_UPGRADE_SEND_INFO i{};
    std::memcpy(i.deviceId, c.id.data(), c.id.size());
    const std::string json = BuildQueryJson(i);
    Json::Value root;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(
        Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(
        reader->parse(json.data(), json.data() + json.size(), &root, &errors))
        << json;
    EXPECT_EQ(root["lists_data"]["deviceId"].asString(), c.read);
    EXPECT_EQ(root["lists_data"].size(), 3u);
  }
}

// The header lines are fixed text. Content-Length is 8 here, the length of "api=ABCD", and it is
// written with no space after the colon and a space before CR LF.
TEST(QueryTest, Request) {
  WebAddress a;
  ASSERT_TRUE(ParseWebAddress("http://h.example:8080/v", &a));
  std::string request;
  ASSERT_TRUE(BuildRequest(a, "ABCD", &request));
  EXPECT_EQ(request,
            "POST /v HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: zh-cn\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.01; Windows NT "
            "5.0)\r\n"
            "Host: h.example:8080\r\n"
            "Content-Type:application/x-www-form-urlencoded\r\n"
            "Content-Length:8 \r\n"
            "Connection: Keep-Alive\r\n"
            "\r\n"
            "api=ABCD");
  // A body of kRequestRoom characters cannot fit alongside the headers, so the request is refused.
  EXPECT_FALSE(BuildRequest(a, std::string(kRequestRoom, 'A'), &request));
}

// This builds a plain reply with result 1, the given version, and fixed urlConn and addTime texts.
// extra is placed inside the version object.
std::string Reply(const std::string& version, const std::string& extra = "") {
  return "{\"result_versions\":1,\"version\":{\"softwareVersion\":\"" +
         version + "\",\"urlConn\":\"http://dl/k.zip\",\"addTime\":\"2024\"" +
         extra + "}}";
}

// A version must have at least two dotted parts. Two parts give build 0, a fourth part is ignored,
// and any part above 65535 is refused. For result_versions, 0 and "" are refused, while true and
// -1 are accepted. An answer scrambled under another key fails.
TEST(AnswerTest, Reading) {
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    uint16_t major, minor, build;
  } cases[] = {
      {"three parts", upgrade_test::Answer(Reply("3.2.1")), true, 3, 2, 1},
      {"two parts", upgrade_test::Answer(Reply("2.1")), true, 2, 1, 0},
      {"the rest is the build", upgrade_test::Answer(Reply("1.2.3.4")), true, 1,
       2, 3},
      {"bare number", upgrade_test::Answer(Reply("3")), false, 0, 0, 0},
      {"part above 16 bits", upgrade_test::Answer(Reply("1.65536")), false, 0,
       0, 0},
      {"result 0",
       upgrade_test::Answer("{\"result_versions\":0,\"version\":{"
                            "\"softwareVersion\":\"1.2\"}}"),
       false, 0, 0, 0},
      {"result true",
       upgrade_test::Answer("{\"result_versions\":true,\"version\":{"
                            "\"softwareVersion\":\"1.2\"}}"),
       true, 1, 2, 0},
      {"result empty text",
       upgrade_test::Answer("{\"result_versions\":\"\",\"version\":{"
                            "\"softwareVersion\":\"1.2\"}}"),
       false, 0, 0, 0},
      {"result negative",
       upgrade_test::Answer("{\"result_versions\":-1,\"version\":{"
                            "\"softwareVersion\":\"1.2\"}}"),
       true, 1, 2, 0},
      {"wrong key", upgrade_test::Answer(Reply("1.2"), "OtherKey-002"), false,
       0, 0, 0},
      {"no blank line", "HTTP/1.1 200 OK\r\n{\"api\":\"00\"}", false, 0, 0, 0},
      {"api not a text", "HTTP/1.1 200 OK\r\n\r\n{\"api\":12}", false, 0, 0, 0},
      {"body an array", "HTTP/1.1 200 OK\r\n\r\n[\"api\"]", false, 0, 0, 0},
      {"version a text",
       upgrade_test::Answer("{\"result_versions\":1,\"version\":\"1.2\"}"),
       false, 0, 0, 0},
      {"softwareVersion a number",
       upgrade_test::Answer("{\"result_versions\":1,\"version\":{"
                            "\"softwareVersion\":1.2}}"),
       false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQL_UPGRADE_RECEIVE_INFO info;
    // Filling the record with 0x5A means any field that ParseAnswer does not set would show up in
    // the checks that follow a success.
    std::memset(&info, 0x5A, sizeof info);
    std::string why;
    EXPECT_EQ(ParseAnswer(c.answer.data(), c.answer.size(), Key(), &info, &why),
              c.ok)
        << why;
    if (!c.ok) continue;
    EXPECT_EQ(info.major, c.major);
    EXPECT_EQ(info.minor, c.minor);
    EXPECT_EQ(info.build, c.build);
  }
}

// Each text may be exactly its bound long, and one more character is refused. A text of the wrong
// type is refused. Absent texts are allowed.
TEST(AnswerTest, TextsAndTheirBounds) {
  const std::string url(kMaxUrlConn, 'u'), time(kMaxAddTime, 't');
  struct Case {
    const char* name;
    std::string version;  // the "version" object's members
    bool ok;
  } cases[] = {
      // One at a time: both at their longest pass the "api" text's bound.
      {"longest urlConn",
       "\"softwareVersion\":\"1.2\",\"urlConn\":\"" + url + "\"", true},
      {"longest addTime",
       "\"softwareVersion\":\"1.2\",\"addTime\":\"" + time + "\"", true},
      {"urlConn too long",
       "\"softwareVersion\":\"1.2\",\"urlConn\":\"" + url + "u\"", false},
      {"addTime too long",
       "\"softwareVersion\":\"1.2\",\"addTime\":\"" + time + "t\"", false},
      {"softwareVersion too long",
       "\"softwareVersion\":\"1.2" + std::string(kMaxVersionText - 2, '0') +
           "\"",
       false},
      {"urlConn a number", "\"softwareVersion\":\"1.2\",\"urlConn\":5", false},
      {"addTime an object", "\"softwareVersion\":\"1.2\",\"addTime\":{}",
       false},
      {"texts missing", "\"softwareVersion\":\"1.2\"", true},
  };
  // For softwareVersion, "1.2" plus kMaxVersionText - 2 zeros makes kMaxVersionText + 1
  // characters, which is over its bound.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = upgrade_test::Answer(
        "{\"result_versions\":1,\"version\":{" + c.version + "}}");
    VQL_UPGRADE_RECEIVE_INFO info;
    std::string why;
    ASSERT_EQ(ParseAnswer(answer.data(), answer.size(), Key(), &info, &why),
              c.ok)
        << why << " " << answer.size();
    // c.name is a character pointer, so it is compared through std::string rather than as a
    // pointer.
    if (c.name == std::string("longest urlConn")) {
      EXPECT_EQ(std::string(info.urlConn), url);
    }
    if (c.name == std::string("longest addTime")) {
      EXPECT_EQ(std::string(info.addTime), time);
    }
    // This record is not filled beforehand, so empty texts here show that ParseAnswer writes the
    // terminators itself when urlConn and addTime are absent.
    if (c.name == std::string("texts missing")) {
      EXPECT_EQ(info.urlConn[0], '\0');
      EXPECT_EQ(info.addTime[0], '\0');
    }
  }
  // An "api" text over its bound is not unscrambled at all.
  const std::string big = "HTTP/1.1 200 OK\r\n\r\n{\"api\":\"" +
                          std::string(kMaxApiText + 1, 'A') + "\"}";
  // An "api" text of kMaxApiText + 1 characters is refused with its own reason before any
  // unscrambling is tried.
  VQL_UPGRADE_RECEIVE_INFO info;
  std::string why;
  EXPECT_FALSE(ParseAnswer(big.data(), big.size(), Key(), &info, &why));
  EXPECT_EQ(why, "api text too long");
}

}  // namespace
}  // namespace vqupgrade
