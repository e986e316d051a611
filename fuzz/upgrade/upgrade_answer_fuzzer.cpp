// The version query's answer comes from a web server. The first input byte
// picks what the rest is: the whole HTTP answer as received, or (to reach
// deeper) the reply's JSON text, which is scrambled and wrapped into an
// answer first. Either way nothing crashes or throws, and a reply that is
// taken fills the record within its fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "upgrade/api_scrambler.h"
#include "upgrade/upgrade_messages.h"

namespace {

const vqcodec::SecretText& Key() {
  static const vqcodec::SecretText key("FuzzKey-0001");
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::vector<char> scrambled(4 * answer.size() + 1);
    if (!vqupgrade::ScrambleApiText(answer.c_str(), answer.size() + 1,
                                    scrambled.data(), scrambled.size(),
                                    Key())) {
      return 0;
    }
    answer = "HTTP/1.1 200 OK\r\n\r\n{\"api\":\"" +
             std::string(scrambled.data()) + "\"}";
  }
  VQL_UPGRADE_RECEIVE_INFO info;
  std::memset(&info, 0x5A, sizeof info);
  if (!vqupgrade::ParseAnswer(answer.data(), answer.size(), Key(), &info)) {
    return 0;
  }
  if (strnlen(info.urlConn, sizeof info.urlConn) == sizeof info.urlConn ||
      strnlen(info.addTime, sizeof info.addTime) == sizeof info.addTime) {
    abort();
  }
  return 0;
}
