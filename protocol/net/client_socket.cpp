#include "net/client_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <utility>

#include "net/socket_errors.h"
#include "port/ticks.h"

namespace {

// The milliseconds left until deadline, as poll takes them.
int RemainingMs(uint64_t deadline) {
  const uint64_t now = port::TickCount64();
  if (now >= deadline) return 0;
  const uint64_t left = deadline - now;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Waits at most timeoutMs for a connect under way on fd: 0 connected, -1
// nothing answered in time, else the error.
int WaitForConnect(int fd, uint32_t timeoutMs) {
  const uint64_t deadline = port::TickCount64() + timeoutMs;
  pollfd p{fd, POLLOUT, 0};
  // An interrupted wait goes on with the time that is left.
  const int rc =
      port::RetryOnEintr([&] { return poll(&p, 1, RemainingMs(deadline)); });
  if (rc < 0) return vqnet::MapErrno(errno);
  if (rc == 0) return -1;
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err == 0 ? 0 : vqnet::MapErrno(err);
}

}  // namespace

CClientSocket::~CClientSocket() { CClientSocket::Close(); }

int CClientSocket::Create() {
  Close();
  port::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    const int code = vqnet::MapErrno(errno);
    Close();
    return code;
  }
  socket_ = std::move(fd);
  return 0;
}

void CClientSocket::Close() { socket_.Reset(); }

int CClientSocket::Connect(uint32_t ip, uint16_t port, uint32_t timeoutMs) {
  const int fd = socket_.Get();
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
    // EINTR leaves the connect running, like EINPROGRESS: it is not retried.
    result = errno == EINPROGRESS || errno == EINTR
                 ? WaitForConnect(fd, timeoutMs)
                 : vqnet::MapErrno(errno);
  }
  fcntl(fd, F_SETFL, flags);
  return result;
}
