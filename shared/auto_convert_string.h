// Holds one text and hands it out in wide or narrow form, converting on the
// first request for the form it was not given and keeping the converted copy
// until it is destroyed. The narrow form is UTF-8 (the system code page on
// Linux); the wide form is wchar_t, and UTF-16 (char16_t) for records that
// carry two-byte characters.
//
// The text given at construction belongs to the caller and must outlive the
// holder. Pointers handed out stay valid until the holder is destroyed.
#ifndef KESTRIUM_SHARED_AUTO_CONVERT_STRING_H_
#define KESTRIUM_SHARED_AUTO_CONVERT_STRING_H_

#include <cstdint>

class CAutoConvertString {
 public:
  // codePage: 0 is the system code page (UTF-8); 65001 (UTF-8) is accepted
  // too. Any other code page makes every conversion return NULL.
  explicit CAutoConvertString(const wchar_t* text, uint32_t codePage = 0);
  explicit CAutoConvertString(const char16_t* text, uint32_t codePage = 0);
  explicit CAutoConvertString(const char* text, uint32_t codePage = 0);
  virtual ~CAutoConvertString();
  CAutoConvertString(const CAutoConvertString&) = delete;
  CAutoConvertString& operator=(const CAutoConvertString&) = delete;

  // The narrow form, or NULL when the text cannot be converted.
  const char* ToMultiByte();
  // The wide forms, or NULL when the text cannot be converted.
  const wchar_t* ToWideChar();
  const char16_t* ToUtf16();

 private:
  const wchar_t* wide_ = nullptr;
  const char16_t* utf16_ = nullptr;
  const char* narrow_ = nullptr;
  // The converted buffers this holder allocated (one per form at most).
  char* ownedNarrow_ = nullptr;
  wchar_t* ownedWide_ = nullptr;
  char16_t* ownedUtf16_ = nullptr;
  uint32_t codePage_;
};

#endif  // KESTRIUM_SHARED_AUTO_CONVERT_STRING_H_
