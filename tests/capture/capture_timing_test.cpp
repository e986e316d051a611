// Timing of the synthetic devices. On a virtual clock the checks are exact
// whatever the machine's load: frames and blocks in time order, one
// callback at a time, none lost however slow the callbacks, the frame rate
// and drift against the audio samples, the beep on the flash, and capture
// times on the line's grid. On the real clock only what holds under load
// is checked: nothing is delivered before its time, the frames are not
// late on average, and capture times precede their callbacks on the
// device's grid.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <time.h>

#include <gtest/gtest.h>

#include "capture_test_util.h"

namespace {

using capture_test::Frame;
using capture_test::FrameBytes;
using capture_test::FrameSink;
using capture_test::kVirtualClock;
using capture_test::Library;
using capture_test::NowNs;
using capture_test::OpenAudio;
using capture_test::OpenVideo;
using capture_test::SimFile;
using namespace std::chrono_literals;

constexpr int kW = 64, kH = 48;

// CLOCK_MONOTONIC read here, the clock the capture times are given on.
uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<uint64_t>(ts.tv_nsec);
}

// One audio block of 1024 samples at 48 kHz, in nanoseconds.
constexpr double kBlockNs = 1024 * 1e9 / 48000;

// Deadline of slot k of a device started at t (as the device computes it).
uint64_t FrameDue(uint64_t t, uint64_t k, double periodNs) {
  return t +
         static_cast<uint64_t>(std::llround(static_cast<double>(k) * periodNs));
}

// ---- real clock -------------------------------------------------------------

struct AudioArrivals {
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<uint64_t> times;
};

void LogArrival(const unsigned char*, int, void* user) {
  auto* a = static_cast<AudioArrivals*>(user);
  const uint64_t now = NowNs();
  std::lock_guard<std::mutex> lock(a->mutex);
  a->times.push_back(now);
  a->cond.notify_all();
}

TEST(CaptureTimingTest, RealClockDeliversNothingEarlyAndFramesOnTime) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  ASSERT_TRUE(h && a);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, kW, kH, 166667), 1);
  const double period = 16666700.0;
  FrameSink sink(FrameBytes(3, kW, kH), 100000);
  AudioArrivals blocks;
  VQS_SetVideoCaptureCallback(h, FrameSink::Callback, &sink);
  VQS_SetAudioCaptureCallback3(a, LogArrival, &blocks);
  const uint64_t videoBefore = NowNs();
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  const uint64_t videoAfter = NowNs();
  const uint64_t audioBefore = NowNs();
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  ASSERT_TRUE(sink.WaitFor(90, 60000));
  {
    std::unique_lock<std::mutex> lock(blocks.mutex);
    ASSERT_TRUE(blocks.cond.wait_for(
        lock, 60s, [&] { return blocks.times.size() >= 60; }));
  }
  VQS_CloseVideoCapture(h);
  VQS_CloseAudioCapture3(a);

  const std::vector<Frame> frames = sink.Take();
  // A frame carries the number of its frame time: never delivered before
  // that time, numbers rising (a late callback costs frames, never a
  // burst of stale ones).
  uint32_t previous = 0;
  std::vector<double> lateness;  // ms behind the time, against the latest
                                 // possible start
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint32_t k =
        capture_test::ReadCounter(3, kW, kH, frames[i].bytes.data());
    if (i > 0) {
      EXPECT_GT(k, previous) << i;
    }
    previous = k;
    EXPECT_GE(frames[i].arrivalNs, FrameDue(videoBefore, k, period))
        << "frame " << k;
    lateness.push_back((double(frames[i].arrivalNs) -
                        double(FrameDue(videoAfter, k, period))) /
                       1e6);
  }
  // The period is right: at the end of the run some frames still arrive
  // within a few milliseconds of their time (a period 1 % too long would
  // put all of them 15 ms late by now). The least late of the last third
  // is what a loaded machine's wake-ups leave of it.
  double leastLate = 1e9;
  for (size_t i = lateness.size() * 2 / 3; i < lateness.size(); ++i)
    leastLate = std::min(leastLate, lateness[i]);
  EXPECT_LT(leastLate, 10.0);

  // Block b is delivered once its last sample is captured (dropped blocks
  // only make later ones later still).
  std::lock_guard<std::mutex> lock(blocks.mutex);
  for (size_t b = 0; b < blocks.times.size(); ++b) {
    const uint64_t due = audioBefore + (b + 1) * 1024 * 1000000000ull / 48000;
    EXPECT_GE(blocks.times[b], due) << "block " << b;
  }
}

// What a callback read of its capture time, and when it read it.
struct Stamp {
  uint32_t counter;  // video: the frame number
  uint64_t capturedNs, readNs;
};

struct Stamps {
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<Stamp> frames, blocks;
  int slowFrameEvery = 0;
  std::chrono::microseconds slowFor{0};
};

void StampFrame(const unsigned char* frame, int, void* user) {
  auto* s = static_cast<Stamps*>(user);
  const Stamp stamp{capture_test::ReadCounter(3, kW, kH, frame),
                    VQS_GetCallbackCaptureTime(), MonotonicNs()};
  size_t frames;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->frames.push_back(stamp);
    frames = s->frames.size();
    s->cond.notify_all();
  }
  if (s->slowFrameEvery && frames % s->slowFrameEvery == 0)
    std::this_thread::sleep_for(s->slowFor);
}

void StampBlock(const unsigned char*, int, void* user) {
  auto* s = static_cast<Stamps*>(user);
  const Stamp stamp{0, VQS_GetCallbackCaptureTime(), MonotonicNs()};
  std::lock_guard<std::mutex> lock(s->mutex);
  s->blocks.push_back(stamp);
  s->cond.notify_all();
}

// On the real clock a frame's time is its due time and a block's that of
// its first sample: never after the callback, close to it when the machine
// lets the thread run on time, and whole periods apart. A callback that
// runs for several periods now and then costs no frame: the frames it sat
// through wait in the queue.
TEST(CaptureTimingTest,
     RealClockCaptureTimesPrecedeTheCallbacksOnTheDeviceGrid) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  ASSERT_TRUE(h && a);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, kW, kH, 333333), 1);
  const double period = 33333300.0;
  Stamps stamps;
  // Every eighth callback takes three and a half periods.
  stamps.slowFrameEvery = 8;
  stamps.slowFor =
      std::chrono::microseconds(static_cast<int64_t>(3.5 * period / 1000));
  VQS_SetVideoCaptureCallback(h, StampFrame, &stamps);
  VQS_SetAudioCaptureCallback3(a, StampBlock, &stamps);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  {
    std::unique_lock<std::mutex> lock(stamps.mutex);
    ASSERT_TRUE(stamps.cond.wait_for(lock, 60s, [&] {
      return stamps.frames.size() >= 40 && stamps.blocks.size() >= 60;
    }));
  }
  VQS_CloseVideoCapture(h);
  VQS_CloseAudioCapture3(a);

  std::lock_guard<std::mutex> lock(stamps.mutex);
  double leastLate = 1e18;
  for (size_t i = 0; i < stamps.frames.size(); ++i) {
    const Stamp& f = stamps.frames[i];
    ASSERT_NE(f.capturedNs, 0u) << "frame " << f.counter;
    EXPECT_LE(f.capturedNs, f.readNs) << "frame " << f.counter;
    leastLate = std::min(leastLate, double(f.readNs) - double(f.capturedNs));
    if (i == 0) continue;
    const Stamp& before = stamps.frames[i - 1];
    ASSERT_GT(f.counter, before.counter);
    EXPECT_LE(std::fabs(double(f.capturedNs) - double(before.capturedNs) -
                        (f.counter - before.counter) * period),
              1.0)
        << "frame " << f.counter;
    EXPECT_EQ(f.counter - before.counter, 1u) << "frame " << f.counter;
  }
  EXPECT_LT(leastLate, 4 * period);
  // Blocks: whole when delivered, and whole blocks apart (lost ones too).
  const double first = double(stamps.blocks[0].capturedNs);
  for (size_t b = 0; b < stamps.blocks.size(); ++b) {
    const Stamp& s = stamps.blocks[b];
    ASSERT_NE(s.capturedNs, 0u) << "block " << b;
    EXPECT_LE(double(s.capturedNs) + kBlockNs, double(s.readNs) + 1.0)
        << "block " << b;
    const double blocks = (double(s.capturedNs) - first) / kBlockNs;
    EXPECT_LE(std::fabs(blocks - std::round(blocks)) * kBlockNs, 1.0)
        << "block " << b;
    if (b > 0) {
      EXPECT_GT(s.capturedNs, stamps.blocks[b - 1].capturedNs) << "block " << b;
    }
  }
}

// ---- virtual clock ----------------------------------------------------------

// Everything the callbacks of one video device and one audio input saw, in
// the order they saw it.
struct Line {
  struct Event {
    bool video;
    uint32_t counter;      // video: the frame number
    bool flash;            // video
    size_t samplesBefore;  // audio samples delivered before this event
    int level;             // audio
    uint64_t capturedNs;   // VQS_GetCallbackCaptureTime in the callback
    uint64_t readNs;       // CLOCK_MONOTONIC just after it
  };
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<Event> events;
  std::vector<int16_t> left;  // the left channel, all blocks in order
  size_t blocks = 0;
  int code = 3, width = kW, height = kH;
  int slowFrameEvery = 0,
      slowBlockEvery = 0;  // callbacks slower than real time
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};

  void Enter() {
    if (inside.exchange(true)) ++overlaps;
  }
  void Leave() { inside = false; }
};

void LineFrame(const unsigned char* frame, int, void* user) {
  auto* line = static_cast<Line*>(user);
  line->Enter();
  Line::Event e{
      true,
      capture_test::ReadCounter(line->code, line->width, line->height, frame),
      capture_test::IsFlash(line->code, line->width, line->height, frame),
      0,
      0,
      VQS_GetCallbackCaptureTime(),
      MonotonicNs()};
  size_t frames;
  {
    std::lock_guard<std::mutex> lock(line->mutex);
    e.samplesBefore = line->left.size();
    line->events.push_back(e);
    frames = line->events.size() - line->blocks;
  }
  if (line->slowFrameEvery && frames % line->slowFrameEvery == 0)
    std::this_thread::sleep_for(45ms);  // longer than a frame and two blocks
  line->Leave();
}

void LinePcm(const unsigned char* pcm, int bytes, void* user) {
  auto* line = static_cast<Line*>(user);
  line->Enter();
  const auto* s = reinterpret_cast<const int16_t*>(pcm);
  size_t blocks;
  {
    std::lock_guard<std::mutex> lock(line->mutex);
    line->events.push_back({false, 0, false, line->left.size(), -1,
                            VQS_GetCallbackCaptureTime(), MonotonicNs()});
    for (int i = 0; i < bytes / 4; ++i) line->left.push_back(s[2 * i]);
    blocks = ++line->blocks;
    line->cond.notify_all();
  }
  if (line->slowBlockEvery && blocks % line->slowBlockEvery == 0)
    std::this_thread::sleep_for(45ms);
  line->Leave();
}

void LineLevel(int level, void* user) {
  auto* line = static_cast<Line*>(user);
  std::lock_guard<std::mutex> lock(line->mutex);
  // The level follows its block, before any other event.
  if (!line->events.empty() && !line->events.back().video &&
      line->events.back().level < 0)
    line->events.back().level = level;
}

// Runs one video device and one audio input on a virtual clock until
// `blocks` audio blocks have been delivered.
void RunLine(Line* line, const std::string& sim, int duration, size_t blocks) {
  SimFile file(std::string(kVirtualClock) + sim);
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  ASSERT_TRUE(h && a);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, line->code, line->width, line->height,
                                      duration),
            1);
  VQS_SetVideoCaptureCallback(h, LineFrame, line);
  VQS_SetAudioCaptureCallback3(a, LinePcm, line);
  VQS_SetAudioMeterCallback3(a, LineLevel, line);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  {
    std::unique_lock<std::mutex> lock(line->mutex);
    ASSERT_TRUE(line->cond.wait_for(lock, 120s,
                                    [&] { return line->blocks >= blocks; }));
  }
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
  EXPECT_EQ(VQS_CloseAudioCapture3(a), 1);
}

// On the line, frame k and the audio delivered before it agree with their
// times: every frame is there, and between frames exactly the blocks that
// end by the frame's time, at any drift and however slow the callbacks.
TEST(CaptureTimingTest, VirtualClockDeliversInTimeOrderAtTheDeviceRate) {
  struct Case {
    const char* name;
    int duration;
    int driftPpm;
    int slowFrameEvery, slowBlockEvery;
  };
  const Case cases[] = {
      {"60 fps", 166667, 0, 0, 0},
      {"60 fps, 5 % fast", 166667, 50000, 0, 0},
      {"30 fps, 8 % slow", 333333, -80000, 0, 0},
      {"25 fps, slow callbacks", 400000, 0, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    line.slowFrameEvery = c.slowFrameEvery;
    line.slowBlockEvery = c.slowBlockEvery;
    ASSERT_NO_FATAL_FAILURE(RunLine(
        &line, "[Video0]\nDriftPpm=" + std::to_string(c.driftPpm) + "\n",
        c.duration, 120));
    std::lock_guard<std::mutex> lock(line.mutex);
    EXPECT_EQ(line.overlaps, 0);
    const double periodSamples =
        c.duration * 100.0 / (1.0 + c.driftPpm * 1e-6) * 48000 / 1e9;
    // Measured from the first frame after the first block: the two threads
    // join the line in either order, and the sound may begin after the
    // first frames.
    const Line::Event* first = nullptr;
    uint32_t expected = 0;
    for (const Line::Event& e : line.events) {
      if (!e.video) continue;
      ASSERT_EQ(e.counter, expected) << "a frame was lost";
      ++expected;
      if (!first) {
        if (e.samplesBefore > 0) first = &e;
        continue;
      }
      // Blocks end every 1024 samples; the frames move on by a period each.
      const double predicted = static_cast<double>(first->samplesBefore) +
                               (e.counter - first->counter) * periodSamples;
      EXPECT_LE(std::fabs(double(e.samplesBefore) - predicted), 1024.0)
          << "frame " << e.counter;
    }
    EXPECT_GT(expected, 60u);
  }
}

// The capture times the callbacks read lie on the line's own grid, not at
// when the callbacks ran: frames whole periods apart, blocks whole blocks
// apart, with no error piling up; a frame delivered before a block was
// captured by that block's last sample, one delivered after it not before
// it; and no time lies ahead of the clock when read. Slow callbacks make
// the line late, never its times uneven.
TEST(CaptureTimingTest, VirtualClockCaptureTimesLieOnTheLine) {
  struct Case {
    const char* name;
    int duration;
    int driftPpm;
    int slowFrameEvery, slowBlockEvery;
    bool onSampleGrid;  // the frame period is a whole number of samples
  };
  const Case cases[] = {
      {"25 fps", 400000, 0, 0, 0, true},
      {"60 fps, 5 % fast", 166667, 50000, 0, 0, false},
      {"25 fps, slow callbacks", 400000, 0, 5, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    line.slowFrameEvery = c.slowFrameEvery;
    line.slowBlockEvery = c.slowBlockEvery;
    ASSERT_NO_FATAL_FAILURE(RunLine(
        &line, "[Video0]\nDriftPpm=" + std::to_string(c.driftPpm) + "\n",
        c.duration, 60));
    std::lock_guard<std::mutex> lock(line.mutex);
    const double period = c.duration * 100.0 / (1.0 + c.driftPpm * 1e-6);
    const Line::Event* firstFrame = nullptr;
    const Line::Event* firstBlock = nullptr;
    size_t block = 0;
    for (const Line::Event& e : line.events) {
      ASSERT_NE(e.capturedNs, 0u);
      EXPECT_LE(e.capturedNs, e.readNs);
      const double since = static_cast<double>(e.capturedNs);
      if (e.video) {
        if (!firstFrame) firstFrame = &e;
        // Rounded to the nanosecond once per frame, never summed up.
        EXPECT_LE(std::fabs(since - double(firstFrame->capturedNs) -
                            (e.counter - firstFrame->counter) * period),
                  1.0)
            << "frame " << e.counter;
      } else {
        if (!firstBlock) firstBlock = &e;
        EXPECT_LE(std::fabs(since - double(firstBlock->capturedNs) -
                            block * kBlockNs),
                  1.0)
            << "block " << block;
        ++block;
      }
    }
    ASSERT_TRUE(firstFrame && firstBlock);
    EXPECT_GE(block, 60u);
    // At 25 frames a second every frame begins on a sample of the sound.
    if (c.onSampleGrid) {
      for (const Line::Event& e : line.events) {
        if (!e.video) continue;
        const double samples =
            (double(e.capturedNs) - double(firstBlock->capturedNs)) * 48000 /
            1e9;
        EXPECT_LE(std::fabs(samples - std::round(samples)), 1e-4)
            << "frame " << e.counter;
      }
    }
    // Neighbours in delivery order are in time order: a block is whole when
    // its last sample is captured.
    for (size_t i = 1; i < line.events.size(); ++i) {
      const Line::Event& a = line.events[i - 1];
      const Line::Event& b = line.events[i];
      if (a.video == b.video) continue;
      const double frame = double(a.video ? a.capturedNs : b.capturedNs);
      const double blockEnd =
          double(a.video ? b.capturedNs : a.capturedNs) + kBlockNs;
      if (a.video) {
        EXPECT_LE(frame, blockEnd + 1.0)
            << "frame " << a.counter << " before a block";
      } else {
        EXPECT_GE(frame + 1.0, blockEnd)
            << "frame " << b.counter << " after a block";
      }
    }
  }
}

// Goertzel power of one frequency over n samples.
double Power(const int16_t* s, size_t n, double hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / 48000);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = s[i] + k * s1 - s2;
    s2 = s1;
    s1 = v;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(CaptureTimingTest, VirtualClockPutsTheBeepOnTheFlash) {
  Line line;
  line.code = 7;
  // 25 frames a second: frame times fall on the whole seconds themselves.
  ASSERT_NO_FATAL_FAILURE(RunLine(&line, "", 400000, 160));
  std::lock_guard<std::mutex> lock(line.mutex);

  // Beep onsets: the first sample louder than the tone's peak after a
  // stretch of tone. The beep's phase starts at 0 on the second, so its
  // first loud sample is the same few samples after the onset each time.
  std::vector<size_t> onsets;
  size_t quiet = 0;
  for (size_t i = 0; i < line.left.size(); ++i) {
    if (std::abs(line.left[i]) > 8300) {
      if (quiet > 4800) onsets.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  ASSERT_GE(onsets.size(), 2u);
  for (size_t i = 1; i < onsets.size(); ++i)
    EXPECT_EQ(onsets[i] - onsets[i - 1], 48000u);

  std::vector<const Line::Event*> flashes;
  for (const Line::Event& e : line.events) {
    if (e.video && e.flash) flashes.push_back(&e);
  }
  ASSERT_GE(flashes.size(), 2u);
  for (size_t i = 1; i < flashes.size(); ++i)
    EXPECT_EQ(flashes[i]->counter - flashes[i - 1]->counter, 25u);
  // A flash frame comes after the blocks that end by its second and before
  // the one that holds the beep's first sample.
  int compared = 0;
  for (const Line::Event* f : flashes) {
    if (f->samplesBefore == 0) continue;  // before the sound began
    for (size_t onset : onsets) {
      if (onset + 48000 / 2 < f->samplesBefore ||
          onset > f->samplesBefore + 48000 / 2)
        continue;
      ++compared;
      EXPECT_GE(onset, f->samplesBefore) << "frame " << f->counter;
      EXPECT_LE(onset, f->samplesBefore + 1024 + 8) << "frame " << f->counter;
    }
  }
  EXPECT_GE(compared, 2);

  // Per block: tone or beep, and the level that goes with it.
  size_t at = 0;
  for (const Line::Event& e : line.events) {
    if (e.video) continue;
    const int16_t* block = line.left.data() + at;
    at += 1024;
    const double tone = Power(block, 1024, 1000),
                 beep = Power(block, 1024, 3000);
    EXPECT_TRUE(e.level >= 25 && e.level <= 50) << e.level;
    // Blocks of one sound only carry its level: -12 dBFS tone, -6 dBFS beep.
    if (beep < tone * 1e-4) {
      EXPECT_EQ(e.level, 25);
    }
    if (tone < beep * 1e-4) {
      EXPECT_EQ(e.level, 50);
    }
  }
}

// A callback that stops or closes another device of the line while that
// device waits for its turn (the engine's audio hand-over does): the
// waiting thread must see the stop, or both wait for each other for ever.
struct Stopper {
  VQSAudioCaptureHandle other = nullptr;
  bool close = false;
  std::atomic<int> blocks{0};
  std::atomic<bool> done{false};
};

void StopOther(const unsigned char*, int, void* user) {
  auto* s = static_cast<Stopper*>(user);
  if (++s->blocks != 3) return;
  if (s->close) {
    VQS_CloseAudioCapture3(s->other);
  } else {
    VQS_StopAudioCapture3(s->other);
  }
  s->done = true;
}

TEST(CaptureTimingTest, VirtualClockLetsACallbackStopAWaitingDevice) {
  SimFile sim(kVirtualClock);
  Library lib;
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "stop");
    Stopper s;
    s.close = close;
    VQSAudioCaptureHandle first = OpenAudio();
    s.other = OpenAudio();
    ASSERT_TRUE(first && s.other);
    VQS_SetAudioCaptureCallback3(first, StopOther, &s);
    ASSERT_EQ(VQS_StartAudioCapture3(first), 1);
    ASSERT_EQ(VQS_StartAudioCapture3(s.other), 1);
    // A hang cannot be freed from here: it ends the test program.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!s.done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    if (!s.done) {
      ADD_FAILURE()
          << "a stop from a callback waits for a device waiting for its turn";
      std::fflush(stdout);
      std::_Exit(1);
    }
    EXPECT_EQ(VQS_CloseAudioCapture3(first), 1);
    EXPECT_EQ(VQS_CloseAudioCapture3(s.other), close ? 0 : 1);
  }
}

}  // namespace
