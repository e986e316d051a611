// The command line: every option, case, repeated and unknown arguments, the
// first argument "start", and what a second start forwards.
#include <QStringList>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startup_options.h"

namespace {

using instance_control::Command;
using startup::Options;

// One row of the table: the arguments, the commands a second start is expected to forward, and
// every flag the parse should set.
struct OptionCase {
  const char* name;
  QStringList args;
  // Compared whole, so order and repeats count: two "-send-stop" must give two kStop. Rows with no
  // arguments expect kShowUp, while rows with only unknown or run options expect nothing.
  std::vector<Command> forwarded;
  // Each row in Cases() fills these by aggregate initialization in declaration order, so the eight
  // bools there must follow this order.
  bool multiple, english, traditional, noUpgrade, fullScreen, autoRecord,
      time64, bootStart;
};

// For example, "Start" as the first argument sets bootStart whatever its case, but "start" in
// second place does not. Both rows still set noUpgrade from "-noupg".
std::vector<OptionCase> Cases() {
  return {
      {"none",
       {},
       {Command::kShowUp},
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"unknown only",
       {"-foo", "bar"},
       {},
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"every run option",
       {"-eng", "-tw", "-noupg", "-fullscreen", "-autostart", "-64bittime"},
       {},
       false,
       true,
       true,
       true,
       true,
       true,
       true,
       false},
      {"any case",
       {"-MULTIPLE", "-Send-Start", "-AutoStart"},
       {Command::kStart},
       true,
       false,
       false,
       false,
       false,
       true,
       false,
       false},
      {"sends in the order given",
       {"-send-stop", "-send-snapshot", "-send-exit", "-send-fullscreen",
        "-send-restorewnd", "-send-start"},
       {Command::kStop, Command::kSnapshot, Command::kExit,
        Command::kFullScreen, Command::kRestoreWnd, Command::kStart},
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"a repeated send is sent twice",
       {"-send-stop", "-send-stop"},
       {Command::kStop, Command::kStop},
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
      {"start first",
       {"Start", "-noupg"},
       {},
       false,
       false,
       false,
       true,
       false,
       false,
       false,
       true},
      {"start not first",
       {"-noupg", "start"},
       {},
       false,
       false,
       false,
       true,
       false,
       false,
       false,
       false},
      // An argument is one option at most: no prefix or suffix matching.
      {"no partial names",
       {"-send-starts", "-en", "--eng", "-tw2"},
       {},
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       false},
  };
}

TEST(StartupOptionsTest, Table) {
  for (const OptionCase& c : Cases()) {
    // All rows run in one test, so the trace names the row behind any failure.
    SCOPED_TRACE(c.name);
    // The forwarded list is derived from the parsed Options, not from the raw arguments, so the
    // parse must keep each send in the order given.
    const Options o = startup::ParseOptions(c.args);
    // std::vector<Command> equality needs the same length and order.
    EXPECT_EQ(startup::CommandsToForward(o), c.forwarded);
    EXPECT_EQ(o.multiple, c.multiple);
    EXPECT_EQ(o.english, c.english);
    EXPECT_EQ(o.traditional, c.traditional);
    EXPECT_EQ(o.noUpgrade, c.noUpgrade);
    EXPECT_EQ(o.fullScreen, c.fullScreen);
    EXPECT_EQ(o.autoRecord, c.autoRecord);
    EXPECT_EQ(o.time64, c.time64);
    EXPECT_EQ(o.bootStart, c.bootStart);
  }
}

}  // namespace
