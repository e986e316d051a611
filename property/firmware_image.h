// The firmware image file: a 36-byte header followed by the flash image,
// little-endian:
//
//   0  4   magic "VFB1"
//   4  16  device name, zero-terminated and zero-padded (may fill all 16)
//   20 1   firmware version
//   21 1   hardware version
//   22 2   zero
//   24 4   firmware build (signed)
//   28 4   image length in bytes
//   32 4   check: the 32-bit sum of the image bytes
//   36 ... the image; the file ends with it
//
// The check finds a damaged or cut file; it is no authentication. An image
// is trusted as the user's own file: nothing here can tell a genuine image
// from one made to pass the check.
//
// Also here: how much of a flash a backup keeps (the image length the
// flash's own header gives).
#ifndef KESTRIUM_PROPERTY_FIRMWARE_IMAGE_H_
#define KESTRIUM_PROPERTY_FIRMWARE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vqp {

constexpr size_t kFirmwareHeaderSize = 36;
constexpr size_t kFirmwareNameBytes = 16;
constexpr char kFirmwareMagic[4] = {'V', 'F', 'B', '1'};

struct FirmwareHeader {
  char name[kFirmwareNameBytes] = {};  // not necessarily terminated
  uint8_t firmwareVersion = 0;
  uint8_t hardwareVersion = 0;
  int32_t build = 0;
  uint32_t length = 0;
  uint32_t check = 0;
};

// The 32-bit sum of the bytes, each taken unsigned.
uint32_t FirmwareByteSum(const uint8_t* bytes, size_t size);

// The 36 header bytes for image (header fields from header; length and
// check computed from the image) at out, which holds kFirmwareHeaderSize.
void WriteFirmwareHeader(const FirmwareHeader& header, const uint8_t* image,
                         size_t length, uint8_t* out);

// The whole file for image (header fields from header; length and check
// computed from the image).
std::vector<uint8_t> BuildFirmwareFile(const FirmwareHeader& header,
                                       const uint8_t* image, size_t length);

enum class FirmwareFileCheck {
  kOk,
  kMalformed,    // too short, no magic, or a size that is not header + image
  kBadLength,    // an image length of 0, or more than the flash holds
  kBadChecksum,  // the image does not sum to the check
};

// Checks a whole file held in memory (file, size bytes) for a flash of
// flashSize bytes. On kOk *header is filled and *image points at the image
// inside file; the header is filled as far as it could be read otherwise.
FirmwareFileCheck CheckFirmwareFile(const uint8_t* file, size_t size,
                                    uint32_t flashSize, FirmwareHeader* header,
                                    const uint8_t** image);

// Whether the header's name is the device's: both compared within their
// fields (neither need be terminated), equal up to and including the
// first terminator.
bool FirmwareNameMatches(const char* headerName, const char* deviceName,
                         size_t deviceNameBytes);

// How many bytes of the flash a backup keeps, from the flash's first bytes
// read through readByte (offset, *byte; false when the read fails):
//  - flash code 64 and above: the whole flash;
//  - else the first 0x56 among bytes 0..23 (0xFF bytes are passed over;
//    any other byte, or a failed read, gives the whole flash; 24 bytes of
//    0xFF count as index 24), then the 4 bytes 5 further on, each with its
//    bit order reversed, as a little-endian count of bits;
//  - rounded up to bytes, at most the flash size.
uint32_t DetectImageLength(
    uint8_t flashCode, uint32_t flashSize,
    const std::function<bool(uint32_t, uint8_t*)>& readByte);

// The flash size of a flash code, or 0 for a code outside the table.
uint32_t FlashSizeOfCode(uint8_t flashCode);

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_FIRMWARE_IMAGE_H_
