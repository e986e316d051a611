// The real program in two processes: a second start forwards its commands
// to the first and ends; a first start ignores send options; a killed
// first is replaced by the next start; peers of another user and broken
// messages are refused; the window stays hidden at a boot start until a
// second start shows it; -multiple opens a further window; the branding
// file beside the program and the user's reach the title; and without a
// device the start ends with the translated "Can't find device!".
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "program_runner.h"
#include "socket_peer.h"

namespace {

using startup_test::Exchange;
using startup_test::Program;
using startup_test::RunToEnd;
using startup_test::Sandbox;
using startup_test::WaitListening;
using startup_test::XServer;

constexpr int kStartMs = 60000;
constexpr int kEndMs = 60000;

class InstanceTest : public ::testing::Test {
 protected:
  // Ends a first program with a second start's -send-exit.
  void SendExit(Program* first) {
    const testing_support::ProcessResult r = RunToEnd(sandbox_, {"-send-exit"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(first->Wait(kEndMs), 0) << first->Err();
  }

  Sandbox sandbox_;
};

TEST_F(InstanceTest, SecondStartForwardsAndEnds) {
  Program first(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  // Arguments but no send option: nothing to forward, the start just ends.
  const testing_support::ProcessResult quiet =
      RunToEnd(sandbox_, {"-eng", "-noupg"});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_TRUE(first.Running());
  SendExit(&first);
  // The first took its socket and its lock with it.
  struct stat st;
  EXPECT_NE(lstat(sandbox_.socketPath().c_str(), &st), 0);
  EXPECT_NE(lstat(sandbox_.lockPath().c_str(), &st), 0);
}

// A send option given to a first start has nobody to go to: the program
// starts as usual and records nothing.
TEST_F(InstanceTest, FirstStartIgnoresSendOptions) {
  Program first(sandbox_, {"-send-start", "-send-exit"});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(Sandbox::Files(sandbox_.videoFolder(), ".mp4"),
            std::vector<std::string>{});
  SendExit(&first);
}

// kill -9 leaves the lock file and the socket behind; the next start sees
// that their owner is gone and becomes the first.
TEST_F(InstanceTest, KilledFirstIsReplaced) {
  Program killed(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << killed.Err();
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait(kEndMs), 128 + SIGKILL);
  struct stat st;
  ASSERT_EQ(lstat(sandbox_.socketPath().c_str(), &st), 0);
  ASSERT_EQ(lstat(sandbox_.lockPath().c_str(), &st), 0);

  Program next(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << next.Err();
  EXPECT_TRUE(next.Running());
  // The lock names its holder's process first.
  EXPECT_EQ(testing_support::ReadFile(sandbox_.lockPath())
                .substr(0, std::to_string(next.pid()).size() + 1),
            std::to_string(next.pid()) + "\n");
  SendExit(&next);
}

TEST_F(InstanceTest, BrokenMessagesAreRefused) {
  Program first(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  EXPECT_EQ(Exchange(sandbox_.socketPath(),
                     "Kestrium Send Exit\n" + std::string(5000, 'x')),
            "ERR\n");
  EXPECT_EQ(Exchange(sandbox_.socketPath(),
                     "Kestrium Send Exit\nKestrium Send Shutdown\n\n"),
            "ERR\n");
  EXPECT_TRUE(first.Running());
  SendExit(&first);
}

// Even with the socket file open to everyone, a peer of another user is
// refused: the listener checks the peer's uid. The same client run as this
// user is answered.
TEST_F(InstanceTest, OtherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as nobody";
  REQUIRE_PROGRAM("runuser");
  REQUIRE_PROGRAM("perl");
  sandbox_.SetEnv("KESTRIUM_QUIET", "0");
  Program first(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  ASSERT_EQ(chmod(sandbox_.root().c_str(), 0711), 0);
  ASSERT_EQ(chmod(sandbox_.runtimeDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(sandbox_.socketPath().c_str(), 0777), 0);
  const std::string client =
      "use Socket;"
      "socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die qq(socket: $!);"
      "connect($s, pack_sockaddr_un($ARGV[0])) or die qq(connect: $!);"
      "syswrite($s, qq(Kestrium Send Exit\\n\\n));"
      "my $a = q(); while (sysread($s, my $b, 64)) { $a .= $b }"
      "print qq(answer=[$a]);";
  const testing_support::ProcessResult stranger =
      testing_support::RunProcess({"runuser", "-u", "nobody", "--", "perl",
                                   "-e", client, sandbox_.socketPath()});
  EXPECT_EQ(stranger.exitCode, 0) << stranger.err;
  EXPECT_EQ(stranger.out, "answer=[]");
  EXPECT_TRUE(first.Running());
  EXPECT_NE(first.Err().find("refused a command connection from uid 65534"),
            std::string::npos)
      << first.Err();
  // The same client as the owner: taken, and the program ends.
  const testing_support::ProcessResult owner = testing_support::RunProcess(
      {"perl", "-e", client, sandbox_.socketPath()});
  EXPECT_EQ(owner.out, "answer=[OK\n]") << owner.err;
  EXPECT_EQ(first.Wait(kEndMs), 0);
}

// Without a private runtime folder the control lives in a folder of the
// user's own: a second start still reaches the first. When no such folder
// can be had either, a send option never starts a program of its own: it
// says it cannot reach the running one and ends with 1.
TEST_F(InstanceTest, NoRuntimeFolder) {
  sandbox_.SetEnv("XDG_RUNTIME_DIR", "");
  const std::string state = sandbox_.root() + "/state";
  sandbox_.SetEnv("XDG_STATE_HOME", state);
  const std::string socketPath = state + "/kestrium/kestrium.sock";
  Program first(sandbox_, {});
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return Exchange(socketPath, "\n", 1000) == "OK\n"; }, kStartMs))
      << first.Err();
  SendExit(&first);

  ASSERT_TRUE(testing_support::WriteFile(sandbox_.root() + "/file", "x"));
  sandbox_.SetEnv("XDG_STATE_HOME", sandbox_.root() + "/file");
  for (const char* send : {"-send-stop", "-send-start"}) {
    SCOPED_TRACE(send);
    const testing_support::ProcessResult r = RunToEnd(sandbox_, {send});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot reach the running Kestrium"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Sandbox::Files(sandbox_.videoFolder(), ".mp4"),
            std::vector<std::string>{});
}

// A FIFO or a link to an endless device at the lock's path neither blocks
// nor spins the start: nobody answers on the socket, so the start takes
// the lock over. A folder with files in it cannot be: the start says so
// and ends with 1.
TEST_F(InstanceTest, BrokenLockFile) {
  const std::string lock = sandbox_.lockPath();
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
      {"link to /dev/zero",
       [&] { ASSERT_EQ(symlink("/dev/zero", lock.c_str()), 0); }},
      {"garbage",
       [&] { ASSERT_TRUE(testing_support::WriteFile(lock, "garbage")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    Program first(sandbox_, {});
    ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
    SendExit(&first);
  }
  ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
  ASSERT_TRUE(testing_support::WriteFile(lock + "/keep", "x"));
  const testing_support::ProcessResult r = RunToEnd(sandbox_, {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Kestrium cannot start: the lock file " + lock +
                       " is a folder"),
            std::string::npos)
      << r.err;
}

// A FIFO in place of the settings file: the start neither blocks on it nor
// replaces it, runs on the defaults and says so once on standard error.
TEST_F(InstanceTest, SettingsFileThatIsAFifo) {
  sandbox_.SetEnv("KESTRIUM_QUIET", "0");
  const std::string path = sandbox_.configHome() + "/Orvane/Kestrium V2.1.conf";
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  Program first(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  SendExit(&first);
  const std::string err = first.Err();
  const std::string line = "the settings file " + path + " is a FIFO";
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "said once: " << err;
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Without a video device the start ends with -1 and the message, which
// (nobody being at the offscreen screen) goes to standard error in the
// language the options and the locale choose.
TEST_F(InstanceTest, NoDeviceMessageInEachLanguage) {
  const std::string sim = sandbox_.root() + "/sim.ini";
  ASSERT_TRUE(testing_support::WriteFile(sim, "[Video]\nCount=0\n"));
  sandbox_.SetEnv("KESTRIUM_SIM", sim);
  struct Case {
    const char* lang;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", {}, "Can't find device!"},
      {"C.UTF-8", {"-tw"}, "找不到裝置！"},
      {"zh_CN.UTF-8", {}, "找不到设备！"},
      {"zh_TW.UTF-8", {}, "找不到裝置！"},
      {"zh_TW.UTF-8", {"-eng"}, "Can't find device!"},
      {"zh_CN.UTF-8", {"-TW"}, "找不到裝置！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.args.empty() ? "" : " " + c.args[0]));
    sandbox_.SetEnv("LANG", c.lang);
    const testing_support::ProcessResult r = RunToEnd(sandbox_, c.args);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find(std::string(c.message) + "\n"), std::string::npos)
        << r.err;
  }
}

// ---- with an X server ------------------------------------------------------

class WindowTest : public InstanceTest {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("Xvfb");
    REQUIRE_PROGRAM("openbox");
    REQUIRE_PROGRAM("xdotool");
    ASSERT_TRUE(x_.Start(&sandbox_));
  }

  XServer x_;
};

// The window's title starts with the product title.
constexpr char kTitle[] = "^Kestrium V2\\.1";

// A boot start ("start" with the Boot setting on) keeps the window hidden
// until a second start without arguments asks for it.
TEST_F(WindowTest, HiddenAtBootUntilAsked) {
  sandbox_.SetSetting("Boot", "1");
  Program first(sandbox_, {"start"});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  EXPECT_EQ(x_.VisibleWindows(kTitle), std::vector<std::string>{});
  const testing_support::ProcessResult show = RunToEnd(sandbox_, {});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_TRUE(x_.WaitVisible(kTitle, 1, 20000));
  EXPECT_TRUE(first.Running());
  SendExit(&first);
}

TEST_F(WindowTest, ShownUnlessBootStart) {
  struct Case {
    const char* boot;
    std::vector<std::string> args;
  };
  for (const Case& c : std::vector<Case>{
           {"0", {"start"}}, {"1", {}}, {"1", {"-noupg", "start"}}}) {
    SCOPED_TRACE(std::string("Boot=") + c.boot + " " +
                 (c.args.empty() ? "" : c.args[0]));
    sandbox_.SetSetting("Boot", c.boot);
    Program first(sandbox_, c.args);
    EXPECT_TRUE(x_.WaitVisible(kTitle, 1, kStartMs)) << first.Err();
    ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
    SendExit(&first);
  }
}

// A settings file that cannot be used is said in the window too, in a box
// over the running window (the start does not wait for it); Return closes
// it and the program runs on.
TEST_F(WindowTest, SettingsFileProblemIsShown) {
  const std::string path = sandbox_.configHome() + "/Orvane/Kestrium V2.1.conf";
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  Program first(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  // The main window's title names the device; the box's is the product's.
  ASSERT_TRUE(x_.WaitVisible("^Kestrium V2\\.1 - ", 1, kStartMs))
      << first.Err();
  ASSERT_TRUE(x_.WaitVisible("^Kestrium V2\\.1$", 1, kStartMs)) << first.Err();
  const std::vector<std::string> box = x_.VisibleWindows("^Kestrium V2\\.1$");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(x_.VisibleWindows("^Kestrium V2\\.1 - ").size(), 1u);
  // As a user would: bring the box to the front and press Return.
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] {
        x_.Run(
            {"xdotool", "windowactivate", "--sync", box[0], "key", "Return"});
        return testing_support::WaitUntil(
            [&] { return x_.VisibleWindows("^Kestrium V2\\.1$").empty(); },
            2000);
      },
      20000));
  EXPECT_TRUE(first.Running());
  SendExit(&first);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// -multiple forwards and then opens a further program, which ends on its
// own SIGTERM.
TEST_F(WindowTest, MultipleOpensAFurtherWindow) {
  Program first(sandbox_, {});
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  ASSERT_TRUE(x_.WaitVisible(kTitle, 1, kStartMs));
  Program further(sandbox_, {"-multiple", "-noupg"});
  EXPECT_TRUE(x_.WaitVisible(kTitle, 2, kStartMs)) << further.Err();
  further.Signal(SIGTERM);
  EXPECT_EQ(further.Wait(kEndMs), 0) << further.Err();
  EXPECT_TRUE(first.Running());
  SendExit(&first);
}

// The branding file beside the executable (a copy of the program in a
// folder of its own), with the user's file over it.
TEST_F(WindowTest, BrandingReachesTheTitle) {
  const std::string bin = sandbox_.root() + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  const std::string program = bin + "/kestrium";
  ASSERT_EQ(
      testing_support::RunProcess({"cp", startup_test::ProgramPath(), program})
          .exitCode,
      0);
  ASSERT_TRUE(testing_support::WriteFile(
      bin + "/VQSystem.dat",
      "[Copyright]\nProduct=Acme Capture\nVersion=V9\n"));
  const std::string user = sandbox_.configHome() + "/kestrium";
  ASSERT_EQ(mkdir(user.c_str(), 0700), 0);
  ASSERT_TRUE(testing_support::WriteFile(
      user + "/VQSystem.dat", "[Copyright]\nVersion=\"V10, special\"\n"));
  Program first(sandbox_, {}, program);
  EXPECT_TRUE(x_.WaitVisible("^Acme Capture V10, special", 1, kStartMs))
      << first.Err();
  ASSERT_TRUE(WaitListening(sandbox_, kStartMs)) << first.Err();
  SendExit(&first);
}

}  // namespace
