// Capture device paths: what ParseDevicePath reads from them, and the
// comparison of device instance ids that finds the HID interface of the
// same USB device.
#ifndef KESTRIUM_PROPERTY_DEVICE_PATH_H_
#define KESTRIUM_PROPERTY_DEVICE_PATH_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vqp {

constexpr size_t kDevicePathChars = 260;

enum DeviceBus : int32_t { kBusNone = 0, kBusPci = 1, kBusUsb = 2 };

// A cleared record is all zero.
struct DevicePathInfo {
  char16_t path[kDevicePathChars];        // lower case, zero-terminated
  char16_t instanceId[kDevicePathChars];  // bus\fields\instance, or empty
  int32_t bus;
  uint16_t vendorId;
  uint16_t productId;
  int32_t interfaceNumber;
};
static_assert(sizeof(DevicePathInfo) == 1052, "DevicePathInfo size");
static_assert(offsetof(DevicePathInfo, instanceId) == 520, "instanceId offset");
static_assert(offsetof(DevicePathInfo, bus) == 1040, "bus offset");
static_assert(offsetof(DevicePathInfo, interfaceNumber) == 1048,
              "interfaceNumber offset");

// Clears *info and fills it from the path (NULL is taken as empty). Never
// reads past the path's terminator or writes past a field.
void ParseDevicePath(const char16_t* path, DevicePathInfo* info);
void ParseDevicePath(const wchar_t* path, DevicePathInfo* info);

// The text right after "key_" where key stands alone (not preceded by a
// lower-case letter), or npos.
size_t FindPathKey(const std::u16string& text, const char16_t* key);

// Lower-case hexadecimal digits from start up to the first other
// character, in 32-bit wrapping arithmetic.
uint32_t ParseHexField(const std::u16string& text, size_t start);

// Makes the interface digits ("mi_" field) and the digits of the last group
// zero, so the ids of two interfaces of one composite device become equal.
// Expects lower case. Without an "mi_" field the text stays as it is.
void NormaliseInterfaceDigits(std::u16string* text);

// True when the two instance ids name the same device, interface digits
// aside. Ids of different lengths never match.
bool CompareDeviceIds(const std::u16string& a, const std::u16string& b);

// ASCII lower case (device paths and ids are ASCII).
std::u16string LowerAscii(std::u16string text);

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_DEVICE_PATH_H_
