// Helpers of the capture library suites: a simulation file in the
// environment, an initialised library per test, frame collection from the
// callbacks, and an independent reader of the documented frame layouts.
#ifndef KESTRIUM_TESTS_CAPTURE_CAPTURE_TEST_UTIL_H_
#define KESTRIUM_TESTS_CAPTURE_CAPTURE_TEST_UTIL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "libvqstream2.h"

namespace capture_test {

// The simulation text that puts the synthetic devices on one virtual time
// line (frames and blocks in time order, none lost however slow the
// callbacks), for checks that must not depend on the machine's load.
constexpr const char* kVirtualClock = "[Library]\nClock=virtual\n";

// Writes the INI text and points KESTRIUM_SIM at it for the object's life.
class SimFile {
 public:
  explicit SimFile(const std::string& ini);
  ~SimFile();

 private:
  testing_support::TempDir dir_;
};

// VQS_Initialize / VQS_Uninitialize around a test.
struct Library {
  Library();
  ~Library();
  bool ok;
};

// Opens video device `index` (NULL when it does not open).
VQSVideoCaptureHandle OpenVideo(int index = 0);
VQSAudioCaptureHandle OpenAudio(int index = 0);

struct Frame {
  std::vector<uint8_t> bytes;
  int stride = 0;
  uint64_t arrivalNs = 0;
};

size_t FrameBytes(int code, int width, int height);
uint64_t NowNs();

// Collects copies of the frames of one capture handle.
class FrameSink {
 public:
  FrameSink(size_t frameBytes, size_t maxFrames)
      : frameBytes_(frameBytes), maxFrames_(maxFrames) {}
  static void Callback(const unsigned char* frame, int stride, void* user);
  // Waits until `count` frames are there; false on time-out.
  bool WaitFor(size_t count, int timeoutMs);
  std::vector<Frame> Take();
  size_t Count();
  // From now on also copies every frame past `maxFrames`, so that Latest()
  // is the last frame delivered (what a snapshot after the stop shows).
  void KeepLatest();
  Frame Latest();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  size_t frameBytes_;
  size_t maxFrames_;
  std::vector<Frame> frames_;
  bool keepLatest_ = false;
  Frame latest_;
};

// Reads one display pixel (x, y; y = 0 at the top) of a packed frame in the
// documented layout: RGB rows bottom-up, YUV converted with BT.601.
struct Pixel {
  int r, g, b;
};
Pixel ReadPixel(int code, int width, int height, const uint8_t* frame, int x,
                int y);
int ReadLuma(int code, int width, int height, const uint8_t* frame, int x,
             int y);

// The frame number carried by the 32 binary cells of the lower band.
uint32_t ReadCounter(int code, int width, int height, const uint8_t* frame);
// True when the bar area is all white (the flash).
bool IsFlash(int code, int width, int height, const uint8_t* frame);

}  // namespace capture_test

#endif  // KESTRIUM_TESTS_CAPTURE_CAPTURE_TEST_UTIL_H_
