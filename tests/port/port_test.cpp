/*
 * Tests the port layer's primitives. These cover auto-reset and manual-reset events, including
 * freeing an event right after a wait, and a recursive critical section. They also cover tick
 * counting, conversions between UTF-8, UTF-16 and wide text, and directory creation, sizes and
 * access. The rest check free space, sysfs attribute parsing, and a dynamic library loader that
 * takes only bare library names.
 */
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "port/port.h"

namespace {

TEST(EventTest, AutoResetReleasesOneWaitAndClears) {
  // The first argument is manual reset and the second the initial state: false, true gives an
  // auto-reset event that starts set.
  port::Event ev(false, true);
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(10));  // cleared by the first wait
  std::thread t([&] {
    port::SleepMs(20);
    ev.Set();
  });
  // 5000 ms leaves wide margin over the setter's 20 ms sleep, so only a lost Set fails this.
  EXPECT_TRUE(ev.Wait(5000));
  t.join();
  EXPECT_FALSE(ev.IsSet());
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  port::Event ev(true, false);
  EXPECT_FALSE(ev.Wait(0));
  ev.Set();
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_TRUE(ev.Wait(0));
  ev.Reset();
  EXPECT_FALSE(ev.Wait(5));
}

TEST(EventTest, WaiterMayDestroyTheEventAsSoonAsWaitReturns) {
  // The completion pattern: one thread sets, the waiter frees the event
  // right after its wait. The setter must be done with it by then (checked
  // by the ThreadSanitizer build).
  for (int i = 0; i < 200; ++i) {
    // Even iterations use manual reset and odd ones auto reset, so both kinds are checked.
    auto* event = new port::Event(i % 2 == 0, false);
    std::thread setter([event] { event->Set(); });
    ASSERT_TRUE(event->Wait(5000));
    // The event is deleted before the setter is joined, so Set must not touch the event once it
    // has woken the waiter.
    delete event;
    setter.join();
  }
}

// Re-entry is what the lock is for, and what Clang's analysis cannot model.
void EnterTwiceThenTryFromAnotherThread(port::CriticalSection& cs,
                                        std::atomic<bool>* got)
    NO_THREAD_SAFETY_ANALYSIS {
  CAutoLock outer(cs);
  {
    CAutoLock inner(cs);  // recursive: must not deadlock
  }
  std::thread t([&]() NO_THREAD_SAFETY_ANALYSIS {
    *got = cs.TryEnter();
    if (*got) cs.Leave();
  });
  t.join();
}

TEST(CriticalSectionTest, ReentersOnOwnerThreadAndExcludesOthers) {
  port::CriticalSection cs;
  // Starts true, so the check below passes only if the other thread really stored false.
  std::atomic<bool> got{true};
  EnterTwiceThenTryFromAnotherThread(cs, &got);
  EXPECT_FALSE(got);
}

TEST(TicksTest, MonotonicAndSleeps) {
  uint64_t a = port::TickCount64();
  port::SleepMs(15);
  uint64_t b = port::TickCount64();
  // Accepts 14 ms after a 15 ms sleep, one millisecond of slack for the tick's rounding.
  EXPECT_GE(b - a, 14u);
}

struct Utf8Case {
  std::u16string utf16;
  std::string utf8;
};

TEST(FileUtilTest, TextConversionsRoundTrip) {
  const Utf8Case cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87"},
      {u"\U0001F3A5", "\xf0\x9f\x8e\xa5"},  // surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(port::Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(port::Utf8ToUtf16(c.utf8), c.utf16);
    std::wstring w = port::Utf8ToWide(c.utf8);
    EXPECT_EQ(port::WideToUtf8(w), c.utf8);
  }
}

TEST(FileUtilTest, MalformedUtf8BecomesReplacement) {
  // Each input must give a nonempty result made only of U+FFFD, never an empty string or a
  // passed-through code unit.
  const std::string bad[] = {"\xc3", "\xe4\xb8", "\xff", "\xc0\x80",
                             "\xed\xa0\x80"};
  for (const auto& b : bad) {
    std::u16string u = port::Utf8ToUtf16(b);
    ASSERT_FALSE(u.empty()) << b.size();
    for (char16_t c : u) EXPECT_EQ(c, 0xFFFD);
  }
}

TEST(FileUtilTest, MakeDirsCreatesAbsoluteAndRelativeChains) {
  testing_support::TempDir dir;
  // Doubled and trailing slashes must be tolerated on the way down.
  const std::string deep = dir.path() + "/a/b//c/";
  EXPECT_TRUE(port::MakeDirs(deep));
  EXPECT_TRUE(port::IsDirectory(dir.path() + "/a/b/c"));
  EXPECT_TRUE(port::MakeDirs(deep));  // exists already
  EXPECT_TRUE(port::MakeDirs("/"));
  ASSERT_TRUE(testing_support::WriteFile(dir.File("file"), "x"));
  // A chain that passes through a regular file cannot be created.
  EXPECT_FALSE(port::MakeDirs(dir.File("file") + "/sub"));
  EXPECT_FALSE(port::MakeDirs(""));
}

TEST(FileUtilTest, AccessAndSizes) {
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir.File("f"), "12345"));
  EXPECT_EQ(port::FileSize(dir.File("f")), 5);
  EXPECT_EQ(port::FileSize(dir.File("missing")), -1);
  EXPECT_TRUE(port::PathAccessible(dir.path(), true));
  EXPECT_FALSE(port::PathAccessible(dir.File("missing"), false));
  EXPECT_FALSE(port::PathAccessible("", false));
}

TEST(FileUtilTest, DiskFreeMeasuresNearestExistingFolder) {
  testing_support::TempDir dir;
  const uint64_t here = port::DiskFreeBytes(dir.path());
  EXPECT_GT(here, 0u);
  // A folder that does not exist yet is measured on its parent.
  EXPECT_GT(port::DiskFreeBytes(dir.path() + "/not/yet/there"), 0u);
}

TEST(SysfsTest, AttributesAsTheKernelWritesThem) {
  testing_support::TempDir dir;
  struct Row {
    const char* content;  // nullptr: no such file
    const char* text;
    bool hexOk;
    uint32_t hex;
  };
  // A sysfs read keeps only the first line, without trailing spaces or line ends. The hex parse
  // takes up to eight bare hex digits, with no sign, no leading space and no 0x. For example "04
  // \r\n" reads as "04" and parses to 4.
  const Row rows[] = {
      {"7e51\n", "7e51", true, 0x7e51},
      {"04 \r\n", "04", true, 4},
      {"SN-123\nsecond line\n", "SN-123", false, 0},
      {"", "", false, 0},
      {"123456789\n", "123456789", false, 0},  // more than 8 digits
      {"-1\n", "-1", false, 0},
      {" 12\n", " 12", false, 0},
      {"0x1f\n", "0x1f", false, 0},
      {nullptr, "", false, 0},
  };
  int i = 0;
  for (const Row& row : rows) {
    // Each row gets its own file, attr0, attr1 and so on; the nullptr row's file is never written,
    // so it is missing.
    const std::string file = dir.File("attr" + std::to_string(i++));
    if (row.content) {
      ASSERT_TRUE(testing_support::WriteFile(file, row.content));
    }
    EXPECT_EQ(port::ReadSysfsAttribute(file), row.text) << file;
    uint32_t value = 0;
    EXPECT_EQ(port::ReadSysfsHexAttribute(file, &value), row.hexOk) << file;
    if (row.hexOk) {
      EXPECT_EQ(value, row.hex);
    }
  }
}

TEST(DynLibTest, RefusesPathsAndReportsMissingLibraries) {
  port::DynLib lib;
  // Names containing a slash are refused whether or not the file exists.
  EXPECT_FALSE(lib.Open("/tmp/evil.so"));
  EXPECT_FALSE(lib.Open("./evil.so"));
  EXPECT_FALSE(lib.Open("libkestrium-does-not-exist.so.1"));
  EXPECT_FALSE(lib.Error().empty());
  // After a failed Open no library is held, so every symbol lookup gives nullptr.
  EXPECT_EQ(lib.Symbol("anything"), nullptr);
  ASSERT_TRUE(lib.Open("libc.so.6"));
  EXPECT_NE(lib.Symbol("strlen"), nullptr);
}

}  // namespace
