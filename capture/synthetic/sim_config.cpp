/*
 * Turns the simulation INI text into a SimConfig. ParseSimConfig first splits the text into
 * sections whose names and keys are lowercased and whose values are trimmed. It then builds a
 * Reader for each section, which looks keys up, parses them within ranges and reports the first
 * bad one as "[section] key: bad value". The Library settings are read first, then the Video and
 * Audio counts, then one VideoN or AudioN section per index, each starting from per-index
 * defaults; *out is written only after every section parses.
 */
#include "synthetic/sim_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vqs {

namespace {

// Caps the Count key of both Video and Audio, so each accepts 0..64.
constexpr int kMaxDevices = 64;

using Section = std::map<std::string, std::string>;

// Returns an empty string for text that is all blanks; " a b\t" becomes "a b".
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Pieces that are empty after trimming are dropped, so "1,,2, " gives {"1", "2"} and an empty
// string gives no parts.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) {
    cur = Trim(cur);
    if (!cur.empty()) parts.push_back(cur);
  }
  return parts;
}

// strtol must consume the whole string, so "12x" fails; errno catches a value beyond long before
// the range check runs.
bool ParseInt(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(s.c_str(), &end, 10);
  if (errno || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// The negated comparison also rejects NaN, which strtod accepts and which compares false; a huge
// value such as "1e999" fails the range check.
bool ParseDouble(const std::string& s, double lo, double hi, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = strtod(s.c_str(), &end);
  if (*end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

// Lower keeps the length, so the index of the first 'x' or 'X' is valid in s; "1920X1080" gives
// 1920 and 1080, each limited to 2..4096.
bool ParseSize(const std::string& s, int* w, int* h) {
  const size_t x = Lower(s).find('x');
  return x != std::string::npos && ParseInt(Trim(s.substr(0, x)), 2, 4096, w) &&
         ParseInt(Trim(s.substr(x + 1)), 2, 4096, h);
}

// Each helper reads one key when present; false when present but malformed.
struct Reader {
  const Section& sec;
  std::string name;
  std::string* error;

  // Keys were stored lowercased by ParseSimConfig, so the lookup lowercases too, and "Fail"
  // matches "fail" or "FAIL".
  const std::string* Find(const char* key) const {
    auto it = sec.find(Lower(key));
    return it == sec.end() ? nullptr : &it->second;
  }
  bool Fail(const char* key) const {
    *error = "[" + name + "] " + key + ": bad value";
    return false;
  }
  // A missing key leaves *out at its default and returns true; a malformed one reaches Fail, which
  // sets *error and returns false.
  bool Int(const char* key, long lo, long hi, int* out) const {
    const std::string* v = Find(key);
    return !v || ParseInt(*v, lo, hi, out) || Fail(key);
  }
  bool Double(const char* key, double lo, double hi, double* out) const {
    const std::string* v = Find(key);
    return !v || ParseDouble(*v, lo, hi, out) || Fail(key);
  }
  void Text(const char* key, std::string* out) const {
    if (const std::string* v = Find(key)) *out = *v;
  }
  // Each entry of the comma list must name a known fault, which sets its flag; "Open, Snapshot"
  // sets failOpen and failSnapshot, while one unknown entry fails the whole key.
  bool Faults(
      std::initializer_list<std::pair<const char*, bool*>> known) const {
    const std::string* v = Find("Fail");
    if (!v) return true;
    for (const std::string& f : Split(Lower(*v), ',')) {
      bool matched = false;
      for (const auto& k : known) {
        if (f == k.first) *k.second = matched = true;
      }
      if (!matched) return Fail("Fail");
    }
    return true;
  }
};

// Defaults come from the index: index 2 gives "Synthetic Video 3", "sim:video:2" and serial
// "KS00000003".
bool ReadVideo(const Reader& r, int index, VideoDeviceConfig* d) {
  d->name = index == 0 ? "Synthetic Video"
                       : "Synthetic Video " + std::to_string(index + 1);
  d->path = "sim:video:" + std::to_string(index);
  char serial[32];
  snprintf(serial, sizeof serial, "KS%08d", index + 1);
  d->serial = serial;
  // All eight colour codes by default; a Formats key replaces the list, and an empty value leaves
  // it empty.
  d->formats = {1, 2, 3, 4, 5, 6, 7, 8};
  r.Text("Name", &d->name);
  r.Text("Path", &d->path);
  r.Text("Serial", &d->serial);
  if (!r.Int("Family", 0, 4, &d->family)) return false;
  if (!r.Double("DriftPpm", -100000, 100000, &d->driftPpm)) return false;
  if (const std::string* v = r.Find("Formats")) {
    d->formats.clear();
    for (const std::string& f : Split(*v, ',')) {
      int code;
      if (!ParseInt(f, 1, 8, &code)) return r.Fail("Formats");
      d->formats.push_back(code);
    }
  }
  // Sizes start empty, which means any size, and each listed "WxH" is appended.
  if (const std::string* v = r.Find("Sizes")) {
    for (const std::string& s : Split(*v, ',')) {
      int w, h;
      if (!ParseSize(s, &w, &h)) return r.Fail("Sizes");
      d->sizes.emplace_back(w, h);
    }
  }
  // Exactly three parts, code, size and duration, such as "3, 1280x720, 333333"; p.set is set only
  // when all three parse.
  if (const std::string* v = r.Find("PinDialog")) {
    const std::vector<std::string> parts = Split(*v, ',');
    PinChoice& p = d->pinDialog;
    if (parts.size() != 3 || !ParseInt(parts[0], 1, 8, &p.code) ||
        !ParseSize(parts[1], &p.width, &p.height) ||
        !ParseInt(parts[2], 1, 100000000, &p.duration))
      return r.Fail("PinDialog");
    p.set = true;
  }
  // Pairs of frame:count whose frames strictly increase: "10:2,50:1" passes, while "50:1,10:2"
  // fails because 10 <= 50.
  if (const std::string* v = r.Find("Gaps")) {
    for (const std::string& g : Split(*v, ',')) {
      const std::vector<std::string> parts = Split(g, ':');
      int frame, count;
      if (parts.size() != 2 || !ParseInt(parts[0], 0, 1000000, &frame) ||
          !ParseInt(parts[1], 1, 100000, &count) ||
          (!d->gaps.empty() &&
           static_cast<uint32_t>(frame) <= d->gaps.back().first))
        return r.Fail("Gaps");
      d->gaps.emplace_back(frame, count);
    }
  }
  if (const std::string* v = r.Find("Flash")) {
    const std::string flash = Lower(Trim(*v));
    if (flash != "firmware" && flash != "blank") return r.Fail("Flash");
    d->blankFlash = flash == "blank";
  }
  return r.Faults({{"open", &d->failOpen},
                   {"start", &d->failStart},
                   {"snapshot", &d->failSnapshot}});
}

bool ReadAudio(const Reader& r, int index, AudioInputConfig* a) {
  a->name = index == 0 ? "Synthetic Audio"
                       : "Synthetic Audio " + std::to_string(index + 1);
  a->guid.data1 = 0x4B455354u;  // stable per index, so a saved choice survives
  a->guid.data2 = 0x4155;
  // Only data3 differs between inputs, so each index has its own GUID.
  a->guid.data3 = static_cast<uint16_t>(index);
  const uint8_t tail[8] = {'S', 'Y', 'N', 'T', 'H', 'A', 'U', 'D'};
  std::copy(tail, tail + 8, a->guid.data4);
  r.Text("Name", &a->name);
  if (!r.Double("ToneHz", 20, 20000, &a->toneHz)) return false;
  return r.Faults({{"open", &a->failOpen}, {"start", &a->failStart}});
}

// "RealDevices": 0, 1, or a list of video and audio.
bool ReadRealDevices(const Reader& r, SimConfig* cfg) {
  // "1" enables both kinds and "0" adds nothing; entries combine, so "video,0" sets only
  // realVideo.
  const std::string* real = r.Find("RealDevices");
  if (!real) return true;
  for (const std::string& kind : Split(Lower(*real), ',')) {
    if (kind == "1") {
      cfg->realVideo = cfg->realAudio = true;
    } else if (kind == "video") {
      cfg->realVideo = true;
    } else if (kind == "audio") {
      cfg->realAudio = true;
    } else if (kind != "0") {
      return r.Fail("RealDevices");
    }
  }
  return true;
}

}  // namespace

bool ParseSimConfig(const std::string& text, SimConfig* out,
                    std::string* error) {
  std::map<std::string, Section> sections;
  std::istringstream in(text);
  std::string line, current;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A ';' or '#' that starts the line or follows a blank starts a comment.
    for (size_t i = 0; i < line.size(); ++i) {
      // A marker glued to text stays part of it: "a;b" keeps ";b", while "a ;b" is cut at the
      // blank.
      if ((line[i] == ';' || line[i] == '#') &&
          (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
        line.resize(i);
        break;
      }
    }
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        *error = "line " + std::to_string(lineNo) + ": bad section";
        return false;
      }
      // "[ Video0 ]" becomes "video0"; the entry is created even when no key follows, and a
      // repeated section merges into it, with later keys winning.
      current = Lower(Trim(line.substr(1, line.size() - 2)));
      sections[current];
      continue;
    }
    const size_t eq = line.find('=');
    // A key before any section header fails with its line number; the value is everything after
    // the first '=', so "Name=a=b" gives "a=b".
    if (eq == std::string::npos || current.empty()) {
      *error = "line " + std::to_string(lineNo) +
               ": expected key=value in a section";
      return false;
    }
    sections[current][Lower(Trim(line.substr(0, eq)))] =
        Trim(line.substr(eq + 1));
  }

  // A missing section maps to this shared empty Section, so every key in it takes its default.
  const Section empty;
  auto get = [&](const std::string& name) -> const Section& {
    auto it = sections.find(Lower(name));
    return it == sections.end() ? empty : it->second;
  };
  SimConfig cfg;
  // FailInitialize is read as an integer limited to 0..1.
  int failInit = 0;
  const Reader library{get("Library"), "Library", error};
  if (!library.Int("FailInitialize", 0, 1, &failInit) ||
      !library.Int("RendererLimit", -1, 1000000, &cfg.rendererLimit))
    return false;
  cfg.failInitialize = failInit != 0;
  if (!ReadRealDevices(library, &cfg)) return false;
  if (const std::string* clock = library.Find("Clock")) {
    const std::string name = Lower(*clock);
    if (name != "real" && name != "virtual") return library.Fail("Clock");
    cfg.virtualClock = name == "virtual";
  }

  // Each kind defaults to one device; Count 0 lists none of that kind.
  int videoCount = 1, audioCount = 1;
  if (!Reader{get("Video"), "Video", error}.Int("Count", 0, kMaxDevices,
                                                &videoCount) ||
      !Reader{get("Audio"), "Audio", error}.Int("Count", 0, kMaxDevices,
                                                &audioCount))
    return false;
  // A VideoN section beyond Count is ignored, and a missing one gives the defaults for index N.
  for (int i = 0; i < videoCount; ++i) {
    const std::string name = "Video" + std::to_string(i);
    VideoDeviceConfig d;
    if (!ReadVideo(Reader{get(name), name, error}, i, &d)) return false;
    cfg.video.push_back(std::move(d));
  }
  for (int i = 0; i < audioCount; ++i) {
    const std::string name = "Audio" + std::to_string(i);
    AudioInputConfig a;
    if (!ReadAudio(Reader{get(name), name, error}, i, &a)) return false;
    cfg.audio.push_back(std::move(a));
  }
  *out = std::move(cfg);
  return true;
}

bool LoadSimConfig(SimConfig* out, std::string* error) {
  const char* path = getenv("KESTRIUM_SIM");
  // When the variable is unset or empty, the defaults are used and both real kinds are enabled.
  if (!path || !*path) {
    if (!ParseSimConfig(std::string(), out, error)) return false;
    out->realVideo = out->realAudio = true;
    return true;
  }
  // In binary mode a "\r" is kept on each line, and Trim removes it later.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  return ParseSimConfig(ss.str(), out, error);
}

}  // namespace vqs
