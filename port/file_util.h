// Paths and files. Wide paths (as they cross the library exports) become
// UTF-8 here; everything below works on UTF-8 strings.
#ifndef KESTRIUM_PORT_FILE_UTIL_H_
#define KESTRIUM_PORT_FILE_UTIL_H_

#include <cstdint>
#include <string>

namespace port {

// Conversions between UTF-8 and the wide forms. Invalid sequences become
// U+FFFD; nothing throws.
std::string WideToUtf8(const wchar_t* text);
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::string Utf16ToUtf8(const char16_t* text);
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

// access(2): true when the path exists and this user may read it (and write
// it when write is true).
bool PathAccessible(const std::string& path, bool write);
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Size in bytes, or -1 when the file cannot be stat'ed.
int64_t FileSize(const std::string& path);

// mkdir -p: creates every missing folder of the path (mode 0755). An
// absolute path starts at "/". True when the folder exists afterwards.
bool MakeDirs(const std::string& path);

// Bytes this user may still write on the file system that holds the path
// (statvfs f_bavail x f_frsize), measured on the path itself or, when it
// does not exist yet, on its nearest existing parent; 0 when that fails.
uint64_t DiskFreeBytes(const std::string& path);

}  // namespace port

#endif  // KESTRIUM_PORT_FILE_UTIL_H_
