// The text scrambler of the version query, which the maker's web service
// shares: each byte b of the text becomes the pair (k, k XOR b), k taken in
// turn from a fresh message key (the decimal text of a random number); the
// pairs are XORed with the 12-character service key and written as
// upper-case hexadecimal, four characters per byte of text.
//
// The service key is a secret: it arrives from the caller (the library
// holds no key of its own), lives in a SecretText and is never logged.
#ifndef KESTRIUM_PROTOCOL_UPGRADE_API_SCRAMBLER_H_
#define KESTRIUM_PROTOCOL_UPGRADE_API_SCRAMBLER_H_

#include <cstddef>

#include "encoding/secret_text.h"

namespace vqupgrade {

constexpr size_t kKeyLength = 12;
// Texts this long or longer are refused.
constexpr size_t kMaxPlainText = 1024;
constexpr size_t kMaxScrambledText = 4096;

// A service key: exactly 12 printable ASCII characters.
bool IsUsableKey(const char* key);

// Scrambles the zero-terminated text (read within textRoom). 1 with the
// scrambled text and a terminating zero in out; 0 when the text has
// kMaxPlainText characters or more, outRoom is below 4 x length + 1 or the
// key is not usable.
int ScrambleApiText(const char* text, size_t textRoom, char* out,
                    size_t outRoom, const vqcodec::SecretText& key);

// The reverse. The hexadecimal text is decoded up to its first pair that
// is not hexadecimal, and only the bytes decoded are unscrambled: a pair
// of them per plain byte. 1 with the plain text and a terminating zero in
// out (its length in *length when length is not NULL; it may hold zero
// bytes); 0 when the text has kMaxScrambledText characters or more, outRoom
// is below length / 4 + 1 or the key is not usable.
int UnscrambleApiText(const char* text, size_t textRoom, char* out,
                      size_t outRoom, const vqcodec::SecretText& key,
                      size_t* length = nullptr);

}  // namespace vqupgrade

#endif  // KESTRIUM_PROTOCOL_UPGRADE_API_SCRAMBLER_H_
