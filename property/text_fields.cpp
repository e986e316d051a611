#include "property/text_fields.h"

#include <cstring>

namespace vqp {

namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  // Back off over the continuation bytes of the character the cut falls
  // into. A sequence is at most four bytes; a longer run of continuation
  // bytes is not UTF-8, and then the cut stays where it was.
  size_t cut = maxBytes;
  for (int i = 0; i < 4 && cut > 0 && IsContinuation(text[cut]); ++i) --cut;
  if (IsContinuation(text[cut])) return maxBytes;
  return cut;
}

size_t CopyFieldText(char* dst, size_t dstSize, const char* field,
                     size_t fieldSize) {
  if (!dst || dstSize == 0) return 0;
  size_t length = 0;
  if (field) {
    const void* end = std::memchr(field, 0, fieldSize);
    length = end ? static_cast<size_t>(static_cast<const char*>(end) - field)
                 : fieldSize;
    // An unterminated field gives up its last byte to the terminator, as a
    // terminated one would have.
    if (!end && length > 0) length = Utf8CutLength(field, length, length - 1);
    length = Utf8CutLength(field, length, dstSize - 1);
    std::memcpy(dst, field, length);
  }
  dst[length] = '\0';
  return length;
}

size_t CopyFieldText16(char16_t* dst, size_t dstChars, const char16_t* field,
                       size_t fieldChars) {
  if (!dst || dstChars == 0) return 0;
  size_t length = 0;
  if (field) {
    bool terminated = false;
    while (length < fieldChars) {
      if (field[length] == 0) {
        terminated = true;
        break;
      }
      ++length;
    }
    size_t limit = dstChars - 1;
    if (!terminated && length > 0 && length - 1 < limit) limit = length - 1;
    if (length > limit) {
      length = limit;
      if (length > 0 && IsHighSurrogate(field[length - 1])) --length;
    }
    std::memcpy(dst, field, length * sizeof(char16_t));
  }
  dst[length] = 0;
  return length;
}

}  // namespace vqp
