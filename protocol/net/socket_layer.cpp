/*
 * Counts socket start-up, cleanup and per-thread initialisation calls in process-wide atomics, and
 * lets tests force start-up to fail with a chosen code.
 */
#include "net/socket_layer.h"

#include <atomic>

namespace vqnet {
namespace {

// Plain counters read by tests from any thread.
std::atomic<int> g_startups{0};
std::atomic<int> g_cleanups{0};
std::atomic<int> g_comInits{0};
std::atomic<int> g_comUninits{0};
std::atomic<int> g_startupFailure{0};

}  // namespace

int SocketLayerStartup() {
  // While a failure code is set, start-up returns it without counting, so startups counts
  // successful calls only.
  const int failure = g_startupFailure.load();
  if (failure != 0) return failure;
  g_startups.fetch_add(1);
  return 0;
}

void SocketLayerCleanup() { g_cleanups.fetch_add(1); }

void ComInitialize() { g_comInits.fetch_add(1); }
void ComUninitialize() { g_comUninits.fetch_add(1); }

SocketLayerCounters GetSocketLayerCounters() {
  // Each counter is loaded separately, so concurrent calls can leave the four values out of step
  // with one another.
  return SocketLayerCounters{g_startups.load(), g_cleanups.load(),
                             g_comInits.load(), g_comUninits.load()};
}

void SetSocketLayerStartupFailureForTest(int errorCode) {
  g_startupFailure.store(errorCode);
}

}  // namespace vqnet
