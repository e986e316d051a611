// The command line of Kestrium. Options are compared without regard to
// case; each argument is at most one option and other arguments are
// ignored.
//
//   -multiple          (second start) start a further program after
//                      forwarding the commands
//   -send-start, -send-stop, -send-snapshot, -send-fullscreen,
//   -send-restorewnd, -send-exit
//                      (second start) the command for the running program
//   -eng               no translation
//   -tw                Traditional Chinese whatever the locale
//   -noupg             no version check
//   -fullscreen        the preview starts full screen
//   -autostart         record as soon as the window is built (this run)
//   -64bittime         64-bit times in the MP4 file (this run)
//   start (first)      with the Boot setting on, the window stays hidden
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_STARTUP_OPTIONS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_STARTUP_OPTIONS_H_

#include <QStringList>

#include <vector>

#include "instance_message.h"

namespace startup {

struct Options {
  bool hasArguments = false;
  bool multiple = false;
  // The send options in the order they were given.
  std::vector<instance_control::Command> sends;
  bool english = false;
  bool traditional = false;
  bool noUpgrade = false;
  bool fullScreen = false;
  bool autoRecord = false;
  bool time64 = false;
  bool bootStart = false;
};

// arguments: the command line without the program's name.
Options ParseOptions(const QStringList& arguments);

// What a second start sends: its send options, or the show request when it
// was given no arguments at all.
std::vector<instance_control::Command> CommandsToForward(
    const Options& options);

}  // namespace startup

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_STARTUP_OPTIONS_H_
