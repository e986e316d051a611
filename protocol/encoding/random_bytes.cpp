#include "encoding/random_bytes.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdint>
#include <cstring>

namespace vqcodec {

bool FillRandom(void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  size_t got = 0;
  while (got < size) {
    // Without GRND_NONBLOCK a call made before the kernel's pool is ready
    // waits for it (only ever at early boot) rather than failing.
    const ssize_t n = getrandom(p + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::memset(out, 0, size);
      return false;
    }
  }
  return true;
}

}  // namespace vqcodec
