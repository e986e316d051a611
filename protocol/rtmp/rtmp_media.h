// FLV-style bodies of the media messages and their sequence headers, and
// the Annex-B walk that feeds them.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_MEDIA_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_MEDIA_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtmp/rtmp_bytes.h"

namespace rtmp {

// NAL unit types the sender looks at.
constexpr int kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalAud = 9;

struct NalUnit {
  const uint8_t* data;  // first byte is the NAL header
  size_t size;
  int type() const { return data[0] & 0x1F; }
};

// Splits an Annex-B access unit at its 3- and 4-byte start codes. Bytes
// before the first start code are ignored; zero bytes that trail a NAL unit
// (the leading zero of a following 4-byte start code, or padding) are not
// part of it. Empty NAL units are left out.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);
// The same into *nals (emptied first), whose memory a caller reuses.
void SplitAnnexB(const uint8_t* data, size_t size, std::vector<NalUnit>* nals);

// The video message of one access unit: key flag ? 0x17 : 0x27, 0x01,
// composition time 0, then every NAL unit except SEI, SPS, PPS and access
// unit delimiters, each behind its 32-bit big-endian length.
//
// VideoBodySize is its length, 0 when no NAL unit is left to send.
// WriteVideoBody hands its bytes in order to put(const uint8_t*, size_t),
// so a sender can chunk them straight from the access unit. BuildVideoBody
// gathers them into one buffer; false (body untouched) for an empty one.
inline bool IsSentInVideoBody(const NalUnit& n) {
  const int t = n.type();
  return t != kNalSei && t != kNalSps && t != kNalPps && t != kNalAud;
}

size_t VideoBodySize(const std::vector<NalUnit>& nals);

template <typename Put>
void WriteVideoBody(const std::vector<NalUnit>& nals, bool key, Put&& put) {
  const uint8_t head[5] = {static_cast<uint8_t>(key ? 0x17 : 0x27), 0x01, 0, 0,
                           0};
  put(head, sizeof head);
  for (const NalUnit& n : nals) {
    if (!IsSentInVideoBody(n)) continue;
    uint8_t length[4];
    SetBe32(length, static_cast<uint32_t>(n.size));
    put(length, sizeof length);
    put(n.data, n.size);
  }
}

bool BuildVideoBody(const std::vector<NalUnit>& nals, bool key,
                    std::vector<uint8_t>* body);

// The AVC sequence header (AVCDecoderConfigurationRecord behind 0x17 0x00
// and composition time 0) of one SPS and one PPS, NAL header byte included.
// False when the SPS is shorter than 4 bytes or either set is empty or
// longer than 65535 bytes.
bool BuildAvcSequenceHeader(const std::vector<uint8_t>& sps,
                            const std::vector<uint8_t>& pps,
                            std::vector<uint8_t>* body);

// The FLV audio tag byte of AAC at this rate: sound format 10, 16-bit
// samples, rate bits from the sample rate, stereo bit when channels is 2.
uint8_t AacTagByte(int sampleRate, int channels);

// The AudioSpecificConfig of AAC LC (object type 2, what the encoder
// produces): 2 bytes for the standard rates (0x11 0x90 for 48 kHz stereo),
// 5 bytes with the explicit frequency for any other rate.
std::vector<uint8_t> AacLcConfig(int sampleRate, int channels);

// tag byte, 0x00, configuration.
std::vector<uint8_t> BuildAacSequenceHeader(int sampleRate, int channels);

// tag byte, 0x01, the raw AAC frame (an ADTS header, with or without CRC,
// is taken off first). False when nothing is left of the frame.
bool BuildAudioBody(uint8_t tagByte, const uint8_t* frame, size_t size,
                    std::vector<uint8_t>* body);

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_MEDIA_H_
