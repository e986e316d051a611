#include "instance_control.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "port/fd.h"
#include "port/log.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace instance_control {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSocketName[] = "/kestrium.sock";
constexpr char kLockName[] = "/kestrium.lock";
constexpr char kStateFolderName[] = "/kestrium";
// A peer gets this long to send its message. The listener keeps at most
// this many connections waiting for theirs; a further one drops the one
// that has waited longest, so peers that connect and say nothing cannot
// shut out a second start, which sends its message as it connects.
constexpr int kConnectionMs = 2000;
constexpr int kMaxWaiting = 64;
// A lock file of QLockFile is a few short lines.
constexpr size_t kMaxLockBytes = 4096;
// Room for an answer and a little more: a peer cannot fill the memory of
// the listener, whose reader refuses long lines anyway.
constexpr qint64 kReadBufferBytes = 256;
constexpr int kRetryMs = 50;
// The folder's lock is held only for a few calls on local files.
constexpr int kFolderRetryMs = 2;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool SocketPathFits(const QString& path) {
  return QFile::encodeName(path).size() <
         static_cast<int>(sizeof(sockaddr_un::sun_path));
}

Place PlaceIn(const QString& folder) {
  Place place;
  place.folder = folder;
  place.socketPath = folder + kSocketName;
  place.lockPath = folder + kLockName;
  return place;
}

// Waits until fd is ready for events or the deadline passes; false on the
// deadline or an error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  const int n = port::RetryOnEintr(
      [&] { return poll(&p, 1, MillisecondsLeft(deadline)); });
  return n > 0;
}

// kDelivered when all of data went out. A send that fails means that the
// peer closed the connection (or lost it) before it read the message: that
// is kDropped, no refusal, for a refusal is an answer; a peer that reads
// nothing until the deadline is kNoAnswer.
SendResult SendAll(int fd, const std::string& data,
                   Clock::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = port::RetryOnEintr([&] {
      return send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    });
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLOUT, deadline)) return SendResult::kNoAnswer;
    } else {
      return SendResult::kDropped;
    }
  }
  return SendResult::kDelivered;
}

// The answer line, without its "\n"; empty when the peer closed without
// one. *timedOut tells a silent peer from a closed one.
std::string ReadAnswer(int fd, Clock::time_point deadline, bool* timedOut) {
  std::string answer;
  *timedOut = false;
  while (answer.size() < 16) {
    if (!WaitFor(fd, POLLIN, deadline)) {
      *timedOut = true;
      return std::string();
    }
    char c;
    const ssize_t n = port::RetryOnEintr([&] { return read(fd, &c, 1); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    if (c == '\n') return answer;
    answer += c;
  }
  return std::string();
}

bool PeerIsThisUser(qintptr descriptor) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred,
                 &size) != 0) {
    return false;
  }
  if (cred.uid == geteuid()) return true;
  port::LogWarning("refused a command connection from uid %u (pid %d)",
                   static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
  return false;
}

}  // namespace

bool CheckPrivateFolder(const QString& path, std::string* why) {
  // O_NOFOLLOW refuses a symbolic link in place of the folder; the checks
  // then apply to the folder that was opened, not to a name that could be
  // swapped in between.
  port::UniqueFd fd = port::OpenFd(QFile::encodeName(path).constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) {
    *why = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (st.st_uid != geteuid()) {
    *why = "belongs to another user";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "may be written by other users";
    return false;
  }
  return true;
}

namespace {

// The base of the fallback folder: $XDG_STATE_HOME when it is an absolute
// path, else ~/.cache. It may be a link (home folders often link .cache
// elsewhere) but must be the user's and writable by nobody else.
bool UserStateBase(QString* base, std::string* why) {
  const QByteArray state = qgetenv("XDG_STATE_HOME");
  *base = state.startsWith('/') ? QFile::decodeName(state)
                                : QDir::homePath() + QStringLiteral("/.cache");
  const QByteArray name = QFile::encodeName(*base);
  if (!QDir().mkpath(*base)) {
    *why = "cannot be created";
    return false;
  }
  struct stat st;
  if (stat(name.constData(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "is no folder";
  } else if (st.st_uid != geteuid()) {
    *why = "belongs to another user";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "may be written by other users";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool FindPlace(Place* place) {
  std::string why;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/')) {
    const QString folder = QFile::decodeName(runtime);
    if (!CheckPrivateFolder(folder, &why)) {
      port::LogWarning(
          "XDG_RUNTIME_DIR %s %s; using a folder of the user's own",
          runtime.constData(), why.c_str());
    } else if (!SocketPathFits(folder + kSocketName)) {
      port::LogWarning("XDG_RUNTIME_DIR %s is too long for a local socket",
                       runtime.constData());
    } else {
      *place = PlaceIn(folder);
      return true;
    }
  }
  QString base;
  if (!UserStateBase(&base, &why)) {
    port::LogError("%s %s: no single-instance control",
                   QFile::encodeName(base).constData(), why.c_str());
    return false;
  }
  const QString folder = base + kStateFolderName;
  const QByteArray name = QFile::encodeName(folder);
  if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    port::LogError("cannot create %s: %s: no single-instance control",
                   name.constData(), std::strerror(errno));
    return false;
  }
  if (!CheckPrivateFolder(folder, &why)) {
    port::LogError("%s %s: no single-instance control", name.constData(),
                   why.c_str());
    return false;
  }
  if (!SocketPathFits(folder + kSocketName)) {
    port::LogError(
        "%s is too long for a local socket: no single-instance control",
        name.constData());
    return false;
  }
  *place = PlaceIn(folder);
  return true;
}

SendResult Send(const QString& socketPath, const std::vector<Command>& commands,
                int timeoutMs) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs);
  const QByteArray path = QFile::encodeName(socketPath);
  sockaddr_un address{};
  if (path.size() >= static_cast<int>(sizeof address.sun_path)) {
    return SendResult::kNoServer;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(),
              static_cast<size_t>(path.size()));
  // Non-blocking: a connect to a listener whose queue is full fails at once
  // instead of hanging the start.
  port::UniqueFd fd(
      socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return SendResult::kNoServer;
  if (port::RetryOnEintr([&] {
        return connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address),
                       sizeof address);
      }) != 0) {
    return SendResult::kNoServer;
  }
  const SendResult sent = SendAll(fd.Get(), BuildMessage(commands), deadline);
  if (sent != SendResult::kDelivered) return sent;
  bool timedOut = false;
  const std::string answer = ReadAnswer(fd.Get(), deadline, &timedOut);
  if (timedOut) return SendResult::kNoAnswer;
  if (answer == "OK") return SendResult::kDelivered;
  return answer.empty() ? SendResult::kDropped : SendResult::kRefused;
}

namespace {

enum class LockState {
  kNone,    // nothing at the path
  kLock,    // QLockFile's to judge: a lock file, or one a program holds
  kBroken,  // something no holder has and QLockFile cannot read
};

// What lies at the lock's path, looked at without blocking and without
// reading anything but a small regular file of this user. *identity is
// the device and inode of what was looked at; *why says what is wrong.
LockState InspectLock(const QString& path, std::pair<dev_t, ino_t>* identity,
                      std::string* why) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (lstat(name.constData(), &st) != 0) {
    if (errno == ENOENT) return LockState::kNone;
    *why = std::strerror(errno);
    return LockState::kBroken;
  }
  *identity = {st.st_dev, st.st_ino};
  if (S_ISLNK(st.st_mode)) {
    *why = "is a symbolic link";
    return LockState::kBroken;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "is a folder" : "is no regular file";
    return LockState::kBroken;
  }
  port::UniqueFd fd = port::OpenFd(
      name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "cannot be opened as a file";
    return LockState::kBroken;
  }
  *identity = {st.st_dev, st.st_ino};
  // A living holder keeps a lock on the file (QLockFile takes one), also
  // while it writes its lines: such a file is the holder's, whatever it
  // holds so far.
  if (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockState::kLock;
    *why = std::strerror(errno);
    return LockState::kBroken;
  }
  if (st.st_uid != geteuid()) {
    *why = "belongs to another user";
    return LockState::kBroken;
  }
  if (static_cast<size_t>(st.st_size) > kMaxLockBytes) {
    *why = "is too large for a lock file";
    return LockState::kBroken;
  }
  // QLockFile's first line is the holder's process id.
  char text[32];
  const ssize_t n =
      port::RetryOnEintr([&] { return read(fd.Get(), text, sizeof text); });
  const char* end = n > 0 ? static_cast<const char*>(
                                std::memchr(text, '\n', static_cast<size_t>(n)))
                          : nullptr;
  long long pid = 0;
  bool digits = end != nullptr && end != text;
  for (const char* c = text; digits && c != end; ++c) {
    if (*c < '0' || *c > '9' || pid > 1000000000LL) {
      digits = false;
    } else {
      pid = pid * 10 + (*c - '0');
    }
  }
  if (!digits || pid <= 0) {
    *why = st.st_size == 0 ? "is empty" : "does not hold a process id";
    return LockState::kBroken;
  }
  return LockState::kLock;
}

// Held while a start looks at the lock's path and changes it: whoever
// removes a broken lock, and whoever creates a lock and locks it, does so
// under an exclusive flock on the folder. So no start ever sees another's
// lock between its creation and its lock, and none removes a lock another
// has just made (a file system that hands a removed file's inode to the
// next new file at once makes the two look alike).
class FolderLock {
 public:
  // Waits for the folder's lock until the deadline; false when the folder
  // cannot be opened or stays locked, with the reason in *why.
  bool Take(const QString& folder, Clock::time_point deadline,
            std::string* why) {
    fd_ = port::OpenFd(QFile::encodeName(folder).constData(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd_) {
      *why = std::strerror(errno);
      return false;
    }
    for (;;) {
      if (port::RetryOnEintr(
              [&] { return flock(fd_.Get(), LOCK_EX | LOCK_NB); }) == 0) {
        return true;
      }
      if (errno != EWOULDBLOCK) {
        *why = std::strerror(errno);
      } else if (MillisecondsLeft(deadline) == 0) {
        *why = "another start keeps it locked";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFolderRetryMs));
        continue;
      }
      fd_ = port::UniqueFd();
      return false;
    }
  }
  // Closing the descriptor gives the lock up.
  void Release() { fd_ = port::UniqueFd(); }

 private:
  port::UniqueFd fd_;
};

// Removes what InspectLock found broken. The caller holds the folder's
// lock and has just found it broken under it.
bool RemoveBroken(const QString& path, std::string* why) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (lstat(name.constData(), &st) != 0) return errno == ENOENT;
  const int r =
      S_ISDIR(st.st_mode) ? rmdir(name.constData()) : unlink(name.constData());
  if (r != 0 && errno != ENOENT) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

// What one look at the lock's path under the folder's lock ended in.
enum class Look {
  kDone,    // the claim is made (first, alone or refused)
  kHeld,    // a holder has the lock
  kBroken,  // something broken lies there
};

// Under the folder's lock: replaces what the last look found broken
// (*broken, when given) if it is still that thing, then takes the lock when
// nothing holds it. For kBroken, *identity and *why say what lies there.
Look LookUnderFolderLock(const Place& place,
                         const std::shared_ptr<QLockFile>& lock,
                         const std::pair<dev_t, ino_t>* broken,
                         Clock::time_point deadline,
                         std::pair<dev_t, ino_t>* identity, std::string* why,
                         Claim* claim) {
  const QByteArray lockName = QFile::encodeName(place.lockPath);
  FolderLock folderLock;
  if (!folderLock.Take(place.folder, deadline, why)) {
    claim->role = Role::kRefused;
    claim->problem = "its folder " +
                     QFile::encodeName(place.folder).toStdString() +
                     " cannot be locked: " + *why;
    return Look::kDone;
  }
  LockState state = InspectLock(place.lockPath, identity, why);
  if (state == LockState::kBroken && broken && *identity == *broken) {
    const std::string lockText =
        "the lock file " + lockName.toStdString() + " " + *why;
    std::string removeWhy;
    if (!RemoveBroken(place.lockPath, &removeWhy)) {
      claim->role = Role::kRefused;
      claim->problem = lockText + " and cannot be removed: " + removeWhy;
      return Look::kDone;
    }
    port::LogWarning("replaced %s: no program held it", lockText.c_str());
    state = LockState::kNone;
  }
  if (state == LockState::kBroken) return Look::kBroken;
  if (lock->tryLock(0)) {
    claim->role = Role::kFirst;
    claim->lock = lock;
    return Look::kDone;
  }
  if (lock->error() != QLockFile::LockFailedError) {
    port::LogError("cannot make the lock file %s: no single-instance control",
                   lockName.constData());
    claim->role = Role::kAlone;
    return Look::kDone;
  }
  return Look::kHeld;
}

// Something broken lies at the lock's path: a holder that QLockFile could
// not name answers on the socket all the same (with no commands, it is
// only asked). True when that settles the claim; false when nobody
// answered and the broken thing may be replaced at the next look.
bool AskOverBroken(const Place& place, const std::vector<Command>& commands,
                   Clock::time_point deadline, const std::string& why,
                   Claim* claim) {
  const SendResult sent =
      Send(place.socketPath, commands, std::max(MillisecondsLeft(deadline), 1));
  if (sent == SendResult::kDelivered) {
    claim->role = Role::kSecond;
    claim->delivered = true;
    return true;
  }
  const std::string lockText = "the lock file " +
                               QFile::encodeName(place.lockPath).toStdString() +
                               " " + why;
  if (sent != SendResult::kNoServer && sent != SendResult::kDropped) {
    claim->role = Role::kRefused;
    claim->problem =
        lockText + ", and the program on its socket did not answer";
    return true;
  }
  if (MillisecondsLeft(deadline) == 0) {
    claim->role = Role::kRefused;
    claim->problem = lockText + " and keeps changing";
    return true;
  }
  return false;
}

}  // namespace

Claim ClaimInstance(const Place& place, const std::vector<Command>& commands,
                    int waitMs) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(waitMs);
  Claim claim;
  auto lock = std::make_shared<QLockFile>(place.lockPath);
  // Never stale by age: a program may run for months. A lock is stale only
  // when its holder's process is gone.
  lock->setStaleLockTime(0);
  // What was found broken at the last look, with nobody answering on the
  // socket: it is replaced only when it is still the same broken thing a
  // moment later, so a holder of another kind (one that does not lock the
  // folder) between creating its file and locking it keeps it.
  bool seenBroken = false;
  std::pair<dev_t, ino_t> broken{0, 0};
  for (;;) {
    std::pair<dev_t, ino_t> identity{0, 0};
    std::string why;
    // The socket is asked without the folder's lock: a busy holder must
    // not hold up the other starts.
    switch (LookUnderFolderLock(place, lock, seenBroken ? &broken : nullptr,
                                deadline, &identity, &why, &claim)) {
      case Look::kDone: return claim;
      case Look::kBroken:
        if (AskOverBroken(place, commands, deadline, why, &claim)) {
          return claim;
        }
        seenBroken = true;
        broken = identity;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
        continue;
      case Look::kHeld: break;
    }
    // Also without commands: a holder that never answers is said, not
    // taken for a running program.
    claim.role = Role::kSecond;
    const SendResult sent = Send(place.socketPath, commands,
                                 std::max(MillisecondsLeft(deadline), 1));
    if (sent == SendResult::kDelivered) {
      claim.delivered = true;
      return claim;
    }
    // Nobody listening yet, or dropped by a listener that is full: the
    // holder may still be starting, or busy; try again while there is time.
    const bool again =
        sent == SendResult::kNoServer || sent == SendResult::kDropped;
    if (!again || MillisecondsLeft(deadline) == 0) {
      claim.problem = sent == SendResult::kRefused ? "it refused the commands"
                      : sent == SendResult::kNoAnswer
                          ? "it did not answer"
                          : "it does not listen on its socket";
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

// ---- the listener ----------------------------------------------------------

class Listener::Thread : public QThread {
 public:
  Thread(QString socketPath, Handler handler)
      : socketPath_(std::move(socketPath)), handler_(std::move(handler)) {}

  // For the thread that joined this one (after wait()): Qt's join is made
  // of locks ThreadSanitizer cannot see, so the end of run() also passes
  // through mutex_, which makes everything the thread did visibly happen
  // before the object goes.
  void Joined() { port::MutexLock lock(&mutex_); }

  // Starts the thread and waits until it listens (true) or gave up.
  bool StartListening() {
    start();
    port::MutexLock lock(&mutex_);
    while (!reported_) ready_.Wait();
    return listening_;
  }

 protected:
  void run() override {
    Serve();
    port::MutexLock lock(&mutex_);  // see Joined()
  }

 private:
  void Serve() {
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath_);
    const bool ok = server.listen(socketPath_);
    if (!ok) {
      port::LogError("cannot listen on %s: %s",
                     QFile::encodeName(socketPath_).constData(),
                     server.errorString().toUtf8().constData());
    }
    Report(ok);
    if (!ok) return;
    context_ = &server;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
      while (QLocalSocket* socket = server.nextPendingConnection()) {
        Accept(socket);
      }
    });
    exec();
    // The server closes with the scope and removes its socket file; the
    // connections still open are its children.
  }

  void Report(bool listening) {
    port::MutexLock lock(&mutex_);
    listening_ = listening;
    reported_ = true;
    ready_.SignalAll();
  }

  void Accept(QLocalSocket* socket) {
    if (!PeerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    // Full: the connection that has waited longest goes (one that ended
    // meanwhile leaves only an empty pointer).
    while (!waiting_.empty() &&
           (waiting_.front().isNull() ||
            static_cast<int>(waiting_.size()) >= kMaxWaiting)) {
      if (QLocalSocket* oldest = waiting_.front().data()) {
        oldest->abort();
        oldest->deleteLater();
      }
      waiting_.pop_front();
    }
    waiting_.emplace_back(socket);
    QObject::connect(socket, &QLocalSocket::disconnected, socket,
                     &QObject::deleteLater);
    socket->setReadBufferSize(kReadBufferBytes);
    auto reader = std::make_shared<MessageReader>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [this, socket, reader] { Read(socket, reader.get()); });
    QTimer::singleShot(kConnectionMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    // A second start has sent its message by now: read it at once, so it
    // is answered before anything can push it out of the waiting list.
    int pending = 0;
    if (socket->bytesAvailable() > 0) {
      Read(socket, reader.get());
    } else if (ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD,
                     &pending) == 0 &&
               pending > 0) {
      socket->waitForReadyRead(0);  // emits readyRead: Read runs
    }
  }

  void Done(QLocalSocket* socket) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(),
                               QPointer<QLocalSocket>(socket)),
                   waiting_.end());
  }

  void Read(QLocalSocket* socket, MessageReader* reader) {
    if (reader->state() != MessageReader::State::kMore) {
      socket->readAll();  // after the end: the reader refuses nothing more
      return;
    }
    const QByteArray data = socket->readAll();
    const MessageReader::State state =
        reader->Feed(data.constData(), static_cast<size_t>(data.size()));
    if (state == MessageReader::State::kMore) return;
    Done(socket);
    if (state == MessageReader::State::kComplete) {
      pending_ |= reader->commands();
      socket->write("OK\n");
      ScheduleDispatch();
    } else {
      port::LogWarning("refused a malformed command message");
      socket->write("ERR\n");
    }
    socket->disconnectFromServer();
  }

  // The commands are handed out from the event loop, so that messages read
  // in the same pass merge as set flags do.
  void ScheduleDispatch() {
    if (dispatchQueued_) return;
    dispatchQueued_ = true;
    QMetaObject::invokeMethod(
        context_, [this] { Dispatch(); }, Qt::QueuedConnection);
  }

  void Dispatch() {
    dispatchQueued_ = false;
    while (pending_ != 0) {
      int i = 0;
      while (!(pending_ & (1u << i))) ++i;
      pending_ &= ~(1u << i);
      handler_(static_cast<Command>(i));
    }
  }

  const QString socketPath_;
  const Handler handler_;

  // The start-up handshake between Start and the thread.
  port::Mutex mutex_;
  port::CondVar ready_{&mutex_};
  bool reported_ GUARDED_BY(mutex_) = false;
  bool listening_ GUARDED_BY(mutex_) = false;

  // Only touched on the listener thread.
  QObject* context_ = nullptr;  // the server, which lives on this thread
  // Connections whose message is not complete yet, oldest first.
  std::deque<QPointer<QLocalSocket>> waiting_;
  unsigned pending_ = 0;
  bool dispatchQueued_ = false;
};

Listener::Listener() = default;

Listener::~Listener() { Stop(); }

bool Listener::Start(const QString& socketPath, Handler handler) {
  Stop();
  thread_ = std::make_unique<Thread>(socketPath, std::move(handler));
  if (thread_->StartListening()) return true;
  thread_->wait();
  thread_->Joined();
  thread_.reset();
  return false;
}

void Listener::Stop() {
  if (!thread_) return;
  thread_->quit();
  thread_->wait();
  thread_->Joined();
  thread_.reset();
}

}  // namespace instance_control
