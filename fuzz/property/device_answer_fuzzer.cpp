// What a device answers is outside input: the device-information and
// hardware-information blocks, the feature block, the PCIe family's
// device record and HID serial strings. Each is read from the fuzz input
// (padded to its size) and every text handed out must end inside its
// buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "property/device_answers.h"
#include "property/ks/hid_transport.h"
#include "property/ks/ordalis_filter.h"
#include "property/ks/property_sets.h"

namespace {

// Copies at most length bytes of the input and leaves the rest zero, so 3 bytes asked to fill 8
// give the 3 bytes and then 5 zeros, while longer input is cut at length.
std::vector<uint8_t> Block(const uint8_t* data, size_t size, size_t length) {
  std::vector<uint8_t> block(length, 0);
  std::memcpy(block.data(), data, size < length ? size : length);
  return block;
}

// Aborts unless a 0 byte lies within the first capacity bytes, which shows the text ends inside
// its buffer.
void CheckTerminated(const char* text, size_t capacity) {
  if (!std::memchr(text, 0, capacity)) std::abort();
}

// N is taken from the array's own type, so the search covers exactly the array and never runs past
// it.
template <size_t N>
void CheckTerminated16(const char16_t (&text)[N]) {
  if (std::find(text, text + N, u'\0') == text + N) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks one of the five answers by its remainder, so 7 picks the feature block.
  const uint8_t which = data[0] % 5;
  ++data;
  --size;

  char name[vqp::kDeviceNameBuffer];
  char name2[vqp::kDeviceName2Buffer];
  char serial[VQP_SERIAL_BUFFER_SIZE];
  uint8_t version = 0, flashCode = 0;
  int32_t build = 0, value4 = 0, value0 = 0;
  // The reader writes through these pointers into the local buffers and integers above.
  vqp::DeviceInfoOut out;
  out.name = name;
  out.name2 = name2;
  out.version = &version;
  out.build = &build;
  out.value4 = &value4;
  out.value0 = &value0;
  out.flashCode = &flashCode;
  out.serial = serial;

  switch (which) {
    case 0: {
      auto block = Block(data, size, ks::kDeviceInfoSize);
      vqp::ReadDeviceInfoBlock(block.data(), out);
      CheckTerminated(name, sizeof(name));
      CheckTerminated(name2, sizeof(name2));
      CheckTerminated(serial, sizeof(serial));
      break;
    }
    case 1: {
      auto block = Block(data, size, ks::kHardwareInfoSize);
      VQP_HARDWARE_INFO info;
      vqp::ReadHardwareInfoBlock(block.data(), &info);
      CheckTerminated16(info.text);
      CheckTerminated16(info.text2);
      break;
    }
    case 2: {
      if (size < 2) return 0;
      // The two bytes form a little-endian id: 0x34 then 0x12 gives 0x1234.
      const uint16_t id = static_cast<uint16_t>(data[0] | (data[1] << 8));
      auto block = Block(data + 2, size - 2, sizeof(VQP_FEATURE_BLOCK));
      uint32_t values[2];
      // An id of 0xFFFF must never be reported as found.
      if (vqp::FindFeature(block.data(), id, values) && id == 0xFFFF)
        std::abort();
      break;
    }
    case 3: {
      auto record = Block(data, size, ks::kOrdalisDeviceInfoSize);
      vqp::ReadOrdalisDeviceRecord(record.data(), out);
      CheckTerminated(name, sizeof(name));
      CheckTerminated(name2, sizeof(name2));
      CheckTerminated(serial, sizeof(serial));
      break;
    }
    case 4: {
      // There is one unit more than the whole byte pairs, and it stays 0; an odd last byte is
      // dropped. For example, size 5 gives 3 units, of which 2 are filled.
      std::vector<char16_t> text(size / 2 + 1, 0);
      for (size_t i = 0; i + 1 < size; i += 2) {
        text[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      }
      // Unterminated on purpose when the input fills the buffer.
      const size_t capacity = size / 2 > 0 ? size / 2 : 1;
      vqp::NarrowHidSerial(text.data(), capacity, serial);
      CheckTerminated(serial, sizeof(serial));
      // What comes out is never cut inside a UTF-8 sequence.
      const size_t n = std::strlen(serial);
      if (n > 0) {
        size_t lead = n - 1;
        // Steps back over 10xxxxxx continuation bytes to the last lead byte. For example, a text
        // ending E2 82 has lead E2, which needs 3 bytes while only 2 remain, so the check aborts.
        while (lead > 0 && (static_cast<uint8_t>(serial[lead]) & 0xC0) == 0x80)
          --lead;
        const uint8_t b = static_cast<uint8_t>(serial[lead]);
        const size_t need = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (n - lead != need) std::abort();
      }
      break;
    }
  }
  return 0;
}
