// A UDP socket that catches what the TS sender sends, with the address
// each datagram was sent to.
#ifndef KESTRIUM_TESTS_TS_UDP_CAPTURE_H_
#define KESTRIUM_TESTS_TS_UDP_CAPTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "port/fd.h"

namespace ts_test {

using Bytes = std::vector<uint8_t>;

struct Datagram {
  Bytes bytes;
  std::string to;  // the destination address it carried (dotted)
};

class UdpCapture {
 public:
  // Binds address:port (port 0 takes a free one). With group non-empty,
  // joins that multicast group.
  explicit UdpCapture(const std::string& address = "127.0.0.1", int port = 0,
                      const std::string& group = std::string());
  int port() const { return port_; }
  // Everything that has arrived, without waiting: on loopback a datagram
  // is in the socket by the time the send returns.
  std::vector<Datagram> Take();
  // Waits until a datagram is there; false after timeoutMs.
  bool WaitReadable(int timeoutMs);

 private:
  port::UniqueFd fd_;
  int port_ = 0;
};

// The 188-byte packets of the datagrams joined, in order.
Bytes Join(const std::vector<Datagram>& datagrams);
uint16_t Pid(const Bytes& packet);

// True once something listens on UDP 127.0.0.1:port or 0.0.0.0:port (from
// /proc/net/udp).
bool WaitForUdpListener(int port, int timeoutMs);

}  // namespace ts_test

#endif  // KESTRIUM_TESTS_TS_UDP_CAPTURE_H_
