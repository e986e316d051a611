/*
 * Builds and checks firmware image files, and sizes a backup from bytes read off the flash.
 * WriteFirmwareHeader lays out the 36 header bytes and computes length and check from the image
 * through FirmwareByteSum; BuildFirmwareFile puts the image after them. CheckFirmwareFile reads
 * the same offsets back and tests magic, size, length and sum in that order. DetectImageLength
 * probes single bytes through the caller's reader, and FlashSizeOfCode maps a flash code to a byte
 * count.
 */
#include "property/firmware_image.h"

#include <cstring>

#include "property/device_answers.h"

namespace vqp {

namespace {

// Mirrors the bit order of a byte: each pass moves b's low bit into r from the right, so 0x01
// becomes 0x80 and 0x06 becomes 0x60.
uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = static_cast<uint8_t>((r << 1) | (b & 1));
    b >>= 1;
  }
  return r;
}

constexpr uint32_t kSearchBytes = 24;
constexpr uint8_t kHeaderMark = 0x56;
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kBitsAfterMark = 5;

}  // namespace

// The unsigned 32-bit sum wraps modulo 2^32 on large images, and a size of 0 gives 0.
uint32_t FirmwareByteSum(const uint8_t* bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += bytes[i];
  return sum;
}

void WriteFirmwareHeader(const FirmwareHeader& header, const uint8_t* image,
                         size_t length, uint8_t* out) {
  std::memset(out, 0, kFirmwareHeaderSize);
  std::memcpy(out, kFirmwareMagic, sizeof(kFirmwareMagic));
  // All kFirmwareNameBytes are copied even for a shorter name; bytes 22 and 23 stay zero from the
  // memset.
  std::memcpy(out + 4, header.name, kFirmwareNameBytes);
  out[20] = header.firmwareVersion;
  out[21] = header.hardwareVersion;
  WriteLe32(out + 24, static_cast<uint32_t>(header.build));
  WriteLe32(out + 28, static_cast<uint32_t>(length));
  WriteLe32(out + 32, FirmwareByteSum(image, length));
}

std::vector<uint8_t> BuildFirmwareFile(const FirmwareHeader& header,
                                       const uint8_t* image, size_t length) {
  std::vector<uint8_t> file(kFirmwareHeaderSize + length, 0);
  WriteFirmwareHeader(header, image, length, file.data());
  if (length > 0) std::memcpy(file.data() + kFirmwareHeaderSize, image, length);
  return file;
}

FirmwareFileCheck CheckFirmwareFile(const uint8_t* file, size_t size,
                                    uint32_t flashSize, FirmwareHeader* header,
                                    const uint8_t** image) {
  *header = FirmwareHeader();
  *image = nullptr;
  if (!file || size < kFirmwareHeaderSize ||
      std::memcmp(file, kFirmwareMagic, sizeof(kFirmwareMagic)) != 0) {
    return FirmwareFileCheck::kMalformed;
  }
  std::memcpy(header->name, file + 4, kFirmwareNameBytes);
  header->firmwareVersion = file[20];
  header->hardwareVersion = file[21];
  header->build = static_cast<int32_t>(ReadLe32(file + 24));
  header->length = ReadLe32(file + 28);
  header->check = ReadLe32(file + 32);
  // In 64 bits: a length near 2^32 must not wrap the sum round to a
  // small file size.
  if (uint64_t{header->length} + kFirmwareHeaderSize != size) {
    return FirmwareFileCheck::kMalformed;
  }
  // A zero length can only get here as a file of exactly the header, since the size already
  // matched.
  if (header->length == 0 || header->length > flashSize) {
    return FirmwareFileCheck::kBadLength;
  }
  const uint8_t* bytes = file + kFirmwareHeaderSize;
  if (FirmwareByteSum(bytes, header->length) != header->check) {
    return FirmwareFileCheck::kBadChecksum;
  }
  *image = bytes;
  return FirmwareFileCheck::kOk;
}

bool FirmwareNameMatches(const char* headerName, const char* deviceName,
                         size_t deviceNameBytes) {
  // strnlen bounds each name by its own field, so bytes after a terminator are ignored: "AB\0x"
  // and "AB\0y" match.
  const size_t a = strnlen(headerName, kFirmwareNameBytes);
  const size_t b = strnlen(deviceName, deviceNameBytes);
  return a == b && std::memcmp(headerName, deviceName, a) == 0;
}

uint32_t DetectImageLength(
    uint8_t flashCode, uint32_t flashSize,
    const std::function<bool(uint32_t, uint8_t*)>& readByte) {
  if (flashCode >= 64) return flashSize;
  // With the mark at byte 2, the field is read from bytes 7 to 10; if all 24 bytes are erased, it
  // is read from bytes 29 to 32.
  uint32_t mark = kSearchBytes;
  for (uint32_t i = 0; i < kSearchBytes; ++i) {
    uint8_t b = 0;
    if (!readByte(i, &b)) return flashSize;
    if (b == kHeaderMark) {
      mark = i;
      break;
    }
    if (b != kErased) return flashSize;
  }
  uint8_t field[4];
  for (uint32_t k = 0; k < 4; ++k) {
    if (!readByte(mark + kBitsAfterMark + k, &field[k])) return flashSize;
    field[k] = ReverseBits(field[k]);
  }
  const uint64_t bits = ReadLe32(field);
  // Reversed field bytes 0x10 0x00 0x01 0x00 give 65552 bits, and (65552 + 7) / 8 is 8194 bytes;
  // in 64 bits the +7 cannot wrap.
  const uint64_t bytes = (bits + 7) / 8;
  return bytes < flashSize ? static_cast<uint32_t>(bytes) : flashSize;
}

// Several codes share a size; an unknown code gives 0, which ReadFlashInformation turns into
// E_FAIL.
uint32_t FlashSizeOfCode(uint8_t flashCode) {
  switch (flashCode) {
    case 16:
    case 130: return 0x20000;
    case 18: return 0x80000;
    case 20:
    case 148: return 0x200000;
    case 22: return 0x800000;
    case 64: return 0x400000;
    case 128: return 0x8000;
    case 129: return 0x10000;
    default: return 0;
  }
}

}  // namespace vqp
