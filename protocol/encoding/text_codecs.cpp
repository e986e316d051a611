/*
 * Converts bytes to and from Base64 and hexadecimal text. Each encoder caps its input so the text
 * and its terminator still fit an int. Each decoder reads whole units of four or two characters
 * and stops at the first unit holding a character outside its alphabet. Base64Convert answers a
 * NULL destination with the room needed.
 */
#include "encoding/text_codecs.h"

namespace vqcodec {
namespace {

const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexDigits[] = "0123456789ABCDEF";

// Longest inputs whose text length still fits an int.
constexpr int kMaxBase64Input = (0x7FFFFFFF - 1) / 4 * 3 - 2;
// Worked: (0x7FFFFFFF - 1) / 2 = 1073741823 bytes give 2147483646 hex characters, and the room
// with the zero, 2147483647, still fits an int.
constexpr int kMaxHexInput = (0x7FFFFFFF - 1) / 2;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int Base64Encode(const unsigned char* source, char* destination, int length) {
  if (source == nullptr || destination == nullptr || length < 0 ||
      length > kMaxBase64Input) {
    return kCodecBadArgument;
  }
  char* out = destination;
  int i = 0;
  // Three bytes make 24 bits, read out as four 6-bit indexes; "Man" gives "TWFu".
  for (; i + 3 <= length; i += 3) {
    const unsigned v = (source[i] << 16) | (source[i + 1] << 8) | source[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  const int rest = length - i;
  if (rest > 0) {
    // Missing bytes count as zero; one leftover byte gives two characters and "==", two give three
    // and "=". A length of 4 writes 8 characters.
    const unsigned v = (source[i] << 16) | (rest == 2 ? source[i + 1] << 8 : 0);
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
  return static_cast<int>(out - destination);
}

int Base64Decode(int length, unsigned char* destination, const char* source) {
  if (source == nullptr || destination == nullptr || length < 0) {
    return kCodecBadArgument;
  }
  // Characters past the last multiple of four are never read: 10 characters decode as 8.
  const int usable = length / 4 * 4;
  int written = 0;
  for (int g = 0; g < usable; g += 4) {
    unsigned v = 0;
    int valid = 0;
    while (valid < 4) {
      const int value = Base64Value(source[g + valid]);
      if (value < 0) break;
      v |= static_cast<unsigned>(value) << (18 - 6 * valid);
      ++valid;
    }
    // Four valid characters give 3 bytes, three give 2, two give 1, and fewer give none; after a
    // short group the loop ends.
    const int bytes = valid < 2 ? 0 : valid - 1;
    for (int b = 0; b < bytes; ++b) {
      destination[written++] = static_cast<unsigned char>(v >> (16 - 8 * b));
    }
    if (bytes < 3) break;
  }
  return written;
}

int Base64Convert(int encode, void* destination, const void* source,
                  int length) {
  if (length < 0 || (encode && length > kMaxBase64Input)) {
    return kCodecBadArgument;
  }
  if (destination == nullptr) {
    // Worked: encoding 5 bytes needs (5 + 2) / 3 * 4 + 1 = 9 characters; decoding 10 characters
    // reserves 10 / 4 * 3 = 6 bytes.
    return encode ? (length + 2) / 3 * 4 + 1 : length / 4 * 3;
  }
  if (encode) {
    return Base64Encode(static_cast<const unsigned char*>(source),
                        static_cast<char*>(destination), length);
  }
  return Base64Decode(length, static_cast<unsigned char*>(destination),
                      static_cast<const char*>(source));
}

int HexEncode(int length, char* destination, const unsigned char* source) {
  if (source == nullptr || length < 0 || length > kMaxHexInput) {
    return kCodecBadArgument;
  }
  if (destination == nullptr) return 2 * length + 1;
  for (int i = 0; i < length; ++i) {
    destination[2 * i] = kHexDigits[source[i] >> 4];
    destination[2 * i + 1] = kHexDigits[source[i] & 15];
  }
  destination[2 * length] = '\0';
  return 2 * length;
}

int HexDecode(int length, const char* source, unsigned char* destination) {
  if (source == nullptr || length < 0) return kCodecBadArgument;
  if (destination == nullptr) return length / 2;
  int written = 0;
  // An odd last character is never read: 5 characters give at most 2 bytes.
  for (int i = 0; i + 1 < length; i += 2) {
    const int hi = HexValue(source[i]);
    // The low digit is read only after a valid high digit, so either bad digit ends the pair.
    const int lo = hi < 0 ? -1 : HexValue(source[i + 1]);
    if (lo < 0) break;
    destination[written++] = static_cast<unsigned char>((hi << 4) | lo);
  }
  return written;
}

int HexConvert(int encode, void* destination, const void* source, int length) {
  if (encode) {
    return HexEncode(length, static_cast<char*>(destination),
                     static_cast<const unsigned char*>(source));
  }
  return HexDecode(length, static_cast<const char*>(source),
                   static_cast<unsigned char*>(destination));
}

}  // namespace vqcodec
