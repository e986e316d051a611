/*
 * One capture time per thread; each scope saves the value it replaces and restores it, so scopes
 * nest.
 */
#include "capture_time.h"

namespace vqs {

namespace {

thread_local uint64_t currentCaptureNs = 0;

}  // namespace

CaptureTimeScope::CaptureTimeScope(uint64_t ns) : previous_(currentCaptureNs) {
  currentCaptureNs = ns;
}

CaptureTimeScope::~CaptureTimeScope() { currentCaptureNs = previous_; }

uint64_t CaptureTimeScope::Current() { return currentCaptureNs; }

}  // namespace vqs
