// The description of a refused connect comes from the server, and the
// query the next connect carries is built from it and from the caller's
// user name. Input: the user name, a zero byte, the description. Whatever
// the server says, the values kept are bounded and of the checked
// characters, and the query keeps exactly its pairs: the user name reads
// back as given and adds no pair of its own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtmp/rtmp_auth.h"
#include "rtmp/rtmp_commands.h"

namespace {

bool Usable(const std::string& v) {
  if (v.size() > rtmp::kMaxAuthValue) return false;
  for (char c : v) {
    // "=" may stay: Base64 pads with it, and a key ends at the first one.
    if (c == '&' || c == '?' || c == '#' || c == '%' ||
        static_cast<unsigned char>(c) <= 0x20 ||
        static_cast<unsigned char>(c) >= 0x7F) {
      return false;
    }
  }
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') {
      out += v[i];
      continue;
    }
    if (i + 2 >= v.size() || Hex(v[i + 1]) < 0 || Hex(v[i + 2]) < 0) abort();
    out += static_cast<char>(Hex(v[i + 1]) * 16 + Hex(v[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string user = input.substr(0, zero);
  const std::string description =
      zero == std::string::npos ? input : input.substr(zero + 1);

  rtmp::AuthChallenge challenge;
  const rtmp::Refusal refusal = rtmp::ReadRefusal(description, &challenge);
  rtmp::ConnectAuth auth;
  auth.authmod = "adobe";
  auth.user = user;
  if (refusal == rtmp::Refusal::kChallenge) {
    if (challenge.salt.empty() || challenge.challenge.empty()) abort();
    if (!Usable(challenge.salt) || !Usable(challenge.challenge) ||
        !Usable(challenge.opaque)) {
      abort();
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(size), 7, 7, 7};
    const vqcodec::SecretText password("password");
    const rtmp::AuthAnswer answer =
        rtmp::ComputeAdobeAnswer(user, password, challenge, bytes);
    if (answer.clientChallenge.size() != 8 || answer.response.size() != 24) {
      abort();
    }
    auth.clientChallenge = answer.clientChallenge;
    auth.response = answer.response;
    auth.opaque = challenge.hasOpaque ? challenge.opaque : std::string();
  }

  // The query: "?" then its pairs in order, each key=value with one "=".
  const std::string query = auth.Query();
  if (user.empty()) {
    if (!query.empty()) abort();
    return 0;
  }
  if (query.empty() || query[0] != '?') abort();
  std::vector<std::string> keys;
  size_t at = 1;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    // A key runs to the first "="; Base64 values may hold more of them.
    if (eq == std::string::npos || pair.find('?') != std::string::npos) {
      abort();
    }
    keys.push_back(pair.substr(0, eq));
    if (keys.back() == "user") {
      const std::string value = pair.substr(eq + 1);
      if (value.find('=') != std::string::npos || Unescape(value) != user) {
        abort();
      }
    }
    at = end + 1;
  }
  std::vector<std::string> expected = {"authmod", "user"};
  if (!auth.response.empty()) {
    expected.push_back("challenge");
    expected.push_back("response");
    if (!auth.opaque.empty()) expected.push_back("opaque");
  }
  if (keys != expected) abort();
  return 0;
}
