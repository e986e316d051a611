/*
 * Binds a UDP socket for tests and drains what a sender has put in it, keeping each datagram's
 * bytes together with the destination address from IP_PKTINFO. The constructor leaves the
 * descriptor empty and port() at 0 on any failure. After construction, callers either call Take at
 * once or call WaitReadable first. Join, Pid and WaitForUdpListener are free helpers for
 * concatenating payloads, reading a transport stream PID and polling /proc/net/udp until some
 * process has bound a port.
 */
#include "ts/udp_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "common/test_support.h"

namespace ts_test {

UdpCapture::UdpCapture(const std::string& address, int port,
                       const std::string& group) {
  fd_.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) return;
  const int on = 1;
  // IP_PKTINFO makes recvmsg attach the destination address of each datagram, which Take copies
  // into Datagram::to; without it multicast and unicast arrivals could not be told apart.
  setsockopt(fd_.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Room for a whole test's datagrams; the forced size needs root, the
  // plain one is capped by the system.
  const int room = 16 << 20;
  if (setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) !=
      0) {
    setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  // getsockname reads back the port the kernel picked when port is 0, so port_ is the real bound
  // port.
  if (bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    fd_.Reset();
    return;
  }
  if (!group.empty()) {
    ip_mreq m{};
    inet_pton(AF_INET, group.c_str(), &m.imr_multiaddr);
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd_.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) !=
        0) {
      fd_.Reset();
      return;
    }
  }
  // Only reached when bind and any group join have succeeded, so a port of 0 signals a failed
  // capture.
  port_ = ntohs(a.sin_port);
}

std::vector<Datagram> UdpCapture::Take() {
  std::vector<Datagram> out;
  for (;;) {
    uint8_t buffer[2048];
    char control[256];
    iovec io{buffer, sizeof buffer};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    // The socket is non-blocking, so once the queue is empty recvmsg fails (EAGAIN) and the loop
    // ends with whatever was collected, possibly nothing.
    const ssize_t n = recvmsg(fd_.Get(), &m, 0);
    if (n < 0) return out;
    Datagram d;
    d.bytes.assign(buffer, buffer + n);
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        d.to = text;
      }
    }
    out.push_back(std::move(d));
  }
}

bool UdpCapture::WaitReadable(int timeoutMs) {
  pollfd p{fd_.Get(), POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

Bytes Join(const std::vector<Datagram>& datagrams) {
  Bytes out;
  for (const Datagram& d : datagrams) {
    out.insert(out.end(), d.bytes.begin(), d.bytes.end());
  }
  return out;
}

uint16_t Pid(const Bytes& packet) {
  // The PID is the 13 bits after the sync byte: the low 5 bits of byte 1 and all of byte 2. For
  // example, bytes 0x41 and 0x00 give (0x01 << 8) | 0x00 = 256. The packet needs at least 3 bytes.
  return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

bool WaitForUdpListener(int port, int timeoutMs) {
  char any[32], local[32];
  // /proc/net/udp prints the local address as hex IP:port with the IPv4 address in host
  // (little-endian) order. Port 5000 becomes "00000000:1388" for any address and "0100007F:1388"
  // for 127.0.0.1.
  snprintf(any, sizeof any, "00000000:%04X", port);
  snprintf(local, sizeof local, "0100007F:%04X", port);
  return testing_support::WaitUntil(
      [&] {
        std::istringstream lines(testing_support::ReadFile("/proc/net/udp"));
        std::string line;
        while (std::getline(lines, line)) {
          std::istringstream fields(line);
          std::string slot, address;
          fields >> slot >> address;
          if (address == any || address == local) return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace ts_test
