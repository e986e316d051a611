#include "program_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope: it may not be used
// inside a namespace.
static void InitKestriumResources() {
  Q_INIT_RESOURCE(kestrium);
  Q_INIT_RESOURCE(translations);
}

namespace program_resources {

void Init() { InitKestriumResources(); }

}  // namespace program_resources
