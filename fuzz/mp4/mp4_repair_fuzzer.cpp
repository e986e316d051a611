// The whole repair on a journal and an MP4 file made from the input: the
// first two bytes give the journal's length, the rest is the MP4 file. A
// file it repaired is repaired again, which must find the same samples.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mp4/mp4_box_reader.h"
#include "mp4/mp4_repair.h"

namespace {

std::string TempPath(const char* suffix) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/kestrium_repair_fuzz_" +
         std::to_string(getpid()) + suffix;
}

std::vector<uint8_t> Read(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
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
  if (!Write(journal, data, journalBytes) ||
      !Write(mp4, data + journalBytes, size - journalBytes)) {
    return 0;
  }
  if (mp4::MP4Close2(mp4, journal, 3)) {
    // A repaired file repaired again keeps its media and gets a movie box
    // of the same size: only the times in it may differ.
    const std::vector<uint8_t> first = Read(mp4);
    if (!mp4::MP4Close2(mp4, journal, 3)) __builtin_trap();
    const std::vector<uint8_t> second = Read(mp4);
    auto readAt = [&first](uint64_t offset, uint8_t* buf, size_t n) {
      if (offset > first.size() || n > first.size() - offset) return false;
      std::memcpy(buf, first.data() + offset, n);
      return true;
    };
    mp4::BoxHeader moov;
    if (mp4::FindBox(readAt, 0, first.size(), "moov", &moov) !=
            mp4::FindStatus::kFound ||
        second.size() != first.size() ||
        !std::equal(first.begin(),
                    first.begin() + static_cast<long>(moov.offset),
                    second.begin())) {
      __builtin_trap();
    }
  }
  unlink(mp4.c_str());
  unlink(journal.c_str());
  return 0;
}
