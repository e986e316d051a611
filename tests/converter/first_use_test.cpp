// Eight threads create the process's first converters at once: every one
// of them must find the kernel slots filled when create returns.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "converter/color_space_converter.h"
#include "converter/kernel_slots.h"
#include "libvqencoder.h"

namespace {

// The slot tables must still be empty when the test starts. Eight threads are then released
// together and each one creates a YUYV to I420 converter. Right after create returns, each thread
// checks nine slots across the four tables and converts a 2 x 2 picture. A thread counts only if
// both steps succeed.
TEST(FirstUseTest, ConcurrentFirstCreationWaitsForTheSelection) {
  // The process must not have created any converter before this point. Otherwise the slots are
  // already filled, the race never happens, and ASSERT stops the test.
  ASSERT_EQ(colorconv::g_yuvToYuvSlots.Yuy2ToYuvPlanes, nullptr)
      << "a converter was created before this test";
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread announces it is spinning. The main thread waits for all eight before setting
      // go, so the eight creations overlap as closely as the scheduler allows.
      ++ready;
      while (!go) std::this_thread::yield();
      CColorSpaceConverter* c =
          CreateColorSpaceConverter(kColorYUYV, kColorI420);
      const auto& y = colorconv::g_yuvToYuvSlots;
      const auto& r = colorconv::g_rgbToYuvSlots;
      const auto& rr = colorconv::g_rgbToRgbSlots;
      const auto& yr = colorconv::g_yuvToRgbSlots;
      const bool filled = y.Yuy2ToYuvPlanes && y.SwapYuy2Uyvy && y.Nv12ToUyvy &&
                          r.Rgb24ToYuvPlanes && r.Rgb32ToUyvy &&
                          rr.Rgb24ToRgb32 && rr.Rgb15ToRgb24 &&
                          yr.YuvPlanesToRgb32 && yr.UyvyToRgb24;
      // Two YUYV rows of two pixels each, with a source stride of 4. With a destination stride of
      // 2, dst holds luma in bytes 0 to 3, then U at byte 4 and V at byte 5. So dst[0] is row 0's
      // first luma, 10, and dst[4] is U averaged from 100 and 102, which is 101.
      uint8_t src[8] = {10, 100, 20, 200, 12, 102, 22, 202}, dst[6] = {};
      const int converted = c ? ConvertColorSpace(c, src, 4, 2, 2, 0, 0, dst, 2,
                                                  2, 2, 0, 0, 2, 2, 0)
                              : 0;
      // A thread counts as good only if all nine slots were non-null, ConvertColorSpace returned 1
      // and both sampled bytes match.
      if (filled && converted == 1 && dst[0] == 10 && dst[4] == 101) ++good;
      DestroyColorSpaceConverter(c);
    });
  while (ready < 8) std::this_thread::yield();
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 8);
}

}  // namespace
