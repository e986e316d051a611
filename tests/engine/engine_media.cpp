#include "engine_media.h"

#include <cstdlib>
#include <sstream>

#include "common/test_support.h"

namespace engine_test {

using testing_support::RunProcess;

namespace {

// "key=value" lines -> value of key, or "".
std::string Field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The key must be followed by '=', so "duration" does not match a "duration_ts=" line; the
    // first matching line wins.
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return std::string();
}

double ToDouble(const std::string& text, double fallback) {
  // ffprobe prints N/A for unknown values; strtod turns any other non-numeric text into 0.
  if (text.empty() || text == "N/A") return fallback;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

StreamInfo Probe(const std::string& path, const char* kind) {
  StreamInfo info;
  const std::string select = std::string(kind) + ":0";
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", select,
                       "-count_packets", "-show_entries",
                       "stream=codec_name,width,height,nb_frames,nb_read_packets,"
                       "duration,start_time",
                       "-of", "default=nw=1", path},
                      30000);
  // A failed probe leaves present false and every other field at its default.
  if (r.exitCode != 0) return info;
  info.codec = Field(r.out, "codec_name");
  info.present = !info.codec.empty();
  info.width = static_cast<int>(ToDouble(Field(r.out, "width"), 0));
  info.height = static_cast<int>(ToDouble(Field(r.out, "height"), 0));
  // When nb_frames is missing or N/A, the packet count from -count_packets stands in; -1 means
  // neither was known.
  info.frames = static_cast<int64_t>(ToDouble(Field(r.out, "nb_frames"), -1));
  if (info.frames < 0) {
    info.frames =
        static_cast<int64_t>(ToDouble(Field(r.out, "nb_read_packets"), -1));
  }
  info.duration = ToDouble(Field(r.out, "duration"), -1.0);
  info.startTime = ToDouble(Field(r.out, "start_time"), 0.0);
  return info;
}

bool DecodesCleanly(const std::string& path, std::string* errors) {
  auto r = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f",
                       "null", "-"},
                      60000);
  if (errors) *errors = r.err;
  // Clean means exit 0 and nothing printed at error level.
  return r.exitCode == 0 && r.err.empty();
}

LumaTrack VideoLuma(const std::string& path) {
  LumaTrack track;
  auto times = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                           "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                           path},
                          60000);
  auto raw = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", path,
                         "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
                         "scale=16:16,format=gray", "-f", "rawvideo", "-"},
                        60000);
  if (times.exitCode != 0 || raw.exitCode != 0) return track;
  std::istringstream in(times.out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) track.times.push_back(ToDouble(line, 0));
  }
  const size_t frameBytes = 16 * 16;
  // Each picture is 256 bytes; a trailing partial picture is ignored.
  for (size_t off = 0; off + frameBytes <= raw.out.size(); off += frameBytes) {
    double sum = 0;
    for (size_t i = 0; i < frameBytes; ++i) {
      sum += static_cast<unsigned char>(raw.out[off + i]);
    }
    track.luma.push_back(sum / frameBytes);
  }
  return track;
}

AudioTrack DecodeAudio(const std::string& path) {
  AudioTrack track;
  // start_time of the first audio stream, 0 when unknown.
  track.start = Probe(path, "a").startTime;
  auto raw = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", path,
                         "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f",
                         "s16le", "-"},
                        60000);
  if (raw.exitCode != 0) return track;
  // Little-endian 16-bit pairs: bytes 0x34, 0x12 give 4660 and 0xFF, 0xFF give -1; an odd last
  // byte is dropped.
  track.samples.resize(raw.out.size() / 2);
  for (size_t i = 0; i < track.samples.size(); ++i) {
    const auto lo = static_cast<unsigned char>(raw.out[2 * i]);
    const auto hi = static_cast<unsigned char>(raw.out[2 * i + 1]);
    track.samples[i] = static_cast<int16_t>(lo | (hi << 8));
  }
  return track;
}

}  // namespace engine_test
