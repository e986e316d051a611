/*
 * Builds the stereo test tone as raw bytes, decodes an encoder's output file to interleaved 16-bit
 * PCM by running ffmpeg and then ffprobe, and measures the tone power in one channel with a
 * Goertzel recurrence. DominantFrequency calls PowerAt across a fixed grid of frequencies. Both
 * index Decoded::pcm as frame times channels plus channel, so they need a Decoded whose sampleRate
 * and channels were set. DecodeWithFfmpeg writes its raw PCM beside the input, at path plus
 * ".s16le", and reads it back.
 */
#include "encoder_audio/audio_analysis.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "common/test_support.h"

namespace audio_test {

std::vector<unsigned char> ToneBlock(int64_t firstFrame, int frames,
                                     int extraBytes) {
  // Each frame is two channels of 2 bytes, so 4 bytes; the 0xA5 fill is what the extraBytes tail
  // keeps after the loop.
  std::vector<unsigned char> out(static_cast<size_t>(frames) * 4 + extraBytes,
                                 0xA5);
  for (int i = 0; i < frames; ++i) {
    // Time comes from the absolute frame index, so blocks made with consecutive firstFrame values
    // continue the same phase; firstFrame 48000 gives t = 1.0 s.
    double t = static_cast<double>(firstFrame + i) / 48000.0;
    int16_t l = static_cast<int16_t>(
        std::lround(12000 * std::sin(2 * M_PI * kLeftHz * t)));
    int16_t r = static_cast<int16_t>(
        std::lround(12000 * std::sin(2 * M_PI * kRightHz * t)));
    std::memcpy(&out[i * 4], &l, 2);
    std::memcpy(&out[i * 4 + 2], &r, 2);
  }
  return out;
}

Decoded DecodeWithFfmpeg(const std::string& path, const std::string& format) {
  Decoded d;
  const std::string raw = path + ".s16le";
  auto r = testing_support::RunProcess(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", format, "-i", path, "-f",
       "s16le", "-acodec", "pcm_s16le", "-y", raw},
      60000);
  d.error = r.err;
  // On a failed decode, the Decoded is returned with ok false and with ffmpeg's stderr plus the
  // exit code in error.
  if (r.exitCode != 0) {
    d.error += " (ffmpeg exit " + std::to_string(r.exitCode) + ")";
    return d;
  }
  auto p = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-f", format, "-show_entries",
       "stream=sample_rate,channels", "-of", "default=nw=1", path},
      60000);
  std::istringstream lines(p.out);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 is a prefix test; 12 and 9 are the lengths of "sample_rate=" and
    // "channels=".
    if (line.rfind("sample_rate=", 0) == 0)
      d.sampleRate = std::stoi(line.substr(12));
    if (line.rfind("channels=", 0) == 0) d.channels = std::stoi(line.substr(9));
  }
  std::string bytes = testing_support::ReadFile(raw);
  d.pcm.resize(bytes.size() / 2);
  if (!bytes.empty()) std::memcpy(d.pcm.data(), bytes.data(), d.pcm.size() * 2);
  d.ok = p.exitCode == 0 && d.sampleRate > 0 && d.channels > 0;
  return d;
}

double PowerAt(const Decoded& d, int channel, double freq, int64_t start,
               int64_t count) {
  // w is the step in radians per sample: 1000 Hz at 48000 Hz gives w ≈ 0.1309 and coeff ≈ 1.983.
  const double w = 2 * M_PI * freq / d.sampleRate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  // The window is cut at the last decoded frame, so a range past the end sums fewer samples.
  for (int64_t i = start; i < start + count && i < d.Frames(); ++i) {
    double s0 = d.pcm[i * d.channels + channel] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude at freq, not normalised, so compare it only across windows of equal length.
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

double DominantFrequency(const Decoded& d, int channel, int64_t start,
                         int64_t count) {
  double best = 0, bestPower = -1;
  // (5000 - 50) / 5 + 1 = 991 candidates; the strict > keeps the lower frequency on a tie.
  for (double f = 50; f <= 5000; f += 5) {
    double p = PowerAt(d, channel, f, start, count);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  return best;
}

}  // namespace audio_test
