/*
 * Parses, prints and converts IPv4 addresses and runs one nonblocking UDP socket. CIpAddress keeps
 * the address and port in network order, so SocketAddress copies both unchanged. Bind must come
 * first: until a socket exists, JoinGroup fails and SendTo reports EBADF. Close leaves any joined
 * group before it releases the socket.
 */
#include "ts/udp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

sockaddr_in SocketAddress(const CIpAddress& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = a.address();
  s.sin_port = a.port();
  return s;
}

}  // namespace

// Returns false, leaving *out untouched, for a port outside 1..65535 or a host that inet_pton
// cannot read as a dotted IPv4 address; no name is looked up.
bool CIpAddress::Parse(const std::string& host, int port, CIpAddress* out) {
  in_addr a{};
  if (port < 1 || port > 65535 || inet_pton(AF_INET, host.c_str(), &a) != 1) {
    return false;
  }
  *out = CIpAddress(a.s_addr, htons(static_cast<uint16_t>(port)));
  return true;
}

bool CIpAddress::IsMulticast() const {
  return (ntohl(address_) & 0xF0000000u) == 0xE0000000u;
}

std::string CIpAddress::ToString() const {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address_;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(port_));
}

bool CUDPSocket::Bind(const CIpAddress& local) {
  // A second Bind fails and keeps the first socket.
  if (socket_) return false;
  port::UniqueFd fd(
      socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const int on = 1;
  const sockaddr_in a = SocketAddress(local);
  if (setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    return false;
  }
  socket_ = std::move(fd);
  local_ = local;
  return true;
}

bool CUDPSocket::JoinGroup(const CIpAddress& group,
                           const CIpAddress& interface) {
  if (!socket_ || !group.IsMulticast()) return false;
  // These are stored before the calls so that LeaveGroup drops this same membership; joined_ is
  // true only if both options were set.
  group_ = group;
  interface_ = interface;
  in_addr ifAddress{};
  ifAddress.s_addr = interface.address();
  ip_mreq request{};
  request.imr_multiaddr.s_addr = group.address();
  request.imr_interface.s_addr = interface.address();
  const bool ok = setsockopt(socket_.Get(), IPPROTO_IP, IP_MULTICAST_IF,
                             &ifAddress, sizeof ifAddress) == 0 &&
                  setsockopt(socket_.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP,
                             &request, sizeof request) == 0;
  joined_ = ok;
  return ok;
}

void CUDPSocket::LeaveGroup() {
  if (!socket_ || !joined_) return;
  ip_mreq request{};
  request.imr_multiaddr.s_addr = group_.address();
  request.imr_interface.s_addr = interface_.address();
  setsockopt(socket_.Get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &request,
             sizeof request);
  joined_ = false;
}

bool CUDPSocket::SendTo(const uint8_t* bytes, size_t length, int* error) {
  if (!socket_) {
    *error = EBADF;
    return false;
  }
  const sockaddr_in to = SocketAddress(destination_);
  // The send is nonblocking, so a full send buffer fails at once; a short send is reported as
  // EMSGSIZE.
  const ssize_t n = port::RetryOnEintr([&] {
    return sendto(socket_.Get(), bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
  });
  if (n == static_cast<ssize_t>(length)) return true;
  *error = n < 0 ? errno : EMSGSIZE;
  return false;
}

void CUDPSocket::Close() {
  // LeaveGroup needs the open socket, so it runs before the reset.
  LeaveGroup();
  socket_.Reset();
}
