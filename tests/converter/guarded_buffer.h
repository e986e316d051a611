// Buffers with PROT_NONE guard pages on both sides, so that a kernel that
// reads or writes one byte outside faults at once.
#ifndef KESTRIUM_TESTS_CONVERTER_GUARDED_BUFFER_H_
#define KESTRIUM_TESTS_CONVERTER_GUARDED_BUFFER_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class GuardedBuffer {
 public:
  // bytes usable bytes; atEnd puts the last byte against the rear guard
  // page, otherwise the first byte against the front one.
  GuardedBuffer(size_t bytes, bool atEnd) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (bytes + page - 1) / page * page;
    length_ = body + 2 * page;
    void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    map_ = static_cast<uint8_t*>(m);
    mprotect(map_, page, PROT_NONE);
    mprotect(map_ + page + body, page, PROT_NONE);
    data_ = atEnd ? map_ + page + body - bytes : map_ + page;
  }
  ~GuardedBuffer() { munmap(map_, length_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return bytes_; }

 private:
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t bytes_ = 0;
};

#endif  // KESTRIUM_TESTS_CONVERTER_GUARDED_BUFFER_H_
