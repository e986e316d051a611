/*
 * Builds the single program's PAT and PMT sections, each sealed with its CRC, and the video and
 * audio PES buffers, writing timestamps as 5-byte PTS/DTS fields and the clock as a 6-byte PCR
 * field. Sections are written into a caller's buffer of kMaxSection bytes. SealSection appends 4
 * CRC bytes after each section, so a section must leave room for them. StuffingField serves the
 * packet writers in the header, which pad short packets with it.
 */
#include "ts/ts_packets.h"

#include "ts/ts_crc.h"

namespace ts {

namespace {

// Appends the CRC of section[0, size) after it; returns the new size.
size_t SealSection(uint8_t* section, size_t size) {
  // The caller must leave 4 bytes free after size; the CRC covers the whole section from the table
  // id and is stored most significant byte first.
  const uint32_t crc = Crc32Mpeg2(section, size);
  section[size] = static_cast<uint8_t>(crc >> 24);
  section[size + 1] = static_cast<uint8_t>(crc >> 16);
  section[size + 2] = static_cast<uint8_t>(crc >> 8);
  section[size + 3] = static_cast<uint8_t>(crc);
  return size + 4;
}

}  // namespace

size_t BuildPat(uint8_t out[kMaxSection]) {
  // The section length of 13 counts the bytes after the length field: the 9 below it plus the
  // 4-byte CRC.
  const uint8_t pat[] = {
      0x00,  // table id
      0xB0,
      13,  // section length
      0x00,
      0x01,  // transport stream id 1
      0xC1,
      0x00,
      0x00,  // version 0, current; sections
      0x00,
      0x01,  // program 1
      static_cast<uint8_t>(0xE0 | (kPidPmt >> 8)),
      static_cast<uint8_t>(kPidPmt & 0xFF),  // its PMT
  };
  for (size_t i = 0; i < sizeof pat; ++i) out[i] = pat[i];
  return SealSection(out, sizeof pat);
}

size_t BuildPmt(bool hasAudio, uint8_t out[kMaxSection]) {
  // The section length counts from the byte after it through the CRC: the 14 head bytes after it
  // plus 4 give 18, and the 5-byte audio entry makes 23.
  const uint8_t head[] = {
      0x02,  // table id
      0xB0,
      static_cast<uint8_t>(hasAudio ? 23 : 18),  // section length
      0x00,
      0x01,  // program 1
      0xC1,
      0x00,
      0x00,  // version 0, current
      static_cast<uint8_t>(0xE0 | (kPidVideo >> 8)),
      static_cast<uint8_t>(kPidVideo & 0xFF),  // PCR PID
      0xF0,
      0x00,  // no program info
      0x1B,  // H.264
      static_cast<uint8_t>(0xE0 | (kPidVideo >> 8)),
      static_cast<uint8_t>(kPidVideo & 0xFF),
      0xF0,
      0x00,
  };
  size_t n = 0;
  for (uint8_t b : head) out[n++] = b;
  if (hasAudio) {
    const uint8_t audio[] = {0x0F,  // AAC with ADTS
                             static_cast<uint8_t>(0xE0 | (kPidAudio >> 8)),
                             static_cast<uint8_t>(kPidAudio & 0xFF), 0xF0,
                             0x00};
    for (uint8_t b : audio) out[n++] = b;
  }
  return SealSection(out, n);
}

// Bits 32..30 go to bits 3..1 of out[0], bits 29..15 to out[1..2], and bits 14..0 to out[3..4];
// each group is followed by a marker bit set to 1.
void PutTimestamp(uint8_t prefix, uint64_t ts, uint8_t out[5]) {
  ts &= kTimestampMask;
  out[0] = static_cast<uint8_t>((prefix << 4) | ((ts >> 29) & 0x0E) | 1);
  out[1] = static_cast<uint8_t>(ts >> 22);
  out[2] = static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1);
  out[3] = static_cast<uint8_t>(ts >> 7);
  out[4] = static_cast<uint8_t>(((ts << 1) & 0xFE) | 1);
}

// out[0..3] hold base bits 32..1, the top bit of out[4] holds bit 0 followed by the reserved bits,
// and the low extension bits in out[5] are 0.
void PutPcr(uint64_t base, uint8_t out[6]) {
  base &= kTimestampMask;
  out[0] = static_cast<uint8_t>(base >> 25);
  out[1] = static_cast<uint8_t>(base >> 17);
  out[2] = static_cast<uint8_t>(base >> 9);
  out[3] = static_cast<uint8_t>(base >> 1);
  out[4] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);  // extension 0
  out[5] = 0;
}

void BuildVideoPes(const uint8_t* unit, size_t size, uint64_t pts, uint64_t dts,
                   std::vector<uint8_t>* out) {
  out->resize(kVideoPesHeader + size);
  uint8_t* p = out->data();
  // The header is 9 bytes, with PTS at 9 and DTS at 14 (header data length 10, two 5-byte fields).
  // The 6-byte access unit delimiter at 19 ends at 25, which is kVideoPesHeader.
  const uint8_t head[] = {0x00, 0x00, 0x01, 0xE0,  // video stream 0
                          0x00, 0x00,              // length: unbounded
                          0x80, 0xC0, 10};         // PTS and DTS
  for (size_t i = 0; i < sizeof head; ++i) p[i] = head[i];
  PutTimestamp(0x3, pts, p + 9);
  PutTimestamp(0x1, dts, p + 14);
  const uint8_t aud[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
  for (size_t i = 0; i < sizeof aud; ++i) p[19 + i] = aud[i];
  for (size_t i = 0; i < size; ++i) p[kVideoPesHeader + i] = unit[i];
}

bool BuildAudioPes(const uint8_t* frame, size_t size, uint64_t pts,
                   std::vector<uint8_t>* out) {
  if (size > kMaxAudioFrame) return false;
  out->resize(kAudioPesHeader + size);
  uint8_t* p = out->data();
  // The PES length counts the bytes after the length field: 3 header bytes, the 5-byte PTS and the
  // frame; kMaxAudioFrame keeps this within 0xFFFF.
  const size_t length = size + 8;
  const uint8_t head[] = {0x00,
                          0x00,
                          0x01,
                          0xC0,  // audio stream 0
                          static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length),
                          0x80,
                          0x80,
                          5};  // PTS only
  for (size_t i = 0; i < sizeof head; ++i) p[i] = head[i];
  PutTimestamp(0x2, pts, p + 9);
  for (size_t i = 0; i < size; ++i) p[kAudioPesHeader + i] = frame[i];
  return true;
}

namespace detail {

// length counts the bytes after the length byte; with 0 only p[4] is written and the payload
// starts at 5. Example: 180 bytes left gives length 3, so p[5] holds the flags, p[6..7] hold 0xFF,
// and the payload fills 8..187.
size_t StuffingField(uint8_t* p, size_t length) {
  p[4] = static_cast<uint8_t>(length);
  if (length > 0) {
    p[5] = 0x00;
    for (size_t i = 6; i < 5 + length; ++i) p[i] = 0xFF;
  }
  return 5 + length;
}

}  // namespace detail

}  // namespace ts
