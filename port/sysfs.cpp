#include "port/sysfs.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace port {

std::string ReadSysfsAttribute(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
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
