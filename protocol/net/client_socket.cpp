#include "net/client_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_errors.h"
#include "port/ticks.h"

CClientSocket::~CClientSocket() { CClientSocket::Close(); }

int CClientSocket::Create() {
  Close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int code = vqnet::MapErrno(errno);
    Close();
    return code;
  }
  m_socket = fd;
  return 0;
}

void CClientSocket::Close() {
  if (m_socket != kInvalidSocket) {
    close(m_socket);
    m_socket = kInvalidSocket;
  }
}

int CClientSocket::Connect(uint32_t ip, uint16_t port, uint32_t timeoutMs) {
  const int fd = m_socket;
  if (fd == kInvalidSocket) return vqnet::kSockNotSocket;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return vqnet::MapErrno(errno);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = ip;
  int result = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      result = vqnet::MapErrno(errno);
    } else {
      // Wait for the outcome, retrying an interrupted wait with the time
      // that is left.
      const uint64_t deadline = port::TickCount64() + timeoutMs;
      for (;;) {
        const uint64_t now = port::TickCount64();
        const int wait = now >= deadline ? 0 : static_cast<int>(
            deadline - now > 0x7FFFFFFF ? 0x7FFFFFFF : deadline - now);
        pollfd p{fd, POLLOUT, 0};
        const int rc = poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
          result = vqnet::MapErrno(errno);
        } else if (rc == 0) {
          result = -1;
        } else {
          int err = 0;
          socklen_t len = sizeof(err);
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            err = errno;
          }
          result = err == 0 ? 0 : vqnet::MapErrno(err);
        }
        break;
      }
    }
  }
  fcntl(fd, F_SETFL, flags);
  return result;
}
