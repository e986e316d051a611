/*
 * Runs the version check on a thread of its own; Start joins any earlier thread first, because
 * assigning to a joinable std::thread terminates the program.
 */
#include "upgrade_thread.h"

namespace upgrade_thread {

int UpgradeThreadProc(const std::string& serialNumber) {
  (void)serialNumber;
  return 0;
}

void UpgradeThread::Start(const std::string& serialNumber) {
  Join();
  thread_ = std::thread([serialNumber] { UpgradeThreadProc(serialNumber); });
}

void UpgradeThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace upgrade_thread
