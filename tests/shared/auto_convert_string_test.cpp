/*
 * Checks a holder built from wide, narrow or UTF-16 text that hands out the other two forms. The
 * form it was given comes back as the caller's own pointer, and each conversion happens once, with
 * later calls returning the same pointer. Empty text gives an empty string rather than null. Null
 * text, or a code page it does not handle, gives null.
 */
#include "shared/auto_convert_string.h"

#include <cstring>
#include <cwchar>

#include <gtest/gtest.h>

namespace {

TEST(AutoConvertStringTest, GivenFormIsTheCallersOwnPointer) {
  const wchar_t* w = L"serial";
  CAutoConvertString fromWide(w);
  EXPECT_EQ(fromWide.ToWideChar(), w);
  const char* n = "rtmp://host/app";
  CAutoConvertString fromNarrow(n);
  EXPECT_EQ(fromNarrow.ToMultiByte(), n);
  const char16_t* u = u"model";
  CAutoConvertString fromUtf16(u);
  EXPECT_EQ(fromUtf16.ToUtf16(), u);
}

TEST(AutoConvertStringTest, ConvertsOnceAndKeepsThePointer) {
  CAutoConvertString s(L"caf\u00e9 \u4e2d");
  const char* first = s.ToMultiByte();
  ASSERT_NE(first, nullptr);
  // The é and 中 arrive as their UTF-8 bytes, so the narrow form here is UTF-8.
  EXPECT_STREQ(first, "caf\xc3\xa9 \xe4\xb8\xad");
  EXPECT_EQ(s.ToMultiByte(), first);

  CAutoConvertString n("caf\xc3\xa9");
  const wchar_t* w = n.ToWideChar();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::wcscmp(w, L"caf\u00e9"), 0);
  EXPECT_EQ(n.ToWideChar(), w);
  const char16_t* u = n.ToUtf16();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(std::u16string(u), u"caf\u00e9");
}

TEST(AutoConvertStringTest, EmptyTextConvertsToEmptyNotNull) {
  CAutoConvertString s(L"");
  const char* n = s.ToMultiByte();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n[0], '\0');
  CAutoConvertString t("");
  ASSERT_NE(t.ToWideChar(), nullptr);
  EXPECT_EQ(t.ToWideChar()[0], L'\0');
}

TEST(AutoConvertStringTest, NullTextAndUnknownCodePageGiveNull) {
  CAutoConvertString none(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(none.ToMultiByte(), nullptr);
  CAutoConvertString oddPage(L"text", 1252);
  EXPECT_EQ(oddPage.ToMultiByte(), nullptr);
  // 65001 is the UTF-8 code page, which the holder does convert to.
  CAutoConvertString utf8Page(L"text", 65001);
  EXPECT_STREQ(utf8Page.ToMultiByte(), "text");
}

}  // namespace
