// Reading the blocks a device answers with. Each function reads only the
// block it is given (of the stated size) and writes only the caller's
// outputs, whatever the device put into the block.
#ifndef KESTRIUM_PROPERTY_DEVICE_ANSWERS_H_
#define KESTRIUM_PROPERTY_DEVICE_ANSWERS_H_

#include <cstddef>
#include <cstdint>

#include "libvqproperty.h"
#include "property/le_bytes.h"

namespace vqp {

// Capacities of the device-information outputs, terminator included.
constexpr size_t kDeviceNameBuffer = 9;
constexpr size_t kDeviceName2Buffer = 5;

// The outputs of a device-information read; each pointer may be NULL.
// name holds kDeviceNameBuffer bytes, name2 kDeviceName2Buffer, serial
// VQP_SERIAL_BUFFER_SIZE.
struct DeviceInfoOut {
  char* name = nullptr;
  char* name2 = nullptr;
  uint8_t* version = nullptr;
  int32_t* build = nullptr;
  int32_t* value4 = nullptr;
  int32_t* value0 = nullptr;
  uint8_t* flashCode = nullptr;
  char* serial = nullptr;

  bool OnlySerial() const {
    return !name && !name2 && !version && !build && !value4 && !value0 &&
           !flashCode;
  }
};

// From the 52-byte device-information block.
void ReadDeviceInfoBlock(const uint8_t* block, const DeviceInfoOut& out);

// From the 584-byte hardware-information block; both texts end up
// terminated within their fields.
void ReadHardwareInfoBlock(const uint8_t* block, VQP_HARDWARE_INFO* info);

// Looks the feature id up in the 128-byte feature block: true and the two
// values of the first live entry with that id.
bool FindFeature(const uint8_t* block, uint16_t featureId, uint32_t value[2]);

// From the PCIe family's 224-byte device-information record: the device
// name ("Ord-" and the model in hexadecimal), its digits, version, build,
// value and serial; each output may be NULL.
void ReadOrdalisDeviceRecord(const uint8_t* record, const DeviceInfoOut& out);

// A HID serial-number string (capacity characters, terminated or not) as
// UTF-8 in a VQP_SERIAL_BUFFER_SIZE buffer.
void NarrowHidSerial(const char16_t* text, size_t capacity, char* serial);

// Writes an output the caller may have left NULL.
template <typename T>
void Out(T* out, T value) {
  if (out) *out = value;
}

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_DEVICE_ANSWERS_H_
