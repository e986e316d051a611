// Big-endian fields of the RTMP wire: chunk headers, AMF0 lengths, FLV
// media bodies and control messages all store their numbers this way.
#ifndef KESTRIUM_PROTOCOL_RTMP_RTMP_BYTES_H_
#define KESTRIUM_PROTOCOL_RTMP_RTMP_BYTES_H_

#include <cstdint>
#include <vector>

namespace rtmp {

// Appends the low 16, 24 or 32 bits of v, most significant byte first.
inline void PutBe16(uint32_t v, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

inline void PutBe24(uint32_t v, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(v >> 16));
  PutBe16(v, out);
}

inline void PutBe32(uint32_t v, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(v >> 24));
  PutBe24(v, out);
}

// Stores v at p, for fields written into a fixed array.
inline void SetBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Reads a field the caller has checked to lie inside its bytes.
inline uint32_t GetBe16(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

inline uint32_t GetBe24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | GetBe16(p + 1);
}

inline uint32_t GetBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | GetBe24(p + 1);
}

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_RTMP_BYTES_H_
