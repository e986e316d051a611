// The reader of the command message: what it takes, what it refuses as a
// whole, and that the pieces the bytes arrive in change nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance_message.h"

namespace {

using instance_control::BuildMessage;
using instance_control::Command;
using instance_control::kMaxLineBytes;
using instance_control::kMaxLines;
using instance_control::MessageReader;
using State = MessageReader::State;

// Turns a command into its single bit in the mask that commands() returns; the seven commands
// together fill the low seven bits, 0x7f.
unsigned Bit(Command c) { return 1u << static_cast<int>(c); }

std::string Repeat(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

// The expected state after all of bytes, and the expected mask; every case that is not complete
// expects 0 commands, even one with whole command lines already read.
struct MessageCase {
  const char* name;
  std::string bytes;
  State state;
  unsigned commands;
};

std::vector<MessageCase> Cases() {
  // A line of exactly kMaxLineBytes bytes is allowed; one more 'K' goes over the limit with no
  // newline in sight, and that case must be refused.
  const std::string longest(kMaxLineBytes, 'K');
  return {
      {"show", "Kestrium\n\n", State::kComplete, Bit(Command::kShowUp)},
      {"no commands (a ping)", "\n", State::kComplete, 0},
      {"every command",
       "Kestrium\nKestrium Send Exit\nKestrium Send Snapshot\n"
       "Kestrium Send Start\nKestrium Send Stop\nKestrium Send FullScreen\n"
       "Kestrium Send RestoreWnd\n\n",
       State::kComplete, 0x7f},
      {"repeats merge", "Kestrium Send Stop\nKestrium Send Stop\n\n",
       State::kComplete, Bit(Command::kStop)},
      {"unfinished line", "Kestrium Send Stop", State::kMore, 0},
      {"no end line", "Kestrium Send Stop\n", State::kMore, 0},
      {"unknown command", "Kestrium\nKestrium Send Reboot\n\n", State::kRefused,
       0},
      {"names are exact", "kestrium send stop\n\n", State::kRefused, 0},
      {"no carriage return", "Kestrium\r\n\n", State::kRefused, 0},
      {"no trailing blank", "Kestrium \n\n", State::kRefused, 0},
      {"embedded NUL", std::string("Kestrium\0\n\n", 11), State::kRefused, 0},
      {"over-long line refused before its end", longest + "K", State::kRefused,
       0},
      {"most lines", Repeat("Kestrium\n", kMaxLines) + "\n", State::kComplete,
       Bit(Command::kShowUp)},
      {"one line too many", Repeat("Kestrium\n", kMaxLines + 1) + "\n",
       State::kRefused, 0},
      {"bytes after the end", "Kestrium\n\nKestrium Send Exit\n\n",
       State::kRefused, 0},
  };
}

// One Feed call with every byte; its return value must already be the final state.
TEST(InstanceMessageTest, WholeMessages) {
  for (const MessageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MessageReader reader;
    EXPECT_EQ(reader.Feed(c.bytes.data(), c.bytes.size()), c.state);
    EXPECT_EQ(reader.commands(), c.commands);
  }
}

// Byte by byte, the reader reaches the same end; a refused message stays
// refused, and a line is refused as soon as it is too long, not when its
// end arrives.
TEST(InstanceMessageTest, ByteByByte) {
  for (const MessageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MessageReader reader;
    // Each byte goes alone and Feed's return is ignored; state() must equal the single-call
    // result, so the way the bytes are split changes nothing.
    for (char byte : c.bytes) reader.Feed(&byte, 1);
    EXPECT_EQ(reader.state(), c.state);
    EXPECT_EQ(reader.commands(), c.commands);
  }
  // kMaxLineBytes bytes with no newline still leave the reader waiting; the next byte must refuse
  // at once, before any end of line.
  MessageReader reader;
  const std::string endless(kMaxLineBytes + 1, 'x');
  EXPECT_EQ(reader.Feed(endless.data(), kMaxLineBytes), State::kMore);
  EXPECT_EQ(reader.Feed(endless.data(), 1), State::kRefused);
}

TEST(InstanceMessageTest, BuiltMessagesReadBack) {
  // All seven commands in a scrambled order, so the mask read back must not depend on order.
  const std::vector<Command> all = {
      Command::kRestoreWnd, Command::kShowUp, Command::kStop,    Command::kExit,
      Command::kFullScreen, Command::kStart,  Command::kSnapshot};
  MessageReader reader;
  const std::string bytes = BuildMessage(all);
  EXPECT_EQ(reader.Feed(bytes.data(), bytes.size()), State::kComplete);
  EXPECT_EQ(reader.commands(), 0x7fu);
  // No commands build only the end line, the same ping the table accepts.
  EXPECT_EQ(BuildMessage({}), "\n");
  // The given order is kept, each command on its own line, and a blank line ends the message.
  EXPECT_EQ(BuildMessage({Command::kSnapshot, Command::kStop}),
            "Kestrium Send Snapshot\nKestrium Send Stop\n\n");
}

}  // namespace
