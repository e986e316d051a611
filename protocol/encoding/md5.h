// MD5 (RFC 1321), for the RTMP authentication and the version query. Not
// for anything that needs a secure hash: the peers define its use.
#ifndef KESTRIUM_PROTOCOL_ENCODING_MD5_H_
#define KESTRIUM_PROTOCOL_ENCODING_MD5_H_

#include <cstddef>
#include <cstdint>

namespace vqcodec {

struct Md5Context {
  uint32_t state[4];
  uint64_t bitCount;
  unsigned char buffer[64];
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* bytes, size_t length);
// Writes the 16-byte digest and clears the context.
void Md5Final(Md5Context* ctx, unsigned char digest[16]);
// The digest of bytes as 32 lower-case hexadecimal characters and a
// terminating zero.
void Md5Hex(const void* bytes, size_t length, char text[33]);

}  // namespace vqcodec

#endif  // KESTRIUM_PROTOCOL_ENCODING_MD5_H_
