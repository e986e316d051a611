// Device paths and instance ids come from outside (the capture library and
// sysfs): parse and compare whatever arrives. The input is a path and an
// id separated by a 0xFF byte; the path is read both as UTF-16 and as
// 32-bit wide characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "property/device_path.h"

namespace {

void CheckRecord(const vqp::DevicePathInfo& info) {
  size_t pathLength = 0, idLength = 0;
  while (pathLength < vqp::kDevicePathChars && info.path[pathLength])
    ++pathLength;
  while (idLength < vqp::kDevicePathChars && info.instanceId[idLength])
    ++idLength;
  if (pathLength >= vqp::kDevicePathChars || idLength >= vqp::kDevicePathChars)
    std::abort();
  if (info.bus < vqp::kBusNone || info.bus > vqp::kBusUsb) std::abort();
  if (info.bus == vqp::kBusNone && idLength != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split =
      static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
  const size_t pathBytes = split ? static_cast<size_t>(split - data) : size;

  std::u16string path16;
  for (size_t i = 0; i + 1 < pathBytes; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    path16.push_back(c);
  }
  vqp::DevicePathInfo info;
  vqp::ParseDevicePath(path16.c_str(), &info);
  CheckRecord(info);

  std::wstring wide;
  for (size_t i = 0; i + 3 < pathBytes; i += 4) {
    uint32_t c;
    std::memcpy(&c, data + i, 4);
    if (c == 0) break;
    wide.push_back(static_cast<wchar_t>(c));
  }
  vqp::DevicePathInfo wideInfo;
  vqp::ParseDevicePath(wide.c_str(), &wideInfo);
  CheckRecord(wideInfo);

  std::u16string id;
  if (split) {
    for (const uint8_t* p = split + 1; p < data + size; ++p) id.push_back(*p);
  }
  const std::u16string parsed(info.instanceId);
  const bool equal = vqp::CompareDeviceIds(parsed, id);
  // Equality is symmetric and ids of other lengths never match.
  if (equal != vqp::CompareDeviceIds(id, parsed)) std::abort();
  if (equal && parsed.size() != id.size()) std::abort();
  std::u16string lowered = vqp::LowerAscii(id);
  const size_t before = lowered.size();
  vqp::NormaliseInterfaceDigits(&lowered);
  if (lowered.size() != before) std::abort();
  return 0;
}
