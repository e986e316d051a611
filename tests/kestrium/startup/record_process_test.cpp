// The real program recording on the synthetic devices, stopped from
// outside: SIGTERM and SIGINT finish the file (no journal left), the
// headless run of ./run.sh ends itself after "kestrium -send-stop", a second
// start's snapshot and stop are both acted on, and "-multiple -send-start"
// starts the first program's recording. ffprobe reads what was written.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "program_runner.h"

namespace {

using startup_test::Program;
using startup_test::RunToEnd;
using startup_test::Sandbox;
using startup_test::WaitForFile;
using startup_test::WaitListening;

constexpr int kStartMs = 60000;
constexpr int kEndMs = 60000;
// Enough of a recording that the file holds frames and sound.
constexpr long kSomeBytes = 100000;

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("ffprobe");
    REQUIRE_PROGRAM("ffmpeg");
    // The synthetic tone as the audio input (0 would be none).
    sandbox_.SetSetting("AudioIndex", "1");
  }

  // The streams of a finished file, by ffprobe.
  static std::string Streams(const std::string& path) {
    return testing_support::RunProcess({"ffprobe", "-v", "error",
                                        "-show_entries", "stream=codec_name",
                                        "-of", "csv=p=0", path})
        .out;
  }

  // A finished recording: no journal beside it, both streams readable, and
  // every packet decodes.
  void ExpectFinished(const std::string& mp4) {
    EXPECT_EQ(Sandbox::Files(sandbox_.videoFolder(), ".info"),
              std::vector<std::string>{});
    EXPECT_EQ(Streams(mp4), "h264\naac\n");
    const testing_support::ProcessResult decode = testing_support::RunProcess(
        {"ffmpeg", "-v", "error", "-i", mp4, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
  }

  Sandbox sandbox_;
};

TEST_F(RecordTest, TerminationSignalsFinishTheRecording) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Program program(sandbox_, {"-autostart"});
    const std::string mp4 =
        WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
    ASSERT_FALSE(mp4.empty()) << program.Err();
    program.Signal(number);
    EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
    ExpectFinished(mp4);
    testing_support::RunProcess({"rm", "-f", mp4});
  }
}

// ./run.sh without a display: offscreen with -autostart. It says where it
// records, and "kestrium -send-stop" from elsewhere ends the recording and
// the program.
TEST_F(RecordTest, HeadlessRunEndsOnSendStop) {
  Program program(sandbox_, {"-autostart"});
  const std::string mp4 =
      WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
  ASSERT_FALSE(mp4.empty()) << program.Err();
  EXPECT_NE(program.Out().find("Recording to " + mp4 + "\n"), std::string::npos)
      << program.Out();
  const testing_support::ProcessResult stop =
      RunToEnd(sandbox_, {"-send-stop"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
  EXPECT_NE(program.Out().find("Recording finished: " + mp4 + "\n"),
            std::string::npos)
      << program.Out();
  ExpectFinished(mp4);
}

// The terminal of a ./run.sh user on a machine without a sound card: five
// seconds of headless recording write at most a handful of lines to stderr
// (before, alsa-lib's complaints about the missing card and x264's "no
// output" came by the hundred), while the program's own two lines stay on
// stdout. KESTRIUM_LOG=debug brings alsa-lib's messages back, through the
// logger.
TEST_F(RecordTest, HeadlessRunKeepsTheTerminalQuiet) {
  sandbox_.SetEnv("KESTRIUM_QUIET", "");
  auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  {
    Program program(sandbox_, {"-autostart"});
    const std::string mp4 =
        WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
    ASSERT_FALSE(mp4.empty()) << program.Err();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
    EXPECT_LE(lines(program.Err()), 4) << program.Err();
    EXPECT_EQ(program.Err().find("kestrium debug:"), std::string::npos)
        << program.Err();
    EXPECT_NE(program.Out().find("Recording to " + mp4 + "\n"),
              std::string::npos);
    EXPECT_NE(program.Out().find("Recording finished: " + mp4 + "\n"),
              std::string::npos);
    testing_support::RunProcess({"rm", "-f", mp4});
  }
  sandbox_.SetEnv("KESTRIUM_LOG", "debug");
  Program program(sandbox_, {"-autostart"});
  const std::string mp4 =
      WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
  ASSERT_FALSE(mp4.empty()) << program.Err();
  program.Signal(SIGINT);
  EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
  EXPECT_NE(program.Err().find("kestrium debug: ALSA "), std::string::npos)
      << program.Err();
}

// The Video folder, or only the recording's file, removed while the
// headless run records: the next status tick stops the recording and the
// run says what was removed and that the recording is lost, never that it
// finished.
TEST_F(RecordTest, HeadlessRunSaysWhatWasRemoved) {
  struct Case {
    const char* name;
    bool wholeFolder;
  };
  const Case cases[] = {
      {"the Video folder", true},
      {"the file alone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case records into a Video folder of its own: the program never
    // creates one that is missing (its start is refused), and a case before
    // may have removed it. And at the small picture: the case before left
    // 1920 x 1080 in the settings, too much to encode on a busy machine.
    testing_support::RunProcess({"rm", "-rf", sandbox_.videoFolder()});
    ASSERT_EQ(mkdir(sandbox_.videoFolder().c_str(), 0700), 0);
    sandbox_.WriteSettings();
    Program program(sandbox_, {"-autostart"});
    const std::string mp4 =
        WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
    ASSERT_FALSE(mp4.empty()) << program.Err();
    testing_support::RunProcess(
        {"rm", "-rf", c.wholeFolder ? sandbox_.videoFolder() : mp4});
    EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
    EXPECT_EQ(program.Out().find("Recording finished:"), std::string::npos)
        << program.Out();
    const std::string said = c.wholeFolder
                                 ? "Recording failed: the folder of " + mp4 +
                                       " was removed during the recording; the "
                                       "recording is lost.\n"
                                 : "Recording failed: " + mp4 +
                                       " was removed during the recording; the "
                                       "recording is lost.\n";
    EXPECT_NE(program.Err().find(said), std::string::npos) << program.Err();
  }
}

// What a kill leaves in the Video folder is repaired at the next start,
// its journal goes, and the run says which file it repaired.
TEST_F(RecordTest, StartRepairsAnUnfinishedRecording) {
  const std::string killed = sandbox_.videoFolder() + "/killed.mp4";
  {
    Program program(sandbox_, {"-autostart"});
    const std::string mp4 =
        WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
    ASSERT_FALSE(mp4.empty()) << program.Err();
    // The file first, then its journal: as a kill at this moment leaves them.
    testing_support::RunProcess({"cp", mp4, killed});
    testing_support::RunProcess({"cp", mp4 + ".info", killed + ".info"});
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
    testing_support::RunProcess({"rm", "-f", mp4});
  }
  ASSERT_TRUE(std::filesystem::exists(killed + ".info"));
  Program program(sandbox_, {"-autostart"});
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return !std::filesystem::exists(killed + ".info"); }, kStartMs))
      << program.Err();
  // Said where the run says what it records, whatever the log level.
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] {
        return program.Out().find(
                   "Unfinished recordings repaired: killed.mp4.\n") !=
               std::string::npos;
      },
      kStartMs))
      << program.Out();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
  EXPECT_EQ(Streams(killed), "h264\naac\n");
}

// No audio input is the default: the headless run says that its recording
// has no sound and how to choose an input; with one chosen, it does not.
TEST_F(RecordTest, HeadlessRunSaysWhenThereIsNoSound) {
  for (const char* index : {"0", "1"}) {
    SCOPED_TRACE(index);
    const bool silent = std::string(index) == "0";
    sandbox_.SetSetting("AudioIndex", index);
    Program program(sandbox_, {"-autostart"});
    const std::string mp4 =
        WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
    ASSERT_FALSE(mp4.empty()) << program.Err();
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
          return program.Out().find("Stop with Ctrl+C") != std::string::npos;
        },
        kStartMs));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
    const std::string out = program.Out();
    EXPECT_EQ(out.find("No sound is recorded: no audio input is chosen. Choose "
                       "one on the Capture tab, or set AudioIndex=N") !=
                  std::string::npos,
              silent)
        << out;
    EXPECT_EQ(Streams(mp4), silent ? "h264\n" : "h264\naac\n");
    testing_support::RunProcess({"rm", "-f", mp4});
  }
}

// Both commands of one second start are acted on: a snapshot is written
// and the recording stops.
TEST_F(RecordTest, SnapshotAndStopFromASecondStart) {
  Program program(sandbox_, {"-autostart"});
  const std::string mp4 =
      WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
  ASSERT_FALSE(mp4.empty()) << program.Err();
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs));
  const testing_support::ProcessResult second =
      RunToEnd(sandbox_, {"-send-snapshot", "-send-stop"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  const std::string jpeg =
      WaitForFile(sandbox_.snapshotFolder(), ".jpg", 1, kEndMs);
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(Streams(jpeg), "mjpeg\n");
  EXPECT_EQ(program.Wait(kEndMs), 0) << program.Err();
  ExpectFinished(mp4);
}

// "-multiple -send-start": the running program starts recording and the
// start goes on as a further program.
TEST_F(RecordTest, MultipleWithSendStart) {
  Program first(sandbox_, {"-noupg"});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  EXPECT_EQ(Sandbox::Files(sandbox_.videoFolder(), ".mp4"),
            std::vector<std::string>{});
  Program further(sandbox_, {"-multiple", "-send-start"});
  const std::string mp4 =
      WaitForFile(sandbox_.videoFolder(), ".mp4", kSomeBytes, kStartMs);
  ASSERT_FALSE(mp4.empty()) << first.Err();
  EXPECT_TRUE(further.Running());
  EXPECT_EQ(RunToEnd(sandbox_, {"-send-stop"}).exitCode, 0);
  EXPECT_EQ(RunToEnd(sandbox_, {"-send-exit"}).exitCode, 0);
  EXPECT_EQ(first.Wait(kEndMs), 0) << first.Err();
  ExpectFinished(mp4);
  further.Signal(SIGTERM);
  EXPECT_EQ(further.Wait(kEndMs), 0) << further.Err();
}

}  // namespace
