// Identifiers of interfaces, property sets and method sets: a 128-bit value
// in the usual 8-4-4-4-12 text form, held as one 32-bit, two 16-bit and
// eight 8-bit fields (16 bytes, the layout the device protocol carries).
#ifndef KESTRIUM_PROPERTY_KS_GUID_H_
#define KESTRIUM_PROPERTY_KS_GUID_H_

#include <cstdint>
#include <cstring>

namespace ks {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "a Guid is 16 bytes");

inline bool operator==(const Guid& a, const Guid& b) {
  return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

}  // namespace ks

#endif  // KESTRIUM_PROPERTY_KS_GUID_H_
