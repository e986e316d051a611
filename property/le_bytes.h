// Little-endian fields of the blocks a device and its driver exchange, at
// any offset. Inline, so the simulated device (which never links the
// property library) reads and writes its blocks the way the handlers do.
#ifndef KESTRIUM_PROPERTY_LE_BYTES_H_
#define KESTRIUM_PROPERTY_LE_BYTES_H_

#include <cstdint>

namespace vqp {

inline uint16_t ReadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_LE_BYTES_H_
