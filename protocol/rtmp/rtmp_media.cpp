/*
 * Turns encoder output into RTMP media message bodies. SplitAnnexB cuts an Annex B stream into NAL
 * units that point into the caller's buffer. VideoBodySize works out the size of the body those
 * units make, so BuildVideoBody reserves once before WriteVideoBody fills it. The AAC sequence
 * header carries an AAC LC config built from the sample rate and channel count, and BuildAudioBody
 * strips an ADTS header when one is present.
 */
#include "rtmp/rtmp_media.h"

#include <cstring>

namespace rtmp {

namespace {

int FrequencyIndex(int rate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < 13; ++i) {
    if (kRates[i] == rate) return i;
  }
  // A rate that is not in the table, such as 50000, gets index 15, which makes AacLcConfig write
  // the rate itself.
  return 15;  // explicit frequency follows
}

int ChannelConfiguration(int channels) {
  if (channels >= 1 && channels <= 6) return channels;
  if (channels == 8) return 7;
  return 2;
}

}  // namespace

std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> nals;
  SplitAnnexB(data, size, &nals);
  return nals;
}

void SplitAnnexB(const uint8_t* data, size_t size, std::vector<NalUnit>* nals) {
  nals->clear();
  // Positions just after each start code.
  size_t start = 0;
  bool inNal = false;
  auto close = [&](size_t end) {
    while (end > start && data[end - 1] == 0) --end;
    if (end > start) nals->push_back(NalUnit{data + start, end - start});
  };
  // A start code begins with a zero byte: memchr skips the bytes between
  // zeros many at a time, where a picture of a quarter megabyte walked a
  // byte at a time costs the encoder thread a large part of its budget.
  size_t i = 0;
  // The bound keeps data[i + 1] and data[i + 2] in range, and the memchr length stops before the
  // last two bytes for the same reason.
  while (i + 2 < size) {
    const void* zero = std::memchr(data + i, 0, size - 2 - i);
    if (zero == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
    // For 00 00 00 01 65, the zero at 0 is followed by 00 00, so i moves to 1, where 00 01 follows
    // and the unit starts at 4. Bytes before the first start code never become a unit.
    if (data[i + 1] == 0 && data[i + 2] == 1) {
      if (inNal) close(i);
      i += 3;
      start = i;
      inNal = true;
      continue;
    }
    ++i;
  }
  if (inNal) close(size);
}

size_t VideoBodySize(const std::vector<NalUnit>& nals) {
  size_t total = 0;
  for (const NalUnit& n : nals) {
    if (IsSentInVideoBody(n)) total += 4 + n.size;
  }
  // Five header bytes plus a four-byte length for each unit sent: units of 10 and 20 bytes give 5
  // + 14 + 24 = 43.
  return total == 0 ? 0 : 5 + total;
}

bool BuildVideoBody(const std::vector<NalUnit>& nals, bool key,
                    std::vector<uint8_t>* body) {
  const size_t total = VideoBodySize(nals);
  if (total == 0) return false;
  body->clear();
  body->reserve(total);
  WriteVideoBody(nals, key, [body](const uint8_t* data, size_t size) {
    body->insert(body->end(), data, data + size);
  });
  return true;
}

bool BuildAvcSequenceHeader(const std::vector<uint8_t>& sps,
                            const std::vector<uint8_t>& pps,
                            std::vector<uint8_t>* body) {
  // Bytes 1 to 3 of the SPS are copied into the header, so it needs at least four; both lengths go
  // into 16-bit fields.
  if (sps.size() < 4 || pps.empty() || sps.size() > 65535 ||
      pps.size() > 65535) {
    return false;
  }
  body->clear();
  // There are 11 fixed bytes before the SPS, 2 for its length, 1 for the PPS count and 2 for its
  // length: 16.
  body->reserve(16 + sps.size() + pps.size());
  const uint8_t head[] = {0x17,   0x00,   0x00,   0x00, 0x00, 0x01,
                          sps[1], sps[2], sps[3], 0xFF, 0xE1};
  body->insert(body->end(), head, head + sizeof head);
  PutBe16(static_cast<uint32_t>(sps.size()), body);
  body->insert(body->end(), sps.begin(), sps.end());
  body->push_back(0x01);
  PutBe16(static_cast<uint32_t>(pps.size()), body);
  body->insert(body->end(), pps.begin(), pps.end());
  return true;
}

uint8_t AacTagByte(int sampleRate, int channels) {
  uint8_t tag;
  if (sampleRate == 5512 || sampleRate == 5513) {
    tag = 0xA2;
  } else if (sampleRate == 11025) {
    tag = 0xA6;
  } else if (sampleRate == 22050) {
    tag = 0xAA;
  } else {
    tag = 0xAE;
  }
  // Every rate not listed shares the last base byte; only exactly two channels add one.
  return channels == 2 ? tag + 1 : tag;
}

std::vector<uint8_t> AacLcConfig(int sampleRate, int channels) {
  constexpr uint32_t kObjectTypeLc = 2;
  const uint32_t index = static_cast<uint32_t>(FrequencyIndex(sampleRate));
  const uint32_t chan = static_cast<uint32_t>(ChannelConfiguration(channels));
  if (index != 15) {
    // 5 bits of object type, 4 of index, 4 of channels and 3 zero bits: 44100 Hz stereo gives (2
    // << 11) | (4 << 7) | (2 << 3) = 0x1210, bytes 12 10.
    const uint32_t v = (kObjectTypeLc << 11) | (index << 7) | (chan << 3);
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  // 5 bits object type, 4 bits index 15, 24 bits frequency, 4 bits
  // channels, 3 bits zero: 40 bits.
  const uint64_t freq = static_cast<uint32_t>(sampleRate) & 0xFFFFFF;
  const uint64_t v = (uint64_t{kObjectTypeLc} << 35) | (uint64_t{15} << 31) |
                     (freq << 7) | (uint64_t{chan} << 3);
  std::vector<uint8_t> out;
  for (int shift = 32; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
  return out;
}

std::vector<uint8_t> BuildAacSequenceHeader(int sampleRate, int channels) {
  std::vector<uint8_t> body{AacTagByte(sampleRate, channels), 0x00};
  const std::vector<uint8_t> config = AacLcConfig(sampleRate, channels);
  body.insert(body.end(), config.begin(), config.end());
  return body;
}

bool BuildAudioBody(uint8_t tagByte, const uint8_t* frame, size_t size,
                    std::vector<uint8_t>* body) {
  // An ADTS header is recognised by twelve set bits at the start; a frame without them is sent
  // whole.
  if (size >= 7 && frame[0] == 0xFF && (frame[1] & 0xF0) == 0xF0) {
    // protection_absent 0 means a 16-bit CRC follows the 7 bytes.
    const size_t header = (frame[1] & 0x01) ? 7 : 9;
    if (size <= header) return false;
    frame += header;
    size -= header;
  }
  if (size == 0) return false;
  body->clear();
  body->reserve(size + 2);
  body->push_back(tagByte);
  body->push_back(0x01);
  body->insert(body->end(), frame, frame + size);
  return true;
}

}  // namespace rtmp
