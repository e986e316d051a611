// What ffprobe and ffmpeg read from the files the engine writes.
#ifndef KESTRIUM_TESTS_KESTRIUM_ENGINE_ENGINE_MEDIA_H_
#define KESTRIUM_TESTS_KESTRIUM_ENGINE_ENGINE_MEDIA_H_

#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {

struct StreamInfo {
  bool present = false;
  std::string codec;  // "h264", "aac", "mjpeg"
  int width = 0, height = 0;
  int64_t frames = -1;     // nb_frames, or counted packets when absent
  double duration = -1.0;  // seconds
  double startTime = 0.0;  // seconds
};

// The first stream of the kind ("v" or "a") of the file.
StreamInfo Probe(const std::string& path, const char* kind);

// True when ffmpeg decodes every stream of the file without an error.
bool DecodesCleanly(const std::string& path, std::string* errors);

// Per decoded video frame: its time in seconds and its mean luma (0-255).
struct LumaTrack {
  std::vector<double> times;
  std::vector<double> luma;
};
LumaTrack VideoLuma(const std::string& path);

// Per decoded video frame: its time in seconds and the frame number the
// synthetic picture carries in its 32 cells (width x height: the
// recording's size).
struct NumberTrack {
  std::vector<double> times;
  std::vector<uint32_t> numbers;
};
NumberTrack FrameNumbers(const std::string& path, int width, int height);

// The audio track decoded to 48 kHz mono 16-bit, and the time of its first
// sample in seconds.
struct AudioTrack {
  static constexpr int kRate = 48000;
  std::vector<int16_t> samples;
  double start = 0.0;
  // The time just after its last sample.
  double End() const { return start + double(samples.size()) / kRate; }
};
AudioTrack DecodeAudio(const std::string& path);

// How much later than its picture a sound is heard in a file the engine
// wrote: the AAC encoder's priming of 1024 samples at 48 kHz.
constexpr double kAacPriming = 1024.0 / AudioTrack::kRate;

// Times (seconds from the track's first frame) of the frames where the
// synthetic picture turns white: it flashes on each whole second.
std::vector<double> FlashTimes(const LumaTrack& track);

// Times (seconds, in the file's time line) where the synthetic sound's beep
// starts.
std::vector<double> BeepTimes(const AudioTrack& track);

// The seconds of silence at the start of the track: up to the first 10 ms
// where the synthetic sound's tone is heard.
double LeadingSilence(const AudioTrack& track);

// The flashes whose beep, `beepDelay` seconds after them, lies far enough
// inside the sound to be found: the stop may cut the beep of a flash in
// the file's last frames.
std::vector<double> FlashesWithinSound(const std::vector<double>& flashes,
                                       const AudioTrack& sound,
                                       double beepDelay);

// Each flash's beep, as the beep's time less the flash's (seconds), for
// the flashes that have a beep within half a second.
std::vector<double> BeepOffsets(const std::vector<double>& flashes,
                                const std::vector<double>& beeps);

}  // namespace engine_test

#endif  // KESTRIUM_TESTS_KESTRIUM_ENGINE_ENGINE_MEDIA_H_
