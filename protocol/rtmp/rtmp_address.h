// The parts of an RTMP publishing address:
//   scheme://host[:port]/application/stream[?key=value&key=value...]
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_ADDRESS_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_ADDRESS_H_

#include <string>
#include <utility>
#include <vector>

namespace rtmp {

struct RtmpAddress {
  std::string url;     // the whole text
  std::string host;    // between "//" and ":" or the first "/"
  int port = 1935;     // 1935 when absent or 0
  std::string tcUrl;   // the text up to the slash before the stream name
  std::string app;     // between the first and the second "/"
  std::string stream;  // everything after the second "/", query included
  // The key=value pairs after "?" in the stream name. They often carry a
  // stream key or token, so they stay out of anything viewers receive.
  std::vector<std::pair<std::string, std::string>> query;
};

// Fills *out and returns true, or returns false when the text has no "//",
// no host, no "/" after the host, no second "/" after the application, or
// a port above 65535.
bool ParseRtmpAddress(const std::string& url, RtmpAddress* out);

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_ADDRESS_H_
