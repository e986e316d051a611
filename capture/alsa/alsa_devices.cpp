/*
 * Lists capture inputs from alsa-lib's PCM name hints, each with a display name and a GUID hashed
 * from its PCM name. ListInputs reads the hints and probes "default" under ConfigMutex, drops any
 * listed "default" and puts its own first when the probe opened, then leaves filtering,
 * deduplication and naming to InputsFromHints.
 */
#include "alsa/alsa_devices.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "port/file_util.h"
#include "port/log.h"

namespace vqs {
namespace alsa {

namespace {

// Counted in UTF-16 code units, the unit DisplayName cuts in.
constexpr size_t kNameChars = 255;

void LogAlsaError(const char* file, int line, const char* function, int err,
                  const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  // The ": " and the error text are added only when err is nonzero.
  port::LogDebug("ALSA %s:%d (%s): %s%s%s\n", file, line, function, text,
                 err ? ": " : "", err ? snd_strerror(err) : "");
}

// 64-bit FNV-1a from a seed.
uint64_t Fnv(const std::string& text, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Joins the description's non-empty lines with " - ", control characters turned into spaces: "Card
// A\nAnalog" gives "Card A - Analog"; an empty result falls back to the PCM name.
std::string DisplayName(const Hint& h) {
  std::string name;
  size_t start = 0;
  while (start <= h.desc.size()) {
    size_t end = h.desc.find('\n', start);
    if (end == std::string::npos) end = h.desc.size();
    std::string line = h.desc.substr(start, end - start);
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    if (!line.empty()) name += (name.empty() ? "" : " - ") + line;
    start = end + 1;
  }
  if (name.empty()) name = h.name;
  // Cut to what the record holds, never inside a character.
  std::u16string wide = port::Utf8ToUtf16(name);
  if (wide.size() > kNameChars) {
    size_t keep = kNameChars;
    // A high surrogate as the last kept unit would be parted from its pair, so it goes too: with a
    // high surrogate at index 254, 254 units are kept.
    if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
    wide.resize(keep);
    name = port::Utf16ToUtf8(wide);
  }
  return name;
}

// alsa-lib returns a heap string, or null for an absent field, released with free once copied.
std::string Field(void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  std::string out = value ? value : "";
  free(value);
  return out;
}

bool Opens(const char* pcm) {
  snd_pcm_t* handle = nullptr;
  // Nonblocking, so a PCM held elsewhere fails at once instead of making the listing wait.
  if (snd_pcm_open(&handle, pcm, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
    return false;
  snd_pcm_close(handle);
  return true;
}

}  // namespace

port::Mutex& ConfigMutex() {
  // Allocated and never deleted, so it stays usable even from code running during static
  // destruction.
  static port::Mutex* mutex = new port::Mutex();
  return *mutex;
}

void RouteDiagnostics() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(LogAlsaError); });
}

VQS_GUID GuidOfName(const std::string& pcm) {
  // Two hashes with different salts and seeds give the 128 bits; only the PCM name varies, so one
  // name always yields one GUID.
  const uint64_t a = Fnv("kestrium-alsa:" + pcm, 0xcbf29ce484222325ull);
  const uint64_t b = Fnv(pcm + ":kestrium-alsa", 0x84222325cbf29ce4ull);
  VQS_GUID g{};
  g.data1 = static_cast<uint32_t>(a >> 32);
  g.data2 = static_cast<uint16_t>(a >> 16);
  // The top nibble of data3 becomes 5 and, below, the two top bits of data4[0] become 10: the
  // name-based UUID version and variant fields.
  g.data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x5000);  // version 5
  for (int i = 0; i < 8; ++i)
    g.data4[i] = static_cast<uint8_t>(b >> (56 - 8 * i));
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);  // variant
  return g;
}

std::vector<Input> InputsFromHints(const std::vector<Hint>& hints) {
  std::vector<Input> out;
  for (const Hint& h : hints) {
    if (h.name.empty() || h.name == "null") continue;
    if (!h.ioid.empty() && h.ioid != "Input") continue;
    // A repeated PCM name keeps its first entry and place.
    if (std::any_of(out.begin(), out.end(),
                    [&](const Input& i) { return i.pcm == h.name; }))
      continue;
    Input in;
    in.pcm = h.name;
    in.name = DisplayName(h);
    in.guid = GuidOfName(h.name);
    out.push_back(std::move(in));
  }
  return out;
}

std::vector<Input> ListInputs() {
  RouteDiagnostics();
  std::vector<Hint> hints;
  bool defaultOpens = false;
  {
    port::MutexLock lock(ConfigMutex());
    void** list = nullptr;
    if (snd_device_name_hint(-1, "pcm", &list) == 0 && list) {
      for (void** p = list; *p; ++p)
        hints.push_back(
            {Field(*p, "NAME"), Field(*p, "DESC"), Field(*p, "IOID")});
      snd_device_name_free_hint(list);
    }
    defaultOpens = Opens("default");
  }
  // "default" leads when it opens and is otherwise left out, listed or not.
  hints.erase(std::remove_if(hints.begin(), hints.end(),
                             [](const Hint& h) { return h.name == "default"; }),
              hints.end());
  if (defaultOpens)
    hints.insert(hints.begin(), Hint{"default", "Default input", ""});
  return InputsFromHints(hints);
}

}  // namespace alsa
}  // namespace vqs
