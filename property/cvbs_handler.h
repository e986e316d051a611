// The composite-video family. Its exports call non-virtual operations over
// the CVBS property set; those whose device side is not built yet answer
// E_NOTIMPL.
#ifndef KESTRIUM_PROPERTY_CVBS_HANDLER_H_
#define KESTRIUM_PROPERTY_CVBS_HANDLER_H_

#include "property/property_handler.h"

namespace vqp {
constexpr uint32_t kCvbsSignalStatusId = 9;
constexpr uint32_t kCvbsSignalStatusSize = 12;
constexpr int kCvbsMaxProcIndex = 3;
}  // namespace vqp

class CVQCVBSPropertyHandler : public CVQVideoPropertyHandler {
 public:
  VQP_DEVICE_TYPE GetDeviceType() const override { return VQP_DEVICE_TYPE_CVBS; }
  // The picture-control interface, then the signal status (whose failure
  // is not an error).
  HRESULT Init() override;

  const uint8_t* savedStatus() const { return savedStatus_; }

 private:
  uint8_t savedStatus_[vqp::kCvbsSignalStatusSize] = {};
};

#endif  // KESTRIUM_PROPERTY_CVBS_HANDLER_H_
