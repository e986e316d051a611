// What the synthetic device delivers, read back through the documented
// layouts: frame size and stride per colour code and size, the bar colours
// (RGB bottom-up), the bars moving, the counter advancing by one, and JPEG
// snapshots decoded again.
#include <dirent.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "capture_test_util.h"
#include "port/file_util.h"

namespace {

using capture_test::Frame;
using capture_test::FrameBytes;
using capture_test::FrameSink;
using capture_test::Library;
using capture_test::OpenVideo;
using capture_test::Pixel;
using capture_test::ReadCounter;
using capture_test::ReadPixel;
using capture_test::SimFile;

const Pixel kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                        {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                        {0, 0, 255},     {0, 0, 0}};

int NearestBar(const Pixel& p, int* distance) {
  int best = 0, bestD = 1 << 30;
  for (int i = 0; i < 8; ++i) {
    const int d = std::abs(p.r - kBars[i].r) + std::abs(p.g - kBars[i].g) +
                  std::abs(p.b - kBars[i].b);
    if (d < bestD) bestD = d, best = i;
  }
  *distance = bestD;
  return best;
}

// Captures `count` consecutive frames in the given format.
std::vector<Frame> Capture(int code, int w, int h, size_t count) {
  VQSVideoCaptureHandle dev = OpenVideo();
  EXPECT_EQ(VQS_SetVideoCaptureFormat(dev, code, w, h, 100000), 1);
  FrameSink sink(FrameBytes(code, w, h), count);
  VQS_SetVideoCaptureCallback(dev, FrameSink::Callback, &sink);
  EXPECT_EQ(VQS_StartVideoCapture(dev), 1);
  EXPECT_TRUE(sink.WaitFor(count, 20000));
  VQS_CloseVideoCapture(dev);
  return sink.Take();
}

// The bar index under each column of a row in the bar area; -1 where the
// colour is no bar colour (chroma edges of subsampled layouts).
std::vector<int> BarRow(int code, int w, int h, const uint8_t* f, int y) {
  std::vector<int> bars(w);
  for (int x = 0; x < w; ++x) {
    int d;
    bars[x] = NearestBar(ReadPixel(code, w, h, f, x, y), &d);
    // RGB is exact; the YUV round trip is off by a few steps.
    if (d > (code <= 2 ? 0 : 24)) bars[x] = -1;
  }
  return bars;
}

// Column where the bar sequence wraps (black to white), the bars' phase.
int WrapColumn(const std::vector<int>& bars) {
  for (size_t x = 1; x < bars.size(); ++x) {
    if (bars[x] == 0 && bars[x - 1] == 7) return static_cast<int>(x);
  }
  return -1;
}

TEST(CaptureFramesTest, EveryCodeAndSizeCarriesBarsAndCounter) {
  // On the virtual clock no frame is lost, however long a 4K copy takes.
  SimFile sim(capture_test::kVirtualClock);
  Library lib;
  ASSERT_TRUE(lib.ok);
  const std::pair<int, int> sizes[] = {
      {64, 48}, {640, 480}, {1920, 1080}, {4096, 2160}};
  for (int code = 1; code <= 8; ++code) {
    for (const auto& size : sizes) {
      const int w = size.first, h = size.second;
      SCOPED_TRACE("code " + std::to_string(code) + " " + std::to_string(w) +
                   "x" + std::to_string(h));
      const std::vector<Frame> frames = Capture(code, w, h, 3);
      ASSERT_EQ(frames.size(), 3u);
      for (const Frame& f : frames) EXPECT_EQ(f.stride, w);
      const uint32_t first = ReadCounter(code, w, h, frames[0].bytes.data());
      EXPECT_EQ(first, 0u);  // the first frame after a start is number 0
      for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(ReadCounter(code, w, h, frames[i].bytes.data()), first + i);

      int previousWrap = -1;
      for (const Frame& f : frames) {
        if (capture_test::IsFlash(code, w, h, f.bytes.data())) {
          previousWrap = -1;
          continue;
        }
        // Near the top (RGB rows are stored bottom-up, so a flipped frame
        // shows the grey band here and fails).
        const std::vector<int> bars = BarRow(code, w, h, f.bytes.data(), 1);
        // Runs of the eight bars, in order, cyclically.
        std::vector<int> runs;
        for (int b : bars) {
          if (b >= 0 && (runs.empty() || runs.back() != b)) runs.push_back(b);
        }
        ASSERT_GE(runs.size(), 8u);
        for (size_t i = 1; i < runs.size(); ++i)
          EXPECT_EQ(runs[i], (runs[i - 1] + 1) % 8);
        const int wrap = WrapColumn(bars);
        if (previousWrap >= 0 && wrap >= 0 && previousWrap >= 4) {
          EXPECT_EQ(wrap, previousWrap - 4);  // 4 pixels left per frame
        }
        previousWrap = wrap;
        // The band below starts dark grey at its right end.
        const int bandTop = (h * 3 / 4) & ~1;
        const Pixel grey =
            ReadPixel(code, w, h, f.bytes.data(), w - 1, bandTop);
        EXPECT_NEAR(grey.r, 48, 6);
        EXPECT_NEAR(grey.b, 48, 6);
      }
    }
  }
}

bool DecodeJpeg(const std::string& data, int* w, int* h,
                std::vector<uint8_t>* rgb) {
  tjhandle tj = tjInitDecompress();
  int sub, cs;
  bool ok = tjDecompressHeader3(
                tj, reinterpret_cast<const unsigned char*>(data.data()),
                data.size(), w, h, &sub, &cs) == 0;
  if (ok && rgb) {
    rgb->resize(static_cast<size_t>(*w) * *h * 3);
    ok = tjDecompress2(tj, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), rgb->data(), *w, 0, *h, TJPF_RGB, 0) == 0;
  }
  tjDestroy(tj);
  return ok;
}

// The snapshot at path is the picture frame (of code, w x h), upright:
// bar centres and the grey band compared.
void ExpectSnapshotShows(const std::string& path, int code, int w, int ht,
                         const Frame& frame) {
  int jw = 0, jh = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(DecodeJpeg(testing_support::ReadFile(path), &jw, &jh, &rgb));
  EXPECT_EQ(jw, w);
  EXPECT_EQ(jh, ht);
  ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * ht * 3);
  for (int x = 10; x < w; x += 40) {
    for (int y : {20, 182}) {  // bars, and the band above the cells
      const Pixel p = ReadPixel(code, w, ht, frame.bytes.data(), x, y);
      const uint8_t* q = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      EXPECT_NEAR(q[0], p.r, 40) << x << "," << y;
      EXPECT_NEAR(q[1], p.g, 40) << x << "," << y;
      EXPECT_NEAR(q[2], p.b, 40) << x << "," << y;
    }
  }
}

TEST(CaptureSnapshotTest, SnapshotOfEveryCodeDecodesToThePicture) {
  Library lib;
  testing_support::TempDir dir;
  VQSVideoCaptureHandle h = OpenVideo();
  const std::u16string before = port::Utf8ToUtf16(dir.File("before.jpg"));
  EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(h, before.c_str(), 75),
            0);  // no frame yet
  EXPECT_FALSE(port::FileExists(dir.File("before.jpg")));
  VQS_CloseVideoCapture(h);

  for (int code = 1; code <= 8; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    const int w = 320, ht = 240;
    h = OpenVideo();
    ASSERT_EQ(VQS_SetVideoCaptureFormat(h, code, w, ht, 100000), 1);
    FrameSink sink(FrameBytes(code, w, ht), 2);
    // A busy machine delivers more frames between the wait and the stop, and
    // the picture moves (a flash among them): compare with the last one.
    sink.KeepLatest();
    VQS_SetVideoCaptureCallback(h, FrameSink::Callback, &sink);
    ASSERT_EQ(VQS_StartVideoCapture(h), 1);
    ASSERT_TRUE(sink.WaitFor(2, 5000));
    ASSERT_EQ(VQS_StopVideoCapture(h), 1);
    const Frame last = sink.Latest();
    const std::string path = dir.File("snap" + std::to_string(code) + ".jpg");
    // After the stop the last frame is still there to take.
    ASSERT_EQ(
        VQS_VideoCaptureCreateSnapShot(h, port::Utf8ToUtf16(path).c_str(), 75),
        1);
    // The JPEG shows the last frame delivered.
    ExpectSnapshotShows(path, code, w, ht, last);
    VQS_CloseVideoCapture(h);
  }
}

// A callback slower than the device leaves pictures waiting in the
// capture queue, which the stop drops: the snapshot after it is still the
// picture the callback got last, not a newer one it never saw.
TEST(CaptureSnapshotTest, SnapshotAfterAStopIsTheLastPictureDelivered) {
  Library lib;
  testing_support::TempDir dir;
  const int code = 1, w = 320, ht = 240;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, code, w, ht, 333333), 1);
  FrameSink sink(FrameBytes(code, w, ht), 3);
  sink.KeepLatest();
  VQS_SetVideoCaptureCallback(
      h,
      [](const unsigned char* frame, int stride, void* user) {
        FrameSink::Callback(frame, stride, user);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      },
      &sink);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  // Three calls take 0.45 s, in which the device captures 13 frames.
  ASSERT_TRUE(sink.WaitFor(3, 5000));
  ASSERT_EQ(VQS_StopVideoCapture(h), 1);
  const std::string path = dir.File("after-stop.jpg");
  ASSERT_EQ(
      VQS_VideoCaptureCreateSnapShot(h, port::Utf8ToUtf16(path).c_str(), 75),
      1);
  ExpectSnapshotShows(path, code, w, ht, sink.Latest());
  VQS_CloseVideoCapture(h);
}

// A frame is delivered once its callback has it: a snapshot asked for from
// inside the first callback (or by a thread it woke) shows that frame.
TEST(CaptureSnapshotTest, SnapshotDuringTheFirstCallbackShowsItsFrame) {
  Library lib;
  testing_support::TempDir dir;
  const int code = 3, w = 320, ht = 240;
  struct Shot {
    VQSVideoCaptureHandle handle;
    std::string path;
    FrameSink sink{FrameBytes(3, 320, 240), 1};
    std::atomic<int> result{-1};
  } shot;
  shot.path = dir.File("inside.jpg");
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, code, w, ht, 333333), 1);
  shot.handle = h;
  VQS_SetVideoCaptureCallback(
      h,
      [](const unsigned char* frame, int stride, void* user) {
        auto* s = static_cast<Shot*>(user);
        if (frame == nullptr || s->result.load() != -1) return;
        s->result = VQS_VideoCaptureCreateSnapShot(
            s->handle, port::Utf8ToUtf16(s->path).c_str(), 75);
        FrameSink::Callback(frame, stride, &s->sink);
      },
      &shot);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(shot.sink.WaitFor(1, 20000));
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);
  ASSERT_EQ(shot.result.load(), 1);
  ExpectSnapshotShows(shot.path, code, w, ht, shot.sink.Take().front());
}

// The quality is 1..100: anything else is refused and writes nothing.
TEST(CaptureSnapshotTest, QualityOutsideOneToHundredIsRefused) {
  Library lib;
  testing_support::TempDir dir;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, 64, 48, 100000), 1);
  FrameSink sink(FrameBytes(3, 64, 48), 1);
  VQS_SetVideoCaptureCallback(h, FrameSink::Callback, &sink);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(sink.WaitFor(1, 20000));
  struct Case {
    int quality;
    int result;
  };
  const Case cases[] = {{INT_MIN, 0}, {-1, 0},  {0, 0},   {1, 1},
                        {75, 1},      {100, 1}, {101, 0}, {INT_MAX, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const std::string path = dir.File("q" + std::to_string(c.quality) + ".jpg");
    EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(h, port::Utf8ToUtf16(path).c_str(),
                                             c.quality),
              c.result);
    EXPECT_EQ(port::FileExists(path), c.result == 1);
  }
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);  // before the sink goes away
}

TEST(CaptureSnapshotTest, UnwritableFolderFailsAndNoPartialFileIsEverVisible) {
  Library lib;
  testing_support::TempDir dir;
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 7, 1280, 720, 100000), 1);
  FrameSink sink(FrameBytes(7, 1280, 720), 1);
  VQS_SetVideoCaptureCallback(h, FrameSink::Callback, &sink);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(sink.WaitFor(1, 5000));

  ASSERT_TRUE(testing_support::WriteFile(dir.File("file"), "x"));
  for (const std::string& bad :
       {dir.File("missing/a.jpg"), dir.File("file/a.jpg"), dir.path()}) {
    EXPECT_EQ(
        VQS_VideoCaptureCreateSnapShot(h, port::Utf8ToUtf16(bad).c_str(), 75),
        0)
        << bad;
  }
  EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(h, u"", 75), 0);
  EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(h, nullptr, 75), 0);

  // A reader polling the target sees either nothing or a whole JPEG.
  const std::string target = dir.File("same second.jpg");
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0}, broken{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string data = testing_support::ReadFile(target);
      if (data.empty()) continue;
      ++seen;
      int w, hh;
      if (data.size() < 4 ||
          static_cast<uint8_t>(data[data.size() - 2]) != 0xFF ||
          static_cast<uint8_t>(data[data.size() - 1]) != 0xD9 ||
          !DecodeJpeg(data, &w, &hh, nullptr))
        ++broken;
    }
  });
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(VQS_VideoCaptureCreateSnapShot(
                  h, port::Utf8ToUtf16(target).c_str(), 75),
              1);
  stop = true;
  reader.join();
  EXPECT_EQ(VQS_CloseVideoCapture(h), 1);  // before the sink goes away
  EXPECT_GT(seen, 0);
  EXPECT_EQ(broken, 0);
  // No temporary file is left beside it.
  int entries = 0;
  DIR* d = opendir(dir.path().c_str());
  while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 2);  // "file" and the snapshot
}

}  // namespace
