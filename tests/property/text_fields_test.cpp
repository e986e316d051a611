#include "property/text_fields.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "property/device_answers.h"
#include "shared/auto_convert_string.h"

namespace {

struct NarrowCase {
  const char* name;
  std::string field;  // the device's bytes, as many as the field holds
  size_t dstSize;
  std::string expected;
};

TEST(CopyFieldTextTest, BoundedTerminatedAndCutAtCharacters) {
  const NarrowCase cases[] = {
      {"terminated", std::string("SN123\0xx", 8), 25, "SN123"},
      // An unterminated field gives up its last byte to the terminator.
      {"unterminated", std::string(25, 'A'), 64, std::string(24, 'A')},
      // The caller's buffer is smaller than the text.
      {"small_buffer", std::string("ABCDEFGH\0", 9), 4, "ABC"},
      // "é" (C3 A9) would be split by the cut: it goes whole.
      {"utf8_at_cut", std::string("AB\xC3\xA9", 4) + std::string(1, '\0'), 4,
       "AB"},
      {"utf8_fits", std::string("A\xC3\xA9", 3) + std::string(1, '\0'), 4,
       "A\xC3\xA9"},
      // A four-byte character at the end of an unterminated field.
      {"utf8_unterminated", std::string("ABCDE\xF0\x9F\x98\x80", 9), 64,
       "ABCDE"},
      // Bytes that are not UTF-8 are cut where the limit says.
      {"not_utf8", std::string(10, '\x80'), 4, std::string(3, '\x80')},
      {"empty", std::string(5, '\0'), 8, ""},
  };
  for (const NarrowCase& c : cases) {
    char dst[80];
    std::memset(dst, '#', sizeof(dst));
    size_t n =
        vqp::CopyFieldText(dst, c.dstSize, c.field.data(), c.field.size());
    EXPECT_EQ(std::string(dst), c.expected) << c.name;
    EXPECT_EQ(n, c.expected.size()) << c.name;
    // Nothing is written past the buffer.
    EXPECT_EQ(dst[c.dstSize], '#') << c.name;
  }
}

TEST(CopyFieldTextTest, Utf16KeepsSurrogatePairsWhole) {
  const char16_t pair[] = {u'a', u'b', 0xD83D, 0xDE00, u'c', 0};
  char16_t dst[8];
  // Room for three characters: the pair would be split, so two remain.
  vqp::CopyFieldText16(dst, 4, pair, 6);
  EXPECT_EQ(std::u16string(dst), u"ab");
  vqp::CopyFieldText16(dst, 5, pair, 6);
  EXPECT_EQ(std::u16string(dst), std::u16string(pair, 4));
  // Unterminated field of 3: two characters and the terminator.
  vqp::CopyFieldText16(dst, 8, u"xyz", 3);
  EXPECT_EQ(std::u16string(dst), u"xy");
}

TEST(NarrowHidSerialTest, CutToSixtyThreeBytesAtCharacters) {
  char serial[VQP_SERIAL_BUFFER_SIZE + 8];
  std::memset(serial, '#', sizeof(serial));

  // 70 ASCII characters: 63 arrive.
  std::u16string ascii(70, u'7');
  vqp::NarrowHidSerial(ascii.c_str(), ascii.size() + 1, serial);
  EXPECT_EQ(std::string(serial), std::string(63, '7'));
  EXPECT_EQ(serial[VQP_SERIAL_BUFFER_SIZE], '#');

  // 62 ASCII and "é": the two-byte character does not fit whole.
  std::u16string accented = std::u16string(62, u'x') + u"\u00e9";
  vqp::NarrowHidSerial(accented.c_str(), accented.size() + 1, serial);
  EXPECT_EQ(std::string(serial), std::string(62, 'x'));

  // A device buffer without a terminator is read no further than it goes.
  char16_t full[260];
  for (char16_t& c : full) c = u'Z';
  vqp::NarrowHidSerial(full, 260, serial);
  EXPECT_EQ(std::string(serial), std::string(63, 'Z'));

  // A lone surrogate becomes U+FFFD, never a broken sequence.
  const char16_t lone[] = {u'S', 0xD800, u'N', 0};
  vqp::NarrowHidSerial(lone, 4, serial);
  EXPECT_EQ(std::string(serial), "S\xEF\xBF\xBDN");
}

TEST(AutoConvertStringTest, Utf16AndUtf8RoundTrips) {
  // A surrogate pair becomes one four-byte sequence and back.
  const char16_t smile[] = {u'a', 0xD83D, 0xDE00, 0};
  CAutoConvertString wide(smile);
  ASSERT_NE(wide.ToMultiByte(), nullptr);
  EXPECT_STREQ(wide.ToMultiByte(), "a\xF0\x9F\x98\x80");
  CAutoConvertString narrow("a\xF0\x9F\x98\x80");
  ASSERT_NE(narrow.ToUtf16(), nullptr);
  EXPECT_EQ(std::u16string(narrow.ToUtf16()), std::u16string(smile));

  // A lone low surrogate is replaced, not passed through.
  const char16_t lone[] = {0xDC00, u'x', 0};
  CAutoConvertString broken(lone);
  EXPECT_STREQ(broken.ToMultiByte(), "\xEF\xBF\xBDx");

  CAutoConvertString empty(u"");
  ASSERT_NE(empty.ToMultiByte(), nullptr);
  EXPECT_STREQ(empty.ToMultiByte(), "");
}

}  // namespace
