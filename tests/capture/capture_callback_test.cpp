// The threading contracts of the callbacks: nothing runs after stop or close
// returns, callbacks run under no library lock, a callback may stop its own
// handle, clearing a callback never waits for another handle's thread, and
// a capture time is read only inside a frame or PCM callback.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "capture_test_util.h"
#include "port/file_util.h"

namespace {

using capture_test::Library;
using capture_test::OpenAudio;
using capture_test::OpenVideo;
using namespace std::chrono_literals;

// Counts calls and fails the test when one runs on after `closed` was set.
// Once the test is about to stop or close (`stopping`), the call under way
// stays until `closed` or a second has passed: a stop that returns without
// waiting for it finds it still inside, however the threads are scheduled,
// and one that waits returns after that second.
struct SlowCounter {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
  void Enter() {
    if (closed) ++late;
    inside = true;
    ++calls;
    auto until = std::chrono::steady_clock::now() + 1s;
    while (!stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    until = std::chrono::steady_clock::now() + 1s;
    while (stopping && !closed && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    if (closed) ++late;
    inside = false;
  }
};

void SlowFrame(const unsigned char*, int, void* user) {
  static_cast<SlowCounter*>(user)->Enter();
}
void SlowPcm(const unsigned char*, int, void* user) {
  static_cast<SlowCounter*>(user)->Enter();
}
void SlowLevel(int, void* user) { static_cast<SlowCounter*>(user)->Enter(); }

void WaitInside(SlowCounter& c) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!c.inside && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_TRUE(c.inside);
}

// Waits until no call of the counter is under way: a call a stop left
// running has then counted itself late.
void WaitOutside(SlowCounter& c) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (c.inside && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(c.inside);
}

TEST(CaptureCallbackTest, NoVideoCallbackAfterStopOrCloseReturns) {
  Library lib;
  for (int round = 0; round < 6; ++round) {
    SlowCounter counter;
    VQSVideoCaptureHandle h = OpenVideo();
    ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 64, 48, 50000), 1);
    ASSERT_EQ(VQS_SetVideoCaptureCallback(h, SlowFrame, &counter), 1);
    ASSERT_EQ(VQS_StartVideoCapture(h), 1);
    WaitInside(counter);
    // Stop (or close) while the callback is running.
    counter.stopping = true;
    if (round % 2 == 0) {
      ASSERT_EQ(VQS_StopVideoCapture(h), 1);
      counter.closed = true;
      EXPECT_EQ(VQS_IsVideoCaptureStarted(h), 0);
      WaitOutside(counter);
      ASSERT_EQ(VQS_CloseVideoCapture(h), 1);
    } else {
      ASSERT_EQ(VQS_CloseVideoCapture(h), 1);
      counter.closed = true;
      WaitOutside(counter);
    }
    EXPECT_EQ(counter.late, 0) << "round " << round;
  }
}

TEST(CaptureCallbackTest, NoAudioCallbackAfterStopOrCloseReturns) {
  Library lib;
  for (int round = 0; round < 4; ++round) {
    SlowCounter pcm, level;
    VQSAudioCaptureHandle a = OpenAudio();
    ASSERT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 10), 1);
    VQS_SetAudioCaptureCallback3(a, SlowPcm, &pcm);
    VQS_SetAudioMeterCallback3(a, SlowLevel, &level);
    ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
    WaitInside(round % 2 ? level : pcm);
    pcm.stopping = level.stopping = true;
    if (round < 2) {
      ASSERT_EQ(VQS_StopAudioCapture3(a), 1);
    } else {
      ASSERT_EQ(VQS_CloseAudioCapture3(a), 1);
    }
    pcm.closed = level.closed = true;
    WaitOutside(pcm);
    WaitOutside(level);
    EXPECT_EQ(pcm.late + level.late, 0) << "round " << round;
    VQS_CloseAudioCapture3(a);
  }
}

// A callback that calls back into the library from another thread and
// waits for it: any library lock held around the callback blocks that
// thread (also a recursive one, which the calling thread itself would pass)
// until the callback gives up waiting. The calls count the devices, which
// scans the machine's sound cards: 0.1 s alone, up to 5 s under
// ThreadSanitizer beside two CPU loops a core, so only a held lock reaches
// the deadline. The first blocked call ends the checks: a fault costs one
// deadline, not three.
constexpr auto kHelperDeadline = 30s;

struct Reentry {
  VQSVideoCaptureHandle video = nullptr;
  VQSAudioCaptureHandle audio = nullptr;
  std::atomic<int> blocked{0};
  std::atomic<int> checked{0};
  bool Done() const { return checked >= 3 || blocked > 0; }
};

bool FromOtherThread(std::function<void()> calls) {
  // Detached, so a blocked helper does not keep the callback from
  // returning (and releasing whatever blocks it).
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  std::thread([calls, promise] {
    calls();
    promise->set_value();
  }).detach();
  return done.wait_for(kHelperDeadline) == std::future_status::ready;
}

void ReenterFromFrame(const unsigned char*, int, void* user) {
  auto* r = static_cast<Reentry*>(user);
  if (r->Done()) return;
  const bool ok = FromOtherThread([r] {
    int code;
    VQS_GetVideoCaptureFormat(r->video, &code, nullptr, nullptr, nullptr);
    VQS_IsVideoCaptureStarted(r->video);
    VQS_SetVideoCaptureCallback(r->video, ReenterFromFrame, r);
    VQS_GetVideoCaptureCount();
    AmpValueRecord amp{};
    VQS_GetVideoCaptureAMPValue(r->video, 0, &amp);
  });
  if (!ok) ++r->blocked;
  ++r->checked;
}

void ReenterFromPcm(const unsigned char*, int, void* user) {
  auto* r = static_cast<Reentry*>(user);
  if (r->Done()) return;
  const bool ok = FromOtherThread([r] {
    VQS_SetAudioCaptureCallback3(r->audio, ReenterFromPcm, r);
    VQS_SetAudioMonitor3(r->audio, 0);
    VQS_GetAudioCaptureCount3();
  });
  if (!ok) ++r->blocked;
  ++r->checked;
}

void WaitChecked(const Reentry& r) {
  const auto until = std::chrono::steady_clock::now() + 3 * kHelperDeadline;
  while (!r.Done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
}

TEST(CaptureCallbackTest, CallbacksRunUnderNoLibraryLock) {
  Library lib;
  Reentry r;
  r.video = OpenVideo();
  r.audio = OpenAudio();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(r.video, 3, 64, 48, 100000), 1);
  VQS_SetVideoCaptureCallback(r.video, ReenterFromFrame, &r);
  ASSERT_EQ(VQS_StartVideoCapture(r.video), 1);
  WaitChecked(r);
  ASSERT_EQ(VQS_StopVideoCapture(r.video), 1);
  EXPECT_EQ(r.blocked, 0) << "frame callback";
  EXPECT_GE(r.checked, 3);

  r.checked = 0;
  r.blocked = 0;
  VQS_SetAudioCaptureCallback3(r.audio, ReenterFromPcm, &r);
  ASSERT_EQ(VQS_StartAudioCapture3(r.audio), 1);
  WaitChecked(r);
  ASSERT_EQ(VQS_StopAudioCapture3(r.audio), 1);
  EXPECT_EQ(r.blocked, 0) << "PCM callback";
  EXPECT_GE(r.checked, 3);
}

struct SelfStop {
  VQSVideoCaptureHandle h = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> afterStop{0};
  std::atomic<bool> stopped{false};
  bool close = false;
};

void StopSelf(const unsigned char*, int, void* user) {
  auto* s = static_cast<SelfStop*>(user);
  if (s->stopped) ++s->afterStop;
  if (++s->calls == 2) {
    if (s->close) {
      VQS_CloseVideoCapture(s->h);
    } else {
      VQS_StopVideoCapture(s->h);
      EXPECT_EQ(VQS_IsVideoCaptureStarted(s->h), 0);
    }
    s->stopped = true;
  }
}

TEST(CaptureCallbackTest, CallbackMayStopOrCloseItsOwnHandle) {
  Library lib;
  for (bool close : {false, true}) {
    SelfStop s;
    s.close = close;
    s.h = OpenVideo();
    ASSERT_EQ(VQS_SetVideoCaptureFormat(s.h, 3, 64, 48, 50000), 1);
    VQS_SetVideoCaptureCallback(s.h, StopSelf, &s);
    ASSERT_EQ(VQS_StartVideoCapture(s.h), 1);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!s.stopped && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(s.stopped);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(s.afterStop, 0);
    EXPECT_EQ(s.calls, 2);
    if (!close) {
      // Started again from outside, the handle works as before.
      ASSERT_EQ(VQS_StartVideoCapture(s.h), 1);
      while (s.calls < 4 && std::chrono::steady_clock::now() < until + 5s)
        std::this_thread::sleep_for(2ms);
      EXPECT_GE(s.calls, 3);
      VQS_SetVideoCaptureCallback(s.h, nullptr, nullptr);
      EXPECT_EQ(VQS_CloseVideoCapture(s.h), 1);
    } else {
      EXPECT_EQ(VQS_IsVideoCaptureStarted(s.h), 0);  // already closed
    }
  }
}

// A callback that stops its own handle and sets a larger format: the frame
// kept for snapshots is of the old size, so a snapshot afterwards must find
// no frame instead of reading the small frame as a large one.
struct StopAndResize {
  VQSVideoCaptureHandle h = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> resized{false};
};

void StopAndResizeFrame(const unsigned char*, int, void* user) {
  auto* s = static_cast<StopAndResize*>(user);
  if (++s->calls != 2) return;
  VQS_StopVideoCapture(s->h);
  s->resized = VQS_SetVideoCaptureFormat(s->h, 3, 1280, 720, 100000) == 1;
}

TEST(CaptureCallbackTest, FormatSetByAStoppingCallbackDropsTheKeptFrame) {
  Library lib;
  testing_support::TempDir dir;
  StopAndResize s;
  s.h = OpenVideo();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(s.h, 3, 64, 48, 50000), 1);
  VQS_SetVideoCaptureCallback(s.h, StopAndResizeFrame, &s);
  ASSERT_EQ(VQS_StartVideoCapture(s.h), 1);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (s.calls < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  ASSERT_GE(s.calls, 2);
  EXPECT_EQ(VQS_StopVideoCapture(s.h),
            0);  // not running; joins the thread that stopped
  ASSERT_TRUE(s.resized);
  EXPECT_EQ(s.calls, 2);
  const std::string path = dir.File("resized.jpg");
  EXPECT_EQ(
      VQS_VideoCaptureCreateSnapShot(s.h, port::Utf8ToUtf16(path).c_str(), 75),
      0);
  EXPECT_FALSE(port::FileExists(path));
  EXPECT_EQ(VQS_CloseVideoCapture(s.h), 1);
}

// A handle closed on one thread may still be in another thread's hands. It
// must never name an object opened since (the memory of the closed one is
// soon reused), or a late stop or close hits the wrong capture.
TEST(CaptureCallbackTest, AClosedHandleNeverNamesALaterOne) {
  Library lib;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    VQSVideoCaptureHandle oldVideo = OpenVideo();
    VQSAudioCaptureHandle oldAudio = OpenAudio();
    VQSVideoRendererHandle oldRenderer =
        VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
    ASSERT_TRUE(oldVideo && oldAudio && oldRenderer);
    ASSERT_EQ(VQS_CloseVideoCapture(oldVideo), 1);
    ASSERT_EQ(VQS_CloseAudioCapture3(oldAudio), 1);
    ASSERT_EQ(VQS_DestroyVideoRenderer(oldRenderer), 1);

    VQSVideoCaptureHandle video = OpenVideo();
    VQSAudioCaptureHandle audio = OpenAudio();
    VQSVideoRendererHandle renderer =
        VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
    ASSERT_TRUE(video && audio && renderer);
    ASSERT_EQ(VQS_SetVideoCaptureFormat(video, 3, 64, 48, 100000), 1);
    ASSERT_EQ(VQS_StartVideoCapture(video), 1);
    ASSERT_EQ(VQS_StartAudioCapture3(audio), 1);

    EXPECT_EQ(VQS_StopVideoCapture(oldVideo), 0);
    EXPECT_EQ(VQS_CloseVideoCapture(oldVideo), 0);
    EXPECT_EQ(VQS_StopAudioCapture3(oldAudio), 0);
    EXPECT_EQ(VQS_CloseAudioCapture3(oldAudio), 0);
    EXPECT_EQ(VQS_DestroyVideoRenderer(oldRenderer), 0);
    EXPECT_EQ(VQS_IsVideoCaptureStarted(video), 1);
    EXPECT_EQ(VQS_StopAudioCapture3(audio), 1);

    EXPECT_EQ(VQS_CloseVideoCapture(video), 1);
    EXPECT_EQ(VQS_CloseAudioCapture3(audio), 1);
    EXPECT_EQ(VQS_DestroyVideoRenderer(renderer), 1);
  }
}

// Starts and stops of one handle from several threads at once. A stop must
// end the thread it asked to stop and return, never wait on a thread a
// start made in the meantime (that one runs on); a start must not wait
// for a stop that waits for the capture thread that waits for the start.
TEST(CaptureCallbackTest, StartsAndStopsFromSeveralThreadsNeverHang) {
  Library lib;
  VQSVideoCaptureHandle video = OpenVideo();
  VQSAudioCaptureHandle audio = OpenAudio();
  ASSERT_TRUE(video && audio);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(video, 3, 64, 48, 100000), 1);
  std::atomic<bool> quit{false};
  // Calls made by each thread: two that start, one that stops.
  std::atomic<int> calls[3] = {{0}, {0}, {0}};
  std::atomic<int> finished{0};
  auto starting = [&](std::atomic<int>* count) {
    while (!quit) {
      VQS_StartVideoCapture(video);
      VQS_StartAudioCapture3(audio);
      ++*count;
      std::this_thread::yield();
    }
    ++finished;
  };
  std::thread starter1(starting, &calls[0]), starter2(starting, &calls[1]);
  std::thread stopper([&] {
    while (!quit) {
      VQS_StopVideoCapture(video);
      VQS_StopAudioCapture3(audio);
      ++calls[2];
    }
    ++finished;
  });
  // Every thread must keep making calls, and all must end once asked. A
  // stuck call cannot be freed from here (a stop from here could get stuck
  // the same way), so a hang ends the test program.
  auto hang = [] {
    ADD_FAILURE() << "a start or stop waits for a capture thread that runs on";
    std::fflush(stdout);
    std::_Exit(1);
  };
  int last[3] = {-1, -1, -1};
  auto lastChange = std::chrono::steady_clock::now();
  for (int round = 0; round < 6; ++round) {
    std::this_thread::sleep_for(250ms);
    const auto now = std::chrono::steady_clock::now();
    bool allMoved = true;
    for (int t = 0; t < 3; ++t) {
      allMoved = allMoved && calls[t] != last[t];
      last[t] = calls[t];
    }
    if (allMoved) {
      lastChange = now;
    } else if (now - lastChange > 1s) {
      hang();
    }
  }
  quit = true;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (finished < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  if (finished < 3) hang();
  starter1.join();
  starter2.join();
  stopper.join();
  EXPECT_GT(calls[2], 40);
  EXPECT_EQ(VQS_CloseVideoCapture(video), 1);
  EXPECT_EQ(VQS_CloseAudioCapture3(audio), 1);
}

// The engine's hand-over: the new input's callback clears the old input's
// callbacks while the old input's callback waits for a lock the new one
// holds. Clearing must not wait for the old input's thread.
struct HandOver {
  VQSAudioCaptureHandle oldInput = nullptr;
  std::mutex engineLock;
  std::atomic<bool> armed{false};
  std::atomic<bool> oldInside{false};
  std::atomic<bool> cleared{false};
  std::atomic<bool> done{false};
};

void OldPcm(const unsigned char*, int, void* user) {
  auto* h = static_cast<HandOver*>(user);
  if (!h->armed || h->done) return;
  h->oldInside = true;
  std::lock_guard<std::mutex> lock(
      h->engineLock);  // blocks while the new input holds it
}

void NewPcm(const unsigned char*, int, void* user) {
  auto* h = static_cast<HandOver*>(user);
  if (h->done || !h->armed) return;
  std::unique_lock<std::mutex> lock(h->engineLock);
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!h->oldInside && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  VQS_SetAudioCaptureCallback3(h->oldInput, nullptr, nullptr);
  VQS_SetAudioMeterCallback3(h->oldInput, nullptr, nullptr);
  h->cleared = true;
  h->done = true;
}

TEST(CaptureCallbackTest, ClearingACallbackNeverWaitsForAnotherHandlesThread) {
  Library lib;
  HandOver h;
  h.oldInput = OpenAudio();
  VQSAudioCaptureHandle newInput = OpenAudio();
  ASSERT_TRUE(h.oldInput && newInput);
  VQS_SetAudioCaptureCallback3(h.oldInput, OldPcm, &h);
  VQS_SetAudioCaptureCallback3(newInput, NewPcm, &h);
  ASSERT_EQ(VQS_StartAudioCapture3(h.oldInput), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(newInput), 1);
  h.armed = true;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!h.done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(h.cleared);
  EXPECT_TRUE(h.oldInside);
  EXPECT_EQ(VQS_CloseAudioCapture3(newInput), 1);
  EXPECT_EQ(VQS_CloseAudioCapture3(h.oldInput), 1);
}

// Capture times read from where no frame or PCM callback runs: the test's
// own thread while the devices run, a meter callback on a device thread,
// and another thread started from inside a frame or PCM callback (the time
// belongs to the thread whose callback runs, not to the whole library).
struct CaptureTimes {
  std::atomic<int> frames{0}, blocks{0}, meters{0};
  std::atomic<int> zeroInside{0};      // 0 read inside a frame or PCM callback
  std::atomic<int> nonZeroOutside{0};  // not 0 read where none runs
  void Inside(std::atomic<int>* count) {
    if (VQS_GetCallbackCaptureTime() == 0) ++zeroInside;
    // A few times only: a thread per callback would slow them all.
    if (++*count <= 3) {
      uint64_t there = 1;
      std::thread([&there] { there = VQS_GetCallbackCaptureTime(); }).join();
      if (there != 0) ++nonZeroOutside;
    }
  }
};

void TimedFrame(const unsigned char*, int, void* user) {
  auto* t = static_cast<CaptureTimes*>(user);
  t->Inside(&t->frames);
}
void TimedPcm(const unsigned char*, int, void* user) {
  auto* t = static_cast<CaptureTimes*>(user);
  t->Inside(&t->blocks);
}
void TimedLevel(int, void* user) {
  auto* t = static_cast<CaptureTimes*>(user);
  if (VQS_GetCallbackCaptureTime() != 0) ++t->nonZeroOutside;
  ++t->meters;
}

TEST(CaptureCallbackTest, CaptureTimeIsZeroOutsideFrameAndPcmCallbacks) {
  EXPECT_EQ(VQS_GetCallbackCaptureTime(), 0u);  // before the library starts
  for (const char* sim : {"", capture_test::kVirtualClock}) {
    SCOPED_TRACE(*sim ? "virtual clock" : "real clock");
    capture_test::SimFile file(sim);
    Library lib;
    ASSERT_TRUE(lib.ok);
    CaptureTimes t;
    VQSVideoCaptureHandle h = OpenVideo();
    VQSAudioCaptureHandle a = OpenAudio();
    ASSERT_TRUE(h && a);
    ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 64, 48, 166667), 1);
    VQS_SetVideoCaptureCallback(h, TimedFrame, &t);
    VQS_SetAudioCaptureCallback3(a, TimedPcm, &t);
    VQS_SetAudioMeterCallback3(a, TimedLevel, &t);
    ASSERT_EQ(VQS_StartVideoCapture(h), 1);
    ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
    int outside = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while ((t.frames < 20 || t.blocks < 20 || t.meters < 20) &&
           std::chrono::steady_clock::now() < until) {
      if (VQS_GetCallbackCaptureTime() != 0) ++outside;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
    EXPECT_EQ(VQS_CloseAudioCapture3(a), 1);
    EXPECT_GE(t.frames, 20);
    EXPECT_GE(t.blocks, 20);
    EXPECT_GE(t.meters, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(t.zeroInside, 0);
    EXPECT_EQ(t.nonZeroOutside, 0);
    EXPECT_EQ(VQS_GetCallbackCaptureTime(), 0u);
  }
  EXPECT_EQ(VQS_GetCallbackCaptureTime(), 0u);  // after it stopped
}

}  // namespace
