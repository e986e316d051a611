/*
 * Turns commands into the socket message and parses one back: BuildMessage writes each name on a
 * line and then an empty line, and MessageReader::Feed gathers bytes into a line and passes each
 * finished line to EndLine, which sets that command's bit or refuses.
 */
#include "instance_message.h"

namespace instance_control {

namespace {

// The names of the seven commands; they keep the names the program has
// always used for them.
constexpr const char* kNames[kCommandCount] = {
    "Kestrium",
    "Kestrium Send Exit",
    "Kestrium Send Snapshot",
    "Kestrium Send Start",
    "Kestrium Send Stop",
    "Kestrium Send FullScreen",
    "Kestrium Send RestoreWnd",
};

}  // namespace

const char* CommandName(Command command) {
  const int i = static_cast<int>(command);
  // An out-of-range value gets an empty name.
  return i >= 0 && i < kCommandCount ? kNames[i] : "";
}

std::string BuildMessage(const std::vector<Command>& commands) {
  std::string message;
  for (Command c : commands) {
    message += CommandName(c);
    message += '\n';
  }
  // The empty line ends the message, so {kExit} becomes "Kestrium Send Exit\n\n".
  message += '\n';
  return message;
}

MessageReader::State MessageReader::Feed(const char* data, size_t size) {
  for (size_t i = 0; i < size && state_ != State::kRefused; ++i) {
    if (state_ == State::kComplete) {
      // Nothing may follow the end of the message.
      state_ = State::kRefused;
    } else if (data[i] == '\n') {
      state_ = EndLine();
    } else if (line_.size() >= kMaxLineBytes) {
      state_ = State::kRefused;
    } else {
      line_ += data[i];
    }
  }
  return state_;
}

MessageReader::State MessageReader::EndLine() {
  if (line_.empty()) return State::kComplete;
  // The count includes repeats, so a 17th line refuses even though repeated names only set the
  // same bit.
  if (++lines_ > kMaxLines) return State::kRefused;
  for (int i = 0; i < kCommandCount; ++i) {
    if (line_ == kNames[i]) {
      mask_ |= 1u << i;
      line_.clear();
      return State::kMore;
    }
  }
  return State::kRefused;
}

}  // namespace instance_control
