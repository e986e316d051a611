/*
 * Checks the vqcodec text codecs against published vectors and edge cases: Base64 encode and
 * decode, hex encode and decode, argument checks, and MD5 both in one call and fed piecemeal
 * through a context. The Convert functions take a direction flag, 1 to encode and 0 to decode.
 * Given a null output, these functions return a size instead of writing.
 */
#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "encoding/md5.h"
#include "encoding/text_codecs.h"

namespace {

using namespace vqcodec;

// RFC 4648, section 10.
const struct {
  const char* plain;
  const char* encoded;
} kBase64Vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsBothWays) {
  for (const auto& v : kBase64Vectors) {
    SCOPED_TRACE(v.plain);
    const int n = static_cast<int>(std::strlen(v.plain));
    char text[16];
    // Filling with '#' means the string compare passes only if the encoder wrote the terminator
    // itself.
    std::memset(text, '#', sizeof(text));
    EXPECT_EQ(
        static_cast<int>(std::strlen(v.encoded)),
        Base64Encode(reinterpret_cast<const unsigned char*>(v.plain), text, n));
    EXPECT_STREQ(v.encoded, text);
    // With no output, encoding reports four characters per started group of three plus the
    // terminator: for "foob", n = 4 gives (6 / 3) * 4 + 1 = 9.
    EXPECT_EQ((n + 2) / 3 * 4 + 1, Base64Convert(1, nullptr, v.plain, n));

    unsigned char bytes[16] = {};
    const int len = static_cast<int>(std::strlen(v.encoded));
    EXPECT_EQ(n, Base64Decode(len, bytes, v.encoded));
    EXPECT_EQ(0, std::memcmp(bytes, v.plain, n));
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  unsigned char all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  char text[400];
  // 256 bytes are 85 whole groups and one leftover byte, so 86 * 4 = 344 characters; the returned
  // count leaves out the terminator.
  ASSERT_EQ(344, Base64Convert(1, text, all, 256));
  unsigned char back[256];
  // With no output, decoding reports 344 / 4 * 3 = 258, a bound that ignores the two padding
  // characters; the real decode returns 256.
  ASSERT_EQ(258, Base64Convert(0, nullptr, text, 344));
  EXPECT_EQ(256, Base64Convert(0, back, text, 344));
  EXPECT_EQ(0, std::memcmp(all, back, 256));
}

TEST(Base64, DecodeStopsAtTheFirstShortGroup) {
  const struct {
    const char* text;
    int length;  // characters given
    const char* want;
  } cases[] = {
      {"Zm9vYg==Zm9v", 12, "foob"},  // padding ends the text
      {"Zm9v!m9vYmFy", 12, "foo"},   // one valid character gives nothing
      {"Zm9vYmF", 7, "foo"},         // only whole groups are read
      {"Zm9", 3, ""},                // fewer than four characters
      {"Zm\nvYmFy", 8, "f"},         // a line break ends the group
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char out[16] = {};
    // Padding or an invalid character ends the text. A group cut by an invalid character keeps the
    // bytes its valid characters complete: two characters give one byte, one gives none. A group
    // cut by the given length gives nothing.
    const int n = Base64Decode(c.length, out, c.text);
    // A negative return would become a huge length, so it is clamped to zero.
    EXPECT_EQ(std::string(c.want),
              std::string(reinterpret_cast<char*>(out), n > 0 ? n : 0));
  }
}

// Null pointers and negative lengths are refused, and so are lengths whose output size would
// overflow int. 0x7FFFFFFF bytes need more than 2^31 Base64 characters, and 0x40000000 bytes need
// 2^31 hex digits.
TEST(TextCodecs, BadArguments) {
  unsigned char b[4] = {};
  char t[16] = {};
  EXPECT_EQ(kCodecBadArgument, Base64Encode(nullptr, t, 1));
  EXPECT_EQ(kCodecBadArgument, Base64Encode(b, nullptr, 1));
  EXPECT_EQ(kCodecBadArgument, Base64Encode(b, t, -1));
  EXPECT_EQ(kCodecBadArgument, Base64Decode(-1, b, t));
  EXPECT_EQ(kCodecBadArgument, Base64Convert(1, nullptr, b, -1));
  EXPECT_EQ(kCodecBadArgument, Base64Convert(1, nullptr, b, 0x7FFFFFFF));
  EXPECT_EQ(kCodecBadArgument, HexEncode(-1, t, b));
  EXPECT_EQ(kCodecBadArgument, HexEncode(1, t, nullptr));
  EXPECT_EQ(kCodecBadArgument, HexEncode(0x40000000, nullptr, b));
  EXPECT_EQ(kCodecBadArgument, HexDecode(-1, t, b));
  EXPECT_EQ(kCodecBadArgument, HexDecode(2, nullptr, b));
}

TEST(Hex, EncodesUpperCaseAndDecodesEitherCase) {
  const unsigned char bytes[] = {0x0A, 0xFF};
  char text[8];
  // With no output the size includes the terminator, 2 * 2 + 1 = 5; with a buffer the 4 digits
  // written are returned.
  EXPECT_EQ(5, HexEncode(2, nullptr, bytes));
  EXPECT_EQ(4, HexEncode(2, text, bytes));
  EXPECT_STREQ("0AFF", text);
  EXPECT_EQ(4, HexConvert(1, text, bytes, 2));

  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {"0aff", std::string("\x0a\xff", 2)},
      {"0AfF", std::string("\x0a\xff", 2)},
      {"0Azz", std::string("\x0a", 1)},  // second pair is not hexadecimal
      {"g0ff", std::string()},
      {"0af", std::string("\x0a", 1)},  // an odd last character is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char out[8] = {};
    const int len = static_cast<int>(std::strlen(c.text));
    // With no output, decoding reports len / 2 whatever the characters, 3 / 2 = 1 for "0af". Only
    // HexConvert's real decode stops at the first pair that is not hexadecimal.
    EXPECT_EQ(len / 2, HexDecode(len, c.text, nullptr));
    const int n = HexConvert(0, out, c.text, len);
    EXPECT_EQ(c.want, std::string(reinterpret_cast<char*>(out), n));
  }
}

TEST(Md5, Rfc1321Suite) {
  const struct {
    const char* text;
    const char* digest;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567"
       "8901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.text);
    char hex[33];
    Md5Hex(v.text, std::strlen(v.text), hex);
    EXPECT_STREQ(v.digest, hex);
    // Fed in uneven pieces across block boundaries: the same digest.
    Md5Context ctx;
    Md5Init(&ctx);
    const size_t n = std::strlen(v.text);
    // Seven does not divide 64, so the 80-character vector has a piece, bytes 63 to 69, that
    // straddles the first block boundary.
    for (size_t i = 0; i < n; i += 7) {
      Md5Update(&ctx, v.text + i, n - i < 7 ? n - i : 7);
    }
    unsigned char digest[16];
    Md5Final(&ctx, digest);
    char viaHex[33];
    HexEncode(16, viaHex, digest);
    // HexEncode writes upper case while the vectors are lower case; the terminator passes through
    // tolower unchanged.
    for (char& ch : viaHex) ch = static_cast<char>(std::tolower(ch));
    EXPECT_STREQ(v.digest, viaHex);
    EXPECT_EQ(0u, ctx.bitCount);  // cleared after the final step
  }
}

}  // namespace
