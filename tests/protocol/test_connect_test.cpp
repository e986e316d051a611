// The address parser and VQL_TestConnect against loopback listeners.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libvqprotocol.h"
#include "loopback.h"
#include "net/host_name_resolver.h"
#include "net/server_address.h"
#include "port/ticks.h"

namespace {

// Each row gives an address, whether parsing must succeed, and the expected host and port. The
// rows show that rtmp defaults to 1935 and http to 80 when the port is absent or empty, and that
// an upper-case scheme is accepted. Any other scheme needs an explicit port, and a port outside 1
// to 65535 or with non-digits is refused.
TEST(ServerAddress, HostAndPortTable) {
  const struct {
    const char* address;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"rtmp://live.example/app/key", true, "live.example", 1935},
      {"RTMP://live.example/app", true, "live.example", 1935},
      {"rtmp://10.0.0.5:8080/app/key", true, "10.0.0.5", 8080},
      {"http://update.example/check", true, "update.example", 80},
      {"http://update.example", true, "update.example", 80},
      {"http://update.example:65535/", true, "update.example", 65535},
      {"udp://239.0.0.1:1234", true, "239.0.0.1", 1234},
      {"rtmp://host:/app", true, "host", 1935},  // empty port: the default
      // A ':' in the path is not a port.
      {"rtmp://live.example/app/key:with:colons", true, "live.example", 1935},
      {"rtmp://live.example:1936/app/a:b", true, "live.example", 1936},
      // Refused.
      {"live.example/app", false, "", 0},   // no "//"
      {"udp://239.0.0.1/x", false, "", 0},  // unknown scheme, no port
      {"rtmp:///app", false, "", 0},        // empty host
      {"rtmp://:1935/app", false, "", 0},
      {"rtmp://host:0/app", false, "", 0},
      {"rtmp://host:65536/app", false, "", 0},
      {"rtmp://host:99999999999/app", false, "", 0},
      {"rtmp://host:-1/app", false, "", 0},
      {"rtmp://host:12ab/app", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    vqnet::ServerAddress out;
    // ASSERT rather than EXPECT, since host and port mean nothing after a failed parse;
    // SCOPED_TRACE names the failing address.
    ASSERT_EQ(c.ok, vqnet::ParseServerAddress(c.address, &out));
    if (!c.ok) continue;
    EXPECT_EQ(c.host, out.host);
    EXPECT_EQ(c.port, out.port);
  }
  // A null address with a null output must return false rather than touch either pointer.
  EXPECT_FALSE(vqnet::ParseServerAddress(nullptr, nullptr));
}

TEST(ServerAddress, OnlyTheFirst259CharactersCount) {
  // The port sits past the limit, so it is cut off and the host is all
  // that is left.
  const std::string host(300, 'a');
  vqnet::ServerAddress out;
  ASSERT_TRUE(
      vqnet::ParseServerAddress(("rtmp://" + host + ":99").c_str(), &out));
  EXPECT_EQ(vqnet::kMaxAddress - 7, out.host.size());
  EXPECT_EQ(1935, out.port);
}

std::string Address(const char* scheme, uint16_t port, const char* rest = "") {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + rest;
}

// VQL_TestConnect returns 1 when the connect succeeds within the time-out in milliseconds;
// whatever the scheme or path, a listening socket is all it needs.
TEST(TestConnect, OpenPortAnswers) {
  loopback::Listener listener;
  EXPECT_EQ(1, VQL_TestConnect(
                   Address("rtmp", listener.port(), "/live/x").c_str(), 2000));
  EXPECT_EQ(1, VQL_TestConnect(Address("http", listener.port()).c_str(), 2000));
  // A name through the real lookup of the hosts file.
  EXPECT_EQ(1,
            VQL_TestConnect(
                ("rtmp://localhost:" + std::to_string(listener.port()) + "/a/b")
                    .c_str(),
                2000));
}

// A refused connect must give 0 well under the 5000 ms time-out; 2500 ms leaves room for a slow
// machine.
TEST(TestConnect, RefusalReturnsAtOnce) {
  const uint64_t start = port::TickCount64();
  EXPECT_EQ(0,
            VQL_TestConnect(
                Address("rtmp", loopback::ClosedPort(), "/a/b").c_str(), 5000));
  EXPECT_LT(port::TickCount64() - start, 2500u);
}

// The parser refuses each of these: no scheme, an unknown scheme, port 0, a port over 65535, and
// null. The one-second bound shows the call returns before waiting on the 5000 ms time-out.
TEST(TestConnect, MalformedAddressesFailWithoutConnecting) {
  const char* bad[] = {
      "127.0.0.1:1935/live",
      "ftp://127.0.0.1/x",
      "rtmp://127.0.0.1:0/x",
      "rtmp://127.0.0.1:70000/x",
      nullptr,
  };
  for (const char* address : bad) {
    SCOPED_TRACE(address ? address : "(null)");
    const uint64_t start = port::TickCount64();
    EXPECT_EQ(0, VQL_TestConnect(address, 5000));
    EXPECT_LT(port::TickCount64() - start, 1000u);
  }
}

// A listener that never accepts, with its queue filled: further connects
// get no answer at all.
TEST(TestConnect, UnansweredConnectEndsWithinTheTimeOut) {
  loopback::Listener listener(0);
  std::vector<port::UniqueFd> fillers;
  bool full = false;
  // Opens non-blocking connects until one is not writable within 200 ms, which marks the accept
  // queue as full; at most 16 tries.
  for (int i = 0; i < 16 && !full; ++i) {
    const int fd =
        socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(listener.port());
    addr.sin_addr.s_addr = loopback::Ip();
    // Kept for the rest of the test, so each socket goes on holding its place in the queue.
    fillers.emplace_back(fd);
    const int rc =
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // The outcome of a connect under way shows in the poll below.
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    pollfd p{fd, POLLOUT, 0};
    // poll returning 0 means the connect got no answer in 200 ms.
    full = poll(&p, 1, 200) == 0;
  }
  ASSERT_TRUE(full) << "the accept queue never filled";
  const uint64_t start = port::TickCount64();
  EXPECT_EQ(0, VQL_TestConnect(Address("rtmp", listener.port(), "/a/b").c_str(),
                               300));
  const uint64_t waited = port::TickCount64() - start;
  // The 300 ms time-out must be used up: 290 allows ten milliseconds of tick granularity, and 2000
  // bounds any overrun.
  EXPECT_GE(waited, 290u);
  EXPECT_LT(waited, 2000u);
}

// The lookup of a name counts against the time-out as well.
std::atomic<bool> g_lookupRelease{false};
// Blocks in 5 ms sleeps until the test releases it, then answers with the loopback address in
// network byte order.
int HangingLookup(const char*, uint32_t* address) {
  while (!g_lookupRelease.load()) port::SleepMs(5);
  *address = htonl(INADDR_LOOPBACK);
  return 0;
}

TEST(TestConnect, SlowLookupCountsAgainstTheTimeOut) {
  g_lookupRelease.store(false);
  vqnet::SetHostLookupForTest(&HangingLookup);
  const uint64_t start = port::TickCount64();
  // The name goes through HangingLookup, which cannot return before the release, so only the
  // time-out can end this call with 0.
  EXPECT_EQ(0, VQL_TestConnect("rtmp://slow.example/live/x", 300));
  const uint64_t waited = port::TickCount64() - start;
  // Released only after the measurement, so the lookup cannot finish inside VQL_TestConnect's
  // time-out.
  g_lookupRelease.store(true);
  EXPECT_LT(waited, 2000u);
  EXPECT_GE(waited, 290u);
  port::SleepMs(30);  // the abandoned lookup thread finishes
  // Unhooked once the lookup thread has had time to finish, so later tests do not reach
  // HangingLookup.
  vqnet::SetHostLookupForTest(nullptr);
}

}  // namespace
