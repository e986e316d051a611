// Big-endian byte output and box framing for the MP4 writer and the
// journal: boxes are written with a placeholder size that is patched when
// the box ends, so each box function writes its fields and children only.
#ifndef KESTRIUM_ENCODER_MP4_MP4_BYTES_H_
#define KESTRIUM_ENCODER_MP4_MP4_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp4 {

inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void StoreU64(uint8_t* p, uint64_t v) {
  StoreU32(p, static_cast<uint32_t>(v >> 32));
  StoreU32(p + 4, static_cast<uint32_t>(v));
}

inline uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t ReadU64(const uint8_t* p) {
  return (static_cast<uint64_t>(ReadU32(p)) << 32) | ReadU32(p + 4);
}

// A 32-bit field held in memory in file byte order, for tables that are
// written out as they stand.
inline uint32_t ToFileOrder32(uint32_t v) {
  uint32_t r;
  StoreU32(reinterpret_cast<uint8_t*>(&r), v);
  return r;
}
inline uint32_t FromFileOrder32(uint32_t v) {
  return ReadU32(reinterpret_cast<const uint8_t*>(&v));
}

// Bytes that are written from where they lie.
struct ByteSpan {
  const uint8_t* data;
  size_t size;
};

class ByteWriter {
 public:
  // kGather: tables given to Table are not copied in; the writer notes
  // where they go, and Spans lists the box bytes and those tables in file
  // order, to be written in one call without a copy of the tables.
  enum Mode { kCopy, kGather };
  ByteWriter() = default;
  explicit ByteWriter(Mode mode) : gather_(mode == kGather) {}

  void U8(uint32_t v) { buf_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U24(uint32_t v) {
    U8(v >> 16);
    U16(v);
  }
  void U32(uint32_t v) { StoreU32(Grow(4), v); }
  void U64(uint64_t v) { StoreU64(Grow(8), v); }
  // A table of fields in one block: the buffer grows once and the values
  // are stored in place, rather than appended a byte at a time.
  void U64s(const uint64_t* v, size_t n) {
    uint8_t* p = Grow(n * 8);
    for (size_t i = 0; i < n; ++i) StoreU64(p + i * 8, v[i]);
  }
  // n bytes added at the end, to be filled by the caller at once.
  uint8_t* Grow(size_t n) {
    const size_t at = buf_.size();
    buf_.resize(at + n);
    return buf_.data() + at;
  }
  // Room for n more bytes without moving the buffer again.
  void Reserve(size_t n) { buf_.reserve(buf_.size() + n); }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  void FourCC(const char* t) { Bytes(t, 4); }
  // A table already in file byte order, which must stay where it is, and
  // unchanged, until the bytes are written.
  void Table(const void* p, size_t n) {
    if (!gather_) {
      Bytes(p, n);
    } else if (n > 0) {
      tables_.push_back({buf_.size(), static_cast<const uint8_t*>(p), n});
    }
  }

  // Starts a box: a 32-bit size placeholder and the type. Returns the mark
  // that EndBox takes.
  size_t BeginBox(const char* type) {
    size_t mark = buf_.size();
    U32(0);
    FourCC(type);
    return mark;
  }
  // A full box: as BeginBox, then version and 24-bit flags.
  size_t BeginFullBox(const char* type, uint32_t version, uint32_t flags) {
    size_t mark = BeginBox(type);
    U8(version);
    U24(flags);
    return mark;
  }
  void EndBox(size_t mark) {
    PatchU32(mark,
             static_cast<uint32_t>(buf_.size() - mark + TableBytesAfter(mark)));
  }

  void PatchU32(size_t at, uint32_t v) { StoreU32(buf_.data() + at, v); }

  bool gathers() const { return gather_; }
  // The bytes held (without the tables a gathering writer left in place).
  size_t size() const { return buf_.size(); }
  const uint8_t* data() const { return buf_.data(); }
  std::vector<uint8_t>& buffer() { return buf_; }
  void Clear() {
    buf_.clear();
    tables_.clear();
  }

  // Every byte written, tables included, in file order.
  std::vector<ByteSpan> Spans() const {
    std::vector<ByteSpan> out;
    out.reserve(2 * tables_.size() + 1);
    size_t from = 0;
    for (const Placed& t : tables_) {
      if (t.at > from) out.push_back({buf_.data() + from, t.at - from});
      out.push_back({t.data, t.size});
      from = t.at;
    }
    if (buf_.size() > from)
      out.push_back({buf_.data() + from, buf_.size() - from});
    return out;
  }

 private:
  // A table of a gathering writer: it goes before the held byte at.
  struct Placed {
    size_t at;
    const uint8_t* data;
    size_t size;
  };
  // The bytes of the tables inside a box that starts at mark. A box's
  // fields come after its header, so its tables lie strictly after the
  // mark; a table noted at the mark itself is the end of the box before.
  size_t TableBytesAfter(size_t mark) const {
    size_t n = 0;
    for (auto t = tables_.rbegin(); t != tables_.rend() && t->at > mark; ++t)
      n += t->size;
    return n;
  }

  std::vector<uint8_t> buf_;
  bool gather_ = false;
  std::vector<Placed> tables_;
};

}  // namespace mp4

#endif  // KESTRIUM_ENCODER_MP4_MP4_BYTES_H_
