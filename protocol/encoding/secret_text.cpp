/*
 * Owns a secret's bytes in one heap block of size plus one, zero-terminated. Clear wipes the whole
 * block, terminator included, before freeing it, and both move assignment and destruction drop an
 * old block only through Clear.
 */
#include "encoding/secret_text.h"

#include <string.h>

#include <cstring>
#include <utility>

namespace vqcodec {

void WipeBytes(void* p, size_t size) {
  if (p != nullptr && size > 0) explicit_bzero(p, size);
}

SecretText::SecretText(const char* text)
    : SecretText(text, text != nullptr ? std::strlen(text) : 0) {}

SecretText::SecretText(const char* text, size_t size) {
  // A NULL text or zero size allocates nothing, so data() gives a literal empty text.
  if (text == nullptr || size == 0) return;
  bytes_.reset(new char[size + 1]);
  std::memcpy(bytes_.get(), text, size);
  bytes_[size] = '\0';
  size_ = size;
}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    Clear();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretText::Clear() {
  if (bytes_) WipeBytes(bytes_.get(), size_ + 1);
  bytes_.reset();
  size_ = 0;
}

}  // namespace vqcodec
