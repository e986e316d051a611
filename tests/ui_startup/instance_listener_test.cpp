// The listening side in this process: a real QLocalServer on its thread, a
// real socket client. Commands reach the handler lowest first; a refused
// message acts on nothing and the listener goes on; a silent peer is
// dropped; a socket left behind is taken over; the socket is the user's
// alone; and the private folder is checked before anything is put there.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QString>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "instance_control.h"
#include "port/fd.h"
#include "port/mutex.h"
#include "qt_application.h"
#include "socket_peer.h"

namespace {

using instance_control::Command;
using instance_control::Listener;
using instance_control::Send;
using instance_control::SendResult;
using startup_test::Exchange;

// What the handler saw, from the listener thread.
class Seen {
 public:
  void Add(Command c) {
    port::MutexLock lock(&mutex_);
    commands_.push_back(c);
  }
  std::vector<Command> Get() {
    port::MutexLock lock(&mutex_);
    return commands_;
  }
  bool WaitFor(size_t count) {
    return testing_support::WaitUntil([&] { return Get().size() >= count; },
                                      10000);
  }

 private:
  port::Mutex mutex_;
  std::vector<Command> commands_ GUARDED_BY(mutex_);
};

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startup_test::Application();
    socket_ = dir_.File("kestrium.sock");
    ASSERT_TRUE(listener_.Start(QString::fromStdString(socket_),
                                [this](Command c) { seen_.Add(c); }));
  }

  SendResult SendCommands(const std::vector<Command>& commands) {
    return Send(QString::fromStdString(socket_), commands, 5000);
  }

  testing_support::TempDir dir_;
  std::string socket_;
  Seen seen_;
  Listener listener_;
};

TEST_F(ListenerTest, CommandsOfOneMessageLowestFirst) {
  EXPECT_EQ(SendCommands({Command::kStop, Command::kSnapshot, Command::kStop}),
            SendResult::kDelivered);
  ASSERT_TRUE(seen_.WaitFor(2));
  EXPECT_EQ(seen_.Get(), (std::vector<Command>{Command::kSnapshot, Command::kStop}));
}

TEST_F(ListenerTest, MessagesInTurn) {
  EXPECT_EQ(SendCommands({Command::kStart}), SendResult::kDelivered);
  ASSERT_TRUE(seen_.WaitFor(1));
  EXPECT_EQ(SendCommands({Command::kExit}), SendResult::kDelivered);
  ASSERT_TRUE(seen_.WaitFor(2));
  EXPECT_EQ(seen_.Get(), (std::vector<Command>{Command::kStart, Command::kExit}));
}

// Each refused message gets "ERR" and acts on nothing: a command sent after
// it is the first and only one the handler sees.
TEST_F(ListenerTest, RefusedMessagesActOnNothing) {
  struct Bad {
    const char* name;
    std::string bytes;
  };
  const std::vector<Bad> bad = {
      {"unknown command", "Kestrium Send Exit\nKestrium Send Format\n\n"},
      {"over-long line", "Kestrium Send Exit\n" + std::string(100000, 'A')},
      {"too many lines", [] {
         std::string s;
         for (int i = 0; i <= instance_control::kMaxLines; ++i) s += "Kestrium Send Exit\n";
         return s + "\n";
       }()},
      {"bytes after the end", "Kestrium Send Exit\n\nmore"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Exchange(socket_, b.bytes), "ERR\n");
  }
  EXPECT_EQ(SendCommands({Command::kShowUp}), SendResult::kDelivered);
  ASSERT_TRUE(seen_.WaitFor(1));
  EXPECT_EQ(seen_.Get(), std::vector<Command>{Command::kShowUp});
}

// A peer that connects and says nothing is dropped after a while, and does
// not keep others waiting meanwhile.
TEST_F(ListenerTest, SilentPeerIsDropped) {
  port::UniqueFd silent(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(connect(silent.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(SendCommands({Command::kFullScreen}), SendResult::kDelivered);
  pollfd p{silent.Get(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  char c;
  EXPECT_EQ(read(silent.Get(), &c, 1), 0) << "closed without an answer";
  ASSERT_TRUE(seen_.WaitFor(1));
  EXPECT_EQ(seen_.Get(), std::vector<Command>{Command::kFullScreen});
}

// The socket is created for this user alone, and goes with the listener.
TEST_F(ListenerTest, SocketIsPrivateAndRemovedOnStop) {
  struct stat st;
  ASSERT_EQ(lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  listener_.Stop();
  EXPECT_NE(lstat(socket_.c_str(), &st), 0);
  EXPECT_EQ(SendCommands({Command::kShowUp}), SendResult::kNoServer);
}

// What a killed program leaves at the path (its socket, or any file) is
// replaced.
TEST(ListenerStartTest, TakesOverWhatIsLeft) {
  startup_test::Application();
  testing_support::TempDir dir;
  const std::string path = dir.File("kestrium.sock");
  {
    // A socket that nobody listens on any more.
    port::UniqueFd dead(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  EXPECT_EQ(Send(QString::fromStdString(path), {Command::kShowUp}, 1000),
            SendResult::kNoServer);
  Seen seen;
  Listener listener;
  ASSERT_TRUE(listener.Start(QString::fromStdString(path),
                             [&](Command c) { seen.Add(c); }));
  EXPECT_EQ(Send(QString::fromStdString(path), {Command::kShowUp}, 5000),
            SendResult::kDelivered);
  EXPECT_TRUE(seen.WaitFor(1));
}

TEST(PrivateFolderTest, Table) {
  testing_support::TempDir dir;
  const std::string own = dir.File("own");
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  const std::string searchable = dir.File("searchable");
  ASSERT_EQ(mkdir(searchable.c_str(), 0711), 0);
  const std::string open = dir.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string link = dir.File("link");
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  const std::string file = dir.File("file");
  ASSERT_TRUE(testing_support::WriteFile(file, "x"));
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  };
  std::vector<Case> cases = {
      {"own, 0700", own, true},
      {"own, others may only enter", searchable, true},
      {"others may write", open, false},
      {"symbolic link to an own folder", link, false},
      {"a file", file, false},
      {"missing", dir.File("missing"), false},
  };
  if (geteuid() == 0) {
    const std::string foreign = dir.File("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({"another user's", foreign, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(instance_control::CheckPrivateFolder(QString::fromStdString(c.path), &why),
              c.ok);
    EXPECT_EQ(why.empty(), c.ok) << why;
  }
}

// $XDG_RUNTIME_DIR when it is private; a folder of its own in /tmp when
// it is not.
TEST(PrivateFolderTest, FindPlace) {
  const std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  testing_support::TempDir dir;
  instance_control::Place place;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  ASSERT_TRUE(instance_control::FindPlace(&place));
  EXPECT_EQ(place.folder.toStdString(), dir.path());
  EXPECT_EQ(place.socketPath.toStdString(), dir.path() + "/kestrium.sock");
  EXPECT_EQ(place.lockPath.toStdString(), dir.path() + "/kestrium.lock");

  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(instance_control::FindPlace(&place));
  const std::string fallback = "/tmp/kestrium-" + std::to_string(geteuid());
  EXPECT_EQ(place.folder.toStdString(), fallback);
  struct stat st;
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
