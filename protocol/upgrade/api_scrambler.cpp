/*
 * Scrambles and unscrambles the version query's text with two XOR layers: a random message key
 * made fresh for each text, and the caller's service key. ScrambleApiText pairs each text byte
 * with a message-key byte, XORs the pairs with the service key and hex-encodes them.
 * UnscrambleApiText hex-decodes, removes the service key and folds each pair back into one byte.
 * Both check the key with IsUsableKey before reading the text.
 */
#include "upgrade/api_scrambler.h"

#include <string.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "encoding/random_bytes.h"
#include "encoding/text_codecs.h"

namespace vqupgrade {

bool IsUsableKey(const char* key) {
  // strnlen reads at most 13 bytes, so a longer key yields 13 and is refused without scanning past
  // that.
  if (key == nullptr || strnlen(key, kKeyLength + 1) != kKeyLength) {
    return false;
  }
  for (size_t i = 0; i < kKeyLength; ++i) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test.
    if (key[i] < 0x20 || key[i] > 0x7E) return false;
  }
  return true;
}

int ScrambleApiText(const char* text, size_t textRoom, char* out,
                    size_t outRoom, const vqcodec::SecretText& key) {
  if (text == nullptr || out == nullptr || !IsUsableKey(key.data())) return 0;
  const size_t length = strnlen(text, textRoom);
  // Each text byte becomes four hex characters, so a two-byte text needs 9 bytes of room, the
  // terminator included.
  if (length >= kMaxPlainText || outRoom < 4 * length + 1) return 0;
  // The message key: the decimal text of a number from the system's
  // generator, a fresh one for every text.
  uint32_t number = 0;
  vqcodec::FillRandom(&number, sizeof number);
  char messageKey[16];
  // The mask keeps the number at most 2147483647, which is ten digits and fits the 16 bytes. At
  // least one digit is always written, so the modulo below never divides by zero.
  const int keyLength =
      std::snprintf(messageKey, sizeof messageKey, "%u", number & 0x7FFFFFFFu);
  std::vector<unsigned char> pairs(2 * length);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char k = static_cast<unsigned char>(
        messageKey[i % static_cast<size_t>(keyLength)]);
    pairs[2 * i] = k;
    pairs[2 * i + 1] = static_cast<unsigned char>(k ^ text[i]);
  }
  const char* service = key.data();
  for (size_t i = 0; i < pairs.size(); ++i) {
    // The service key runs over pair positions, not text positions: text byte i uses key
    // characters 2i and 2i+1, both taken modulo 12.
    pairs[i] = static_cast<unsigned char>(pairs[i] ^ service[i % kKeyLength]);
  }
  vqcodec::HexEncode(static_cast<int>(pairs.size()), out, pairs.data());
  return 1;
}

int UnscrambleApiText(const char* text, size_t textRoom, char* out,
                      size_t outRoom, const vqcodec::SecretText& key,
                      size_t* length) {
  if (text == nullptr || out == nullptr || !IsUsableKey(key.data())) return 0;
  const size_t size = strnlen(text, textRoom);
  // Four hex characters give one plain byte, so size/4 + 1 is enough room for the text and its
  // terminator.
  if (size >= kMaxScrambledText || outRoom < size / 4 + 1) return 0;
  std::vector<unsigned char> bytes(size / 2 + 1);
  // The decoder stops at the first pair that is not hexadecimal; what it
  // returns is all there is to unscramble.
  const int decoded =
      vqcodec::HexDecode(static_cast<int>(size), text, bytes.data());
  const size_t n = decoded > 0 ? static_cast<size_t>(decoded) : 0;
  const char* service = key.data();
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<unsigned char>(bytes[i] ^ service[i % kKeyLength]);
  }
  // An odd last decoded byte has no partner and is dropped. plain is at most size/4, which the
  // room check above allows for.
  const size_t plain = n / 2;
  for (size_t i = 0; i < plain; ++i) {
    out[i] = static_cast<char>(bytes[2 * i] ^ bytes[2 * i + 1]);
  }
  out[plain] = '\0';
  if (length != nullptr) *length = plain;
  return 1;
}

}  // namespace vqupgrade
