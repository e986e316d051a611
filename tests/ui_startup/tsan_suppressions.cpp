// ThreadSanitizer sees neither Qt's locks (futexes) nor GLib, whose main
// context runs the listener thread's event loop: QThread::quit() wakes that
// context through its eventfd under a Qt lock, and the thread closes the
// descriptor as it ends under the same lock, but to the analysis the write
// and the close look unordered. The descriptor calls GLib makes are not
// checked; everything of ours still is.
extern "C" __attribute__((visibility("default"), used)) const char*
__tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n";
}
