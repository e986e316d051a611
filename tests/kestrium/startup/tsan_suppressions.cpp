// ThreadSanitizer sees neither Qt's locks (futexes) nor GLib, whose main
// context runs the listener thread's event loop: QThread::quit() wakes that
// context through its eventfd under a Qt lock, and the thread closes the
// descriptor as it ends under the same lock, but to the analysis the write
// and the close look unordered. Likewise QThread::wait() returns on a Qt
// lock after the ending thread's last wake of its wait condition, so
// destroying the thread object after the wait looks unordered with that
// wake. The descriptor calls GLib makes and Qt's wait condition are not
// checked; everything of ours still is. glibc's time-zone setup runs under
// glibc's own lock, which the analysis does not see either: starts at once
// on threads of one test (QLockFile reads the lock file's time) look as if
// they raced in it. The name is the one the runtime looks for.
extern "C" __attribute__((visibility("default"), used)) const char*
__tsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "called_from_lib:libglib-2.0.so.0\n"
         "race:QWaitCondition\n"
         "race:tzset_internal\n";
}
