// Lock annotations that Clang checks (-Wthread-safety); other compilers
// see nothing. Put GUARDED_BY next to each field a lock guards, REQUIRES on
// functions that expect a lock to be held, ACQUIRED_BEFORE/AFTER where the
// lock order is fixed, and EXCLUDES on functions that take a lock
// themselves. NO_THREAD_SAFETY_ANALYSIS only where the analysis cannot
// follow (a recursive entry, a lock handed over between functions), with a
// comment saying why.
#ifndef KESTRIUM_PORT_THREAD_ANNOTATIONS_H_
#define KESTRIUM_PORT_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define KESTRIUM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KESTRIUM_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KESTRIUM_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KESTRIUM_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KESTRIUM_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KESTRIUM_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) \
  KESTRIUM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) \
  KESTRIUM_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) \
  KESTRIUM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KESTRIUM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KESTRIUM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) \
  KESTRIUM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KESTRIUM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KESTRIUM_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) KESTRIUM_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS \
  KESTRIUM_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // KESTRIUM_PORT_THREAD_ANNOTATIONS_H_
