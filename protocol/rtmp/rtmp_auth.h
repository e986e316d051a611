// The challenge-response authentication that media servers ask of a
// publisher with "authmod=adobe": reading the description of a refused
// connect, and computing the answer that the next connect carries in its
// query.
//
// Everything read here comes from the server, so every value is bounded
// in length and character set before it is kept or sent back; a
// description that does not parse is a plain refusal.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_AUTH_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_AUTH_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding/secret_text.h"

namespace rtmp {

// What a refused connect's description asks for.
enum class Refusal {
  kNone,          // no mode this client knows: nothing to do
  kAuthRequired,  // "authmod=adobe" with "code=403 need auth"
  kChallenge,     // "?reason=needauth" with a usable salt and challenge
  kAuthFailed,    // "?reason=authfailed"
  kNoSuchUser,    // "?reason=nosuchuser"
  kRejected,      // any other "authmod=adobe" refusal, or a challenge
                  // whose values are missing or unusable
  kLlnw,          // "authmod=llnw" (named, never answered)
};

// The server's values of a "?reason=needauth" description.
struct AuthChallenge {
  std::string salt;
  std::string challenge;
  std::string opaque;
  bool hasOpaque = false;  // "opaque=" was there (its value may be empty)
};

// Salt, challenge and opaque longer than this are refused; real servers
// send a dozen or two characters of Base64.
constexpr size_t kMaxAuthValue = 128;

// Reads a refusal's description. For kChallenge the values go to
// *challenge (which may be NULL for the others).
Refusal ReadRefusal(const std::string& description, AuthChallenge* challenge);

// What the next connect carries after a challenge.
struct AuthAnswer {
  std::string clientChallenge;  // Base64 of the four random bytes
  std::string response;         // Base64 of the final MD5
};

// response = Base64(MD5(Base64(MD5(user salt password)) X clientChallenge))
// with X the opaque value when the server sent "opaque=" (even empty),
// else its challenge. clientBytes are the four bytes of the client's own
// challenge. Every intermediate that derives from the password is wiped
// before this returns.
AuthAnswer ComputeAdobeAnswer(const std::string& user,
                              const vqcodec::SecretText& password,
                              const AuthChallenge& challenge,
                              const uint8_t clientBytes[4]);

// A value as a query may carry it: the characters that would end or
// reshape the query ("&", "=", "?", "#", "%", blanks, control characters
// and bytes above 0x7E) become %XX; everything else stays, so a user name
// such as "cam@studio" reaches the server as typed.
std::string QueryEscape(const std::string& value);

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_AUTH_H_
