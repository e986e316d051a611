// A firmware image file is the user's file: any bytes at all may arrive.
// The first byte picks the flash size of a flash code; the rest is the
// file, and also a flash whose own header gives the image length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "property/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flashCode = data[0];
  const uint32_t flashSize = vqp::FlashSizeOfCode(flashCode);
  ++data;
  --size;

  vqp::FirmwareHeader header;
  const uint8_t* image = nullptr;
  const vqp::FirmwareFileCheck check =
      vqp::CheckFirmwareFile(data, size, flashSize, &header, &image);
  if (check == vqp::FirmwareFileCheck::kOk) {
    // A passed file is exactly header and image, the image fits the flash
    // and sums to the check.
    if (header.length == 0 || header.length > flashSize) std::abort();
    if (size != vqp::kFirmwareHeaderSize + header.length) std::abort();
    if (image != data + vqp::kFirmwareHeaderSize) std::abort();
    if (vqp::FirmwareByteSum(image, header.length) != header.check)
      std::abort();
    // Writing it again gives the same bytes, but for the two bytes after
    // the versions, which the check does not read.
    auto again = vqp::BuildFirmwareFile(header, image, header.length);
    if (again.size() != size) std::abort();
    again[22] = data[22];
    again[23] = data[23];
    if (std::memcmp(again.data(), data, size) != 0) std::abort();
  } else if (image) {
    std::abort();
  }
  // The name compare reads both fields within their sizes only (ASan
  // sees any byte beyond them).
  char deviceName[12];
  std::memcpy(deviceName, header.name, sizeof(deviceName));
  const bool same =
      vqp::FirmwareNameMatches(header.name, deviceName, sizeof(deviceName));
  if (same &&
      strnlen(header.name, vqp::kFirmwareNameBytes) > sizeof(deviceName))
    std::abort();

  const uint32_t length = vqp::DetectImageLength(
      flashCode, flashSize, [data, size](uint32_t offset, uint8_t* byte) {
        if (offset >= size) return false;
        *byte = data[offset];
        return true;
      });
  if (length > flashSize) std::abort();
  return 0;
}
