#include "engine_media.h"

#include <cmath>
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
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return std::string();
}

double ToDouble(const std::string& text, double fallback) {
  if (text.empty() || text == "N/A") return fallback;
  return std::strtod(text.c_str(), nullptr);
}

// The synthetic input's tone is at -12 dBFS (RMS about 5800) and its beep
// at -6 dBFS (RMS about 11600).
constexpr double kBeepRms = 8700;
constexpr double kToneRms = 7000;
// The beep is found in whole windows of 5 ms.
constexpr size_t kBeepWindow = AudioTrack::kRate / 200;
// Far below the tone, far above the encoder's noise in a silence.
constexpr double kHeardRms = 2000;

// The RMS of the window samples from start on.
double WindowRms(const AudioTrack& track, size_t start, size_t window) {
  double sum = 0;
  for (size_t i = start; i < start + window; ++i) {
    sum += double(track.samples[i]) * track.samples[i];
  }
  return std::sqrt(sum / window);
}

}  // namespace

StreamInfo Probe(const std::string& path, const char* kind) {
  StreamInfo info;
  const std::string select = std::string(kind) + ":0";
  const char* entries =
      "stream=codec_name,width,height,nb_frames,nb_read_packets,"
      "duration,start_time";
  auto r = RunProcess(
      {"ffprobe", "-v", "error", "-select_streams", select, "-count_packets",
       "-show_entries", entries, "-of", "default=nw=1", path},
      30000);
  if (r.exitCode != 0) return info;
  info.codec = Field(r.out, "codec_name");
  info.present = !info.codec.empty();
  info.width = static_cast<int>(ToDouble(Field(r.out, "width"), 0));
  info.height = static_cast<int>(ToDouble(Field(r.out, "height"), 0));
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
  auto r = RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"},
      60000);
  if (errors) *errors = r.err;
  return r.exitCode == 0 && r.err.empty();
}

LumaTrack VideoLuma(const std::string& path) {
  LumaTrack track;
  auto times =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                  "-show_entries", "frame=pts_time", "-of", "csv=p=0", path},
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
  for (size_t off = 0; off + frameBytes <= raw.out.size(); off += frameBytes) {
    double sum = 0;
    for (size_t i = 0; i < frameBytes; ++i) {
      sum += static_cast<unsigned char>(raw.out[off + i]);
    }
    track.luma.push_back(sum / frameBytes);
  }
  return track;
}

NumberTrack FrameNumbers(const std::string& path, int width, int height) {
  NumberTrack track;
  auto times =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                  "-show_entries", "frame=pts_time", "-of", "csv=p=0", path},
                 60000);
  // Large pictures are read at a quarter of their size: the cells stay
  // wide enough, and the decoded stream small.
  const int scale = width >= 1280 ? 2 : 1;
  const int w = width / scale, h = height / scale;
  auto raw = RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v:0",
       "-fps_mode", "passthrough", "-vf",
       "scale=" + std::to_string(w) + ":" + std::to_string(h) + ",format=gray",
       "-f", "rawvideo", "-"},
      120000);
  if (times.exitCode != 0 || raw.exitCode != 0) return track;
  std::istringstream in(times.out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) track.times.push_back(ToDouble(line, 0));
  }
  // The cells fill the lower half of the lower quarter, which starts at
  // three quarters of the height rounded down to even; each is width / 32
  // (rounded down to even) wide, the most significant bit first. Read at
  // the middle of each.
  const int band = (height * 3 / 4) & ~1;
  const int row = (band + (height - band) * 3 / 4) / scale;
  const int cell = (width / 32) & ~1;
  const size_t frameBytes = static_cast<size_t>(w) * h;
  for (size_t off = 0; off + frameBytes <= raw.out.size(); off += frameBytes) {
    uint32_t number = 0;
    for (int bit = 0; bit < 32; ++bit) {
      const size_t at = off + static_cast<size_t>(row) * w +
                        static_cast<size_t>((bit * cell + cell / 2) / scale);
      number = number << 1 | (static_cast<unsigned char>(raw.out[at]) > 128);
    }
    track.numbers.push_back(number);
  }
  return track;
}

AudioTrack DecodeAudio(const std::string& path) {
  AudioTrack track;
  track.start = Probe(path, "a").startTime;
  auto raw = RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a:0", "-ac",
       "1", "-ar", std::to_string(AudioTrack::kRate), "-f", "s16le", "-"},
      60000);
  if (raw.exitCode != 0) return track;
  track.samples.resize(raw.out.size() / 2);
  for (size_t i = 0; i < track.samples.size(); ++i) {
    const auto lo = static_cast<unsigned char>(raw.out[2 * i]);
    const auto hi = static_cast<unsigned char>(raw.out[2 * i + 1]);
    track.samples[i] = static_cast<int16_t>(lo | (hi << 8));
  }
  return track;
}

// Times (seconds from the track's first frame) of the frames where the
// picture turns white: the synthetic device flashes on each whole second.
// A flash frame's mean luma is about 200 (the grey band stays), the bars'
// about 110: the threshold lies halfway, clear of what the encoder's rate
// control does to either.
std::vector<double> FlashTimes(const LumaTrack& track) {
  constexpr double kFlashLuma = 155;
  std::vector<double> times;
  for (size_t i = 1; i < track.luma.size() && i < track.times.size(); ++i) {
    if (track.luma[i] > kFlashLuma && track.luma[i - 1] < kFlashLuma) {
      times.push_back(track.times[i]);
    }
  }
  return times;
}

// Times (seconds, in the file's time line) where the beep starts: the
// short-time level jumps well above the tone's.
std::vector<double> BeepTimes(const AudioTrack& track) {
  std::vector<double> times;
  bool inBeep = false;
  for (size_t start = 0; start + kBeepWindow <= track.samples.size();
       start += kBeepWindow) {
    const double rms = WindowRms(track, start, kBeepWindow);
    if (!inBeep && rms > kBeepRms) {
      times.push_back(track.start + double(start) / AudioTrack::kRate);
      inBeep = true;
    } else if (inBeep && rms < kToneRms) {
      inBeep = false;
    }
  }
  return times;
}

double LeadingSilence(const AudioTrack& track) {
  const size_t window = AudioTrack::kRate / 100;  // 10 ms
  for (size_t start = 0; start + window <= track.samples.size();
       start += window) {
    if (WindowRms(track, start, window) > kHeardRms) {
      return double(start) / AudioTrack::kRate;
    }
  }
  return double(track.samples.size()) / AudioTrack::kRate;
}

std::vector<double> FlashesWithinSound(const std::vector<double>& flashes,
                                       const AudioTrack& sound,
                                       double beepDelay) {
  // The first window wholly in the beep may begin up to a window after it
  // starts.
  const double found = beepDelay + 2.0 * kBeepWindow / AudioTrack::kRate;
  std::vector<double> within;
  for (double f : flashes) {
    if (f + found <= sound.End()) within.push_back(f);
  }
  return within;
}

// Each flash's beep, as the beep's time less the flash's (seconds), for
// the flashes that have a beep within half a second.
std::vector<double> BeepOffsets(const std::vector<double>& flashes,
                                const std::vector<double>& beeps) {
  std::vector<double> offsets;
  for (double f : flashes) {
    double best = 1e9;
    for (double b : beeps) {
      if (std::fabs(b - f) < std::fabs(best)) best = b - f;
    }
    if (std::fabs(best) < 0.5) offsets.push_back(best);
  }
  return offsets;
}

}  // namespace engine_test
