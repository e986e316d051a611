// CClientSocket: an IPv4 TCP client socket with a blocking, time-limited
// connect. The base of CAsyncClientSocket.
//
// Errors are reported as the numbers of net/socket_errors.h: 0 for
// success, a socket error number, kSockFailedWithoutCode (10000) when the
// failure left no code, and -1 for a call in the wrong state.
#ifndef KESTRIUM_PROTOCOL_NET_CLIENT_SOCKET_H_
#define KESTRIUM_PROTOCOL_NET_CLIENT_SOCKET_H_

#include <cstdint>

#include "port/fd.h"

class CClientSocket {
 public:
  static constexpr int kInvalidSocket = -1;

  CClientSocket() = default;
  CClientSocket(const CClientSocket&) = delete;
  CClientSocket& operator=(const CClientSocket&) = delete;
  // Closes the socket.
  virtual ~CClientSocket();

  // Close, then create a blocking IPv4 stream socket. 0 or the error.
  virtual int Create();
  // Closes the socket when there is one.
  virtual void Close();
  // Blocking connect to ip (network byte order) and port (host order),
  // waiting at most timeoutMs: 0 connected, -1 nothing answered in time,
  // else the error (a refusal is reported as such, not as a time-out).
  // The socket keeps its blocking mode afterwards.
  virtual int Connect(uint32_t ip, uint16_t port, uint32_t timeoutMs);

 protected:
  // The descriptor, invalid when none. CAsyncClientSocket guards it with its
  // state lock.
  port::UniqueFd socket_;
};

#endif  // KESTRIUM_PROTOCOL_NET_CLIENT_SOCKET_H_
