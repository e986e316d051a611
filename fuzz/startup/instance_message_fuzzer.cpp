// The command message arrives on a socket from any program of the user:
// whatever the bytes, the reader ends where a plain reading of the rules
// ends (written out again below), with the same commands, whether the
// bytes come at once or one by one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "instance_message.h"

namespace {

using instance_control::Command;
using instance_control::MessageReader;
using State = MessageReader::State;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Outcome {
  State state;
  unsigned commands;
};

int CommandIndex(const std::string& line) {
  for (int i = 0; i < instance_control::kCommandCount; ++i) {
    if (line == instance_control::CommandName(static_cast<Command>(i)))
      return i;
  }
  return -1;
}

Outcome Reference(const std::string& in) {
  unsigned mask = 0;
  int lines = 0;
  size_t pos = 0;
  for (;;) {
    const size_t end = in.find('\n', pos);
    if (end == std::string::npos) {
      return {in.size() - pos > instance_control::kMaxLineBytes
                  ? State::kRefused
                  : State::kMore,
              0};
    }
    const std::string line = in.substr(pos, end - pos);
    if (line.size() > instance_control::kMaxLineBytes)
      return {State::kRefused, 0};
    if (line.empty()) {
      return end + 1 == in.size() ? Outcome{State::kComplete, mask}
                                  : Outcome{State::kRefused, 0};
    }
    const int index = CommandIndex(line);
    if (++lines > instance_control::kMaxLines || index < 0) {
      return {State::kRefused, 0};
    }
    mask |= 1u << index;
    pos = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  MessageReader whole;
  whole.Feed(in.data(), in.size());
  MessageReader pieces;
  for (char c : in) pieces.Feed(&c, 1);
  const Outcome want = Reference(in);
  Check(whole.state() == want.state && whole.commands() == want.commands);
  Check(pieces.state() == want.state && pieces.commands() == want.commands);
  Check((whole.commands() & ~0x7fu) == 0);
  return 0;
}
