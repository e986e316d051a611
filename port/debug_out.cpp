/*
 * Printf-style diagnostics that check the quiet switch on every call: DebugOut writes to stderr,
 * while Diag writes to stdout and flushes it.
 */
#include "port/debug_out.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace port {

bool DiagnosticsQuiet() {
  const char* q = std::getenv("KESTRIUM_QUIET");
  // Any non-empty value other than "0" silences output, so "false" does too.
  return q && *q && std::strcmp(q, "0") != 0;
}

void DebugOut(const char* format, ...) {
  if (DiagnosticsQuiet()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void Diag(const char* format, ...) {
  if (DiagnosticsQuiet()) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace port
