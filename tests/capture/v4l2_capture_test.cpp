// The V4L2 back end over the in-process fake driver: which nodes are listed
// and under what paths, the format answers, frames through the callback
// equal to the driver's pattern (raw with a line pitch, and Motion-JPEG
// decoded), the counted loss, skipped short buffers, EAGAIN, the device
// going away mid-stream, the capture times from the buffers' stamps, and
// the picture controls.
#include <linux/videodev2.h>
#include <time.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "fake_v4l2_driver.h"
#include "libvqstream2.h"
#include "port/file_util.h"

namespace {

using fake_v4l2::Driver;
using fake_v4l2::Layout;
using fake_v4l2::Node;

constexpr const char* kUsbPath =
    "\\\\?\\usb#vid_046d&pid_0825&mi_00#1-2&0&0000#{65e8773d-8f56-11d0-a3b9-"
    "00a0c9223196}\\global";

// A camera as webcams come: YUYV at small sizes, Motion-JPEG up to 1080p,
// and NV12 over a stepwise range of sizes at any rate from 5 to 60.
Node Camera(const std::string& name = "video0") {
  Node n;
  n.name = name;
  Layout yuyv;
  yuyv.pixelFormat = V4L2_PIX_FMT_YUYV;
  yuyv.sizes = {{640, 480}, {1280, 720}};
  yuyv.intervals = {{1, 30}, {1, 15}, {1, 10}};
  Layout mjpeg;
  mjpeg.pixelFormat = V4L2_PIX_FMT_MJPEG;
  mjpeg.sizes = {{640, 480}, {1920, 1080}};
  mjpeg.intervals = {{1, 30}};
  Layout nv12;
  nv12.pixelFormat = V4L2_PIX_FMT_NV12;
  nv12.ranged = true;
  nv12.range = {160, 1920, 16, 120, 1080, 8};
  nv12.intervalRange = true;
  n.layouts = {yuyv, mjpeg, nv12};
  n.controls = {
      {V4L2_CID_BRIGHTNESS, -64, 64, 1, 0, false, 0},
      {V4L2_CID_CONTRAST, 0, 100, 5, 50, false, 50},
      {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600, false, 4600},
      {V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, 1, true, 1},
      {V4L2_CID_GAIN, 0, 255, 1, 32, false, 32},
      {V4L2_CID_AUTOGAIN, 0, 1, 1, 0, true, 0},
  };
  return n;
}

// A library with the fake driver behind it, real video devices listed.
class V4l2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_unique<Driver>(dir_.path() + "/root");
    const std::string sim = dir_.File("sim.ini");
    testing_support::WriteFile(sim, "[Library]\nRealDevices=video\n");
    setenv("KESTRIUM_SIM", sim.c_str(), 1);
  }
  void TearDown() override {
    VQS_Uninitialize();
    unsetenv("KESTRIUM_SIM");
    driver_.reset();
  }
  VQSVideoCaptureHandle OpenFirst() {
    EXPECT_EQ(VQS_Initialize(), 1);
    VideoCaptureInfo info{};
    if (!VQS_GetVideoCaptureInfo(0, &info)) return nullptr;
    return VQS_OpenVideoCapture(info.devicePath);
  }

  testing_support::TempDir dir_;
  std::unique_ptr<Driver> driver_;
};

std::vector<std::string> ListedPaths() {
  std::vector<std::string> out;
  const int n = VQS_GetVideoCaptureCount();
  for (int i = 0; i < n; ++i) {
    VideoCaptureInfo info{};
    EXPECT_EQ(VQS_GetVideoCaptureInfo(i, &info), 1);
    out.push_back(port::Utf16ToUtf8(info.name) + " | " +
                  port::Utf16ToUtf8(info.devicePath));
  }
  return out;
}

TEST_F(V4l2Test, ListsCaptureNodesFirstUnderPathsOfTheirPlace) {
  Node usb = Camera("video0");
  Node meta = Camera("video1");
  meta.caps =
      V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;  // the camera's metadata node
  meta.index = 1;
  Node pci = Camera("video2");
  pci.card = "Fake HDMI Card";
  pci.pci = true;
  pci.port = "0000:03:00.0";
  pci.vendor = "1cd7";
  pci.product = "0010";
  Node output = Camera("video3");
  output.caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
  Node loose = Camera("video10");  // no parent device in sysfs
  loose.card = "Loopback";
  loose.port.clear();
  loose.busInfo = "platform:v4l2loopback-000";
  for (const Node& n : {usb, meta, pci, output, loose}) driver_->AddNode(n);
  ASSERT_EQ(VQS_Initialize(), 1);
  EXPECT_EQ(ListedPaths(),
            (std::vector<std::string>{
                std::string("Fake Camera | ") + kUsbPath,
                "Fake HDMI Card | \\\\?\\pci#ven_1cd7&dev_0010#0000:03:00.0#"
                "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                "Loopback | \\\\?\\v4l2#platform:v4l2loopback-000#"
                "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                "Synthetic Video | sim:video:0"}));
}

TEST_F(V4l2Test,
       TheMakersHidInterfaceOnTheSameUsbDeviceGivesThePropertyFamily) {
  Node maker = Camera("video0");
  maker.vendor = "7e51";
  maker.product = "0002";
  Node other = Camera("video2");
  other.port = "1-3";
  for (const Node& n : {maker, other}) driver_->AddNode(n);
  // The maker's HID interface (4) on the USB device at 1-2, as sysfs shows
  // a hidraw node; the camera at 1-3 has none.
  namespace fs = std::filesystem;
  const fs::path root = dir_.path() + "/root";
  const fs::path iface = root / "sys/devices/pci0000:00/usb1/1-2/1-2:1.4";
  const fs::path hid = iface / "0003:7E51:0002.0001";
  fs::create_directories(hid);
  testing_support::WriteFile((iface / "bInterfaceNumber").string(), "04\n");
  fs::create_directories(root / "sys/class/hidraw/hidraw0");
  fs::create_directory_symlink(hid, root / "sys/class/hidraw/hidraw0/device");
  testing_support::WriteFile((root / "dev/hidraw0").string(), "");
  ASSERT_EQ(VQS_Initialize(), 1);
  std::vector<int> families;
  for (int i = 0; i < VQS_GetVideoCaptureCount(); ++i) {
    VideoCaptureInfo info{};
    ASSERT_EQ(VQS_GetVideoCaptureInfo(i, &info), 1);
    families.push_back(info.propertyFamily);
  }
  EXPECT_EQ(families,
            (std::vector<int>{3, 0, 2}));  // the synthetic device last
}

TEST_F(V4l2Test, APathFindsTheDeviceUnderAnotherNodeAfterReplugging) {
  driver_->AddNode(Camera("video0"));
  ASSERT_EQ(VQS_Initialize(), 1);
  ASSERT_EQ(VQS_GetVideoCaptureCount(), 2);
  // Unplugged and plugged into the same port: the kernel numbers it anew.
  driver_->RemoveNode("video0");
  EXPECT_EQ(VQS_OpenVideoCapture(port::Utf8ToUtf16(kUsbPath).c_str()), nullptr);
  driver_->AddNode(Camera("video4"));
  VQSVideoCaptureHandle h =
      VQS_OpenVideoCapture(port::Utf8ToUtf16(kUsbPath).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VQS_GetVideoCaptureCount(), 2);
  EXPECT_EQ(ListedPaths()[0], std::string("Fake Camera | ") + kUsbPath);
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
}

TEST_F(V4l2Test, FormatAnswersFollowTheDriversLists) {
  driver_->AddNode(Camera());
  VQSVideoCaptureHandle h = OpenFirst();
  ASSERT_NE(h, nullptr);
  struct Case {
    const char* what;
    int code, width, height, duration;
    int want;
  } cases[] = {
      {"YUYV, discrete size and rate", 3, 640, 480, 333333, 1},
      {"rate within a 100 ns unit", 3, 640, 480, 333334, 1},
      {"15 fps listed", 3, 640, 480, 666666, 1},
      {"25 fps listed nowhere", 3, 640, 480, 400000, 0},
      {"10 fps at 720p", 3, 1280, 720, 1000000, 1},
      {"YUYV 1080p only as Motion-JPEG", 3, 1920, 1080, 333333, 1},
      {"I420 decoded", 7, 1920, 1080, 333333, 1},
      {"I420 at 15 fps: not even as JPEG", 7, 1920, 1080, 666666, 0},
      {"NV12 on the stepwise grid", 8, 800, 600, 166666, 1},
      {"NV12 off the width step", 8, 808, 600, 333333, 0},
      {"NV12 beyond the largest size", 8, 2048, 1080, 333333, 0},
      {"NV12 faster than the range", 8, 800, 600, 100000, 0},
      {"NV12 slower than the range", 8, 800, 600, 2500000, 0},
      {"UYVY is not offered", 5, 640, 480, 333333, 0},
      {"RGB is never decoded from JPEG", 2, 1920, 1080, 333333, 0},
      {"odd size", 3, 641, 480, 333333, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        VQS_TestVideoCaptureFormat(h, c.code, c.width, c.height, c.duration),
        c.want)
        << c.what;
    EXPECT_EQ(
        VQS_SetVideoCaptureFormat(h, c.code, c.width, c.height, c.duration),
        c.want)
        << c.what;
  }
  int code = 0, w = 0, hgt = 0, d = 0;
  ASSERT_EQ(VQS_GetVideoCaptureFormat(h, &code, &w, &hgt, &d), 1);
  EXPECT_EQ(std::vector<int>({code, w, hgt, d}),
            std::vector<int>({8, 800, 600, 166666}));
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
}

// Frames as the callback sees them.
struct Sink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int> strides;
  int ends = 0;  // calls without a frame
  size_t bytes = 0;
  size_t keep = 200;

  static void Callback(const unsigned char* frame, int stride, void* user) {
    auto* s = static_cast<Sink*>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!frame) {
      ++s->ends;
    } else if (s->frames.size() < s->keep) {
      s->frames.emplace_back(frame, frame + s->bytes);
      s->strides.push_back(stride);
    }
    s->changed.notify_all();
  }
  bool WaitFrames(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return frames.size() >= n; });
  }
  bool WaitEnd() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return ends > 0; });
  }
};

// Mean and largest difference of Y, U and V from the pattern of frame k.
struct Error {
  double mean = 0;
  int largest = 0;
};
Error Compare(int code, int w, int h, const uint8_t* f, int stride, int k) {
  long sum = 0, count = 0;
  int largest = 0;
  auto add = [&](int got, int want) {
    const int d = std::abs(got - want);
    sum += d;
    ++count;
    largest = std::max(largest, d);
  };
  using fake_v4l2::PatternU;
  using fake_v4l2::PatternV;
  using fake_v4l2::PatternY;
  if (code == 3) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = f + static_cast<size_t>(y) * stride * 2;
      for (int x = 0; x < w; x += 2) {
        add(row[2 * x], PatternY(x, y, k));
        add(row[2 * x + 1], PatternU(x, y, k));
        add(row[2 * x + 2], PatternY(x + 1, y, k));
        add(row[2 * x + 3], PatternV(x, y, k));
      }
    }
  } else {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        add(f[static_cast<size_t>(y) * stride + x], PatternY(x, y, k));
    }
    const uint8_t* c = f + static_cast<size_t>(stride) * h;
    for (int cy = 0; cy < h / 2; ++cy) {
      for (int cx = 0; cx < w / 2; ++cx) {
        if (code == 8) {
          add(c[static_cast<size_t>(cy) * stride + 2 * cx],
              PatternU(2 * cx, 2 * cy, k));
          add(c[static_cast<size_t>(cy) * stride + 2 * cx + 1],
              PatternV(2 * cx, 2 * cy, k));
        } else {
          const size_t pitch = static_cast<size_t>(stride / 2);
          add(c[cy * pitch + cx], PatternU(2 * cx, 2 * cy, k));
          add(c[pitch * (h / 2) + cy * pitch + cx],
              PatternV(2 * cx, 2 * cy, k));
        }
      }
    }
  }
  return {static_cast<double>(sum) / count, largest};
}

size_t BytesWithStride(int code, int stride, int h) {
  return code == 3 ? static_cast<size_t>(stride) * h * 2
                   : static_cast<size_t>(stride) * h * 3 / 2;
}

// The number of the pattern a frame shows, from the luma of its first row
// (which repeats after 100 frames).
int FrameNumber(int code, int w, const uint8_t* f) {
  int best = -1;
  long bestError = LONG_MAX;
  for (int k = 0; k < 100; ++k) {
    long error = 0;
    for (int x = 0; x < w; x += 4)
      error += std::abs((code == 3 ? f[2 * x] : f[x]) -
                        fake_v4l2::PatternY(x, 0, k));
    if (error < bestError) bestError = error, best = k;
  }
  return best;
}

// Frames with the number each shows: on a busy machine the callback thread
// may fall a second behind the reading thread, and the frames its queue
// then drops are known by the numbers missing.
struct NumberedSink : Sink {
  int code = 0, width = 0;
  int holdAt = -1;  // the callback of this frame takes 1.5 s
  std::vector<int> numbers;

  static void Callback(const unsigned char* frame, int stride, void* user) {
    auto* s = static_cast<NumberedSink*>(user);
    if (frame) {
      const int k = FrameNumber(s->code, s->width, frame);
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->numbers.push_back(k);
      }
      if (k == s->holdAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    Sink::Callback(frame, stride, user);
  }
  bool WaitNumber(int k) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return !numbers.empty() && numbers.back() == k;
    });
  }
};

TEST_F(V4l2Test, FramesEqualThePatternWithLossCountedAndBadBuffersSkipped) {
  struct Case {
    const char* what;
    int code, width, height;
    uint32_t padding;
    int wantStride;
    double meanTolerance;  // 0: exact
    int holdAt;            // see NumberedSink
  } cases[] = {
      {"YUYV raw, 64 bytes of padding a line", 3, 640, 480, 64, 640 + 32, 0,
       -1},
      {"NV12 raw, 32 bytes of padding a line", 8, 640, 480, 32, 640 + 32, 0,
       -1},
      {"Motion-JPEG decoded to YUYV", 3, 640, 480, 0, 640, 2.0, -1},
      {"Motion-JPEG decoded to I420", 7, 640, 480, 0, 640, 2.0, -1},
      {"Motion-JPEG decoded to NV12", 8, 640, 480, 0, 640, 2.0, -1},
      // The queue holds a second of frames: about half a second is lost.
      {"YUYV raw, a callback of 1.5 s", 3, 640, 480, 0, 640, 0, 40},
  };
  // Frames the driver fills (fewer than the 100 patterns FrameNumber tells
  // apart).
  const int kFrames = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node cam = Camera();
    cam.padding = c.padding;
    if (c.code == 8 && c.padding == 0)
      cam.layouts.pop_back();  // NV12 only from JPEG
    driver_->AddNode(cam);
    // Frame 10 comes three numbers late, frame 20 comes half-filled, and
    // frame 30 first answers EAGAIN.
    driver_->GapAt(10, 3);
    driver_->ShortAt(20);
    driver_->EagainAt(30);
    driver_->PauseAt(kFrames);
    VQSVideoCaptureHandle h = OpenFirst();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(VQS_SetVideoCaptureFormat(h, c.code, c.width, c.height, 333333),
              1);
    NumberedSink sink;
    sink.bytes = BytesWithStride(c.code, c.wantStride, c.height);
    sink.keep = kFrames;
    sink.code = c.code;
    sink.width = c.width;
    sink.holdAt = c.holdAt;
    ASSERT_EQ(VQS_SetVideoCaptureCallback(h, NumberedSink::Callback, &sink), 1);
    ASSERT_EQ(VQS_StartVideoCapture(h), 1);
    // The last frame filled is the newest in the queue, which is never
    // dropped: once it came, every frame was delivered or counted lost.
    ASSERT_TRUE(sink.WaitNumber(kFrames - 1));
    EXPECT_EQ(VQS_StopVideoCapture(h), 1);
    // Every frame but the short one, in order, each showing its own
    // picture; the lost ones are the three numbers the driver skipped and
    // any the queue dropped behind a late callback.
    int dropped = 0, next = 0;
    for (size_t i = 0; i < sink.frames.size(); ++i) {
      const int k = sink.numbers[i];
      ASSERT_GE(k, next) << "frame " << i;
      ASSERT_NE(k, 20);
      dropped += k - next - (next <= 20 && 20 < k ? 1 : 0);
      next = k + 1;
      EXPECT_EQ(sink.strides[i], c.wantStride);
      const Error e = Compare(c.code, c.width, c.height, sink.frames[i].data(),
                              sink.strides[i], k);
      if (c.meanTolerance == 0) {
        ASSERT_EQ(e.largest, 0) << "frame " << k;
      } else {
        ASSERT_LE(e.mean, c.meanTolerance) << "frame " << k;
        ASSERT_LE(e.largest, 40) << "frame " << k;
      }
    }
    EXPECT_EQ(VQS_GetVideoCaptureLostFrames(h), 3 + dropped);
    if (c.holdAt >= 0) {
      EXPECT_GT(dropped, 0);
    }
    // The last picture makes the snapshot.
    const std::string jpeg = dir_.File("shot.jpg");
    EXPECT_EQ(
        VQS_VideoCaptureCreateSnapShot(h, port::Utf8ToUtf16(jpeg).c_str(), 75),
        1);
    EXPECT_GT(testing_support::ReadFile(jpeg).size(), 1000u);
    EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
    EXPECT_FALSE(driver_->Streaming());
    VQS_Uninitialize();
    driver_->RemoveNode("video0");
  }
}

// Capture times read in the frame callback, frame by frame.
struct TimeSink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> captured, read;

  static void Callback(const unsigned char* frame, int, void* user) {
    if (!frame) return;
    auto* s = static_cast<TimeSink*>(user);
    const uint64_t captured = VQS_GetCallbackCaptureTime();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->captured.push_back(captured);
    s->read.push_back(static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                      static_cast<uint64_t>(now.tv_nsec));
    s->changed.notify_all();
  }
  bool WaitFrames(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return captured.size() >= n; });
  }
};

// A frame's capture time is the buffer's time stamp when the driver stamps
// on CLOCK_MONOTONIC, whatever else the flags say, and 0 (the caller takes
// its own time) when they name another clock; told buffer by buffer.
TEST_F(V4l2Test, CaptureTimeIsTheBuffersMonotonicStampOrZero) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool monotonic;
  } cases[] = {
      {"monotonic", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, true},
      {"monotonic at the start of exposure, a key frame",
       V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE |
           V4L2_BUF_FLAG_KEYFRAME,
       true},
      {"copied from an output buffer", V4L2_BUF_FLAG_TIMESTAMP_COPY, false},
      {"on an unknown clock", V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, false},
      {"monotonic again", V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC, true},
  };
  constexpr int kFramesEach = 3;
  const int scripted = static_cast<int>(std::size(cases)) * kFramesEach;
  // Seconds and microseconds both count: no two stamps share either.
  auto stamp = [](int k) { return timeval{5000 + k, 999999 - 37 * k}; };
  driver_->AddNode(Camera());
  for (int k = 0; k < scripted; ++k)
    driver_->StampAt(k, cases[k / kFramesEach].flags, stamp(k));
  VQSVideoCaptureHandle h = OpenFirst();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 640, 480, 333333), 1);
  TimeSink sink;
  ASSERT_EQ(VQS_SetVideoCaptureCallback(h, TimeSink::Callback, &sink), 1);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(sink.WaitFrames(scripted + 5));
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
  std::lock_guard<std::mutex> lock(sink.mutex);
  for (int k = 0; k < scripted; ++k) {
    const Case& c = cases[k / kFramesEach];
    const timeval t = stamp(k);
    const uint64_t want =
        c.monotonic ? static_cast<uint64_t>(t.tv_sec) * 1000000000ull +
                          static_cast<uint64_t>(t.tv_usec) * 1000ull
                    : 0;
    EXPECT_EQ(sink.captured[k], want) << c.what << ", frame " << k;
  }
  // The driver's own stamps, taken as it hands the buffer out.
  for (size_t k = scripted; k < sink.captured.size(); ++k) {
    EXPECT_NE(sink.captured[k], 0u) << "frame " << k;
    EXPECT_LE(sink.captured[k], sink.read[k]) << "frame " << k;
  }
}

TEST_F(V4l2Test, UnpluggedMidStreamEndsTheCaptureAndPluggedAgainOpens) {
  driver_->AddNode(Camera());
  driver_->GoneAt(15);
  VQSVideoCaptureHandle h = OpenFirst();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 640, 480, 333333), 1);
  Sink sink;
  sink.bytes = 640 * 480 * 2;
  ASSERT_EQ(VQS_SetVideoCaptureCallback(h, Sink::Callback, &sink), 1);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(sink.WaitEnd());
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.frames.size(), 15u);
    EXPECT_EQ(sink.ends, 1);
  }
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return !VQS_IsVideoCaptureStarted(h); }, 5000));
  EXPECT_EQ(VQS_StopVideoCapture(h), 0);   // it had ended already
  EXPECT_EQ(VQS_StartVideoCapture(h), 0);  // a gone device does not start
  EXPECT_EQ(VQS_IsVideoCaptureStarted(h), 0);
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.ends, 1);
  }
  // Plugged in again into the same port.
  driver_->RemoveNode("video0");
  driver_->AddNode(Camera("video1"));
  h = VQS_OpenVideoCapture(port::Utf8ToUtf16(kUsbPath).c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 640, 480, 333333), 1);
  Sink again;
  again.bytes = 640 * 480 * 2;
  ASSERT_EQ(VQS_SetVideoCaptureCallback(h, Sink::Callback, &again), 1);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  EXPECT_TRUE(again.WaitFrames(5));
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
}

TEST_F(V4l2Test, PictureControlsRoundTripWithTheirRangesAndAutoModes) {
  driver_->AddNode(Camera());
  VQSVideoCaptureHandle h = OpenFirst();
  ASSERT_NE(h, nullptr);
  struct Read {
    int property;
    AmpValueRecord want;
  } reads[] = {
      {kVQSAmpBrightness, {-64, 64, 1, 0, 2, 0}},
      {kVQSAmpContrast, {0, 100, 5, 50, 2, 50}},
      {kVQSAmpWhiteBalance, {2800, 6500, 10, 4600, 1, 4600}},  // automatic
      {kVQSAmpGain, {0, 255, 1, 32, 2, 32}},
  };
  for (const Read& r : reads) {
    AmpValueRecord got{};
    ASSERT_EQ(VQS_GetVideoCaptureAMPValue(h, r.property, &got), 1)
        << r.property;
    EXPECT_EQ(
        std::vector<int>({got.minimum, got.maximum, got.step, got.defaultValue,
                          got.flags, got.value}),
        std::vector<int>({r.want.minimum, r.want.maximum, r.want.step,
                          r.want.defaultValue, r.want.flags, r.want.value}))
        << r.property;
  }
  AmpValueRecord none{};
  EXPECT_EQ(VQS_GetVideoCaptureAMPValue(h, kVQSAmpSharpness, &none),
            0);  // not on this camera

  struct Write {
    const char* what;
    int property, value, flags;
    int want;
    uint32_t id;
    int32_t wantValue;
  } writes[] = {
      {"brightness below zero", kVQSAmpBrightness, -20, 2, 1,
       V4L2_CID_BRIGHTNESS, -20},
      {"brightness out of range", kVQSAmpBrightness, 65, 2, 0,
       V4L2_CID_BRIGHTNESS, -20},
      {"brightness has no automatic mode", kVQSAmpBrightness, 0, 1, 0,
       V4L2_CID_BRIGHTNESS, -20},
      {"manual white balance turns auto off", kVQSAmpWhiteBalance, 5000, 2, 1,
       V4L2_CID_AUTO_WHITE_BALANCE, 0},
      {"...and sets the temperature", kVQSAmpWhiteBalance, 5000, 2, 1,
       V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000},
      {"automatic gain", kVQSAmpGain, 0, 1, 1, V4L2_CID_AUTOGAIN, 1},
      {"unknown flags", kVQSAmpGain, 10, 3, 0, V4L2_CID_GAIN, 32},
      {"control the camera lacks", kVQSAmpGamma, 100, 2, 0, V4L2_CID_GAMMA, -1},
  };
  for (const Write& w : writes) {
    EXPECT_EQ(VQS_SetVideoCaptureAMPValue(h, w.property, w.value, w.flags),
              w.want)
        << w.what;
    EXPECT_EQ(driver_->ControlValue("video0", w.id), w.wantValue) << w.what;
  }
  AmpValueRecord gain{};
  ASSERT_EQ(VQS_GetVideoCaptureAMPValue(h, kVQSAmpGain, &gain), 1);
  EXPECT_EQ(gain.flags, 1);
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
}

}  // namespace
