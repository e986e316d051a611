// The version check started with the program when the capture device has
// a serial number. This program asks no server: the thread returns at once.
// It keeps its place in the start and the shut-down so that a check can be
// added without touching either.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UPGRADE_THREAD_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UPGRADE_THREAD_H_

#include <string>
#include <thread>

namespace upgrade_thread {

// The thread's body: 0 at once.
int UpgradeThreadProc(const std::string& serialNumber);

// Starts the check for this serial number; Join waits for it.
class UpgradeThread {
 public:
  UpgradeThread() = default;
  ~UpgradeThread() { Join(); }
  UpgradeThread(const UpgradeThread&) = delete;
  UpgradeThread& operator=(const UpgradeThread&) = delete;

  void Start(const std::string& serialNumber);
  void Join();

 private:
  std::thread thread_;
};

}  // namespace upgrade_thread

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UPGRADE_THREAD_H_
