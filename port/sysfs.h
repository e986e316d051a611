// Small sysfs attributes (idVendor, serial, ...), read the same way by the
// property library's HID back end and the engine's HID lookup.
#ifndef KESTRIUM_PORT_SYSFS_H_
#define KESTRIUM_PORT_SYSFS_H_

#include <cstdint>
#include <string>

namespace port {

// The first line of the attribute without trailing blanks or CR, or ""
// when it cannot be read. Only regular files are read (a FIFO or device
// node is refused without blocking), and only their first 4 KiB.
std::string ReadSysfsAttribute(const std::string& file);
// A hexadecimal attribute such as idVendor ("7e51") or bInterfaceNumber
// ("04"); false when it is missing, longer than 8 digits or not hex.
bool ReadSysfsHexAttribute(const std::string& file, uint32_t* value);

}  // namespace port

#endif  // KESTRIUM_PORT_SYSFS_H_
