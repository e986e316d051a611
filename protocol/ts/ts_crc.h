// CRC-32/MPEG-2, the check of every PSI section (polynomial 0x04C11DB7,
// initial value 0xFFFFFFFF, most significant bit first, no final
// inversion). Its check value ("123456789") is 0x0376E6E7.
#ifndef KESTRIUM_PROTOCOL_TS_TS_CRC_H_
#define KESTRIUM_PROTOCOL_TS_TS_CRC_H_

#include <cstddef>
#include <cstdint>

namespace ts {

uint32_t Crc32Mpeg2(const uint8_t* data, size_t size);

}  // namespace ts

#endif  // KESTRIUM_PROTOCOL_TS_TS_CRC_H_
