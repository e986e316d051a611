#include "net/server_address.h"

#include <strings.h>

#include <cstring>

namespace vqnet {

bool ParseServerAddress(const char* address, ServerAddress* out) {
  if (address == nullptr || out == nullptr) return false;
  // strnlen stops at kMaxAddress, so anything past 259 characters is never searched; a "//" or
  // host that starts beyond that point is not found.
  const std::string text(address, strnlen(address, kMaxAddress));
  const size_t slashes = text.find("//");
  if (slashes == std::string::npos) return false;
  const size_t hostStart = slashes + 2;
  size_t hostEnd = text.find('/', hostStart);
  if (hostEnd == std::string::npos) hostEnd = text.size();
  // A ':' after the first '/' belongs to the path (for example a stream key
  // with a colon), never to the port.
  const size_t colon = text.find(':', hostStart);
  const bool hasPort = colon != std::string::npos && colon < hostEnd;
  const std::string host =
      text.substr(hostStart, (hasPort ? colon : hostEnd) - hostStart);
  if (host.empty()) return false;

  unsigned long port = 0;
  // "host:" with nothing after the colon has an empty port and falls through to the scheme
  // default.
  if (hasPort && colon + 1 < hostEnd) {
    const std::string digits = text.substr(colon + 1, hostEnd - colon - 1);
    // Capping at five digits before stoul keeps the conversion in range; the 1..65535 check
    // follows.
    if (digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    port = std::stoul(digits);
    if (port < 1 || port > 65535) return false;
  } else if (strncasecmp(text.c_str(), "rtmp", 4) == 0) {
    port = 1935;
  } else if (strncasecmp(text.c_str(), "http", 4) == 0) {
    port = 80;
  } else {
    return false;
  }
  out->host = host;
  out->port = static_cast<uint16_t>(port);
  return true;
}

}  // namespace vqnet
