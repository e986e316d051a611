// The maker's property, method and event sets of the driver protocol.
#ifndef KESTRIUM_PROPERTY_KS_PROPERTY_SETS_H_
#define KESTRIUM_PROPERTY_KS_PROPERTY_SETS_H_

#include <cstdint>

#include "property/ks/guid.h"

namespace ks {

// {50251411-6CC4-4B5C-A23B-E020275F5AB0}
inline constexpr Guid kCvbsPropertySet = {
    0x50251411,
    0x6CC4,
    0x4B5C,
    {0xA2, 0x3B, 0xE0, 0x20, 0x27, 0x5F, 0x5A, 0xB0}};
// {B445B920-FF5C-42AA-A5A2-43771B93EBEF}
inline constexpr Guid kHdPropertySet = {
    0xB445B920,
    0xFF5C,
    0x42AA,
    {0xA5, 0xA2, 0x43, 0x77, 0x1B, 0x93, 0xEB, 0xEF}};
// {15A8EF54-D6BD-4579-B655-B7A52A079D82}
inline constexpr Guid kHdmiPropertySet = {
    0x15A8EF54,
    0xD6BD,
    0x4579,
    {0xB6, 0x55, 0xB7, 0xA5, 0x2A, 0x07, 0x9D, 0x82}};
// {F2038BB5-4F21-48AE-81E4-78F17F2DF393}
inline constexpr Guid kEventSet = {
    0xF2038BB5,
    0x4F21,
    0x48AE,
    {0x81, 0xE4, 0x78, 0xF1, 0x7F, 0x2D, 0xF3, 0x93}};
// {0896F6D8-B21E-41AF-A64F-4FF2E2EC9060}
inline constexpr Guid kDeviceInfoMethodSet = {
    0x0896F6D8,
    0xB21E,
    0x41AF,
    {0xA6, 0x4F, 0x4F, 0xF2, 0xE2, 0xEC, 0x90, 0x60}};
// {0896F6D7-B21E-41AF-A64F-4FF2E2EC9060}
inline constexpr Guid kFeatureMethodSet = {
    0x0896F6D7,
    0xB21E,
    0x41AF,
    {0xA6, 0x4F, 0x4F, 0xF2, 0xE2, 0xEC, 0x90, 0x60}};

// Methods of the device-information set.
constexpr uint32_t kMethodDeviceInfo = 0;       // 52-byte VQP_DEVICE_INFO
constexpr uint32_t kMethodFlashErase = 1;       // no data block
constexpr uint32_t kMethodFlashRead = 2;        // FlashBlock
constexpr uint32_t kMethodFlashWrite = 3;       // FlashBlock
constexpr uint32_t kMethodHardwareVersion = 4;  // 4 bytes, low byte used
constexpr uint32_t kMethodHardwareInfo = 5;     // 584-byte VQP_HARDWARE_INFO
// Method of the feature set.
constexpr uint32_t kMethodFeatureRead = 1;  // FeatureBlock

// Sizes of the method data blocks.
constexpr uint32_t kDeviceInfoSize = 52;
constexpr uint32_t kHardwareVersionSize = 4;
constexpr uint32_t kHardwareInfoSize = 584;
// {u32 offset, u16 length, 256 data bytes}, packed.
constexpr uint32_t kFeatureBlockSize = 262;
constexpr uint32_t kFeatureDataOffset = 6;
constexpr uint32_t kFeatureDataMax = 256;
// {u32 offset, u32 length, 1024 data bytes}.
constexpr uint32_t kFlashBlockSize = 1032;
constexpr uint32_t kFlashDataOffset = 8;
constexpr uint32_t kFlashDataMax = 1024;

}  // namespace ks

#endif  // KESTRIUM_PROPERTY_KS_PROPERTY_SETS_H_
