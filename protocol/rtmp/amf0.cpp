/*
 * Encodes and decodes AMF0 values in big-endian form. The writer appends markers and payloads to a
 * caller's vector. The reader walks a fixed buffer by position, and its skip functions recurse
 * through nested objects and arrays with a depth count. A failed skip or lookup puts the position
 * back where it started.
 */
#include "rtmp/amf0.h"

#include <cstring>

#include "rtmp/rtmp_bytes.h"

namespace rtmp {

// ---- writer ----

void Amf0Writer::Number(double value) {
  uint64_t bits;
  // memcpy copies the IEEE 754 bits of the double, which are then written most significant byte
  // first; 1.0 becomes 3F F0 00 00 00 00 00 00.
  std::memcpy(&bits, &value, sizeof bits);
  out_->push_back(kAmf0Number);
  for (int shift = 56; shift >= 0; shift -= 8) {
    out_->push_back(static_cast<uint8_t>(bits >> shift));
  }
}

void Amf0Writer::String(const std::string& value) {
  // A length up to 65535 fits the 16-bit header; anything longer takes the 32-bit long-string
  // header.
  if (value.size() < 65536) {
    out_->push_back(kAmf0String);
    PutBe16(static_cast<uint32_t>(value.size()), out_);
  } else {
    out_->push_back(kAmf0LongString);
    PutBe32(static_cast<uint32_t>(value.size()), out_);
  }
  out_->insert(out_->end(), value.begin(), value.end());
}

void Amf0Writer::Boolean(bool value) {
  out_->push_back(kAmf0Boolean);
  out_->push_back(value ? 1 : 0);
}

void Amf0Writer::Null() { out_->push_back(kAmf0Null); }

void Amf0Writer::ObjectBegin() { out_->push_back(kAmf0Object); }

void Amf0Writer::Key(const std::string& key) {
  // Property names are ours and short; a name cannot exceed 16 bits.
  const size_t n = key.size() < 65535 ? key.size() : 65535;
  PutBe16(static_cast<uint32_t>(n), out_);
  out_->insert(out_->end(), key.begin(), key.begin() + n);
}

void Amf0Writer::ObjectEnd() {
  // The object end is an empty key (two zero bytes) followed by the end marker.
  out_->push_back(0x00);
  out_->push_back(0x00);
  out_->push_back(kAmf0ObjectEnd);
}

// ---- reader ----

bool Amf0Reader::ReadNumber(double* value) {
  // Because of the short-circuit, the marker is read only once nine bytes are known to remain.
  if (!Need(9) || data_[pos_] != kAmf0Number) return false;
  uint64_t bits = 0;
  for (int i = 1; i <= 8; ++i) bits = (bits << 8) | data_[pos_ + i];
  std::memcpy(value, &bits, sizeof bits);
  pos_ += 9;
  return true;
}

bool Amf0Reader::ReadString(std::string* value) {
  if (!Need(1)) return false;
  size_t len, head;
  if (data_[pos_] == kAmf0String) {
    if (!Need(3)) return false;
    len = GetBe16(data_ + pos_ + 1);
    head = 3;
  } else if (data_[pos_] == kAmf0LongString) {
    if (!Need(5)) return false;
    len = GetBe32(data_ + pos_ + 1);
    head = 5;
  } else {
    return false;
  }
  // Need has already checked that head bytes remain, so remaining() - head cannot wrap.
  if (remaining() - head < len) return false;
  value->assign(reinterpret_cast<const char*>(data_ + pos_ + head), len);
  pos_ += head + len;
  return true;
}

bool Amf0Reader::ReadNull() {
  if (!Need(1)) return false;
  // Undefined is accepted as null.
  if (data_[pos_] != kAmf0Null && data_[pos_] != kAmf0Undefined) return false;
  ++pos_;
  return true;
}

bool Amf0Reader::ReadValue(Amf0Value* value) {
  const int marker = PeekMarker();
  if (marker < 0) return false;
  // The marker is stored even when decoding then fails, and kinds that are only skipped leave
  // number, boolean and text unchanged.
  value->marker = static_cast<uint8_t>(marker);
  switch (marker) {
    case kAmf0Number: return ReadNumber(&value->number);
    case kAmf0Boolean:
      if (!Need(2)) return false;
      value->boolean = data_[pos_ + 1] != 0;
      pos_ += 2;
      return true;
    case kAmf0String:
    case kAmf0LongString: return ReadString(&value->text);
    default: return SkipValue();
  }
}

bool Amf0Reader::SkipValue() {
  const size_t start = pos_;
  // SkipValueAt can advance partway into a nested value before failing, so the start is restored
  // to keep the nothing-consumed rule.
  if (SkipValueAt(0)) return true;
  pos_ = start;
  return false;
}

bool Amf0Reader::ReadKey(std::string* key) {
  if (!Need(2)) return false;
  const size_t len = GetBe16(data_ + pos_);
  // Need(2) guarantees remaining() is at least 2 here, so the subtraction cannot wrap.
  if (remaining() - 2 < len) return false;
  // A null key moves past the name without copying it.
  if (key) key->assign(reinterpret_cast<const char*>(data_ + pos_ + 2), len);
  pos_ += 2 + len;
  return true;
}

// Steps over properties up to and including the end marker.
bool Amf0Reader::SkipProperties(int depth) {
  for (;;) {
    // The end marker is checked before a key is read, so the two zero bytes are not mistaken for
    // an empty property name followed by a value.
    if (Need(3) && data_[pos_] == 0 && data_[pos_ + 1] == 0 &&
        data_[pos_ + 2] == kAmf0ObjectEnd) {
      pos_ += 3;
      return true;
    }
    if (!ReadKey(nullptr)) return false;
    // Property values count one level deeper, so kMaxDepth bounds how far objects can nest.
    if (!SkipValueAt(depth + 1)) return false;
  }
}

bool Amf0Reader::SkipValueAt(int depth) {
  // Past 32 levels the skip fails, which limits recursion on hostile input.
  if (depth > kMaxDepth || !Need(1)) return false;
  const uint8_t marker = data_[pos_];
  switch (marker) {
    case kAmf0Number:
      if (!Need(9)) return false;
      pos_ += 9;
      return true;
    case kAmf0Boolean:
      if (!Need(2)) return false;
      pos_ += 2;
      return true;
    case kAmf0String:
    case kAmf0LongString: {
      std::string ignored;
      return ReadString(&ignored);
    }
    case kAmf0Null:
    case kAmf0Undefined:
    case kAmf0Unsupported: ++pos_; return true;
    case kAmf0Reference:
      // A reference is the marker followed by a 16-bit index.
      if (!Need(3)) return false;
      pos_ += 3;
      return true;
    case kAmf0Date:
      // A date is the marker, an 8-byte double and a 2-byte time zone: 11 bytes.
      if (!Need(11)) return false;
      pos_ += 11;
      return true;
    case kAmf0XmlDocument: {
      if (!Need(5)) return false;
      const size_t len = GetBe32(data_ + pos_ + 1);
      if (remaining() - 5 < len) return false;
      pos_ += 5 + len;
      return true;
    }
    // An object has only its marker before the properties.
    case kAmf0Object: ++pos_; return SkipProperties(depth);
    case kAmf0EcmaArray:
      // The count is advisory; the end marker closes the array.
      if (!Need(5)) return false;
      // An ECMA array has the marker and a 32-bit count before the properties.
      pos_ += 5;
      return SkipProperties(depth);
    case kAmf0TypedObject:
      ++pos_;
      if (!ReadKey(nullptr)) return false;  // class name
      return SkipProperties(depth);
    case kAmf0StrictArray: {
      if (!Need(5)) return false;
      const uint32_t count = GetBe32(data_ + pos_ + 1);
      pos_ += 5;
      // Every element takes at least one byte, so a count beyond the bytes
      // left fails before the loop runs long.
      if (count > remaining()) return false;
      for (uint32_t i = 0; i < count; ++i) {
        if (!SkipValueAt(depth + 1)) return false;
      }
      return true;
    }
    default:  // movie clip, record set, AMF3 switch, object end, unknown
      return false;
  }
}

bool Amf0Reader::FindProperty(const std::string& key, Amf0Value* value) {
  const size_t start = pos_;
  if (!Need(1)) return false;
  const uint8_t marker = data_[pos_];
  if (marker == kAmf0Object) {
    pos_ += 1;
  } else if (marker == kAmf0EcmaArray) {
    if (!Need(5)) return false;
    pos_ += 5;
  } else if (marker == kAmf0TypedObject) {
    pos_ += 1;
    // When the class name cannot be read, the position goes back to the typed object's marker.
    if (!ReadKey(nullptr)) {
      pos_ = start;
      return false;
    }
  } else {
    // Any other marker leaves the position unchanged.
    return false;
  }
  std::string name;
  for (;;) {
    if (Need(3) && data_[pos_] == 0 && data_[pos_ + 1] == 0 &&
        data_[pos_ + 2] == kAmf0ObjectEnd) {
      pos_ += 3;
      // When the key is not found, the position is left just past the end marker, after the whole
      // object.
      return false;
    }
    // A malformed key ends the search and falls through to restoring the start.
    if (!ReadKey(&name)) break;
    if (name == key) {
      // When the key is found but its value cannot be read, the position is also reset to the
      // start.
      if (ReadValue(value)) return true;
      break;
    }
    // Values of properties that do not match are skipped at depth 1, since they sit one level
    // inside the object.
    if (!SkipValueAt(1)) break;
  }
  pos_ = start;
  return false;
}

}  // namespace rtmp
