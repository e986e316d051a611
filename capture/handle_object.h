// Base of every object behind a handle: the library can stop it from
// VQS_Uninitialize without knowing its kind.
#ifndef KESTRIUM_CAPTURE_HANDLE_OBJECT_H_
#define KESTRIUM_CAPTURE_HANDLE_OBJECT_H_

namespace vqs {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
  // Stops whatever thread the object runs. True when no thread of it is
  // left; false when called on that very thread (it ends after the current
  // callback returns, and a later Shutdown from another thread joins it).
  virtual bool Shutdown() = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_HANDLE_OBJECT_H_
