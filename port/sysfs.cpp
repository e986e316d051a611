#include "port/sysfs.h"

#include <cctype>
#include <cstdlib>

#include "port/fd.h"

namespace port {

namespace {

// sysfs attributes fit in a page; anything longer is not one.
constexpr size_t kMaxAttributeBytes = 4096;

}  // namespace

std::string ReadSysfsAttribute(const std::string& file) {
  // A FIFO or a device node planted where an attribute should be would
  // block the read or never end: only regular files (which sysfs
  // attributes are) are opened, without blocking, and at most a page read.
  UniqueFd fd = OpenRegularFileForReading(file.c_str());
  if (!fd) return std::string();
  char buf[kMaxAttributeBytes];
  const ssize_t n = ReadFull(fd.Get(), buf, sizeof buf);
  if (n <= 0) return std::string();
  std::string line(buf, static_cast<size_t>(n));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

bool ReadSysfsHexAttribute(const std::string& file, uint32_t* value) {
  const std::string text = ReadSysfsAttribute(file);
  if (text.empty() || text.size() > 8) return false;
  // Digits only: strtoul alone would take a sign, blanks or "0x".
  for (unsigned char c : text) {
    if (!std::isxdigit(c)) return false;
  }
  *value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

}  // namespace port
