// The reference-counted object model that the capture filter and its
// interfaces follow: every interface derives from IUnknown, interfaces are
// asked for by Guid, and every pointer handed out carries a reference that
// its holder gives back with Release.
#ifndef KESTRIUM_PROPERTY_KS_UNKNOWN_H_
#define KESTRIUM_PROPERTY_KS_UNKNOWN_H_

#include <cstdint>

#include "libvqproperty.h"
#include "property/ks/guid.h"

namespace ks {
// {00000000-0000-0000-C000-000000000046}
inline constexpr Guid IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}  // namespace ks

class IUnknown {
 public:
  // On success *object receives the interface with one reference added and
  // the result is S_OK; otherwise *object is NULL and E_NOINTERFACE.
  virtual HRESULT QueryInterface(const ks::Guid& iid, void** object) = 0;
  // Both return the new count (for diagnostics and tests only).
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Objects go away through Release only.
  virtual ~IUnknown() = default;
};

namespace ks {

// Holds one reference on an interface and gives it back on destruction, so
// every path out of a function balances the count.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already owns.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Gives up the reference without releasing it.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void Reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  // Asks source for interface iid into this holder; the result of
  // QueryInterface (E_POINTER for a NULL source).
  HRESULT QueryFrom(IUnknown* source, const Guid& iid) {
    Reset();
    if (!source) return E_POINTER;
    void* out = nullptr;
    HRESULT hr = source->QueryInterface(iid, &out);
    if (SUCCEEDED(hr) && out) {
      p_ = static_cast<T*>(out);
      return hr;
    }
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The count of an object, read by adding and removing a reference.
inline uint32_t RefCountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace ks

#endif  // KESTRIUM_PROPERTY_KS_UNKNOWN_H_
