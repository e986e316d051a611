// The listening side in this process: a real QLocalServer on its thread, a
// real socket client. Commands reach the handler lowest first; a refused
// message acts on nothing and the listener goes on; a silent peer is
// dropped; held connections do not shut out a command; a socket left
// behind is taken over; the socket is the user's alone; the private folder
// is checked before anything is put there; and whatever lies at the lock's
// path is taken over when no program holds it, by one start of many.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <QSysInfo>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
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
  EXPECT_EQ(seen_.Get(),
            (std::vector<Command>{Command::kSnapshot, Command::kStop}));
}

TEST_F(ListenerTest, MessagesInTurn) {
  EXPECT_EQ(SendCommands({Command::kStart}), SendResult::kDelivered);
  ASSERT_TRUE(seen_.WaitFor(1));
  EXPECT_EQ(SendCommands({Command::kExit}), SendResult::kDelivered);
  ASSERT_TRUE(seen_.WaitFor(2));
  EXPECT_EQ(seen_.Get(),
            (std::vector<Command>{Command::kStart, Command::kExit}));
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
      {"too many lines",
       [] {
         std::string s;
         for (int i = 0; i <= instance_control::kMaxLines; ++i)
           s += "Kestrium Send Exit\n";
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
  ASSERT_EQ(connect(silent.Get(), reinterpret_cast<sockaddr*>(&address),
                    sizeof address),
            0);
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
    ASSERT_EQ(
        bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
        0);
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

// A peer that closes a connection before it has read the message has
// dropped the commands, and a start tries again: that is no refusal, which
// only an answer says. A message larger than the socket's buffer keeps the
// sender sending when the peer closes, as a start that a busy machine
// holds up between its connect and its send is when a listener drops it.
TEST(SendTest, PeerThatClosesUnreadDropsTheCommands) {
  testing_support::TempDir dir;
  const std::string path = dir.File("kestrium.sock");
  port::UniqueFd listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening.Get(), reinterpret_cast<sockaddr*>(&address),
                 sizeof address),
            0);
  ASSERT_EQ(listen(listening.Get(), 4), 0);
  std::thread peer([&] {
    port::UniqueFd connection(
        accept4(listening.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  });
  const std::vector<Command> many(1 << 18, Command::kShowUp);
  EXPECT_EQ(Send(QString::fromStdString(path), many, 10000),
            SendResult::kDropped);
  peer.join();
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
    EXPECT_EQ(instance_control::CheckPrivateFolder(
                  QString::fromStdString(c.path), &why),
              c.ok);
    EXPECT_EQ(why.empty(), c.ok) << why;
  }
}

// $XDG_RUNTIME_DIR when it is private; otherwise a folder of the user's
// own under $XDG_STATE_HOME or ~/.cache, never a name in /tmp that
// another user could have made first.
TEST(PrivateFolderTest, FindPlace) {
  testing_support::SavedEnv runtimeSaved("XDG_RUNTIME_DIR"),
      stateSaved("XDG_STATE_HOME"), homeSaved("HOME");
  testing_support::TempDir dir;
  instance_control::Place place;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  ASSERT_TRUE(instance_control::FindPlace(&place));
  EXPECT_EQ(place.folder.toStdString(), dir.path());
  EXPECT_EQ(place.socketPath.toStdString(), dir.path() + "/kestrium.sock");
  EXPECT_EQ(place.lockPath.toStdString(), dir.path() + "/kestrium.lock");

  testing_support::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  const std::string state = home.File("state");
  struct Case {
    const char* name;
    std::function<void()> environment;
    std::string folder;  // empty: no place
  };
  const std::vector<Case> cases = {
      {"runtime folder open to all, state home set",
       [&] {
         ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
         setenv("XDG_STATE_HOME", state.c_str(), 1);
       },
       state + "/kestrium"},
      {"no runtime folder, state home set",
       [&] { unsetenv("XDG_RUNTIME_DIR"); }, state + "/kestrium"},
      {"no runtime folder, no state home", [&] { unsetenv("XDG_STATE_HOME"); },
       home.path() + "/.cache/kestrium"},
      {"state home is a file",
       [&] {
         ASSERT_TRUE(testing_support::WriteFile(home.File("file"), "x"));
         setenv("XDG_STATE_HOME", home.File("file").c_str(), 1);
       },
       ""},
      {"folder open to others",
       [&] {
         setenv("XDG_STATE_HOME", state.c_str(), 1);
         ASSERT_EQ(chmod((state + "/kestrium").c_str(), 0777), 0);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.environment();
    place = instance_control::Place();
    EXPECT_EQ(instance_control::FindPlace(&place), !c.folder.empty());
    EXPECT_EQ(place.folder.toStdString(), c.folder);
    if (c.folder.empty()) continue;
    struct stat st;
    ASSERT_EQ(lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  if (geteuid() == 0) {
    // Another user's folder in place of ours.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    ASSERT_EQ(chmod((state + "/kestrium").c_str(), 0700), 0);
    ASSERT_EQ(chown((state + "/kestrium").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(instance_control::FindPlace(&place));
  }
}

// Keeps a number of connections open on the socket without a word, and
// opens a new one for each that the listener drops, as processes that
// hold the socket would.
class Holders {
 public:
  Holders(const std::string& socketPath, int count)
      : path_(socketPath), count_(count), thread_([this] { Run(); }) {}
  ~Holders() {
    stop_ = true;
    thread_.join();
  }
  int open() const { return open_; }

 private:
  port::UniqueFd Connect() {
    port::UniqueFd fd(
        socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address),
                sizeof address) != 0) {
      return port::UniqueFd();
    }
    return fd;
  }

  void Run() {
    std::vector<port::UniqueFd> fds(static_cast<size_t>(count_));
    while (!stop_) {
      std::vector<pollfd> p;
      int open = 0;
      for (port::UniqueFd& fd : fds) {
        if (!fd) fd = Connect();
        if (fd) ++open;
        p.push_back({fd ? fd.Get() : -1, POLLIN, 0});
      }
      open_ = open;
      poll(p.data(), p.size(), 20);
      for (size_t i = 0; i < p.size(); ++i) {
        if (p[i].revents == 0) continue;
        char c;
        if (read(fds[i].Get(), &c, 1) <= 0) fds[i] = port::UniqueFd();
      }
    }
  }

  const std::string path_;
  const int count_;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  std::thread thread_;
};

// Connections held open by other processes of the user never make a
// command fail: the listener drops the silent ones that waited longest
// and reads a second start's message as it accepts it. The sender only
// tries again while its connection is not even accepted (the listen queue
// full), as a second start does.
TEST_F(ListenerTest, HeldConnectionsDoNotBlockCommands) {
  for (int held : {8, 300}) {
    SCOPED_TRACE(held);
    Holders holders(socket_, held);
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return holders.open() >= std::min(held, 50); }, 10000));
    for (int i = 0; i < 6; ++i) {
      SendResult r = SendResult::kNoServer;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (r == SendResult::kNoServer &&
             std::chrono::steady_clock::now() < deadline) {
        r = SendCommands({Command::kSnapshot});
        if (r == SendResult::kNoServer)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(r, SendResult::kDelivered) << "command " << i;
    }
  }
  EXPECT_TRUE(seen_.WaitFor(1));
}

// The socket and the lock of a single-instance control in a folder of the
// test's own.
instance_control::Place PlaceIn(const testing_support::TempDir& dir) {
  instance_control::Place place;
  place.folder = QString::fromStdString(dir.path());
  place.socketPath = QString::fromStdString(dir.File("kestrium.sock"));
  place.lockPath = QString::fromStdString(dir.File("kestrium.lock"));
  return place;
}

// Whatever lies at the lock's path when no program holds it: the start
// looks at it without blocking, asks the socket, and takes the lock over.
// Each case runs against a socket nobody listens on.
TEST(LockFileTest, BrokenLocksWithoutHolderAreTakenOver) {
  startup_test::Application();
  testing_support::TempDir dir;
  const instance_control::Place place = PlaceIn(dir);
  const std::string lock = place.lockPath.toStdString();
  const std::string target = dir.File("target");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"empty file",
       [&] { ASSERT_TRUE(testing_support::WriteFile(lock, "")); }},
      {"garbage",
       [&] {
         ASSERT_TRUE(testing_support::WriteFile(lock, "\x01garbage\n\n"));
       }},
      {"process id 0",
       [&] {
         ASSERT_TRUE(testing_support::WriteFile(lock, "0\nkestrium\nhost\n"));
       }},
      {"huge file",
       [&] {
         ASSERT_TRUE(
             testing_support::WriteFile(lock, std::string(1 << 20, '7')));
       }},
      {"empty folder", [&] { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
      {"link to nothing",
       [&] { ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0); }},
      {"link to /dev/zero",
       [&] { ASSERT_EQ(symlink("/dev/zero", lock.c_str()), 0); }},
      {"link to a lock of a dead program",
       [&] {
         ASSERT_TRUE(
             testing_support::WriteFile(target, "999999999\nkestrium\nhost\n"));
         ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto start = std::chrono::steady_clock::now();
    instance_control::Claim claim =
        instance_control::ClaimInstance(place, {Command::kStop}, 2000);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(30));
    EXPECT_EQ(claim.role, instance_control::Role::kFirst) << claim.problem;
    struct stat st;
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(testing_support::ReadFile(lock), "");
    claim.lock.reset();
    EXPECT_NE(lstat(lock.c_str(), &st), 0) << "the lock goes with its holder";
    // What the link pointed to is not touched.
    if (lstat(target.c_str(), &st) == 0) {
      EXPECT_EQ(testing_support::ReadFile(target),
                "999999999\nkestrium\nhost\n");
      unlink(target.c_str());
    }
  }
}

// Takes every connection on a socket and closes it without an answer
// after 0 to 30 ms, as a busy machine slows a start's connect: starts that
// race for a broken lock spread out as they do there.
class SlowPeer {
 public:
  explicit SlowPeer(const std::string& path)
      : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path.c_str());
    listening_ = bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address),
                      sizeof address) == 0 &&
                 listen(fd_.Get(), 64) == 0;
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowPeer() {
    stop_ = true;
    thread_.join();
  }
  bool listening() const { return listening_; }

 private:
  void Run() {
    std::mt19937 random(7);
    while (!stop_) {
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      port::UniqueFd connection(
          accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 31));
    }
  }

  port::UniqueFd fd_;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs start(0) to start(count - 1) on threads of their own, let go
// together, and waits for them all.
void StartAtOnce(int count, const std::function<void(int)>& start) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      start(i);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
}

// Many starts at once over each broken form of the lock, on a file system
// that may give a removed lock's inode to the next new file at once:
// exactly one becomes the first program, and every other one reaches it.
TEST(LockFileTest, ManyStartsAtOnceMakeOneFirst) {
  startup_test::Application();
  testing_support::TempDir dir;
  const instance_control::Place place = PlaceIn(dir);
  const std::string lock = place.lockPath.toStdString();
  const std::string host = QSysInfo::machineHostName().toStdString();
  struct Form {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Form> forms = {
      {"empty lock file",
       [&] { ASSERT_TRUE(testing_support::WriteFile(lock, "")); }},
      {"garbage",
       [&] {
         ASSERT_TRUE(testing_support::WriteFile(lock, "\x01garbage\n\n"));
       }},
      {"process id of no process",
       [&] {
         ASSERT_TRUE(testing_support::WriteFile(
             lock, "999999999\nkestrium\n" + host + "\n"));
       }},
      {"socket nobody listens on",
       [&] {
         port::UniqueFd dead(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         lock.copy(address.sun_path, sizeof address.sun_path - 1);
         ASSERT_EQ(bind(dead.Get(), reinterpret_cast<sockaddr*>(&address),
                        sizeof address),
                   0);
       }},
  };
  constexpr int kStarts = 6;
  constexpr int kRounds = 15;
  for (const Form& form : forms) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(form.name) + ", round " + std::to_string(round));
      form.make();
      auto peer = std::make_unique<SlowPeer>(place.socketPath.toStdString());
      ASSERT_TRUE(peer->listening());
      std::vector<instance_control::Claim> claims(kStarts);
      std::vector<std::unique_ptr<Listener>> listeners(kStarts);
      StartAtOnce(kStarts, [&](int i) {
        claims[i] =
            instance_control::ClaimInstance(place, {Command::kShowUp}, 20000);
        // The first listens, as the program does once it has started.
        if (claims[i].role != instance_control::Role::kFirst) return;
        listeners[i] = std::make_unique<Listener>();
        listeners[i]->Start(place.socketPath, [](Command) {});
      });
      int firsts = 0;
      for (const instance_control::Claim& claim : claims) {
        if (claim.role == instance_control::Role::kFirst) {
          ++firsts;
        } else {
          EXPECT_EQ(claim.role, instance_control::Role::kSecond)
              << claim.problem;
          EXPECT_TRUE(claim.delivered) << claim.problem;
        }
      }
      EXPECT_EQ(firsts, 1);
      listeners.clear();
      peer.reset();
      claims.clear();
      struct stat st;
      ASSERT_NE(lstat(lock.c_str(), &st), 0) << "the lock goes with its holder";
      if (firsts != 1) return;
    }
  }
}

// What cannot be taken over ends the start with the reason; a broken lock
// whose program still answers on the socket is that program's.
TEST(LockFileTest, RefusalsAndLivingHolders) {
  startup_test::Application();
  testing_support::TempDir dir;
  const instance_control::Place place = PlaceIn(dir);
  const std::string lock = place.lockPath.toStdString();

  // A folder with something in it is not removed.
  ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
  ASSERT_TRUE(testing_support::WriteFile(lock + "/keep", "x"));
  instance_control::Claim claim =
      instance_control::ClaimInstance(place, {Command::kStop}, 2000);
  EXPECT_EQ(claim.role, instance_control::Role::kRefused);
  EXPECT_NE(claim.problem.find("kestrium.lock is a folder"), std::string::npos)
      << claim.problem;
  EXPECT_EQ(testing_support::ReadFile(lock + "/keep"), "x");
  unlink((lock + "/keep").c_str());
  rmdir(lock.c_str());

  // A garbled lock of a program that listens: the commands go there.
  Seen seen;
  Listener listener;
  ASSERT_TRUE(
      listener.Start(place.socketPath, [&](Command c) { seen.Add(c); }));
  ASSERT_TRUE(testing_support::WriteFile(lock, "garbage"));
  claim = instance_control::ClaimInstance(place, {Command::kStop}, 5000);
  EXPECT_EQ(claim.role, instance_control::Role::kSecond);
  EXPECT_TRUE(claim.delivered);
  EXPECT_TRUE(seen.WaitFor(1));
  EXPECT_EQ(testing_support::ReadFile(lock), "garbage");
  unlink(lock.c_str());

  // A holder that keeps its lock locked is the holder while it writes
  // its lines: an empty file it holds is not taken over.
  {
    QLockFile held(place.lockPath);
    ASSERT_TRUE(held.tryLock(0));
    // Empty it in place: the holder's lock stays on the same file.
    port::UniqueFd fd = port::OpenFd(lock.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_TRUE(fd);
    claim = instance_control::ClaimInstance(place, {Command::kStart}, 5000);
    EXPECT_EQ(claim.role, instance_control::Role::kSecond) << claim.problem;
    EXPECT_TRUE(claim.delivered);
    ASSERT_TRUE(seen.WaitFor(2));
  }
}

}  // namespace
