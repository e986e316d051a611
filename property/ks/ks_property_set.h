// The fixed-size properties of a capture driver (IKsPropertySet): all that
// a capture filter handed to VQP_OpenPropertyHandle must answer, over the
// object model of unknown.h. The capture library's stand-in filters see
// this header and no other part of the kernel-streaming interfaces.
#ifndef KESTRIUM_PROPERTY_KS_KS_PROPERTY_SET_H_
#define KESTRIUM_PROPERTY_KS_KS_PROPERTY_SET_H_

#include <cstdint>

#include "property/ks/guid.h"
#include "property/ks/unknown.h"

namespace ks {

// {31EFAC30-515C-11D0-A9AA-00AA0061BE93}
inline constexpr Guid IID_IKsPropertySet = {
    0x31EFAC30,
    0x515C,
    0x11D0,
    {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// Answer bits of QuerySupported.
constexpr uint32_t kSupportGet = 1;
constexpr uint32_t kSupportSet = 2;

}  // namespace ks

class IKsPropertySet : public IUnknown {
 public:
  // Writes dataSize bytes to property id of the set.
  virtual HRESULT Set(const ks::Guid& set, uint32_t id, const void* instance,
                      uint32_t instanceSize, const void* data,
                      uint32_t dataSize) = 0;
  // Reads the property into data (dataSize bytes); *returned receives the
  // byte count the driver wrote.
  virtual HRESULT Get(const ks::Guid& set, uint32_t id, const void* instance,
                      uint32_t instanceSize, void* data, uint32_t dataSize,
                      uint32_t* returned) = 0;
  // *support receives kSupportGet / kSupportSet bits.
  virtual HRESULT QuerySupported(const ks::Guid& set, uint32_t id,
                                 uint32_t* support) = 0;
};

#endif  // KESTRIUM_PROPERTY_KS_KS_PROPERTY_SET_H_
