// Copying texts that come from a device. A device field may lack its
// terminator or hold more than the caller's buffer takes; every copy here
// reads no further than the field, writes no further than the buffer,
// always terminates, and never cuts a character in two.
#ifndef KESTRIUM_PROPERTY_TEXT_FIELDS_H_
#define KESTRIUM_PROPERTY_TEXT_FIELDS_H_

#include <cstddef>

namespace vqp {

// The length of the longest prefix of text (length bytes) that is at most
// maxBytes long and does not end inside a UTF-8 sequence.
size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes);

// Copies the zero-terminated text held in a field of fieldSize bytes into
// dst (dstSize bytes, at least 1). Returns the bytes copied, without the
// terminator.
size_t CopyFieldText(char* dst, size_t dstSize, const char* field,
                     size_t fieldSize);

// The same for UTF-16 texts; sizes in characters. A surrogate pair is
// never split.
size_t CopyFieldText16(char16_t* dst, size_t dstChars, const char16_t* field,
                       size_t fieldChars);

}  // namespace vqp

#endif  // KESTRIUM_PROPERTY_TEXT_FIELDS_H_
