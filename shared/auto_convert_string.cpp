/*
 * Holds one caller's text in narrow, wide or UTF-16 form and produces the other forms on request,
 * always converting through UTF-8. Each conversion is made once and kept in an owned buffer freed
 * by the destructor, so a returned pointer stays valid while the object lives. The caller's own
 * text is kept by pointer, not copied, and must outlive the object.
 */
#include "shared/auto_convert_string.h"

#include <cstring>
#include <new>
#include <string>

#include "port/file_util.h"

namespace {

bool SupportedCodePage(uint32_t codePage) {
  return codePage == 0 || codePage == 65001;
}

template <typename Char>
Char* CopyOut(const std::basic_string<Char>& text) {
  Char* buf = new (std::nothrow) Char[text.size() + 1];
  if (!buf) return nullptr;
  // Copies the terminator too, which is why the buffer is size + 1.
  std::memcpy(buf, text.c_str(), (text.size() + 1) * sizeof(Char));
  return buf;
}

}  // namespace

CAutoConvertString::CAutoConvertString(const wchar_t* text, uint32_t codePage)
    : wide_(text), codePage_(codePage) {}

CAutoConvertString::CAutoConvertString(const char16_t* text, uint32_t codePage)
    : utf16_(text), codePage_(codePage) {}

CAutoConvertString::CAutoConvertString(const char* text, uint32_t codePage)
    : narrow_(text), codePage_(codePage) {}

CAutoConvertString::~CAutoConvertString() {
  delete[] ownedNarrow_;
  delete[] ownedWide_;
  delete[] ownedUtf16_;
}

const char* CAutoConvertString::ToMultiByte() {
  if (narrow_) return narrow_;
  // Only wide or UTF-16 sources are converted under this check; a narrow source is returned above
  // whatever its code page.
  if (!SupportedCodePage(codePage_)) return nullptr;
  if (wide_) {
    ownedNarrow_ = CopyOut(port::WideToUtf8(wide_));
  } else if (utf16_) {
    ownedNarrow_ = CopyOut(port::Utf16ToUtf8(utf16_));
  }
  narrow_ = ownedNarrow_;
  return narrow_;
}

const wchar_t* CAutoConvertString::ToWideChar() {
  if (wide_) return wide_;
  const char* narrow = ToMultiByte();
  if (!narrow) return nullptr;
  // The narrow text is read as UTF-8 here, including a narrow source passed in under code page 0.
  ownedWide_ = CopyOut(port::Utf8ToWide(narrow));
  wide_ = ownedWide_;
  return wide_;
}

const char16_t* CAutoConvertString::ToUtf16() {
  if (utf16_) return utf16_;
  const char* narrow = ToMultiByte();
  if (!narrow) return nullptr;
  ownedUtf16_ = CopyOut(port::Utf8ToUtf16(narrow));
  utf16_ = ownedUtf16_;
  return utf16_;
}
