// Unpredictable bytes from the operating system's generator (getrandom),
// for the RTMP handshake and the authentication challenge. The library
// keeps no generator of its own state and never seeds or draws from the C
// library's rand.
#ifndef KESTRIUM_PROTOCOL_ENCODING_RANDOM_BYTES_H_
#define KESTRIUM_PROTOCOL_ENCODING_RANDOM_BYTES_H_

#include <cstddef>

namespace vqcodec {

// Fills size bytes at out. False only when the kernel's generator cannot
// be read at all (the bytes are then unusable and left zero).
bool FillRandom(void* out, size_t size);

}  // namespace vqcodec

#endif  // KESTRIUM_PROTOCOL_ENCODING_RANDOM_BYTES_H_
