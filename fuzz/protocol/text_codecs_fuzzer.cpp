// Base64 and hexadecimal texts come from servers (authentication
// challenges, version answers): decoding any text stays inside the room the
// decoder asks for, and encoding then decoding gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoding/text_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const int n = static_cast<int>(size);
  const char* text = reinterpret_cast<const char*>(data);

  // One spare byte each, so that no room is ever empty (a NULL
  // destination asks for the size instead of decoding).
  std::vector<unsigned char> room(vqcodec::Base64Convert(0, nullptr, text, n) +
                                  1);
  const int decoded = vqcodec::Base64Decode(n, room.data(), text);
  if (decoded < 0 || static_cast<size_t>(decoded) + 1 > room.size()) abort();

  std::vector<unsigned char> hexRoom(vqcodec::HexDecode(n, text, nullptr) + 1);
  const int hexBytes = vqcodec::HexDecode(n, text, hexRoom.data());
  if (hexBytes < 0 || static_cast<size_t>(hexBytes) + 1 > hexRoom.size())
    abort();

  std::vector<char> encoded(vqcodec::Base64Convert(1, nullptr, data, n));
  const int len = vqcodec::Base64Encode(data, encoded.data(), n);
  if (len + 1 != static_cast<int>(encoded.size())) abort();
  std::vector<unsigned char> back(
      vqcodec::Base64Convert(0, nullptr, encoded.data(), len) + 1);
  if (vqcodec::Base64Decode(len, back.data(), encoded.data()) != n) abort();
  if (n > 0 && std::memcmp(back.data(), data, size) != 0) abort();

  std::vector<char> hex(vqcodec::HexEncode(n, nullptr, data));
  if (vqcodec::HexEncode(n, hex.data(), data) != 2 * n) abort();
  std::vector<unsigned char> hexBack(n + 1);
  if (vqcodec::HexDecode(2 * n, hex.data(), hexBack.data()) != n) abort();
  if (n > 0 && std::memcmp(hexBack.data(), data, size) != 0) abort();
  return 0;
}
