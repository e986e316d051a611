// The unscrambler takes the text a server sent; any text stays inside the
// room it asks for and gives at most a quarter of its length. A text the
// scrambler made comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "upgrade/api_scrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static const vqcodec::SecretText key("FuzzKey-0001");
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<char> out(text.size() / 4 + 1);
  size_t length = 0;
  if (vqupgrade::UnscrambleApiText(text.c_str(), text.size() + 1, out.data(),
                                   out.size(), key, &length)) {
    if (length > strnlen(text.c_str(), text.size()) / 4) abort();
    if (out[length] != '\0') abort();
  }

  const size_t plain = strnlen(text.c_str(), text.size());
  std::vector<char> scrambled(4 * plain + 1);
  if (!vqupgrade::ScrambleApiText(text.c_str(), text.size() + 1,
                                  scrambled.data(), scrambled.size(), key)) {
    if (plain < vqupgrade::kMaxPlainText) abort();
    return 0;
  }
  std::vector<char> back(plain + 1);
  if (!vqupgrade::UnscrambleApiText(scrambled.data(), scrambled.size(),
                                    back.data(), back.size(), key, &length) ||
      length != plain || std::memcmp(back.data(), text.c_str(), plain) != 0) {
    abort();
  }
  return 0;
}
