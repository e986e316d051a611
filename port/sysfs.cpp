#include "port/sysfs.h"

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
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (!end || *end != '\0') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace port
