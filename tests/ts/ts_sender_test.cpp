// The TS sender through its exports, on loopback: what each destination
// receives (the same packets, in list order), the tables and counters in
// the stream, ffprobe reading the stream from a UDP socket, and, in a
// network namespace of its own, a multicast group and a destination that
// has no route.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_main.h"
#include "common/test_support.h"
#include "libvqprotocol.h"
#include "port/log.h"
#include "rtmp/rtmp_peers.h"
#include "ts/ts_sender.h"
#include "ts/udp_capture.h"

namespace {

using ts_test::Bytes;
using ts_test::Datagram;
using ts_test::Pid;
using ts_test::UdpCapture;

// The encoder's 32-byte record: key flag, reserved, PTS, DTS (90 kHz).
struct FrameInfo {
  int32_t key = 0;
  int32_t reserved = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  uint8_t tail[8] = {};
};
static_assert(sizeof(FrameInfo) == 32, "EncodedFrameInfo is 32 bytes");

FrameInfo Info(int64_t pts, int64_t dts, bool key = false) {
  FrameInfo f;
  f.key = key ? 1 : 0;
  f.pts = pts;
  f.dts = dts;
  return f;
}

int Write(void* sender, bool video, const Bytes& unit, const FrameInfo& info) {
  return VQL_WriteTSData(sender, video ? 1 : 0, unit.data(),
                         static_cast<int>(unit.size()), &info, sizeof info);
}

std::vector<Bytes> Packets(const std::vector<Datagram>& datagrams) {
  std::vector<Bytes> out;
  for (const Datagram& d : datagrams) out.push_back(d.bytes);
  return out;
}

TEST(TsDestinationsTest, ListsAsTheSettingsHoldThem) {
  const std::string host32(32, '1');
  std::string longList = "127.0.0.1:1;";
  while (longList.size() < 1020) longList += "M";  // one entry of 1008 Ms
  longList += ";127.0.0.1:2";
  // Lists around the 1023 characters that are read. 66 entries of 15
  // characters and one of 20 fill 1010; the next entry, "127.0.0.1:5600",
  // runs past the limit after its colon and is left out whole (never sent
  // to port 560). 67 of 15 and one of 18 end exactly at the limit: all are
  // taken, also when another entry follows.
  std::string entries66, entries67;
  for (int i = 0; i < 66; ++i) entries66 += "127.0.0.1:5601;";
  entries67 = entries66 + "127.0.0.1:5601;";
  entries66 += "127.100.100.1:56010;";
  std::vector<std::string> sentCut(66, "127.0.0.1:5601");
  sentCut.push_back("127.100.100.1:56010");
  std::vector<std::string> sentEnd(67, "127.0.0.1:5601");
  sentEnd.push_back("127.10.10.123:5600");
  struct Case {
    std::string list;
    std::vector<std::string> destinations;
  } cases[] = {
      {"127.0.0.1:8990;127.0.0.1:8991", {"127.0.0.1:8990", "127.0.0.1:8991"}},
      {"M239.1.1.1:5000", {"239.1.1.1:5000"}},
      {"127.0.0.1:1;no colon;127.0.0.1:3", {"127.0.0.1:1"}},
      {"", {}},
      {";127.0.0.1:1", {}},
      {"127.0.0.1:1;", {"127.0.0.1:1"}},
      // No name lookup, no port outside 1..65535: left out, the rest read.
      {"camera.example:5000;127.0.0.1:5", {"127.0.0.1:5"}},
      {"127.0.0.1:0;127.0.0.1:70000;127.0.0.1:x;127.0.0.1:4", {"127.0.0.1:4"}},
      {host32 + ":1;127.0.0.1:2", {}},
      {longList, {"127.0.0.1:1"}},
      {entries66 + "127.0.0.1:5600", sentCut},
      {entries66 + "127.0.0.1:5600;127.0.0.1:7", sentCut},
      {entries67 + "127.10.10.123:5600", sentEnd},
      {entries67 + "127.10.10.123:5600;127.0.0.1:7", sentEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.substr(0, 60));
    std::vector<std::string> got;
    for (const CIpAddress& a : ParseTsDestinations(c.list.c_str())) {
      got.push_back(a.ToString());
    }
    EXPECT_EQ(got, c.destinations);
  }
  EXPECT_TRUE(ParseTsDestinations(nullptr).empty());
}

// Two destinations on one port, told apart by the address each datagram
// was sent to: every packet goes to the first, then the same packet to the
// second.
TEST(TsSenderTest, EveryDestinationGetsTheSamePacketsInOrder) {
  UdpCapture capture("0.0.0.0");
  ASSERT_NE(capture.port(), 0);
  const std::string port = std::to_string(capture.port());
  void* sender = VQL_CreateTSSender(
      ("127.0.0.1:" + port + ";127.0.0.2:" + port).c_str(), 1);
  ASSERT_NE(sender, nullptr);
  const Bytes unit(3000, 0x41), frame(300, 0x21);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Write(sender, true, unit, Info(3600 * i, 3600 * i, i == 0)), 1);
    EXPECT_EQ(Write(sender, false, frame, Info(1920 * i, 0)), 1);
  }
  const auto got = capture.Take();
  VQL_DestroyTSSender(sender);
  // 2 tables + 3 x (17 video + 2 audio) packets, each twice.
  ASSERT_EQ(got.size(), 2u * (2 + 3 * 19));
  for (size_t i = 0; i < got.size(); i += 2) {
    EXPECT_EQ(got[i].to, "127.0.0.1") << i;
    EXPECT_EQ(got[i + 1].to, "127.0.0.2") << i;
    EXPECT_EQ(got[i].bytes, got[i + 1].bytes) << i;
    EXPECT_EQ(got[i].bytes.size(), 188u);
  }
}

// The stream as one destination sees it: PAT and PMT before the first
// picture and after pictures 99, 199; continuity counters per PID; the
// PMT names audio only when there is audio.
TEST(TsSenderTest, TablesAndCountersInTheStream) {
  for (int hasAudio : {0, 1}) {
    SCOPED_TRACE(hasAudio);
    UdpCapture capture;
    ASSERT_NE(capture.port(), 0);
    void* sender = VQL_CreateTSSender(
        ("127.0.0.1:" + std::to_string(capture.port())).c_str(), hasAudio);
    const Bytes unit(100, 0x41), frame(100, 0x21);
    std::vector<Bytes> packets;
    std::vector<size_t> tablesAfter;  // pictures written before each PAT
    size_t pictures = 0;
    for (int i = 0; i < 210; ++i) {
      Write(sender, true, unit, Info(3600 * i, 3600 * i));
      ++pictures;
      if (hasAudio) Write(sender, false, frame, Info(1920 * i, 0));
      for (const Bytes& p : Packets(capture.Take())) {
        if (Pid(p) == 0)
          tablesAfter.push_back(pictures - (packets.empty() ? 1 : 0));
        packets.push_back(p);
      }
    }
    VQL_DestroyTSSender(sender);
    EXPECT_EQ(tablesAfter, (std::vector<size_t>{0, 99, 199}));
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(Pid(packets[0]), 0);
    EXPECT_EQ(Pid(packets[1]), 0x1001);
    EXPECT_EQ(Pid(packets[2]), 0x100);
    EXPECT_EQ(packets[1][7], hasAudio ? 23 : 18);  // PMT section length
    std::map<uint16_t, int> next;
    for (size_t i = 0; i < packets.size(); ++i) {
      const uint16_t pid = Pid(packets[i]);
      EXPECT_TRUE(pid == 0 || pid == 0x1001 || pid == 0x100 ||
                  (hasAudio && pid == 0x101))
          << pid;
      const int cc = packets[i][3] & 0x0F;
      if (next.count(pid)) {
        EXPECT_EQ(cc, next[pid]) << "packet " << i;
      }
      next[pid] = (cc + 1) % 16;
    }
  }
}

// Sound that reaches the sender before the first picture (the video
// encoder holds pictures back) still comes after the tables.
TEST(TsSenderTest, TablesComeFirstWhateverStreamStarts) {
  UdpCapture capture;
  void* sender = VQL_CreateTSSender(
      ("127.0.0.1:" + std::to_string(capture.port())).c_str(), 1);
  const Bytes unit(100, 0x41), frame(100, 0x21);
  Write(sender, false, frame, Info(0, 0));
  Write(sender, false, frame, Info(1920, 0));
  Write(sender, true, unit, Info(0, 0));
  std::vector<uint16_t> pids;
  for (const Bytes& p : Packets(capture.Take())) pids.push_back(Pid(p));
  VQL_DestroyTSSender(sender);
  EXPECT_EQ(pids, (std::vector<uint16_t>{0, 0x1001, 0x101, 0x101, 0x100}));
}

TEST(TsSenderTest, NoDestinationAndNullHandle) {
  void* sender = VQL_CreateTSSender("", 1);
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(static_cast<CTSSender*>(sender)->destinationCount(), 0u);
  const Bytes unit(500, 0x41);
  EXPECT_EQ(Write(sender, true, unit, Info(0, 0)), 1);
  EXPECT_EQ(VQL_WriteTSData(sender, 1, unit.data(), 500, nullptr, 0), 1);
  VQL_DestroyTSSender(sender);
  EXPECT_EQ(VQL_WriteTSData(nullptr, 1, unit.data(), 500, nullptr, 0), 0);
  VQL_DestroyTSSender(nullptr);
}

// A 3 s clip of H.264 and AAC to two destinations: ffprobe reading one of
// them from its UDP socket finds both streams with every frame, and the
// packets the other received decode without an error.
TEST(TsSenderTest, FfprobeReadsTheStreamFromUdp) {
  REQUIRE_PROGRAM("ffprobe");
  testing_support::TempDir dir;
  rtmp_test::MediaClip clip;
  ASSERT_TRUE(rtmp_test::MakeClip(dir.path(), 320, 240, 25, 3, &clip));
  // The clip's units start with a delimiter (the clip is cut at them); the
  // encoder's do not, and the sender adds its own.
  for (Bytes& u : clip.video) {
    ASSERT_EQ(Bytes(u.begin(), u.begin() + 5), (Bytes{0, 0, 0, 1, 0x09}));
    u.erase(u.begin(), u.begin() + 6);
  }
  const int probePort = rtmp_test::FreeLoopbackPort();
  rtmp_test::BackgroundProcess probe;
  ASSERT_TRUE(probe.Start(
      {"ffprobe", "-v", "error", "-count_frames", "-show_entries",
       "stream=codec_type,codec_name,nb_read_frames", "-of", "csv=p=0:nk=0",
       "udp://127.0.0.1:" + std::to_string(probePort) + "?timeout=2000000"},
      dir.File("probe.txt")));
  ASSERT_TRUE(ts_test::WaitForUdpListener(probePort, 10000));
  UdpCapture capture;
  void* sender =
      VQL_CreateTSSender(("127.0.0.1:" + std::to_string(capture.port()) +
                          ";127.0.0.1:" + std::to_string(probePort))
                             .c_str(),
                         1);
  std::vector<Datagram> got;
  size_t audio = 0;
  for (size_t v = 0; v < clip.video.size(); ++v) {
    const int64_t pts = 90000 + 3600 * static_cast<int64_t>(v);
    Write(sender, true, clip.video[v], Info(pts, pts, clip.key[v]));
    for (; audio < clip.audio.size() && audio * 1024 * 25 < (v + 1) * 48000;
         ++audio) {
      Write(sender, false, clip.audio[audio],
            Info(90000 + 1920 * static_cast<int64_t>(audio), 0));
    }
    const auto more = capture.Take();
    got.insert(got.end(), more.begin(), more.end());
    // Paced: the reader takes the datagrams as they come.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  VQL_DestroyTSSender(sender);
  int exitCode = -1;
  ASSERT_TRUE(probe.Wait(30000, &exitCode));
  const std::string report = testing_support::ReadFile(dir.File("probe.txt"));
  EXPECT_EQ(exitCode, 0) << report;
  EXPECT_NE(report.find("codec_name=h264,codec_type=video,nb_read_frames=" +
                        std::to_string(clip.video.size())),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("codec_name=aac,codec_type=audio,nb_read_frames=" +
                        std::to_string(audio)),
            std::string::npos)
      << report;
  // Nothing but stream lines (ffprobe lists them per program too): no
  // decode error on the way.
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.empty() || line.rfind("codec_name=", 0) == 0) << line;
  }

  const Bytes joined = ts_test::Join(got);
  testing_support::WriteFile(dir.File("capture.ts"),
                             std::string(joined.begin(), joined.end()));
  EXPECT_EQ(rtmp_test::DecodeErrors(dir.File("capture.ts")), "");
}

// ---- in a network namespace of its own (needs root) ----

// Brings the loopback up and routes multicast through it, as a machine
// without a network would.
bool SetUpLoopbackNetwork() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  rtentry route{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  dst->sin_family = mask->sin_family = AF_INET;
  inet_pton(AF_INET, "224.0.0.0", &dst->sin_addr);
  inet_pton(AF_INET, "240.0.0.0", &mask->sin_addr);
  char dev[] = "lo";
  route.rt_dev = dev;
  route.rt_flags = RTF_UP;
  ok = ok && ioctl(fd, SIOCADDRT, &route) == 0;
  close(fd);
  return ok;
}

constexpr int kNoNamespace = 77;

// How many sockets have joined 239.1.1.1 (from /proc/net/igmp).
int GroupMembers() {
  std::istringstream lines(testing_support::ReadFile("/proc/net/igmp"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string group;
    int users = 0;
    if (fields >> group >> users && group == "010101EF") return users;
  }
  return 0;
}

// The child: a group joined by a listener, a destination with no route
// before it in the list. Prints the packets sent, those the group's
// listener received, the failed datagrams, the warnings logged about them,
// whether every datagram was addressed to the group, and the group's
// members before and after the sender closed.
int MulticastChild() {
  if (unshare(CLONE_NEWNET) != 0) return kNoNamespace;
  if (!SetUpLoopbackNetwork()) return 3;
  struct Log {
    static void Handle(port::LogLevel level, const char* m, void* user) {
      if (level == port::LogLevel::kWarning && std::strstr(m, "10.9.8.7")) {
        ++*static_cast<int*>(user);
      }
    }
  };
  int warnings = 0;
  port::SetLogHandler(&Log::Handle, &warnings);
  UdpCapture listener("0.0.0.0", 5000, "239.1.1.1");
  if (listener.port() == 0) return 4;
  CTSSender sender;
  sender.Open("10.9.8.7:5000;M239.1.1.1:5000", true);
  if (sender.destinationCount() != 2) return 5;
  const Bytes unit(1000, 0x41), frame(200, 0x21);
  size_t packets = 0;
  std::vector<Datagram> got;
  for (int i = 0; i < 20; ++i) {
    const FrameInfo v = Info(3600 * i, 3600 * i);
    sender.Write(true, unit.data(), static_cast<int>(unit.size()), &v, 32);
    const FrameInfo a = Info(1920 * i, 0);
    sender.Write(false, frame.data(), static_cast<int>(frame.size()), &a, 32);
    packets += 6 + 2 + (i == 0 ? 2 : 0);  // 1025 bytes: 6, 214: 2, tables
    const auto more = listener.Take();
    got.insert(got.end(), more.begin(), more.end());
  }
  const uint64_t failed = sender.failedSends();
  const int membersOpen = GroupMembers();  // the listener and the sender
  sender.Close();
  const int membersClosed = GroupMembers();
  port::SetLogHandler(nullptr, nullptr);
  bool groupAddressed = !got.empty();
  for (const Datagram& d : got)
    groupAddressed = groupAddressed && d.to == "239.1.1.1";
  std::printf("%zu %zu %llu %d %d %d %d\n", packets, got.size(),
              static_cast<unsigned long long>(failed), warnings,
              groupAddressed ? 1 : 0, membersOpen, membersClosed);
  return 0;
}
TEST_CHILD_MAIN("ts_multicast", MulticastChild);

TEST(TsNetworkTest, MulticastGroupAndADestinationWithoutRoute) {
  const auto r = testing_support::RunProcess(
      {"/proc/self/exe", testing_support::ChildArgument("ts_multicast")},
      60000);
  REQUIRE_PEER(r.exitCode != kNoNamespace,
               "a network namespace of its own (root)");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  size_t packets = 0, received = 0;
  unsigned long long failed = 0;
  int warnings = 0, groupAddressed = 0, membersOpen = 0, membersClosed = 0;
  in >> packets >> received >> failed >> warnings >> groupAddressed >>
      membersOpen >> membersClosed;
  // The group got every packet although the first destination failed
  // each one; that failure was counted for each and logged once.
  EXPECT_EQ(received, packets);
  EXPECT_EQ(groupAddressed, 1);
  EXPECT_EQ(failed, packets);
  EXPECT_EQ(warnings, 1);
  // The sender joined the group beside the listener and left it on close.
  EXPECT_EQ(membersOpen, 2);
  EXPECT_EQ(membersClosed, 1);
}

}  // namespace
