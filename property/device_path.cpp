#include "property/device_path.h"

#include <cstring>

#include "property/text_fields.h"

namespace vqp {

namespace {

bool IsLowerLetter(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsDigitOrA(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'a'; }

char16_t LowerChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// At most limit characters of a wide (UTF-32) text as UTF-16, never ending
// inside a surrogate pair.
std::u16string WideToUtf16Bounded(const wchar_t* path, size_t limit) {
  std::u16string out;
  if (!path) return out;
  for (; *path; ++path) {
    // wchar_t is 32 bits here: no sign is extended into a character.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse)
    uint32_t c = static_cast<uint32_t>(*path);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      if (out.size() + 2 > limit) break;
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      if (out.size() + 1 > limit) break;
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text) c = LowerChar(c);
  return text;
}

size_t FindPathKey(const std::u16string& text, const char16_t* key) {
  const std::u16string k(key);
  if (k.empty()) return std::u16string::npos;
  size_t from = 0;
  while (true) {
    size_t hit = text.find(k, from);
    if (hit == std::u16string::npos) return hit;
    size_t after = hit + k.size();
    bool underscore = after < text.size() && text[after] == u'_';
    bool standsAlone = hit == 0 || !IsLowerLetter(text[hit - 1]);
    if (underscore && standsAlone) return after + 1;
    from = hit + 1;
  }
}

uint32_t ParseHexField(const std::u16string& text, size_t start) {
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    char16_t c = text[i];
    uint32_t digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else {
      break;
    }
    value = (value << 4) | digit;
  }
  return value;
}

void NormaliseInterfaceDigits(std::u16string* text) {
  size_t at = FindPathKey(*text, u"mi");
  if (at == std::u16string::npos) return;
  // The first digit of the interface number stays; the rest become zero.
  if (at < text->size()) {
    for (size_t i = at + 1; i < text->size() && IsDigitOrA((*text)[i]); ++i) {
      (*text)[i] = u'0';
    }
  }
  // The last group of digits becomes zero; anything after it is passed.
  bool replaced = false;
  for (size_t i = text->size(); i-- > 0;) {
    if (IsDigitOrA((*text)[i])) {
      (*text)[i] = u'0';
      replaced = true;
    } else if (replaced) {
      break;
    }
  }
}

bool CompareDeviceIds(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  if (EqualIgnoringCase(a, b)) return true;
  std::u16string la = LowerAscii(a);
  std::u16string lb = LowerAscii(b);
  NormaliseInterfaceDigits(&la);
  NormaliseInterfaceDigits(&lb);
  return EqualIgnoringCase(la, lb);
}

void ParseDevicePath(const char16_t* path, DevicePathInfo* info) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
  // The path is read as a field of the record's size: a longer one is cut
  // to what the field holds, never inside a surrogate pair.
  CopyFieldText16(info->path, kDevicePathChars, path, kDevicePathChars);
  for (char16_t* c = info->path; *c; ++c) *c = LowerChar(*c);
  const std::u16string text(info->path);

  size_t start = text.find(u"pci#");
  int32_t bus = kBusPci;
  if (start == std::u16string::npos) {
    start = text.find(u"usb#");
    bus = kBusUsb;
  }
  if (start == std::u16string::npos) return;
  info->bus = bus;

  // The instance id runs up to the "#" in front of the braces. The brace
  // is searched after the bus prefix, so the id is never negative in size.
  size_t brace = text.find(u'{', start + 4);
  if (brace == std::u16string::npos) return;
  std::u16string id = text.substr(start, brace - 1 - start);
  for (char16_t& c : id) {
    if (c == u'#') c = u'\\';
  }

  auto field = [&id](const char16_t* key) -> uint32_t {
    size_t at = FindPathKey(id, key);
    return at == std::u16string::npos ? 0 : ParseHexField(id, at);
  };
  if (bus == kBusUsb) {
    info->vendorId = static_cast<uint16_t>(field(u"vid"));
    info->productId = static_cast<uint16_t>(field(u"pid"));
    info->interfaceNumber = static_cast<int32_t>(field(u"mi"));
  } else {
    info->vendorId = static_cast<uint16_t>(field(u"ven"));
    info->productId = static_cast<uint16_t>(field(u"dev"));
  }
  NormaliseInterfaceDigits(&id);
  CopyFieldText16(info->instanceId, kDevicePathChars, id.c_str(),
                  id.size() + 1);
}

void ParseDevicePath(const wchar_t* path, DevicePathInfo* info) {
  std::u16string text = WideToUtf16Bounded(path, kDevicePathChars - 1);
  ParseDevicePath(text.c_str(), info);
}

}  // namespace vqp
