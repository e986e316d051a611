// The composite-video family. Its exports call non-virtual operations, each
// a read or write of a block of the CVBS property set.
#ifndef KESTRIUM_PROPERTY_CVBS_HANDLER_H_
#define KESTRIUM_PROPERTY_CVBS_HANDLER_H_

#include "property/property_handler.h"

namespace vqp {
// Blocks of the CVBS property set (32-bit words).
constexpr uint32_t kCvbsDeinterlaceId = 0;
constexpr uint32_t kCvbsSquarePixelId = 5;
constexpr uint32_t kCvbsScaleId = 6;
constexpr uint32_t kCvbsMarginsId = 7;  // left, right, top, bottom
constexpr uint32_t kCvbsMarginsSize = 16;
constexpr uint32_t kCvbsSignalStatusId = 9;  // flags, width, height
constexpr uint32_t kCvbsSignalStatusSize = 12;
// Status flag of a 25-frame signal.
constexpr uint32_t kCvbs25FrameFlag = 0x20;
// Frame durations in 100 ns: 25 and 30000/1001 frames a second.
constexpr int kCvbs25FrameDuration = 400000;
constexpr int kCvbs30FrameDuration = 333667;
// The capture window's limits (inclusive).
constexpr int kCvbsMaxLeftTop = 128;
constexpr int kCvbsMinWidth = 512;
constexpr int kCvbsMinHeight = 320;
constexpr int kCvbsMaxProcIndex = 3;
}  // namespace vqp

class CVQCVBSPropertyHandler : public CVQVideoPropertyHandler {
 public:
  VQP_DEVICE_TYPE GetDeviceType() const override {
    return VQP_DEVICE_TYPE_CVBS;
  }
  // The picture-control interface, then the signal status (whose failure
  // is not an error).
  HRESULT Init() override;

  HRESULT IsSignalPresent();
  HRESULT IsSignalChanged();
  HRESULT GetSignalFormat(int* width, int* height, int* frameDuration);
  HRESULT IsSquarePixelMode();
  HRESULT SetSquarePixelMode(int enable);
  HRESULT GetClip(int* left, int* top, int* width, int* height);
  // Even values, left and top at most 128, width at least 512 and height at
  // least 320; checked before the device is asked.
  HRESULT SetClip(int left, int top, int width, int height);
  HRESULT GetScaleType(int* type);
  HRESULT SetScaleType(int type);
  HRESULT GetDeinterlaceType(int* type);
  HRESULT SetDeinterlaceType(int type);

  const uint8_t* savedStatus() const { return savedStatus_; }

 private:
  HRESULT ReadStatus(uint8_t (&status)[vqp::kCvbsSignalStatusSize]);
  HRESULT GetWord(uint32_t id, int* value);
  HRESULT SetWord(uint32_t id, int value);

  uint8_t savedStatus_[vqp::kCvbsSignalStatusSize] = {};
};

#endif  // KESTRIUM_PROPERTY_CVBS_HANDLER_H_
