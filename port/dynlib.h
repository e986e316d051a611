// Run-time loading of a shared library by a fixed soname (never a path the
// user or the environment supplies beyond the loader's own search rules).
#ifndef KESTRIUM_PORT_DYNLIB_H_
#define KESTRIUM_PORT_DYNLIB_H_

#include <string>

namespace port {

class DynLib {
 public:
  DynLib() = default;
  ~DynLib();
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;

  // Loads the library; false when it is absent or fails to load, with the
  // loader's reason in Error(). A soname that holds a '/' is refused.
  bool Open(const char* soname);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The symbol's address, or nullptr.
  void* Symbol(const char* name) const;
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace port

#endif  // KESTRIUM_PORT_DYNLIB_H_
