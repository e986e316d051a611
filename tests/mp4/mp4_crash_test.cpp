// Recordings that end badly: a child process records real H.264 and AAC and
// is killed with SIGKILL, or runs out of file size; the repair must give
// back exactly the start of what a normal close of the same input gives.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp4_test_media.h"
#include "port/file_util.h"

using namespace mp4test;
using testing_support::TempDir;

namespace {

constexpr size_t kVideoUnits = 300;  // 10 s
constexpr size_t kAudioUnits = 469;
// How many recorders run at once.
constexpr size_t kRecordersAtOnce = 4;

// A recording killed on purpose: its file, what the trace calls it, the
// units it puts before it kills itself, and the video and audio packets its
// repair kept.
struct Killed {
  std::string file;
  std::string name;
  long stopAfter = -1;
  size_t video = 0;
  size_t audio = 0;
};

class CrashTest : public MediaSuite<10> {
 protected:
  static void SetUpTestSuite() {
    MediaSuite::SetUpTestSuite();
    if (!video_) return;
    // The reference: the same input, closed normally.
    reference_ = media_->File("reference.mp4");
    FakeVideoEncoder v(video_);
    FakeAudioEncoder a(audio_, true);
    Mp4MuxerHandle mux =
        VQE_CreateMp4Muxer(port::Utf8ToWide(reference_).c_str(), Handle(&v),
                           Handle(&a), 0, nullptr, nullptr);
    Feed(&v, kVideoUnits, &a, kAudioUnits);
    ok_ = mux && VQE_DestroyMp4Muxer(mux) == 1;
    referenceMd5_ =
        new std::map<int, std::vector<std::string>>(FrameMd5(reference_));
  }
  static void TearDownTestSuite() {
    delete referenceMd5_;
    referenceMd5_ = nullptr;
    MediaSuite::TearDownTestSuite();
  }
  void SetUp() override {
    MediaSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(ok_);
    ASSERT_EQ(kVideoUnits, (*referenceMd5_)[0].size());
    ASSERT_EQ(kAudioUnits, (*referenceMd5_)[1].size());
  }

  // Starts a child that records into file; the child ends itself with
  // SIGKILL after stopAfter units (or runs to the end), pausing pauseUs
  // after each unit.
  static pid_t StartRecorder(const std::string& file, long stopAfter,
                             int pauseUs) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    FakeVideoEncoder v(video_);
    FakeAudioEncoder a(audio_, true);
    Mp4MuxerHandle mux =
        VQE_CreateMp4Muxer(port::Utf8ToWide(file).c_str(), Handle(&v),
                           Handle(&a), 0, nullptr, nullptr);
    if (!mux) _exit(2);
    Feed(&v, kVideoUnits, &a, kAudioUnits, pauseUs, stopAfter);
    _exit(VQE_DestroyMp4Muxer(mux) == 1 ? 0 : 3);
  }

  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

  // Records each of killed until it kills itself, a few recorders at a
  // time.
  static void RecordUntilKilled(const std::vector<Killed>& killed) {
    std::deque<std::pair<pid_t, const Killed*>> running;
    auto waitOldest = [&] {
      EXPECT_EQ(128 + SIGKILL, Wait(running.front().first))
          << running.front().second->name;
      running.pop_front();
    };
    for (const Killed& k : killed) {
      if (running.size() == kRecordersAtOnce) waitOldest();
      running.emplace_back(StartRecorder(k.file, k.stopAfter, 0), &k);
    }
    while (!running.empty()) waitOldest();
  }

  // Repairs each file and checks each stream against the reference's
  // start; fills in the packets kept. ffmpeg reads all the files in one run
  // after each round of repairs: starting it costs far more than reading a
  // short file.
  void RepairAndCompare(std::vector<Killed>* killed) {
    std::vector<std::string> files;
    for (const Killed& k : *killed) files.push_back(k.file);
    auto repairAll = [&] {
      for (const std::string& file : files) {
        const std::string journal = file + ".info";
        EXPECT_TRUE(port::FileExists(journal)) << file;
        VQE_RecloseBadMP4(port::Utf8ToWide(file).c_str(),
                          port::Utf8ToWide(journal).c_str());
      }
    };
    repairAll();
    const std::vector<ReadBack> first = ReadFilesBack(files);
    // The journal stays, so the repair may be run again: it must find the
    // same samples and leave the file playable.
    repairAll();
    const std::vector<ReadBack> second = ReadFilesBack(files);
    for (size_t k = 0; k < killed->size(); ++k) {
      SCOPED_TRACE((*killed)[k].name);
      const auto& md5 = first[k].md5;
      for (const auto& [stream, lines] : md5) {
        const auto found = referenceMd5_->find(stream);
        if (found == referenceMd5_->end()) {
          ADD_FAILURE() << "stream " << stream << " is not in the reference";
          continue;
        }
        const auto& ref = found->second;
        EXPECT_LE(lines.size(), ref.size());
        for (size_t i = 0; i < lines.size() && i < ref.size(); ++i) {
          EXPECT_EQ(ref[i], lines[i]) << "stream " << stream << " packet " << i;
          if (ref[i] != lines[i]) break;
        }
      }
      const auto video = md5.find(0);
      const auto audio = md5.find(1);
      (*killed)[k].video = video == md5.end() ? 0 : video->second.size();
      (*killed)[k].audio = audio == md5.end() ? 0 : audio->second.size();
      if ((*killed)[k].video) {
        EXPECT_TRUE(first[k].decodesCleanly) << first[k].errors;
      }
      ExpectSameFrames(md5, second[k].md5);
      if (!md5.empty()) {
        EXPECT_TRUE(second[k].decodesCleanly)
            << "after a second repair: " << second[k].errors;
      }
    }
  }

  // RepairAndCompare for one file; the video and audio packets kept.
  std::pair<size_t, size_t> RepairAndCompare(const std::string& file) {
    std::vector<Killed> killed{{file, file}};
    RepairAndCompare(&killed);
    return {killed[0].video, killed[0].audio};
  }

  // The same packets in every stream; on a difference, says where.
  static void ExpectSameFrames(
      const std::map<int, std::vector<std::string>>& first,
      const std::map<int, std::vector<std::string>>& second) {
    for (int stream : {0, 1}) {
      const auto a = first.find(stream);
      const auto b = second.find(stream);
      const std::vector<std::string> none;
      const auto& x = a == first.end() ? none : a->second;
      const auto& y = b == second.end() ? none : b->second;
      EXPECT_EQ(x.size(), y.size())
          << "a second repair changed the packet count of stream " << stream;
      for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i] == y[i]) continue;
        ADD_FAILURE() << "a second repair changed stream " << stream
                      << " packet " << i << ": " << x[i] << " became " << y[i];
        break;
      }
    }
  }

  static std::string reference_;
  static std::map<int, std::vector<std::string>>* referenceMd5_;
  static bool ok_;
  TempDir dir_;
};

std::string CrashTest::reference_;
std::map<int, std::vector<std::string>>* CrashTest::referenceMd5_ = nullptr;
bool CrashTest::ok_ = false;

TEST_F(CrashTest, KilledRecordingsRepairToThePrefixOfANormalClose) {
  struct Case {
    const char* name;
    long stopAfter;
    long cutMedia;    // bytes taken off the MP4 file after the kill
    long cutJournal;  // bytes taken off the journal after the kill
    size_t minVideo;
  } cases[] = {
      {"before the first chunk", 20, 0, 0, 0},
      {"after a few chunks", 150, 0, 0, 31},
      {"late", 700, 0, 0, 217},
      {"mid-sample", 400, 777, 0, 93},
      {"mid-journal-record", 400, 0, 2, 93},
      {"mid-sample and mid-journal-record", 700, 5000, 3, 217},
  };
  std::vector<Killed> killed;
  for (const Case& c : cases) {
    killed.push_back({dir_.File(std::string("k") + std::to_string(c.stopAfter) +
                                "_" + std::to_string(c.cutMedia) + "_" +
                                std::to_string(c.cutJournal) + ".mp4"),
                      c.name, c.stopAfter});
  }
  RecordUntilKilled(killed);
  ASSERT_FALSE(HasFailure());
  for (size_t i = 0; i < killed.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string& file = killed[i].file;
    if (cases[i].cutMedia) {
      ASSERT_EQ(
          0, truncate(file.c_str(), port::FileSize(file) - cases[i].cutMedia));
    }
    const std::string journal = file + ".info";
    if (cases[i].cutJournal) {
      ASSERT_EQ(0, truncate(journal.c_str(),
                            port::FileSize(journal) - cases[i].cutJournal));
    }
  }
  RepairAndCompare(&killed);
  for (size_t i = 0; i < killed.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_GE(killed[i].video, cases[i].minVideo);
    if (cases[i].minVideo) {
      EXPECT_GT(killed[i].audio, 0u);
    }
  }
}

// The many kill points are shared out among kShares tests, every kShares-th
// point to each, so each share spans the whole recording; ctest runs each
// share as a test of its own (tests/mp4/CMakeLists.txt), which keeps each
// well within its time limit on a busy machine.
constexpr int kShares = 4;

class ManyKillPoints : public CrashTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(ManyKillPoints, KilledAtManyPointsRepairsTheSameTwice) {
  // Kill points spread over the recording, at unit boundaries and with the
  // last media write cut short, so that the journal describes samples past
  // the end of the media in every track order.
  std::vector<Killed> killed;
  std::vector<long> cuts;
  int point = 0;
  for (long stopAfter = 31; stopAfter < 769; stopAfter += 37) {
    for (long cutMedia : {0L, 333L}) {
      if (point++ % kShares != GetParam()) continue;
      killed.push_back({dir_.File("many" + std::to_string(stopAfter) + "_" +
                                  std::to_string(cutMedia) + ".mp4"),
                        "killed after " + std::to_string(stopAfter) +
                            " units, " + std::to_string(cutMedia) +
                            " bytes cut",
                        stopAfter});
      cuts.push_back(cutMedia);
    }
  }
  RecordUntilKilled(killed);
  ASSERT_FALSE(HasFailure());
  for (size_t i = 0; i < killed.size(); ++i) {
    SCOPED_TRACE(killed[i].name);
    // A file still without media (ftyp and the media header) is not cut.
    const std::string& file = killed[i].file;
    if (cuts[i] && port::FileSize(file) > 40 + cuts[i]) {
      ASSERT_EQ(0, truncate(file.c_str(), port::FileSize(file) - cuts[i]));
    }
  }
  RepairAndCompare(&killed);
}

INSTANTIATE_TEST_SUITE_P(Shares, ManyKillPoints, ::testing::Range(0, kShares));

TEST_F(CrashTest, KilledFromOutsideWhileRecording) {
  for (int delayMs : {300, 900}) {
    const std::string file =
        dir_.File("outside" + std::to_string(delayMs) + ".mp4");
    pid_t pid = StartRecorder(file, -1, 2000);
    // The delay counts from the start of the recording, not of the child,
    // which a busy machine may start late.
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return port::FileExists(file + ".info"); }, 60000));
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(pid, SIGKILL);
    ASSERT_EQ(128 + SIGKILL, Wait(pid))
        << "the recording ended before the kill";
    RepairAndCompare(file);
  }
}

struct WriteFailureResult {
  int callbacks = 0;
  int failedUnits = 0;
  int firstFailure = -1;
  int unitsAfterFirstFailure = 0;
  int destroyResult = -1;
};

void CountCallback(int code, void* user) {
  if (code == 1) ++*static_cast<int*>(user);
}

TEST_F(CrashTest, WriteFailuresReportOncePerUnitAndKeepTheJournal) {
  const std::string file = dir_.File("full.mp4");
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteFailureResult r;
    FakeVideoEncoder v(video_);
    FakeAudioEncoder a(audio_, true);
    Mp4MuxerHandle mux =
        VQE_CreateMp4Muxer(port::Utf8ToWide(file).c_str(), Handle(&v),
                           Handle(&a), 0, CountCallback, &r.callbacks);
    if (!mux) _exit(2);
    Feed(&v, kVideoUnits, &a, kAudioUnits);
    r.destroyResult = VQE_DestroyMp4Muxer(mux);
    // Units in delivery order are not kept across the two encoders, so count
    // per encoder: after its first failure every unit of that encoder fails.
    for (const std::vector<int>* results : {&v.results, &a.results}) {
      bool failed = false;
      for (int ok : *results) {
        if (!ok) ++r.failedUnits;
        failed = failed || !ok;
        if (failed && ok) r.unitsAfterFirstFailure = -1000;
      }
    }
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  WriteFailureResult r;
  ASSERT_EQ(static_cast<ssize_t>(sizeof r), read(fds[0], &r, sizeof r));
  close(fds[0]);
  ASSERT_EQ(0, Wait(pid));
  EXPECT_GT(r.failedUnits, 0);
  EXPECT_EQ(r.failedUnits, r.callbacks) << "one error callback per failed unit";
  EXPECT_EQ(0, r.unitsAfterFirstFailure) << "a unit succeeded after a failure";
  EXPECT_EQ(0, r.destroyResult);
  EXPECT_LE(port::FileSize(file), 200000);
  // The journal survives the failed close, and repairs the file.
  ASSERT_TRUE(port::FileExists(file + ".info"));
  auto [video, audio] = RepairAndCompare(file);
  EXPECT_GT(video, 0u);
  EXPECT_GT(audio, 0u);
}

}  // namespace
