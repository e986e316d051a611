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
  // Room for up to capacity bytes between the guard pages.
  explicit GuardedBuffer(size_t capacity) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    body_ = (capacity + page - 1) / page * page;
    length_ = body_ + 2 * page;
    void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    map_ = static_cast<uint8_t*>(m);
    mprotect(map_, page, PROT_NONE);
    mprotect(map_ + page + body_, page, PROT_NONE);
    front_ = map_ + page;
  }
  ~GuardedBuffer() { munmap(map_, length_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // Where bytes bytes (at most the capacity) start so that the last byte
  // touches the rear guard page (atEnd) or the first the front one.
  uint8_t* Place(size_t bytes, bool atEnd) const {
    if (bytes > body_) std::abort();
    return atEnd ? front_ + body_ - bytes : front_;
  }

 private:
  uint8_t* map_ = nullptr;
  uint8_t* front_ = nullptr;
  size_t body_ = 0;
  size_t length_ = 0;
};

#endif  // KESTRIUM_TESTS_CONVERTER_GUARDED_BUFFER_H_
