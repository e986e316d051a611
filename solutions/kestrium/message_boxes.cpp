/*
 * Keeps the process-wide unattended flag, atomic so any thread may set or read it.
 */
#include "message_boxes.h"

#include <atomic>

namespace message_boxes {

namespace {
std::atomic<bool> unattended{false};
}  // namespace

void SetUnattended(bool on) { unattended = on; }
bool Unattended() { return unattended; }

}  // namespace message_boxes
