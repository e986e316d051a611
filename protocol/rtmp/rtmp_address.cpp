/*
 * Splits an RTMP address into host, port, application, stream and query pairs. The parts are built
 * in a local copy that goes to *out only on success, so a failed parse leaves *out as it was.
 */
#include "rtmp/rtmp_address.h"

namespace rtmp {

namespace {

constexpr int kDefaultPort = 1935;

// Reads the pairs of a query text; a part without "=" ends the list.
void ParseQuery(const std::string& text,
                std::vector<std::pair<std::string, std::string>>* pairs) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t amp = text.find('&', pos);
    const size_t end = amp == std::string::npos ? text.size() : amp;
    const std::string part = text.substr(pos, end - pos);
    const size_t eq = part.find('=');
    // A part without "=" stops the parse, so "a=1&flag&b=2" yields only the pair (a, 1).
    if (eq == std::string::npos) return;
    pairs->emplace_back(part.substr(0, eq), part.substr(eq + 1));
    if (amp == std::string::npos) return;
    pos = amp + 1;
  }
}

}  // namespace

bool ParseRtmpAddress(const std::string& url, RtmpAddress* out) {
  RtmpAddress a;
  a.url = url;
  const size_t slashes = url.find("//");
  if (slashes == std::string::npos) return false;
  const size_t hostStart = slashes + 2;
  const size_t first = url.find('/', hostStart);
  if (first == std::string::npos) return false;
  const size_t second = url.find('/', first + 1);
  if (second == std::string::npos) return false;

  // Only a ":" inside the host part starts a port; one in the application
  // or stream name is theirs.
  const size_t colon = url.find(':', hostStart);
  const bool hasPort = colon != std::string::npos && colon < first;
  a.host = url.substr(hostStart, (hasPort ? colon : first) - hostStart);
  if (a.host.empty()) return false;
  if (hasPort) {
    long port = 0;
    // Digits are read up to the first non-digit, and the rest before the slash is ignored:
    // "host:19x/" gives port 19.
    for (size_t i = colon + 1; i < first && url[i] >= '0' && url[i] <= '9';
         ++i) {
      port = port * 10 + (url[i] - '0');
      // Checking inside the loop stops a long run of digits before it can grow the value further.
      if (port > 65535) return false;
    }
    // An empty or zero port, as in "host:/" or "host:0/", gives 1935.
    a.port = port == 0 ? kDefaultPort : static_cast<int>(port);
  }

  a.tcUrl = url.substr(0, second);
  a.app = url.substr(first + 1, second - first - 1);
  a.stream = url.substr(second + 1);
  // Only the copy in query is parsed; stream itself keeps the "?" and everything after it.
  const size_t question = a.stream.find('?');
  if (question != std::string::npos) {
    ParseQuery(a.stream.substr(question + 1), &a.query);
  }
  *out = std::move(a);
  return true;
}

}  // namespace rtmp
