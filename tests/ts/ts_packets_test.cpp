// The transport stream's bytes without sockets: the tables against
// hand-made bytes (their CRCs computed apart from this code), the CRC's
// check value, timestamp and PCR fields, and how sections and PES are cut
// into packets.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ts/ts_crc.h"
#include "ts/ts_packets.h"

namespace ts {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs WritePes and copies each 188-byte packet its callback hands over, in order. cc is the
// caller's continuity counter, which WritePes advances once per packet, so a test can check its
// value afterwards.
std::vector<Bytes> Cut(uint16_t pid, const Bytes& pes, uint8_t* cc,
                       bool withPcr, uint64_t pcr = 0) {
  std::vector<Bytes> packets;
  WritePes(pid, pes.data(), pes.size(), cc, withPcr, pcr,
           [&packets](const uint8_t* p) {
             packets.emplace_back(p, p + kPacketSize);
           });
  return packets;
}

// Builds a table into a buffer of kMaxSection bytes and keeps only the n bytes the builder reports
// written.
Bytes Section(size_t (*build)(uint8_t*)) {
  uint8_t out[kMaxSection];
  const size_t n = build(out);
  return Bytes(out, out + n);
}

TEST(TsCrcTest, CheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(
      Crc32Mpeg2(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
      0x0376E6E7u);
  // With no input the result is the initial register value, so no final inversion is applied to
  // the CRC.
  EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(TsTablesTest, PatAndPmtBytes) {
  EXPECT_EQ(Section(&BuildPat),
            (Bytes{0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01,
                   0xF0, 0x01, 0x2E, 0x70, 0x19, 0x05}));
  uint8_t out[kMaxSection];
  const size_t video = BuildPmt(false, out);
  EXPECT_EQ(
      Bytes(out, out + video),
      (Bytes{0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
             0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x15, 0xBD, 0x4D, 0x56}));
  const size_t both = BuildPmt(true, out);
  EXPECT_EQ(Bytes(out, out + both),
            (Bytes{0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1,
                   0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x0F,
                   0xE1, 0x01, 0xF0, 0x00, 0x2F, 0x44, 0xB9, 0x9B}));
}

TEST(TsTablesTest, SectionPacket) {
  uint8_t pat[kMaxSection];
  const size_t n = BuildPat(pat);
  // Starting at 15 shows the counter wrapping: the one packet carries 15 and leaves 0 behind.
  uint8_t cc = 15;
  Bytes packet;
  WriteSection(kPidPat, pat, n, &cc, [&packet](const uint8_t* p) {
    packet.assign(p, p + kPacketSize);
  });
  // Four header bytes and a zero pointer field put the section at offset 5.
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 5),
            (Bytes{0x47, 0x40, 0x00, 0x1F, 0x00}));
  EXPECT_EQ(Bytes(packet.begin() + 5, packet.begin() + 5 + n),
            Bytes(pat, pat + n));
  for (size_t i = 5 + n; i < kPacketSize; ++i) EXPECT_EQ(packet[i], 0xFF) << i;
  EXPECT_EQ(cc, 0);  // modulo 16
}

TEST(TsTimestampTest, Fields) {
  struct Case {
    uint8_t prefix;
    uint64_t ts;
    Bytes bytes;
  } cases[] = {
      {0x2, 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
      {0x3, 90000, {0x31, 0x00, 0x05, 0xBF, 0x21}},
      {0x1, (uint64_t{1} << 33) - 1, {0x1F, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Above 2^32: bit 32 is written; above 2^33: the rest is dropped.
      {0x2, (uint64_t{1} << 32) + 5, {0x29, 0x00, 0x01, 0x00, 0x0B}},
      {0x2, (uint64_t{1} << 33) + 5, {0x21, 0x00, 0x01, 0x00, 0x0B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ts);
    uint8_t out[5];
    PutTimestamp(c.prefix, c.ts, out);
    EXPECT_EQ(Bytes(out, out + 5), c.bytes);
  }
  uint8_t pcr[6];
  PutPcr((uint64_t{1} << 33) + 90001, pcr);  // base 90001
  EXPECT_EQ(Bytes(pcr, pcr + 6), (Bytes{0x00, 0x00, 0xAF, 0xC8, 0xFE, 0x00}));
}

TEST(TsPesTest, Headers) {
  const Bytes unit = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88};
  Bytes pes;
  BuildVideoPes(unit.data(), unit.size(), 90000, 87000, &pes);
  // The video PES is kVideoPesHeader bytes followed by the unit: a 9-byte header, PTS and DTS of 5
  // bytes each, then six added bytes up to offset 25 before the unit.
  ASSERT_EQ(pes.size(), kVideoPesHeader + unit.size());
  EXPECT_EQ(Bytes(pes.begin(), pes.begin() + 9),
            (Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0xC0, 0x0A}));
  EXPECT_EQ(pes[9] >> 4, 0x3);   // PTS
  EXPECT_EQ(pes[14] >> 4, 0x1);  // DTS
  EXPECT_EQ(Bytes(pes.begin() + 19, pes.begin() + 25),
            (Bytes{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0}));
  EXPECT_EQ(Bytes(pes.begin() + 25, pes.end()), unit);

  const Bytes frame(100, 0x21);
  ASSERT_TRUE(BuildAudioPes(frame.data(), frame.size(), 1920, &pes));
  // 114 = 9 header bytes + 5 PTS bytes + 100, since audio carries only a PTS. The length field
  // holds 108, the bytes after its own six-byte prefix.
  ASSERT_EQ(pes.size(), 114u);
  EXPECT_EQ(Bytes(pes.begin(), pes.begin() + 9),
            (Bytes{0x00, 0x00, 0x01, 0xC0, 0x00, 108, 0x80, 0x80, 0x05}));
  EXPECT_EQ(pes[9] >> 4, 0x2);
  const Bytes huge(kMaxAudioFrame + 1, 0);
  // A frame over kMaxAudioFrame is refused, and pes keeps what the previous call built.
  EXPECT_FALSE(BuildAudioPes(huge.data(), huge.size(), 0, &pes));
  EXPECT_EQ(pes.size(), 114u);  // untouched
}

TEST(TsPesTest, AudioFrameOfOneHundredBytes) {
  const Bytes frame(100, 0x21);
  Bytes pes;
  ASSERT_TRUE(BuildAudioPes(frame.data(), frame.size(), 0, &pes));
  uint8_t cc = 3;
  const auto packets = Cut(kPidAudio, pes, &cc, false);
  // The 114-byte PES leaves 70 of the 184 payload bytes free, so an adaptation field takes them.
  // It holds a length byte of 69, a flags byte, and 68 stuffing bytes at offsets 6 to 73, with the
  // PES at 74 to 187.
  ASSERT_EQ(packets.size(), 1u);
  const Bytes& p = packets[0];
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 6),
            (Bytes{0x47, 0x41, 0x01, 0x33, 69, 0x00}));
  for (size_t i = 6; i < 74; ++i) EXPECT_EQ(p[i], 0xFF) << i;
  EXPECT_EQ(Bytes(p.begin() + 74, p.end()), pes);
  EXPECT_EQ(cc, 4);
}

TEST(TsPesTest, VideoUnitOf170Bytes) {
  Bytes unit(170, 0x44);
  Bytes pes;
  BuildVideoPes(unit.data(), unit.size(), 0x1234, 0x1234, &pes);
  // 195 = 25 header bytes + 170.
  ASSERT_EQ(pes.size(), 195u);
  uint8_t cc = 0;
  const auto packets = Cut(kPidVideo, pes, &cc, true, 0x1234);
  ASSERT_EQ(packets.size(), 2u);
  const Bytes& a = packets[0];
  // Start, PID 0x100, adaptation field of 7: the PCR flag and the PCR.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 6),
            (Bytes{0x47, 0x41, 0x00, 0x30, 7, 0x10}));
  uint8_t pcr[6];
  PutPcr(0x1234, pcr);
  EXPECT_EQ(Bytes(a.begin() + 6, a.begin() + 12), Bytes(pcr, pcr + 6));
  // The first packet's 12 bytes of header and PCR field leave 176 for the PES; the remaining 19 go
  // in the second packet.
  EXPECT_EQ(Bytes(a.begin() + 12, a.end()),
            Bytes(pes.begin(), pes.begin() + 176));
  const Bytes& b = packets[1];
  // 19 payload bytes leave 165 free: a length byte of 164, the flags byte, then stuffing up to
  // offset 168, with the payload from 169.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6),
            (Bytes{0x47, 0x01, 0x00, 0x31, 164, 0x00}));
  for (size_t i = 6; i < 169; ++i) EXPECT_EQ(b[i], 0xFF) << i;
  EXPECT_EQ(Bytes(b.begin() + 169, b.end()),
            Bytes(pes.begin() + 176, pes.end()));
}

// Packet counts and the payload they carry for PES lengths around the
// packet boundaries; the PES always reads back whole.
TEST(TsPesTest, CuttingAroundTheBoundaries) {
  // Each packet carries 184 payload bytes, or 176 in the first one when it carries a PCR. So 3000
  // bytes need 17 packets: 176 + 15 x 184 = 2936 falls short, while 176 + 16 x 184 = 3120 covers
  // it.
  struct Case {
    size_t size;
    bool pcr;
    size_t packets;
  } cases[] = {
      {1, false, 1},   {183, false, 1}, {184, false, 1}, {185, false, 2},
      {368, false, 2}, {369, false, 3}, {175, true, 1},  {176, true, 1},
      {177, true, 2},  {360, true, 2},  {361, true, 3},  {3000, true, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes pes(c.size);
    for (size_t i = 0; i < pes.size(); ++i) pes[i] = static_cast<uint8_t>(i);
    // Starting at 14 makes the counter wrap through 15 to 0 in the cases with three or more
    // packets.
    uint8_t cc = 14;
    const auto packets = Cut(kPidVideo, pes, &cc, c.pcr);
    ASSERT_EQ(packets.size(), c.packets);
    Bytes back;
    for (size_t k = 0; k < packets.size(); ++k) {
      const Bytes& p = packets[k];
      EXPECT_EQ(p[0], 0x47);
      EXPECT_EQ((p[1] & 0x40) != 0, k == 0);  // unit start
      EXPECT_EQ(p[3] & 0x0F, (14 + k) % 16);  // continuity
      size_t payload = 4;
      // With the adaptation flag set, the payload starts after the 4-byte header, the length byte
      // and the field it counts.
      if (p[3] & 0x20) payload = 5 + p[4];
      if (c.pcr) {
        EXPECT_EQ(k == 0, (p[3] & 0x20) && p[4] >= 7 && p[5] == 0x10);
      }
      back.insert(back.end(), p.begin() + payload, p.end());
    }
    EXPECT_EQ(back, pes);
  }
}

}  // namespace
}  // namespace ts
