// The commands a second start sends to the running program, and the
// message that carries them over the per-user socket: one command name per
// line ("\n"), then an empty line. The running program answers "OK\n" when
// it took the whole message, "ERR\n" when it refused it; a peer of another
// user gets no answer at all.
//
// The reader is strict, because anything on the socket could have written
// the bytes: only the seven names, exactly as below, are commands; a line
// is at most kMaxLineBytes long and a message holds at most kMaxLines
// commands; nothing may follow the empty line. A message that breaks a
// rule is refused as a whole, so nothing of it is acted on.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_INSTANCE_MESSAGE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_INSTANCE_MESSAGE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace instance_control {

// In the order the running program handles them when several are pending
// at once (the lowest first).
enum class Command {
  kShowUp = 0,
  kExit,
  kSnapshot,
  kStart,
  kStop,
  kFullScreen,
  kRestoreWnd,
};
constexpr int kCommandCount = 7;

// "Kestrium", "Kestrium Send Exit", ... "Kestrium Send RestoreWnd".
const char* CommandName(Command command);

constexpr size_t kMaxLineBytes = 64;
constexpr int kMaxLines = 16;

// The bytes a second start writes for these commands.
std::string BuildMessage(const std::vector<Command>& commands);

// Reads one message as its bytes arrive, in pieces of any size.
class MessageReader {
 public:
  enum class State { kMore, kComplete, kRefused };

  // Takes the next bytes. Once the state is kComplete or kRefused it stays
  // so, and further bytes after a complete message refuse it.
  State Feed(const char* data, size_t size);
  State state() const { return state_; }
  // The commands of a complete message as a set: bit i for Command i.
  unsigned commands() const { return state_ == State::kComplete ? mask_ : 0; }

 private:
  State EndLine();

  State state_ = State::kMore;
  std::string line_;
  unsigned mask_ = 0;
  int lines_ = 0;
};

}  // namespace instance_control

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_INSTANCE_MESSAGE_H_
