// Test signals and measurements for the audio encoder suites: a stereo
// tone (440 Hz left, 1 kHz right) at 48 kHz, ffmpeg as the decoder, and a
// Goertzel scan for each channel's dominant frequency.
#ifndef KESTRIUM_TESTS_ENCODER_AUDIO_AUDIO_ANALYSIS_H_
#define KESTRIUM_TESTS_ENCODER_AUDIO_AUDIO_ANALYSIS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace audio_test {

constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 1000.0;

// frames of the stereo tone starting at frame firstFrame, as 16-bit
// little-endian interleaved bytes, followed by extraBytes bytes of junk
// (a remainder the encoder must ignore).
std::vector<unsigned char> ToneBlock(int64_t firstFrame, int frames,
                                     int extraBytes = 0);

struct Decoded {
  bool ok = false;
  std::string error;  // ffmpeg's complaints; empty for a clean decode
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> pcm;  // interleaved
  int64_t Frames() const { return channels ? pcm.size() / channels : 0; }
};

// Decodes a file with ffmpeg (demuxer given by format, e.g. "aac", "mp3")
// to 16-bit PCM and reads rate and channels with ffprobe.
Decoded DecodeWithFfmpeg(const std::string& path, const std::string& format);

// Power of one channel at freq over [start, start + count) frames.
double PowerAt(const Decoded& d, int channel, double freq, int64_t start,
               int64_t count);
// The frequency (5 Hz steps, 50 Hz to 5 kHz) with the most power.
double DominantFrequency(const Decoded& d, int channel, int64_t start,
                         int64_t count);

}  // namespace audio_test

#endif  // KESTRIUM_TESTS_ENCODER_AUDIO_AUDIO_ANALYSIS_H_
