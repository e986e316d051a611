#include "rtmp/rtmp_auth.h"

#include <cstring>

#include "encoding/md5.h"
#include "encoding/text_codecs.h"

namespace rtmp {

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Base64 with the URL-safe variants and "." and "~": the characters the
// servers' values are made of, none of which can reshape the query they
// are copied into.
bool IsValueChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=' ||
         c == '-' || c == '_' || c == '.' || c == '~';
}

bool IsUsableValue(const std::string& v) {
  if (v.size() > kMaxAuthValue) return false;
  for (char c : v) {
    if (!IsValueChar(c)) return false;
  }
  return true;
}

// Reads the key=value pairs that follow "?reason=needauth", each up to the
// next "&" or the end of the description. False when salt or challenge is
// missing or empty, or any of the three is unusable.
bool ReadChallenge(const std::string& description, size_t from,
                   AuthChallenge* out) {
  bool haveSalt = false, haveChallenge = false;
  AuthChallenge c;
  size_t pos = from;
  while (pos <= description.size()) {
    size_t end = description.find('&', pos);
    if (end == std::string::npos) end = description.size();
    const size_t eq = description.find('=', pos);
    if (eq != std::string::npos && eq < end) {
      const std::string key = description.substr(pos, eq - pos);
      std::string value = description.substr(eq + 1, end - eq - 1);
      if (key == "salt" || key == "challenge" || key == "opaque") {
        if (!IsUsableValue(value)) return false;
        if (key == "salt") {
          c.salt = std::move(value);
          haveSalt = true;
        } else if (key == "challenge") {
          c.challenge = std::move(value);
          haveChallenge = true;
        } else {
          c.opaque = std::move(value);
          c.hasOpaque = true;
        }
      }
    }
    pos = end + 1;
  }
  if (!haveSalt || !haveChallenge || c.salt.empty() || c.challenge.empty()) {
    return false;
  }
  if (out != nullptr) *out = std::move(c);
  return true;
}

// Base64 of an MD5 digest: 24 characters and the terminator.
using DigestText = char[25];

void Base64Digest(const unsigned char digest[16], DigestText out) {
  vqcodec::Base64Encode(digest, out, 16);
}

}  // namespace

Refusal ReadRefusal(const std::string& description, AuthChallenge* challenge) {
  if (!Contains(description, "authmod=adobe")) {
    return Contains(description, "authmod=llnw") ? Refusal::kLlnw
                                                 : Refusal::kNone;
  }
  if (Contains(description, "code=403 need auth")) {
    return Refusal::kAuthRequired;
  }
  const size_t needauth = description.find("?reason=needauth");
  if (needauth != std::string::npos) {
    return ReadChallenge(description, needauth + 1, challenge)
               ? Refusal::kChallenge
               : Refusal::kRejected;
  }
  if (Contains(description, "?reason=authfailed")) return Refusal::kAuthFailed;
  if (Contains(description, "?reason=nosuchuser")) return Refusal::kNoSuchUser;
  return Refusal::kRejected;
}

AuthAnswer ComputeAdobeAnswer(const std::string& user,
                              const vqcodec::SecretText& password,
                              const AuthChallenge& challenge,
                              const uint8_t clientBytes[4]) {
  AuthAnswer answer;
  char clientText[9];
  vqcodec::Base64Encode(clientBytes, clientText, 4);
  answer.clientChallenge = clientText;

  // hash1 answers every later challenge as well as the password would, so
  // it is wiped like the password; the parts are hashed in turn rather
  // than joined into a copy.
  unsigned char digest[16];
  DigestText hash1;
  vqcodec::Md5Context ctx;
  vqcodec::Md5Init(&ctx);
  vqcodec::Md5Update(&ctx, user.data(), user.size());
  vqcodec::Md5Update(&ctx, challenge.salt.data(), challenge.salt.size());
  vqcodec::Md5Update(&ctx, password.data(), password.size());
  vqcodec::Md5Final(&ctx, digest);  // clears ctx
  Base64Digest(digest, hash1);

  const std::string& x =
      challenge.hasOpaque ? challenge.opaque : challenge.challenge;
  vqcodec::Md5Init(&ctx);
  vqcodec::Md5Update(&ctx, hash1, 24);
  vqcodec::Md5Update(&ctx, x.data(), x.size());
  vqcodec::Md5Update(&ctx, clientText, std::strlen(clientText));
  vqcodec::Md5Final(&ctx, digest);
  DigestText response;
  Base64Digest(digest, response);
  answer.response = response;
  vqcodec::WipeBytes(hash1, sizeof hash1);
  vqcodec::WipeBytes(digest, sizeof digest);
  return answer;
}

std::string QueryEscape(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (c <= 0x20 || c >= 0x7F || c == '&' || c == '=' || c == '?' ||
        c == '#' || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace rtmp
