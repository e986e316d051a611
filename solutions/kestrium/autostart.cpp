// Placeholder: the autostart entry is written by the start-up work.
#include "autostart.h"

namespace autostart {

bool SetEnabled(bool) { return true; }

}  // namespace autostart
