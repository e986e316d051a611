// The whole repair on a journal and an MP4 file made from the input: the
// first two bytes give the journal's length, the rest is the MP4 file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mp4/mp4_repair.h"

namespace {

std::string TempPath(const char* suffix) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/kestrium_repair_fuzz_" +
         std::to_string(getpid()) + suffix;
}

bool Write(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t journalBytes = (static_cast<size_t>(data[0]) << 8) | data[1];
  data += 2;
  size -= 2;
  if (journalBytes > size) journalBytes = size;
  static const std::string mp4 = TempPath(".mp4");
  static const std::string journal = TempPath(".mp4.info");
  if (!Write(journal, data, journalBytes) || !Write(mp4, data + journalBytes, size - journalBytes)) {
    return 0;
  }
  mp4::MP4Close2(mp4, journal, 3);
  unlink(mp4.c_str());
  unlink(journal.c_str());
  return 0;
}
