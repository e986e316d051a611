// The HD capture family: input selection, signal, scaling, sampling and the
// HDMI properties, each one virtual operation so that the PCIe family,
// which derives from this class, answers the same exports its own way.
// Every operation is one read or write of a fixed-size block of the HD or
// HDMI property set, with a check or a small computation around it.
#ifndef KESTRIUM_PROPERTY_HD_HANDLER_H_
#define KESTRIUM_PROPERTY_HD_HANDLER_H_

#include "property/property_handler.h"

namespace vqp {
// Blocks of the HD property set: id and size in bytes.
constexpr uint32_t kHdInputTypesId = 0;  // 8: word 1 the mask
constexpr uint32_t kHdInputTypesSize = 8;
constexpr uint32_t kHdInputTypeId = 1;     // 4
constexpr uint32_t kHdSignalStatusId = 3;  // 48
constexpr uint32_t kHdSignalStatusSize = 48;
constexpr uint32_t kHdSamplingLimitsId = 4;  // 248
constexpr uint32_t kHdSamplingLimitsSize = 248;
constexpr uint32_t kHdFormatId = 6;  // 28: the format block
constexpr uint32_t kHdFormatSize = 28;
constexpr uint32_t kHdSamplingPhaseId = 7;  // 1
constexpr uint32_t kHdScaleId = 9;          // 8: word 1
constexpr uint32_t kHdDeinterlaceId = 10;   // 8: word 1
constexpr uint32_t kHdFlipId = 11;          // 8: word 1 bits 0 and 1
constexpr uint32_t kHdTypeWordSize = 8;
constexpr uint32_t kHdRgbComponentsId = 12;  // 28
constexpr uint32_t kHdRgbComponentsSize = 28;
constexpr uint32_t kHdAutoInputTypeId = 13;  // 4
constexpr uint32_t kHdDefaultsId = 14;       // 29, packed
constexpr uint32_t kHdDefaultsSize = 29;
// Blocks of the HDMI property set.
constexpr uint32_t kHdmiPresenceId = 0;  // 8, read only to probe
constexpr uint32_t kHdmiPresenceSize = 8;
constexpr uint32_t kHdmiInfoFrameSize = 72;  // ids 1 to 5
constexpr uint32_t kHdmiAksvId = 6;
constexpr uint32_t kHdmiAksvSize = 5;
constexpr uint32_t kHdmiRepeaterId = 7;
constexpr uint32_t kHdmiRepeaterSize = 647;
constexpr uint32_t kHdmiEdidId = 8;  // {i32 length, 256 bytes}
constexpr uint32_t kHdmiEdidSize = 260;
constexpr uint32_t kHdmiHdcpStatusId = 9;    // 4
constexpr uint32_t kHdmiHdcpContentId = 10;  // 4

// The most EDID bytes a device holds or takes (the HDMI block's capacity).
constexpr int kMaxEdidBytes = 256;

// An EDID to write: 0 to kMaxEdidBytes bytes (else E_INVALIDARG), data
// present when there are any (else E_POINTER).
HRESULT CheckEdidToWrite(const unsigned char* data, int length);
// The tail of an EDID read, once the device reported stored bytes at edid:
// a length outside 0 to kMaxEdidBytes is E_INVALIDARG; a NULL data asks
// for the length alone; a *length short of it gets the length and
// E_INVALIDARG; else the bytes are copied (*length left as it is).
HRESULT HandOutEdid(const uint8_t* edid, int32_t stored, unsigned char* data,
                    int* length);
// The picture-control index of colour enable, the HD family's extra one.
constexpr int kHdMaxProcIndex = 4;
// The sampling count's bounds and the clock the maximum is derived from.
constexpr int kHdMinSamplingCount = 320;
constexpr int kHdMaxSamplingCount = 4000;
constexpr uint32_t kHdSamplingClock = 170000000;
constexpr int kHdMaxSamplingPhase = 31;
// The constant the driver expects in word 1 of a format-block write.
constexpr uint32_t kHdFormatWriteMark = 64;
}  // namespace vqp

class CVQHDCapturePropertyHandler : public CVQVideoPropertyHandler {
 public:
  VQP_DEVICE_TYPE GetDeviceType() const override { return VQP_DEVICE_TYPE_HD; }
  // The picture-control interface, then the first status word.
  HRESULT Init() override;

  virtual HRESULT IsAutoDetectInputType();
  virtual HRESULT SetAutoDetectInputType(int enable);
  virtual HRESULT GetSupportedInputTypes(int* mask);
  virtual HRESULT GetInputType(int* type);
  virtual HRESULT SetInputType(int type);
  virtual HRESULT IsSignalPresent();
  virtual HRESULT IsSignalProgressive();
  virtual HRESULT IsSignalChanged();
  virtual HRESULT GetSignalFormat(int* width, int* height, int* frameDuration);
  virtual HRESULT GetScaleType(int* type);
  virtual HRESULT SetScaleType(int type);
  virtual HRESULT GetDeinterlaceType(int* type);
  virtual HRESULT SetDeinterlaceType(int type);
  virtual HRESULT GetFlipMode(int* horizontal, int* vertical);
  virtual HRESULT SetFlipMode(int horizontal, int vertical);
  virtual HRESULT GetRGBComponentProcParam(int* p1, int* p2, int* p3, int* p4,
                                           int* p5, int* p6);
  virtual HRESULT SetRGBComponentProcParam(int p1, int p2, int p3, int p4,
                                           int p5, int p6);
  virtual HRESULT GetSamplingPhaseRange(char* minimum, char* maximum,
                                        char* defaultValue);
  virtual HRESULT GetSamplingPhase(char* phase);
  virtual HRESULT SetSamplingPhase(int automatic, int phase);
  virtual HRESULT GetSamplingCountRange(int* minimum, int* maximum,
                                        int* defaultValue);
  virtual HRESULT GetSamplingCount(int* count);
  virtual HRESULT SetSamplingCount(int count);
  virtual HRESULT GetDefClip(int* x, int* y, int* width, int* height);
  virtual HRESULT GetClip(int* x, int* y, int* width, int* height);
  virtual HRESULT SetClip(int x, int y, int width, int height);
  virtual HRESULT IsHDMIPropertySupported();
  virtual HRESULT GetHDMIInfoFrame(int type, unsigned char* buffer);
  virtual HRESULT GetAKSV(unsigned char* aksv);
  virtual HRESULT SetRepeaterMode(const unsigned char* block);
  // length 0 to 256; anything else is refused before the device is asked.
  virtual HRESULT SetEDID(const unsigned char* data, int length);
  // A device length outside 0 to 256 is refused and nothing is copied.
  virtual HRESULT GetEDID(unsigned char* data, int* length);
  virtual HRESULT GetHDCPStatus(int* status);
  virtual HRESULT SetHDCPContent(int content);
  virtual HRESULT GetHDCPContent(int* content);

  int32_t savedFormatId() const { return savedFormatId_; }

 protected:
  // The input-type read of slot 16 (the class's own) must give type 1, the
  // analogue input the sampling operations apply to: its failure code, or
  // E_UNEXPECTED for another type.
  HRESULT RequireAnalogueInput();

  int32_t savedFormatId_ = -1;

 private:
  HRESULT GetHd(uint32_t id, void* block, uint32_t size);
  HRESULT SetHd(uint32_t id, const void* block, uint32_t size);
  HRESULT GetHdmi(uint32_t id, void* block, uint32_t size);
  HRESULT ReadStatus(uint8_t (&status)[vqp::kHdSignalStatusSize]);
  // Word 1 of an 8-byte block, as an output.
  HRESULT GetTypeWord(uint32_t id, int* value);
  // Rewrites word 1 of an 8-byte block, keeping what the device holds in
  // word 0.
  HRESULT SetTypeWord(uint32_t id, uint32_t value);
};

#endif  // KESTRIUM_PROPERTY_HD_HANDLER_H_
