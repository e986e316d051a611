// Diagnostics: what the original wrote to the debugger goes to stderr.
// Setting KESTRIUM_QUIET=1 in the environment silences it (the tests do).
#ifndef KESTRIUM_PORT_DEBUG_OUT_H_
#define KESTRIUM_PORT_DEBUG_OUT_H_

namespace port {

void DebugOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf to stdout unless silenced: the modules' own diagnostics.
void Diag(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool DiagnosticsQuiet();

}  // namespace port

#endif  // KESTRIUM_PORT_DEBUG_OUT_H_
