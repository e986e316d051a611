// The libraries' diagnostics: one levelled logger. Messages go to stderr
// unless the host program installs a handler of its own (the program sends
// them to its log); the libraries never write to standard output.
// On stderr only warnings and errors show unless KESTRIUM_LOG (debug, info,
// warning or error), read once at the first message, names another least
// level. KESTRIUM_QUIET=1 in the environment, read the same way, silences
// the stderr sink (the tests set it); an installed handler still receives
// every message, whatever the level.
#ifndef KESTRIUM_PORT_LOG_H_
#define KESTRIUM_PORT_LOG_H_

namespace port {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

// Receives one message (no trailing newline) on the thread that logged it.
// Calls are serialised; a handler must not log itself.
using LogHandler = void (*)(LogLevel level, const char* message, void* user);

// Installs handler (nullptr restores stderr). When it returns, the previous
// handler is not running and will not be called again.
void SetLogHandler(LogHandler handler, void* user);

void Log(LogLevel level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when KESTRIUM_QUIET silences stderr and no handler is installed:
// nothing would be seen, so a caller may skip costly formatting (and tell
// a dependency such as x264 to keep quiet).
bool LogSilenced();

// True when a message of this level would be seen: a handler is installed,
// or stderr is not silenced and the level reaches KESTRIUM_LOG's.
bool LogWanted(LogLevel level);

// The level a KESTRIUM_LOG value names ("debug", "info", "warning",
// "error", any case); anything else, or null, gives warning.
LogLevel ParseLogLevel(const char* text);

// A dependency that says the same thing over and over (x264's "VBV
// underflow" for every frame of a low bit rate): the first message of each
// kind is logged, the later ones only counted, and Flush logs how many
// there were. The kind is the message's format (without its numbers).
// Thread-safe; what it logs goes through Log.
class RepeatedLog {
 public:
  RepeatedLog();
  ~RepeatedLog();
  RepeatedLog(const RepeatedLog&) = delete;
  RepeatedLog& operator=(const RepeatedLog&) = delete;

  // Logs message at level the first time kind comes, counts it afterwards.
  // Debug messages are passed on every time (nobody sees them by default).
  void Log(LogLevel level, const char* kind, const char* message);
  // For each kind that came more than once: one line with the first
  // message and how many times it came, at its level; then forgets all.
  void Flush();

 private:
  struct State;
  State* state_;
};

}  // namespace port

#endif  // KESTRIUM_PORT_LOG_H_
