// AMF0: the value encoding of RTMP commands and metadata.
//
// The writer appends to a growing byte vector, so no text can overflow it.
// The reader never reads past the end it was given: every read checks the
// bytes that remain and fails instead, and nesting is limited, so a hostile
// reply costs at most a failed parse.
#ifndef KESTRIUM_PROTOCOL_RTMP_AMF0_H_
#define KESTRIUM_PROTOCOL_RTMP_AMF0_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtmp {

// Type markers.
enum Amf0Marker : uint8_t {
  kAmf0Number = 0x00,
  kAmf0Boolean = 0x01,
  kAmf0String = 0x02,
  kAmf0Object = 0x03,
  kAmf0MovieClip = 0x04,
  kAmf0Null = 0x05,
  kAmf0Undefined = 0x06,
  kAmf0Reference = 0x07,
  kAmf0EcmaArray = 0x08,
  kAmf0ObjectEnd = 0x09,
  kAmf0StrictArray = 0x0A,
  kAmf0Date = 0x0B,
  kAmf0LongString = 0x0C,
  kAmf0Unsupported = 0x0D,
  kAmf0RecordSet = 0x0E,
  kAmf0XmlDocument = 0x0F,
  kAmf0TypedObject = 0x10,
  kAmf0AvmPlus = 0x11,
};

class Amf0Writer {
 public:
  explicit Amf0Writer(std::vector<uint8_t>* out) : out_(out) {}

  void Number(double value);
  // Strings of 65536 bytes or more take the long-string form.
  void String(const std::string& value);
  void Boolean(bool value);
  void Null();
  void ObjectBegin();
  // A property name inside an object (no marker, 16-bit length).
  void Key(const std::string& key);
  void ObjectEnd();

  // Shorthands for one property.
  void Property(const std::string& key, const std::string& value) {
    Key(key);
    String(value);
  }
  void Property(const std::string& key, double value) {
    Key(key);
    Number(value);
  }
  void PropertyBool(const std::string& key, bool value) {
    Key(key);
    Boolean(value);
  }

 private:
  std::vector<uint8_t>* out_;
};

// A value found by the reader. Only the kinds a command reply needs are
// decoded; everything else is stepped over.
struct Amf0Value {
  uint8_t marker = kAmf0Undefined;
  double number = 0;
  bool boolean = false;
  std::string text;  // string and long string
};

class Amf0Reader {
 public:
  Amf0Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  // The marker of the next value, or -1 at the end.
  int PeekMarker() const { return pos_ < size_ ? data_[pos_] : -1; }

  // Each read consumes one value of the named kind; false (and nothing
  // consumed) when the next value is of another kind or does not fit.
  bool ReadNumber(double* value);
  bool ReadString(std::string* value);  // string or long string
  bool ReadNull();                      // null or undefined
  // Reads any value; strings, numbers and booleans are decoded, the rest
  // stepped over.
  bool ReadValue(Amf0Value* value);
  bool SkipValue();

  // When the next value is an object, ECMA array or typed object, looks
  // through its top-level properties for the key (exact match) and returns
  // its value. The reader is left after the whole object when the key was
  // not found, and after the found value when it was.
  bool FindProperty(const std::string& key, Amf0Value* value);

 private:
  static constexpr int kMaxDepth = 32;
  bool Need(size_t n) const { return size_ - pos_ >= n; }
  bool SkipValueAt(int depth);
  bool SkipProperties(int depth);
  bool ReadKey(std::string* key);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace rtmp

#endif  // KESTRIUM_PROTOCOL_RTMP_AMF0_H_
