/*
 * Sends every diagnostic through Emit, which holds one process-wide sink lock while it filters,
 * formats and passes a message to the installed handler or to stderr. Environment settings are
 * read once, lazily, and matter only while no handler is installed. RepeatedLog deduplicates by
 * kind under its own lock and reports counts at Flush.
 */
#include "port/log.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "port/mutex.h"

namespace port {

namespace {

// Any non-empty value but "0" silences stderr; it is cached at the first call, so later
// environment changes are ignored.
bool QuietFromEnvironment() {
  static const bool quiet = [] {
    const char* q = std::getenv("KESTRIUM_QUIET");
    return q && *q && std::strcmp(q, "0") != 0;
  }();
  return quiet;
}

// Unset or unrecognised values give warning.
LogLevel LeastLevelFromEnvironment() {
  static const LogLevel least = ParseLogLevel(std::getenv("KESTRIUM_LOG"));
  return least;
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
  // Filtering comes before formatting, so dropped messages cost no vsnprintf; a handler sees every
  // level.
  if (!sink.handler &&
      (QuietFromEnvironment() || level < LeastLevelFromEnvironment())) {
    return;
  }
  // Longer messages are cut to 1023 bytes plus the terminator.
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  size_t n = std::strlen(message);
  // Both sinks end lines themselves, so every trailing CR and LF goes: "done\r\n" becomes "done".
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

bool LogWanted(LogLevel level) {
  Sink& sink = TheSink();
  MutexLock lock(sink.mutex);
  return sink.handler ||
         (!QuietFromEnvironment() && level >= LeastLevelFromEnvironment());
}

// Case is ignored; "warning" needs no branch because anything unmatched falls through to it.
LogLevel ParseLogLevel(const char* text) {
  if (!text) return LogLevel::kWarning;
  if (strcasecmp(text, "debug") == 0) return LogLevel::kDebug;
  if (strcasecmp(text, "info") == 0) return LogLevel::kInfo;
  if (strcasecmp(text, "error") == 0) return LogLevel::kError;
  return LogLevel::kWarning;
}

void Log(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(level, format, args);
  va_end(args);
}

// One fixed-level wrapper per level.
#define KESTRIUM_LOG_AT(name, level)   \
  void name(const char* format, ...) { \
    va_list args;                      \
    va_start(args, format);            \
    Emit(level, format, args);         \
    va_end(args);                      \
  }

KESTRIUM_LOG_AT(LogError, LogLevel::kError)
KESTRIUM_LOG_AT(LogWarning, LogLevel::kWarning)
KESTRIUM_LOG_AT(LogInfo, LogLevel::kInfo)
KESTRIUM_LOG_AT(LogDebug, LogLevel::kDebug)

#undef KESTRIUM_LOG_AT

struct RepeatedLog::State {
  // The level and text of the first message of a kind, and how many times the kind came, the first
  // included.
  struct Kind {
    LogLevel level;
    std::string first;
    long count = 0;
  };
  Mutex mutex;
  // In the order the kinds first came, so Flush reports them in that order.
  std::map<std::string, size_t> index GUARDED_BY(mutex);
  std::vector<Kind> kinds GUARDED_BY(mutex);
};

RepeatedLog::RepeatedLog() : state_(new State) {}

RepeatedLog::~RepeatedLog() { delete state_; }

void RepeatedLog::Log(LogLevel level, const char* kind, const char* message) {
  if (level == LogLevel::kDebug) {
    port::Log(level, "%s", message);
    return;
  }
  {
    MutexLock lock(state_->mutex);
    // A repeat only bumps the count; its own text is dropped, so Flush reports the first.
    auto found = state_->index.find(kind);
    if (found != state_->index.end()) {
      ++state_->kinds[found->second].count;
      return;
    }
    state_->index.emplace(kind, state_->kinds.size());
    state_->kinds.push_back({level, message, 1});
  }
  // Logged outside the lock: a handler may take its time.
  port::Log(level, "%s", message);
}

void RepeatedLog::Flush() {
  std::vector<State::Kind> kinds;
  {
    MutexLock lock(state_->mutex);
    // Logging after the lock is dropped keeps a slow handler from stalling concurrent Log calls,
    // and the object starts empty again.
    kinds.swap(state_->kinds);
    state_->index.clear();
  }
  for (const State::Kind& k : kinds) {
    // Single occurrences were already logged in full.
    if (k.count > 1) {
      port::Log(k.level, "%s (%ld times in all)", k.first.c_str(), k.count);
    }
  }
}

}  // namespace port
