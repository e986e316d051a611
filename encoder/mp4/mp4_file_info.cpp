#include "mp4_file_info.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

constexpr uint64_t kMp4EpochOffset = 2082844800ull;
constexpr int kMaxBoxesPerLevel = 100000;

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4); }

struct Box {
  char type[5] = {0};
  uint64_t begin = 0;    // first byte of the box
  uint64_t payload = 0;  // first byte after the header
  uint64_t end = 0;      // one past the last byte
};

// Reads the box header at off inside [.., end). 0: damaged, 1: a box,
// 2: a box without size (the last one of its level that can be read).
template <typename ReadAt>
int NextBox(const ReadAt& readAt, uint64_t off, uint64_t end, Box* box) {
  if (off + 8 > end) return 0;
  uint8_t h[16];
  if (!readAt(off, h, 8)) return 0;
  uint64_t size = Be32(h);
  uint32_t header = 8;
  if (size == 1) {
    if (off + 16 > end || !readAt(off + 8, h + 8, 8)) return 0;
    size = Be64(h + 8);
    header = 16;
  }
  std::memcpy(box->type, h + 4, 4);
  box->begin = off;
  box->payload = off + header;
  if (size == 0) {
    box->end = off + header;
    return 2;
  }
  if (size < header || size > end - off) return 0;
  box->end = off + size;
  return 1;
}

// Creation time, time scale and duration of an mvhd or mdhd payload.
template <typename ReadAt>
bool ReadTimes(const ReadAt& readAt, const Box& b, uint64_t* creation, uint32_t* scale,
               uint64_t* duration) {
  uint8_t v[32];
  if (b.payload + 4 > b.end || !readAt(b.payload, v, 4)) return false;
  size_t need = v[0] == 1 ? 28 : 16;
  if (v[0] > 1 || b.payload + 4 + need > b.end || !readAt(b.payload + 4, v + 4, need)) {
    return false;
  }
  if (v[0] == 1) {
    *creation = Be64(v + 4);
    *scale = Be32(v + 20);
    *duration = Be64(v + 24);
  } else {
    *creation = Be32(v + 4);
    *scale = Be32(v + 12);
    *duration = Be32(v + 16);
  }
  return true;
}

int64_t ToMs(uint64_t duration, uint32_t scale) {
  if (scale == 0) return 0;
  // All-ones is "unknown" in both field widths.
  if (duration == 0xFFFFFFFFull || duration == ~0ull) return 0;
  // Whole seconds past what milliseconds can hold would wrap the product.
  const uint64_t seconds = duration / scale;
  if (seconds > static_cast<uint64_t>(INT64_MAX) / 1000) return INT64_MAX;
  uint64_t ms = seconds * 1000 + duration % scale * 1000 / scale;
  return static_cast<int64_t>(std::min<uint64_t>(ms, INT64_MAX));
}

}  // namespace

bool Mp4FileInfo::Read(const std::string& path) {
  durationMs_ = fileSize_ = creationTime_ = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  if (size < 0) return false;
  ReadAt readAt = [&f](uint64_t offset, uint8_t* buf, size_t n) {
    f.clear();
    f.seekg(static_cast<std::streamoff>(offset));
    f.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
    return static_cast<size_t>(f.gcount()) == n;
  };
  if (!Walk(readAt, static_cast<uint64_t>(size))) return false;
  fileSize_ = size;
  return true;
}

bool Mp4FileInfo::Parse(const uint8_t* data, size_t size) {
  durationMs_ = fileSize_ = creationTime_ = 0;
  ReadAt readAt = [data, size](uint64_t offset, uint8_t* buf, size_t n) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(buf, data + offset, n);
    return true;
  };
  if (!Walk(readAt, size)) return false;
  fileSize_ = static_cast<int64_t>(size);
  return true;
}

bool Mp4FileInfo::Walk(const ReadAt& readAt, uint64_t size) {
  uint64_t off = 0;
  for (int i = 0; i < kMaxBoxesPerLevel && off < size; ++i) {
    Box b;
    int r = NextBox(readAt, off, size, &b);
    if (r == 0) return false;
    if (std::strcmp(b.type, "moov") == 0) {
      if (r == 2) return false;
      return ParseMoov(readAt, b.payload, b.end);
    }
    if (r == 2) return false;  // nothing can be read after a box without size
    off = b.end;
  }
  return false;
}

bool Mp4FileInfo::ParseMoov(const ReadAt& readAt, uint64_t begin, uint64_t end) {
  bool haveHeader = false;
  uint64_t creation = 0, movieDuration = 0;
  uint32_t movieScale = 0;
  int64_t longest = -1;
  uint64_t off = begin;
  for (int i = 0; i < kMaxBoxesPerLevel && off < end; ++i) {
    Box b;
    int r = NextBox(readAt, off, end, &b);
    if (r == 0) return false;
    if (std::strcmp(b.type, "mvhd") == 0) {
      if (!ReadTimes(readAt, b, &creation, &movieScale, &movieDuration)) return false;
      haveHeader = true;
    } else if (std::strcmp(b.type, "trak") == 0) {
      // trak > mdia > mdhd: two fixed levels, no recursion.
      Box mdia;
      uint64_t t = b.payload;
      bool found = false;
      for (int j = 0; j < kMaxBoxesPerLevel && t < b.end && !found; ++j) {
        int rm = NextBox(readAt, t, b.end, &mdia);
        if (rm == 0) return false;
        if (std::strcmp(mdia.type, "mdia") == 0) {
          uint64_t m = mdia.payload;
          for (int k = 0; k < kMaxBoxesPerLevel && m < mdia.end; ++k) {
            Box mdhd;
            int rh = NextBox(readAt, m, mdia.end, &mdhd);
            if (rh == 0) return false;
            if (std::strcmp(mdhd.type, "mdhd") == 0) {
              uint64_t c, d;
              uint32_t s;
              if (!ReadTimes(readAt, mdhd, &c, &s, &d)) return false;
              longest = std::max(longest, ToMs(d, s));
              found = true;
              break;
            }
            if (rh == 2) break;
            m = mdhd.end;
          }
        }
        if (rm == 2) break;
        t = mdia.end;
      }
    }
    if (r == 2) break;
    off = b.end;
  }
  if (!haveHeader) return false;
  durationMs_ = longest >= 0 ? longest : ToMs(movieDuration, movieScale);
  creationTime_ = creation > kMp4EpochOffset ? static_cast<int64_t>(creation - kMp4EpochOffset) : 0;
  return true;
}
