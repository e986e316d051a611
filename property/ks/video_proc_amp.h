// Picture controls of a capture filter (brightness, contrast, hue,
// saturation, colour enable and so on), each a property number with a
// range, a value and manual/automatic flags.
#ifndef KESTRIUM_PROPERTY_KS_VIDEO_PROC_AMP_H_
#define KESTRIUM_PROPERTY_KS_VIDEO_PROC_AMP_H_

#include <cstdint>

#include "property/ks/unknown.h"

namespace ks {
// {C6E13360-30AC-11D0-A18C-00A0C9118956}
inline constexpr Guid IID_IAMVideoProcAmp = {
    0xC6E13360,
    0x30AC,
    0x11D0,
    {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// Property numbers.
constexpr int32_t kProcAmpBrightness = 0;
constexpr int32_t kProcAmpContrast = 1;
constexpr int32_t kProcAmpHue = 2;
constexpr int32_t kProcAmpSaturation = 3;
constexpr int32_t kProcAmpColorEnable = 6;

// Capability and value flags.
constexpr int32_t kProcAmpFlagsAuto = 1;
constexpr int32_t kProcAmpFlagsManual = 2;
}  // namespace ks

class IAMVideoProcAmp : public IUnknown {
 public:
  virtual HRESULT GetRange(int32_t property, int32_t* minimum, int32_t* maximum,
                           int32_t* stepping, int32_t* defaultValue,
                           int32_t* capsFlags) = 0;
  virtual HRESULT Set(int32_t property, int32_t value, int32_t flags) = 0;
  virtual HRESULT Get(int32_t property, int32_t* value, int32_t* flags) = 0;
};

#endif  // KESTRIUM_PROPERTY_KS_VIDEO_PROC_AMP_H_
