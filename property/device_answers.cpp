/*
 * Decodes the raw blocks a device answers with into the caller's outputs. Each reader first copies
 * the block into a local struct or reads fixed little-endian offsets, so the block needs no
 * particular alignment. Each output is written only when its pointer is non-NULL. Text fields go
 * through CopyFieldText or CopyFieldText16, which bound them to the destination capacity.
 */
#include "property/device_answers.h"

#include <cstdio>
#include <cstring>

#include "property/ks/hid_transport.h"
#include "property/ks/ordalis_filter.h"
#include "property/text_fields.h"
#include "shared/auto_convert_string.h"

namespace vqp {

void ReadDeviceInfoBlock(const uint8_t* block, const DeviceInfoOut& out) {
  VQP_DEVICE_INFO info;
  // Reads sizeof(VQP_DEVICE_INFO) bytes, so the caller must supply at least that many.
  std::memcpy(&info, block, sizeof(info));
  if (out.name)
    CopyFieldText(out.name, kDeviceNameBuffer, info.name, sizeof(info.name));
  if (out.name2) {
    CopyFieldText(out.name2, kDeviceName2Buffer, info.name2,
                  sizeof(info.name2));
  }
  if (out.version) *out.version = info.version;
  if (out.build) *out.build = info.build;
  if (out.value4) *out.value4 = info.value4;
  if (out.value0) *out.value0 = info.value0;
  if (out.flashCode) *out.flashCode = info.flashCode;
  if (out.serial) {
    CopyFieldText(out.serial, VQP_SERIAL_BUFFER_SIZE, info.serial,
                  sizeof(info.serial));
  }
}

// info is dereferenced unconditionally, so unlike DeviceInfoOut it must not be NULL.
void ReadHardwareInfoBlock(const uint8_t* block, VQP_HARDWARE_INFO* info) {
  VQP_HARDWARE_INFO answer;
  std::memcpy(&answer, block, sizeof(answer));
  CopyFieldText16(info->text, 256, answer.text, 256);
  CopyFieldText16(info->text2, 32, answer.text2, 32);
  info->value = answer.value;
  info->word0 = answer.word0;
  info->word1 = answer.word1;
}

bool FindFeature(const uint8_t* block, uint16_t featureId, uint32_t value[2]) {
  VQP_FEATURE_BLOCK features;
  std::memcpy(&features, block, sizeof(features));
  // An id of 0xFFFF marks an unused entry and is skipped first. A lookup of featureId 0xFFFF
  // therefore always returns false. Among live entries, the first match wins. A NULL value turns
  // the call into a pure existence test.
  for (int i = 0; i < 11; ++i) {
    if (features.ids[i] == 0xFFFF || features.ids[i] != featureId) continue;
    if (value) {
      value[0] = features.values[i][0];
      value[1] = features.values[i][1];
    }
    return true;
  }
  return false;
}

void ReadOrdalisDeviceRecord(const uint8_t* record, const DeviceInfoOut& out) {
  // The model is printed in lower-case hex without leading zeros. For example, model 0x01A2 gives
  // "1a2" and the name "Ord-1a2". A 16-bit model needs at most four digits plus a terminator, so
  // digits[8] always suffices.
  const unsigned model = ReadLe16(record + ks::kOrdalisModelOffset);
  char digits[8];
  std::snprintf(digits, sizeof(digits), "%x", model);
  if (out.name) {
    // "Ord-" and at most four digits fill the nine bytes exactly.
    char name[16] = "Ord-";
    std::memcpy(name + 4, digits, std::strlen(digits) + 1);
    CopyFieldText(out.name, kDeviceNameBuffer, name, sizeof(name));
  }
  // This record reader never writes value0 or flashCode, whatever the caller asked for.
  if (out.name2)
    CopyFieldText(out.name2, kDeviceName2Buffer, digits, sizeof(digits));
  // version is the single byte at its offset. build and value4 are 32-bit little-endian words
  // reinterpreted as signed.
  if (out.version) *out.version = record[ks::kOrdalisVersionOffset];
  if (out.build) {
    *out.build =
        static_cast<int32_t>(ReadLe32(record + ks::kOrdalisBuildOffset));
  }
  if (out.value4) {
    *out.value4 =
        static_cast<int32_t>(ReadLe32(record + ks::kOrdalisValueOffset));
  }
  // The serial field spans from its own offset up to the input base offset.
  if (out.serial) {
    CopyFieldText(
        out.serial, VQP_SERIAL_BUFFER_SIZE,
        reinterpret_cast<const char*>(record + ks::kOrdalisSerialOffset),
        ks::kOrdalisInputBaseOffset - ks::kOrdalisSerialOffset);
  }
}

void NarrowHidSerial(const char16_t* text, size_t capacity, char* serial) {
  if (!serial) return;
  // Clearing first means every early return, including a failed conversion, leaves an empty
  // string.
  serial[0] = '\0';
  if (!text || capacity == 0) return;
  // Terminate within the buffer before converting: the device need not.
  char16_t bounded[ks::kHidSerialChars];
  // A capacity larger than kHidSerialChars is clamped, so the copy never reads more than the
  // bounded buffer holds.
  size_t chars =
      capacity < ks::kHidSerialChars ? capacity : ks::kHidSerialChars;
  CopyFieldText16(bounded, ks::kHidSerialChars, text, chars);
  CAutoConvertString holder(bounded);
  const char* narrow = holder.ToMultiByte();
  if (!narrow) return;
  // Copies the converted text with its terminator; CopyFieldText bounds it to
  // VQP_SERIAL_BUFFER_SIZE.
  CopyFieldText(serial, VQP_SERIAL_BUFFER_SIZE, narrow,
                std::strlen(narrow) + 1);
}

}  // namespace vqp
