// The host and port of a server address such as "rtmp://host:1935/app/key"
// or "http://host/path".
#ifndef KESTRIUM_PROTOCOL_NET_SERVER_ADDRESS_H_
#define KESTRIUM_PROTOCOL_NET_SERVER_ADDRESS_H_

#include <cstdint>
#include <string>

namespace vqnet {

struct ServerAddress {
  std::string host;
  uint16_t port = 0;
};

// Only this much of an address is looked at.
constexpr size_t kMaxAddress = 259;

// Parses address into host and port. The host runs from after the first
// "//" to a ':' or '/' or the end; only a ':' before the first '/' starts a
// port, which must be decimal digits in 1..65535. Without a port (or with an
// empty one), schemes starting with "rtmp" give 1935 and "http" 80 (first
// four characters, any case); other schemes need a port. False for no
// "//", an empty host, a bad port or an unknown scheme without a port.
bool ParseServerAddress(const char* address, ServerAddress* out);

}  // namespace vqnet

#endif  // KESTRIUM_PROTOCOL_NET_SERVER_ADDRESS_H_
