// Millisecond ticks from the monotonic clock. The 32-bit form wraps after
// 49.7 days like the Win32 tick count; compare deadlines in 64 bits.
#ifndef KESTRIUM_PORT_TICKS_H_
#define KESTRIUM_PORT_TICKS_H_

#include <cstdint>

namespace port {

uint64_t TickCount64();
inline uint32_t TickCount32() { return static_cast<uint32_t>(TickCount64()); }
// Monotonic time in nanoseconds, for pacing and measurements.
uint64_t MonotonicNanos();
void SleepMs(uint32_t ms);

}  // namespace port

#endif  // KESTRIUM_PORT_TICKS_H_
