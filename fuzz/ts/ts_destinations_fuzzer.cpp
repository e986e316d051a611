// The TS destination list comes from the settings store: any text gives
// destinations with a real IPv4 address and a port, or none.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ts/ts_sender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const CIpAddress& a : ParseTsDestinations(text.c_str())) {
    if (a.port() == 0) abort();
    const std::string s = a.ToString();
    if (s.find(':') == std::string::npos) abort();
  }
  return 0;
}
