// Library initialisation: a reference count over the socket layer.
#include "libvqprotocol.h"
#include "net/socket_layer.h"
#include "port/mutex.h"

namespace {

// Initialise and uninitialise come from one thread in pairs; the lock only
// keeps a misbehaving caller from corrupting the count. It is taken alone.
port::Mutex g_initLock;
int g_initCount GUARDED_BY(g_initLock) = 0;

int InitializeLibrary() {
  vqnet::ComInitialize();
  port::MutexLock lock(g_initLock);
  if (g_initCount++ == 0 && vqnet::SocketLayerStartup() != 0) {
    // Undo exactly what this call did: the count and the component
    // initialisation; the socket layer never started.
    --g_initCount;
    vqnet::ComUninitialize();
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

VQL_API int VQL_Initialize(void) { return InitializeLibrary(); }

VQL_API int VQL_InitializeCore(void) { return InitializeLibrary(); }

VQL_API void VQL_Uninitialize(void) {
  {
    port::MutexLock lock(g_initLock);
    // The count never goes below 0, so an unmatched call cannot stop the
    // socket layer twice.
    if (g_initCount > 0 && --g_initCount == 0) vqnet::SocketLayerCleanup();
  }
  vqnet::ComUninitialize();
}

}  // extern "C"
