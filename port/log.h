// The libraries' diagnostics: one levelled logger. Messages go to stderr
// unless the host program installs a handler of its own (the program sends
// them to its log); the libraries never write to standard output.
// KESTRIUM_QUIET=1 in the environment, read once at the first message,
// silences the stderr sink (the tests set it); an installed handler still
// receives every message.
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

}  // namespace port

#endif  // KESTRIUM_PORT_LOG_H_
