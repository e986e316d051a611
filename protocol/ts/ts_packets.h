// The MPEG-2 transport stream as this sender writes it, without sockets:
// one program with H.264 video and optional AAC (ADTS) audio, its PAT and
// PMT, the PES headers and the cutting of a section or PES into 188-byte
// packets. Packets are built in a caller's buffer and handed to a sink one
// at a time; nothing here allocates per packet.
//
// Layout: PAT on PID 0, PMT on PID 0x1001 (program 1), video on 0x100
// (stream type 0x1B, which also carries the PCR), audio on 0x101 (stream
// type 0x0F).
#ifndef KESTRIUM_PROTOCOL_TS_TS_PACKETS_H_
#define KESTRIUM_PROTOCOL_TS_TS_PACKETS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ts {

constexpr size_t kPacketSize = 188;
constexpr uint16_t kPidPat = 0x0000;
constexpr uint16_t kPidPmt = 0x1001;
constexpr uint16_t kPidVideo = 0x0100;
constexpr uint16_t kPidAudio = 0x0101;
constexpr uint64_t kTimestampMask = (uint64_t{1} << 33) - 1;

// A section always fits one packet.
constexpr size_t kMaxSection = kPacketSize - 5;

// The PAT (16 bytes with its CRC) and the PMT (22 bytes, 27 with audio)
// into out; returns the length.
size_t BuildPat(uint8_t out[kMaxSection]);
size_t BuildPmt(bool hasAudio, uint8_t out[kMaxSection]);

// A 5-byte PTS or DTS field: the 4-bit prefix, then the timestamp modulo
// 2^33 with its three marker bits.
void PutTimestamp(uint8_t prefix, uint64_t ts, uint8_t out[5]);

constexpr size_t kVideoPesHeader = 25;  // with the access unit delimiter
constexpr size_t kAudioPesHeader = 14;
// The largest AAC frame whose PES length still fits its 16-bit field.
constexpr size_t kMaxAudioFrame = 0xFFFF - 8;

// The video PES: header with PTS and DTS (length 0, unbounded), an access
// unit delimiter, then the access unit unchanged. Replaces *out.
void BuildVideoPes(const uint8_t* unit, size_t size, uint64_t pts, uint64_t dts,
                   std::vector<uint8_t>* out);
// The audio PES: header with PTS, then the frame unchanged. False (out
// untouched) for a frame above kMaxAudioFrame.
bool BuildAudioPes(const uint8_t* frame, size_t size, uint64_t pts,
                   std::vector<uint8_t>* out);

// The PCR field of an adaptation field: 33-bit base (modulo 2^33), six
// reserved bits set, extension 0.
void PutPcr(uint64_t base, uint8_t out[6]);

// Packet writers. cc is the stream's continuity counter: each packet
// carries it and it then goes up by one modulo 16. sink(const uint8_t*)
// receives each finished packet, built in one stack buffer.

// A table section: payload only, pointer field 0, stuffed with 0xFF.
template <typename Sink>
void WriteSection(uint16_t pid, const uint8_t* section, size_t size,
                  uint8_t* cc, Sink&& sink);

// A PES, the first packet marked as the unit's start. With withPcr the
// first packet carries an adaptation field of at least 7 bytes with the
// PCR; the last packet (or any shorter one) is padded with an adaptation
// field.
template <typename Sink>
void WritePes(uint16_t pid, const uint8_t* pes, size_t size, uint8_t* cc,
              bool withPcr, uint64_t pcrBase, Sink&& sink);

// ---- implementation ----

namespace detail {

inline void Header(uint8_t* p, uint16_t pid, bool start, uint8_t control,
                   uint8_t* cc) {
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>((start ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
  p[2] = static_cast<uint8_t>(pid);
  p[3] = static_cast<uint8_t>(control | (*cc & 0x0F));
  *cc = static_cast<uint8_t>((*cc + 1) & 0x0F);
}

// Fills p[4..] with an adaptation field of length L (L >= 0) that only
// stuffs: a flags byte 0x00 and L - 1 bytes 0xFF. Returns its end.
size_t StuffingField(uint8_t* p, size_t length);

}  // namespace detail

template <typename Sink>
void WriteSection(uint16_t pid, const uint8_t* section, size_t size,
                  uint8_t* cc, Sink&& sink) {
  uint8_t p[kPacketSize];
  if (size > kMaxSection) return;
  detail::Header(p, pid, true, 0x10, cc);
  p[4] = 0;  // pointer field
  for (size_t i = 0; i < size; ++i) p[5 + i] = section[i];
  for (size_t i = 5 + size; i < kPacketSize; ++i) p[i] = 0xFF;
  sink(static_cast<const uint8_t*>(p));
}

template <typename Sink>
void WritePes(uint16_t pid, const uint8_t* pes, size_t size, uint8_t* cc,
              bool withPcr, uint64_t pcrBase, Sink&& sink) {
  uint8_t p[kPacketSize];
  size_t at = 0;
  bool first = true;
  while (at < size || first) {
    const size_t remaining = size - at;
    size_t payloadStart;
    if (first && withPcr) {
      detail::Header(p, pid, true, 0x30, cc);
      const size_t length = remaining >= 176 ? 7 : 183 - remaining;
      p[4] = static_cast<uint8_t>(length);
      p[5] = 0x10;  // PCR flag
      PutPcr(pcrBase, p + 6);
      for (size_t i = 12; i < 5 + length; ++i) p[i] = 0xFF;
      payloadStart = 5 + length;
    } else if (remaining < 184) {
      detail::Header(p, pid, first, 0x30, cc);
      payloadStart = detail::StuffingField(p, 183 - remaining);
    } else {
      detail::Header(p, pid, first, 0x10, cc);
      payloadStart = 4;
    }
    const size_t n = kPacketSize - payloadStart;
    for (size_t i = 0; i < n; ++i) p[payloadStart + i] = pes[at + i];
    at += n;
    first = false;
    sink(static_cast<const uint8_t*>(p));
  }
}

}  // namespace ts

#endif  // KESTRIUM_PROTOCOL_TS_TS_PACKETS_H_
