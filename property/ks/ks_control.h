// Kernel-streaming access to a capture driver: fixed-size properties
// (IKsPropertySet, ks_property_set.h) and the maker's methods and events
// (IKsControl).
#ifndef KESTRIUM_PROPERTY_KS_KS_CONTROL_H_
#define KESTRIUM_PROPERTY_KS_KS_CONTROL_H_

#include <cstdint>

#include "property/ks/ks_property_set.h"
#include "property/ks/unknown.h"

namespace ks {

// {28F54685-06FD-11D2-B27A-00A0C9223196}
inline constexpr Guid IID_IKsControl = {
    0x28F54685,
    0x06FD,
    0x11D2,
    {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// The 24-byte header of a method or event request.
struct KsIdentifier {
  Guid set;
  uint32_t id;
  uint32_t flags;
};
static_assert(sizeof(KsIdentifier) == 24,
              "method and event headers are 24 bytes");

// Method flags: send the data block and receive the answer in it.
constexpr uint32_t kMethodSend = 1;
// Event flags: enable the event.
constexpr uint32_t kEventEnable = 1;
// Event notification: signal an event handle (an eventfd).
constexpr uint32_t kNotifyEventHandle = 1;

// The 16-byte event data: how the driver reports the event.
struct KsEventData {
  uint32_t notificationType;
  int32_t eventHandle;
  uint32_t reserved[2];
};
static_assert(sizeof(KsEventData) == 16, "event data is 16 bytes");

}  // namespace ks

class IKsControl : public IUnknown {
 public:
  // Runs a method: data is sent and receives the answer in place.
  virtual HRESULT KsMethod(const ks::KsIdentifier* method, uint32_t methodSize,
                           void* data, uint32_t dataSize,
                           uint32_t* returned) = 0;
  // Enables an event; data is a KsEventData. With a NULL event header
  // (and eventSize 0) it disables instead: the driver drops the one
  // enabled event whose data match data.
  virtual HRESULT KsEvent(const ks::KsIdentifier* event, uint32_t eventSize,
                          void* data, uint32_t dataSize,
                          uint32_t* returned) = 0;
};

#endif  // KESTRIUM_PROPERTY_KS_KS_CONTROL_H_
