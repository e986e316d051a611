/*
 * Converts text between UTF-8, UTF-16 and wchar_t strings by way of single code points, and wraps
 * stat, access, mkdir and statvfs for simple path queries. The conversions never fail: surrogate
 * halves, values above U+10FFFF and malformed UTF-8 become U+FFFD.
 */
#include "port/file_util.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace port {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string* out, char32_t c) {
  // Surrogate halves and values past U+10FFFF cannot be encoded, so they become U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one code point at *i, advancing it; malformed input gives U+FFFD
// and consumes one byte.
char32_t NextUtf8(const std::string& s, size_t* i) {
  const unsigned char b0 = static_cast<unsigned char>(s[*i]);
  int extra;
  char32_t c;
  if (b0 < 0x80) {
    ++*i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    ++*i;
    return kReplacement;
  }
  // The last continuation byte sits at *i + extra, which must be inside s.
  if (*i + extra >= s.size()) {  // sequence cut short
    ++*i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[*i + k]);
    if ((b & 0xC0) != 0x80) {
      ++*i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms are refused: a two-byte sequence must give at least 0x80. So C0 80 decodes to
  // 0, and it becomes U+FFFD after both bytes are consumed.
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  *i += extra + 1;
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return kReplacement;
  return c;
}

}  // namespace

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  // Each wchar_t is taken as one code point; no surrogate pairing is done here.
  for (; *text; ++text) AppendUtf8(&out, static_cast<char32_t>(*text));
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  return WideToUtf8(text.c_str());
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();)
    out.push_back(static_cast<wchar_t>(NextUtf8(text, &i)));
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  if (!text) return out;
  while (*text) {
    char32_t c = *text++;
    // Only a high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. A lone half passes on and AppendUtf8 replaces it.
    if (c >= 0xD800 && c <= 0xDBFF && *text >= 0xDC00 && *text <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*text++ - 0xDC00);
    }
    AppendUtf8(&out, c);
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return Utf16ToUtf8(text.c_str());
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextUtf8(text, &i);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

bool PathAccessible(const std::string& path, bool write) {
  return !path.empty() &&
         access(path.c_str(), write ? (R_OK | W_OK) : R_OK) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  // An absolute path keeps its leading slash, so the first mkdir is made under the root.
  if (path[0] == '/') {
    partial = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    // Empty segments from repeated or trailing slashes are skipped; for a//b the calls are mkdir a
    // and then mkdir a/b.
    if (next > pos) {
      if (!partial.empty() && partial.back() != '/') partial.push_back('/');
      partial.append(path, pos, next - pos);
      // EEXIST is accepted even when the name is a file; the final IsDirectory check catches that
      // case.
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  return IsDirectory(path);
}

uint64_t DiskFreeBytes(const std::string& path) {
  std::string probe = path.empty() ? std::string(".") : path;
  // Walks up to the nearest existing ancestor, so a path not yet created reports the file system
  // it would land on: /data/new/dir tries /data/new, then /data. A relative name with no slash
  // falls back to the current directory.
  while (!FileExists(probe)) {
    size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) {
      probe = ".";
      break;
    }
    probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
  }
  struct statvfs vfs;
  if (statvfs(probe.c_str(), &vfs) != 0) return 0;
  // Blocks available to unprivileged users times the fragment size; the result is 0 when statvfs
  // fails.
  return static_cast<uint64_t>(vfs.f_bavail) *
         static_cast<uint64_t>(vfs.f_frsize);
}

}  // namespace port
