/*
 * Routes libavcodec's log output into the library's logger. Route installs Callback once per
 * process. Callback maps the level, drops unwanted messages and prefixes the context's item name.
 * It then hands the text to one process-wide repeat counter, which Flush reports and resets.
 */
#include "libav_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace libav_log {

namespace {

port::RepeatedLog& Repeats() {
  // Never destroyed: libavcodec may log from a thread that outlives main.
  static port::RepeatedLog* repeats = new port::RepeatedLog();
  return *repeats;
}

port::LogLevel Mapped(int level) {
  if (level <= AV_LOG_ERROR) return port::LogLevel::kError;
  if (level <= AV_LOG_WARNING) return port::LogLevel::kWarning;
  if (level <= AV_LOG_INFO) return port::LogLevel::kInfo;
  return port::LogLevel::kDebug;
}

void Callback(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_DEBUG) return;  // tracing: never wanted
  const port::LogLevel mapped = Mapped(level);
  if (!port::LogWanted(mapped)) return;
  // "libavcodec aac: ", after the name the context's class gives.
  char message[512];
  // A libavutil logging context begins with a pointer to its AVClass, so the name is read through
  // that first field; a null context gets "-".
  const AVClass* cls = context ? *static_cast<AVClass**>(context) : nullptr;
  const char* name = cls && cls->item_name ? cls->item_name(context) : nullptr;
  int n = std::snprintf(message, sizeof message,
                        "libavcodec %s: ", name ? name : "-");
  // On an encoding error, or a name too long for the 512-byte buffer, the prefix is dropped and
  // the message starts at the buffer's beginning.
  if (n < 0 || n >= static_cast<int>(sizeof message)) n = 0;
  std::vsnprintf(message + n, sizeof message - n, format, args);
  Repeats().Log(mapped, format, message);
}

}  // namespace

void Route() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(Callback); });
}

void Flush() { Repeats().Flush(); }

}  // namespace libav_log
