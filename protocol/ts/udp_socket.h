// IPv4 UDP sockets for the TS sender: an address, and a socket that binds,
// joins a multicast group and sends one datagram at a time.
#ifndef KESTRIUM_PROTOCOL_TS_UDP_SOCKET_H_
#define KESTRIUM_PROTOCOL_TS_UDP_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "port/fd.h"

// An IPv4 socket address; address and port in network byte order.
class CIpAddress {
 public:
  CIpAddress() = default;
  CIpAddress(uint32_t address, uint16_t port)
      : address_(address), port_(port) {}
  virtual ~CIpAddress() = default;
  // Parses a dotted IPv4 address and a port in host order; false for
  // anything else (no name lookup).
  static bool Parse(const std::string& host, int port, CIpAddress* out);

  uint32_t address() const { return address_; }
  uint16_t port() const { return port_; }
  // 224.0.0.0/4.
  bool IsMulticast() const;
  std::string ToString() const;

 private:
  uint32_t address_ = 0;
  uint16_t port_ = 0;
};

class CUDPSocket {
 public:
  explicit CUDPSocket(const CIpAddress& destination)
      : destination_(destination) {}
  virtual ~CUDPSocket() { Close(); }
  CUDPSocket(const CUDPSocket&) = delete;
  CUDPSocket& operator=(const CUDPSocket&) = delete;

  // Only when no socket exists: a non-blocking datagram socket with
  // SO_REUSEADDR, bound to local. False (no socket left) on failure.
  bool Bind(const CIpAddress& local);
  // Only with a socket and a group in 224.0.0.0/4: IP_MULTICAST_IF to the
  // interface and IP_ADD_MEMBERSHIP of the pair. True when both were set.
  bool JoinGroup(const CIpAddress& group, const CIpAddress& interface);
  // IP_DROP_MEMBERSHIP of the joined pair, when there is one.
  void LeaveGroup();
  // One datagram to the destination, never waiting: a full send buffer is
  // a failure like any other. True when it went out whole; else false with
  // the errno in *error.
  bool SendTo(const uint8_t* bytes, size_t length, int* error);
  void Close();

  const CIpAddress& destination() const { return destination_; }

 private:
  port::UniqueFd socket_;
  CIpAddress local_;
  CIpAddress group_;
  CIpAddress interface_;
  bool joined_ = false;
  const CIpAddress destination_;
};

#endif  // KESTRIUM_PROTOCOL_TS_UDP_SOCKET_H_
