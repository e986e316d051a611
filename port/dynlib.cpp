/*
 * Wraps dlopen, dlsym and dlclose around one handle that the DynLib owns and closes on reopen and
 * on destruction.
 */
#include "port/dynlib.h"

#include <dlfcn.h>

#include <cstring>

namespace port {

DynLib::~DynLib() { Close(); }

bool DynLib::Open(const char* soname) {
  Close();
  if (!soname || !*soname || std::strchr(soname, '/')) {
    error_ = "not a bare soname";
    return false;
  }
  // RTLD_NOW resolves every symbol at load, so a missing one fails Open rather than a later call.
  // RTLD_LOCAL keeps the symbols out of lookups for libraries loaded later.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : "dlopen failed";
    return false;
  }
  error_.clear();
  return true;
}

void DynLib::Close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* DynLib::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace port
