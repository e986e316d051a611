#include "port/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/mutex.h"

namespace port {

namespace {

bool QuietFromEnvironment() {
  static const bool quiet = [] {
    const char* q = std::getenv("KESTRIUM_QUIET");
    return q && *q && std::strcmp(q, "0") != 0;
  }();
  return quiet;
}

struct Sink {
  Mutex mutex;
  LogHandler handler GUARDED_BY(mutex) = nullptr;
  void* user GUARDED_BY(mutex) = nullptr;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "debug";
    case LogLevel::kInfo: return "info";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kError: return "error";
  }
  return "log";
}

void Emit(LogLevel level, const char* format, va_list args) {
  Sink& sink = TheSink();
  // The handler runs under the sink's lock: once SetLogHandler returns, the
  // handler it replaced is neither running nor about to run, so the host
  // may tear down what it wrote to.
  MutexLock lock(sink.mutex);
  if (!sink.handler && QuietFromEnvironment()) return;
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  size_t n = std::strlen(message);
  while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r')) {
    message[--n] = '\0';
  }
  if (sink.handler) {
    sink.handler(level, message, sink.user);
    return;
  }
  // One write per line, so lines from several threads do not interleave.
  std::fprintf(stderr, "kestrium %s: %s\n", LevelName(level), message);
}

}  // namespace

void SetLogHandler(LogHandler handler, void* user) {
  Sink& sink = TheSink();
  MutexLock lock(sink.mutex);
  sink.handler = handler;
  sink.user = user;
}

bool LogSilenced() {
  Sink& sink = TheSink();
  MutexLock lock(sink.mutex);
  return !sink.handler && QuietFromEnvironment();
}

void Log(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(level, format, args);
  va_end(args);
}

#define KESTRIUM_LOG_AT(name, level)         \
  void name(const char* format, ...) {       \
    va_list args;                            \
    va_start(args, format);                  \
    Emit(level, format, args);               \
    va_end(args);                            \
  }

KESTRIUM_LOG_AT(LogError, LogLevel::kError)
KESTRIUM_LOG_AT(LogWarning, LogLevel::kWarning)
KESTRIUM_LOG_AT(LogInfo, LogLevel::kInfo)
KESTRIUM_LOG_AT(LogDebug, LogLevel::kDebug)

#undef KESTRIUM_LOG_AT

}  // namespace port
