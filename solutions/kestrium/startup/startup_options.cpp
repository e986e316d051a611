/*
 * Turns the command line into an Options record by comparing each argument, without regard to
 * case, with a table of names whose entries each set one field or append one command.
 * CommandsToForward then picks from that record what a second start sends to the running program.
 */
#include "startup_options.h"

namespace startup {

namespace {

using instance_control::Command;

struct OptionEntry {
  const char* name;
  void (*apply)(Options* options);
};

// Each name maps to a small function that sets its flag or appends its command, so a repeated send
// option is sent again: -send-stop -send-stop forwards two stops.
constexpr OptionEntry kOptions[] = {
    {"-multiple", [](Options* o) { o->multiple = true; }},
    {"-send-start", [](Options* o) { o->sends.push_back(Command::kStart); }},
    {"-send-stop", [](Options* o) { o->sends.push_back(Command::kStop); }},
    {"-send-snapshot",
     [](Options* o) { o->sends.push_back(Command::kSnapshot); }},
    {"-send-fullscreen",
     [](Options* o) { o->sends.push_back(Command::kFullScreen); }},
    {"-send-restorewnd",
     [](Options* o) { o->sends.push_back(Command::kRestoreWnd); }},
    {"-send-exit", [](Options* o) { o->sends.push_back(Command::kExit); }},
    {"-eng", [](Options* o) { o->english = true; }},
    {"-tw", [](Options* o) { o->traditional = true; }},
    {"-noupg", [](Options* o) { o->noUpgrade = true; }},
    {"-fullscreen", [](Options* o) { o->fullScreen = true; }},
    {"-autostart", [](Options* o) { o->autoRecord = true; }},
    {"-64bittime", [](Options* o) { o->time64 = true; }},
};

}  // namespace

Options ParseOptions(const QStringList& arguments) {
  Options options;
  options.hasArguments = !arguments.isEmpty();
  // Only the first argument counts here: "START -eng" is a boot start, "-eng start" is not.
  options.bootStart = !arguments.isEmpty() &&
                      arguments.front().compare(QLatin1String("start"),
                                                Qt::CaseInsensitive) == 0;
  for (const QString& argument : arguments) {
    for (const OptionEntry& entry : kOptions) {
      if (argument.compare(QLatin1String(entry.name), Qt::CaseInsensitive) ==
          0) {
        entry.apply(&options);
        // An argument matches at most one entry; one with no match, such as "start", is skipped.
        break;
      }
    }
  }
  return options;
}

std::vector<instance_control::Command> CommandsToForward(
    const Options& options) {
  // Any argument, even an unknown one, turns off the show request, so "kestrium foo" forwards no
  // command at all.
  if (!options.hasArguments) return {Command::kShowUp};
  return options.sends;
}

}  // namespace startup
