// The box walkers: the file information reader and the repair's walk to the
// media data box.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mp4/mp4_file_info.h"
#include "mp4/mp4_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mp4FileInfo info;
  if (info.Parse(data, size) && info.fileSize() != static_cast<int64_t>(size))
    __builtin_trap();
  mp4::MediaDataLocation where;
  auto readAt = [data, size](uint64_t offset, uint8_t* buf, size_t n) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(buf, data + offset, n);
    return true;
  };
  // The media lies inside the file, after its box header.
  if (mp4::FindMediaData(readAt, size, &where) &&
      (where.boxOffset + where.headerBytes > size || where.end > size ||
       where.end < where.boxOffset + where.headerBytes)) {
    __builtin_trap();
  }
  return 0;
}
