// One running Kestrium per user, and the commands a second start forwards
// to it.
//
// The first start takes a lock file in the user's private runtime folder
// and listens on a local socket beside it; a later start finds the lock
// taken, sends its commands over the socket (instance_message.h) and ends.
// The lock (QLockFile) recognises a holder that was killed: its process is
// gone, so the next start takes the lock over and removes the socket the
// killed one left. Whatever else lies at the lock's path (an empty or
// garbled file, a folder, a FIFO, a link) is looked at without blocking
// and never read as a lock: when no program holds it and none answers on
// the socket, it is stale and is replaced. Starts at once never take it
// over twice: each creates, locks or replaces the lock only under an
// exclusive flock on the folder, so none removes a lock another has just
// made. The socket file is the user's own (mode 0700, in a folder only the
// user may write), and the listener also refuses any peer
// whose uid is not the user's (SO_PEERCRED), whatever the file modes say.
//
// The listener runs on a thread of its own. It hands each command to a
// handler on that thread; commands that arrive close together are handled
// once each, lowest first (see Command), like flags that are set and then
// taken: a burst of the same command may merge into one.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_INSTANCE_CONTROL_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_INSTANCE_CONTROL_H_

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instance_message.h"

class QLockFile;
class QThread;

namespace instance_control {

// The files of the single-instance control.
struct Place {
  QString folder;
  QString socketPath;  // folder + "/kestrium.sock"
  QString lockPath;    // folder + "/kestrium.lock"
};

// True when path is a folder that is no symbolic link, belongs to this
// user and that no one else may write; else false with the reason in *why.
bool CheckPrivateFolder(const QString& path, std::string* why);

// $XDG_RUNTIME_DIR when it passes CheckPrivateFolder (and the socket path
// fits a local socket address); otherwise a folder "kestrium" in the
// user's own $XDG_STATE_HOME (~/.cache when that is not set), created with
// mode 0700 when missing and checked the same way; never a shared folder
// such as /tmp, where another user could take the name first. False when
// neither serves (logged).
bool FindPlace(Place* place);

enum class SendResult {
  kDelivered,  // the running program took the commands
  kRefused,    // it answered that it refused them
  kDropped,    // it closed without an answer, before it read them
  kNoServer,   // nobody listens on the socket (yet)
  kNoAnswer,   // no answer within the time
};

// Connects to the socket, sends the commands as one message and waits up
// to timeoutMs for the answer. Plain POSIX: it runs before any Qt object
// exists.
SendResult Send(const QString& socketPath, const std::vector<Command>& commands,
                int timeoutMs);

enum class Role {
  kFirst,    // this start holds the lock and is the one that listens
  kSecond,   // another start holds it; the commands were sent to it
  kAlone,    // no private folder or no lock could be made: runs on its own
  kRefused,  // the lock's path holds what cannot be taken over: ends (logged)
};

struct Claim {
  Role role = Role::kAlone;
  // For kSecond: whether the running program took the commands (also true
  // when there was nothing to send).
  bool delivered = false;
  // For kFirst: held until the program ends.
  std::shared_ptr<QLockFile> lock;
  // For kRefused, and kSecond when the commands were not delivered: why,
  // for the user (the caller says it on stderr).
  std::string problem;
};

// Takes the lock, or forwards the commands to its holder (with no commands,
// asks it whether it is there). A holder that is still starting does not
// listen yet: the commands are tried again for up to waitMs, and should the
// holder end meanwhile, this start takes the lock and becomes the first
// (the commands are then not sent anywhere). Something at the lock's path
// that is no lock of a living holder is replaced when nobody answers on
// the socket.
Claim ClaimInstance(const Place& place, const std::vector<Command>& commands,
                    int waitMs);

// The listening side: a QLocalServer on a thread of its own.
class Listener {
 public:
  // Runs on the listener thread, once for every command taken.
  using Handler = std::function<void(Command)>;

  Listener();
  ~Listener();  // Stop()
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Removes whatever is left at socketPath (the caller holds the lock, so
  // it can only be a killed holder's socket), listens there with access for
  // this user only and starts the thread. False when listening failed.
  bool Start(const QString& socketPath, Handler handler);
  // Ends the thread and removes the socket; after it returns the handler
  // is not running and will not run again.
  void Stop();

 private:
  class Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace instance_control

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_INSTANCE_CONTROL_H_
