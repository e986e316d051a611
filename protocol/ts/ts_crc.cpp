/*
 * Computes CRC-32/MPEG-2 one byte at a time through a 256-entry table that MakeTable builds at
 * compile time.
 */
#include "ts/ts_crc.h"

#include <array>

namespace ts {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
    }
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    // The top byte of crc, xored with the next data byte, picks the table entry; a size of 0
    // returns 0xFFFFFFFF unchanged.
    crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xFF];
  }
  return crc;
}

}  // namespace ts
