// The platform layer.
//
// Everything the rest of the tree needs from the operating system goes
// through the headers included here, so no other folder includes system
// headers for locks, events, clocks, files or dynamic loading:
//
//   critical_section.h  recursive lock and its scope guards
//   mutex.h             plain lock, scope guard and condition variable
//   thread_annotations.h  lock annotations Clang checks
//   event.h             manual- or auto-reset event with a timed wait
//   ticks.h             32- and 64-bit millisecond ticks (monotonic)
//   fd.h                descriptor owner, EINTR-safe opens, full reads/writes
//   file_util.h         wide/UTF-8 paths, access checks, mkdir -p, free space
//   atomic_file.h       whole-file writes through a temporary name
//   dynlib.h            dlopen by fixed soname
//   log.h               levelled diagnostics to stderr or the host's handler
//   sysfs.h             small sysfs attributes (text and hexadecimal)
//   usb_device.h        USB HID interfaces through sysfs and hidraw nodes
#ifndef KESTRIUM_PORT_PORT_H_
#define KESTRIUM_PORT_PORT_H_

#include "port/atomic_file.h"
#include "port/critical_section.h"
#include "port/dynlib.h"
#include "port/event.h"
#include "port/fd.h"
#include "port/file_util.h"
#include "port/log.h"
#include "port/mutex.h"
#include "port/sysfs.h"
#include "port/thread_annotations.h"
#include "port/ticks.h"
#include "port/usb_device.h"

#endif  // KESTRIUM_PORT_PORT_H_
