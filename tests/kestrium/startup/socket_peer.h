// A raw peer of the command socket, for what a well-behaved second start
// never sends.
#ifndef KESTRIUM_TESTS_KESTRIUM_STARTUP_SOCKET_PEER_H_
#define KESTRIUM_TESTS_KESTRIUM_STARTUP_SOCKET_PEER_H_

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "port/fd.h"

namespace startup_test {

// Connects, writes bytes, and returns what comes back until the other end
// closes; "<no connection>" or a trailing "<time-out>" say what went wrong.
inline std::string Exchange(const std::string& socketPath,
                            const std::string& bytes, int timeoutMs = 5000) {
  port::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address),
              sizeof address) != 0) {
    return "<no connection>";
  }
  if (!bytes.empty()) send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  for (;;) {
    pollfd p{fd.Get(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return answer + "<time-out>";
    char buf[64];
    const ssize_t n = read(fd.Get(), buf, sizeof buf);
    if (n <= 0) return answer;
    answer.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace startup_test

#endif  // KESTRIUM_TESTS_KESTRIUM_STARTUP_SOCKET_PEER_H_
