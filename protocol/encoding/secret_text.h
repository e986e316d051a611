// A text that must not outlive its owner in memory: a password, a key. Its
// bytes live in one allocation of their own (never copied by a growing
// string), are cleared before that allocation is freed, and the class
// offers no way to print or log them.
#ifndef KESTRIUM_PROTOCOL_ENCODING_SECRET_TEXT_H_
#define KESTRIUM_PROTOCOL_ENCODING_SECRET_TEXT_H_

#include <cstddef>
#include <memory>

namespace vqcodec {

// Clears size bytes at p in a way the compiler may not drop as a dead
// store.
void WipeBytes(void* p, size_t size);

class SecretText {
 public:
  SecretText() = default;
  // Copies the zero-terminated text (NULL gives an empty secret).
  explicit SecretText(const char* text);
  SecretText(const char* text, size_t size);
  ~SecretText() { Clear(); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Valid until the next assignment, Clear or destruction; zero-terminated.
  const char* data() const { return bytes_ ? bytes_.get() : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Wipes and frees the bytes.
  void Clear();

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

}  // namespace vqcodec

#endif  // KESTRIUM_PROTOCOL_ENCODING_SECRET_TEXT_H_
