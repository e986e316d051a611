// The one reader of MP4 box headers, for every walk over outside files: the
// repair's walk to the media data box and the file information reader.
// Header-only and standard library only, so the program can compile the
// file information reader into itself.
//
// A box header is a 32-bit size and a four-character type; size 1 means a
// 64-bit size ("largesize") follows the type, and size 0 means the box runs
// to the end of its parent (the file, at the top level). Every size is
// checked against the parent before anything else is read.
#ifndef KESTRIUM_ENCODER_MP4_MP4_BOX_READER_H_
#define KESTRIUM_ENCODER_MP4_MP4_BOX_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mp4 {

// Bounds the boxes looked at on one level, so that a file made of millions
// of empty boxes cannot keep a reader busy.
constexpr int kMaxBoxesPerLevel = 100000;

struct BoxHeader {
  char type[4] = {0, 0, 0, 0};
  uint64_t offset = 0;       // first byte of the box
  uint32_t headerBytes = 0;  // 8, or 16 with a 64-bit size
  uint64_t end = 0;          // one past its last byte
  bool toEnd = false;        // size 0: the box ends where its parent ends

  uint64_t payload() const { return offset + headerBytes; }
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

inline uint32_t BoxBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t BoxBe64(const uint8_t* p) {
  return (static_cast<uint64_t>(BoxBe32(p)) << 32) | BoxBe32(p + 4);
}

// What ReadBoxHeader found at an offset.
enum class BoxStatus {
  kOk,          // a box that lies wholly inside its parent
  kPastParent,  // a header whose size runs past the parent (end as stated)
  kDamaged,     // no box: the header is cut, or its size is below its length
};

// Reads the header of the box at offset inside a parent that ends at
// parentEnd. readAt(offset, buf, n) reads n bytes or returns false.
template <typename ReadAt>
BoxStatus ReadBoxHeader(const ReadAt& readAt, uint64_t offset,
                        uint64_t parentEnd, BoxHeader* box) {
  if (offset > parentEnd || parentEnd - offset < 8) return BoxStatus::kDamaged;
  uint8_t h[16];
  if (!readAt(offset, h, 8)) return BoxStatus::kDamaged;
  uint64_t size = BoxBe32(h);
  uint32_t header = 8;
  if (size == 1) {
    if (parentEnd - offset < 16 || !readAt(offset + 8, h + 8, 8))
      return BoxStatus::kDamaged;
    size = BoxBe64(h + 8);
    header = 16;
  }
  if (size != 0 && size < header) return BoxStatus::kDamaged;
  std::memcpy(box->type, h + 4, 4);
  box->offset = offset;
  box->headerBytes = header;
  box->toEnd = size == 0;
  if (box->toEnd) {
    box->end = parentEnd;
    return BoxStatus::kOk;
  }
  if (size > parentEnd - offset) {
    box->end = size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
    return BoxStatus::kPastParent;
  }
  box->end = offset + size;
  return BoxStatus::kOk;
}

// Calls visit(box) for each child box in [begin, end), in order, until visit
// returns false, the children end, or maxBoxes were seen. False when a
// header on the way is damaged.
template <typename ReadAt, typename Visit>
bool ForEachBox(const ReadAt& readAt, uint64_t begin, uint64_t end, Visit visit,
                int maxBoxes = kMaxBoxesPerLevel) {
  uint64_t at = begin;
  for (int i = 0; i < maxBoxes && at < end; ++i) {
    BoxHeader box;
    if (ReadBoxHeader(readAt, at, end, &box) != BoxStatus::kOk) return false;
    if (!visit(box)) return true;
    at = box.end;
  }
  return true;
}

enum class FindStatus { kFound, kMissing, kDamaged };

// The first box of the given type in [begin, end), looked for among at most
// maxBoxes boxes. kDamaged when a header before it is damaged.
template <typename ReadAt>
FindStatus FindBox(const ReadAt& readAt, uint64_t begin, uint64_t end,
                   const char* type, BoxHeader* found,
                   int maxBoxes = kMaxBoxesPerLevel) {
  bool have = false;
  const bool whole = ForEachBox(
      readAt, begin, end,
      [&](const BoxHeader& box) {
        if (!box.Is(type)) return true;
        *found = box;
        have = true;
        return false;
      },
      maxBoxes);
  if (have) return FindStatus::kFound;
  return whole ? FindStatus::kMissing : FindStatus::kDamaged;
}

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_BOX_READER_H_
