// ALSA's name hints are text from outside the library (any configuration
// file on the machine can add PCMs and descriptions): whatever they hold,
// the input list has each PCM once, never "null" or an output, display
// names that fit the record, and one GUID per name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "alsa/alsa_devices.h"
#include "port/file_util.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Records separated by 0 bytes, fields by 1 bytes: name, desc, ioid.
std::vector<vqs::alsa::Hint> Split(const std::string& text) {
  std::vector<vqs::alsa::Hint> hints;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string record = text.substr(start, end - start);
    vqs::alsa::Hint h;
    std::string* fields[3] = {&h.name, &h.desc, &h.ioid};
    size_t f = 0, from = 0;
    while (f < 3) {
      const size_t sep = record.find('\1', from);
      *fields[f++] = record.substr(
          from, sep == std::string::npos ? std::string::npos : sep - from);
      if (sep == std::string::npos) break;
      from = sep + 1;
    }
    hints.push_back(h);
    start = end + 1;
  }
  return hints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<vqs::alsa::Hint> hints =
      Split(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<vqs::alsa::Input> inputs =
      vqs::alsa::InputsFromHints(hints);
  std::set<std::string> pcms;
  for (const vqs::alsa::Input& in : inputs) {
    Check(!in.pcm.empty() && in.pcm != "null");
    Check(pcms.insert(in.pcm).second);
    Check(!in.name.empty());
    Check(port::Utf8ToUtf16(in.name).size() <= 255);
    const VQS_GUID g = vqs::alsa::GuidOfName(in.pcm);
    Check(std::memcmp(&g, &in.guid, sizeof g) == 0);
    Check((in.guid.data3 >> 12) == 5 && (in.guid.data4[0] & 0xC0) == 0x80);
    bool isInput = false;
    for (const vqs::alsa::Hint& h : hints) {
      if (h.name == in.pcm && (h.ioid.empty() || h.ioid == "Input"))
        isInput = true;
    }
    Check(isInput);
  }
  return 0;
}
