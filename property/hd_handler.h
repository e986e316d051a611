// The HD capture family: input selection, signal, scaling, sampling and the
// HDMI properties, each one virtual operation so that the PCIe family,
// which derives from this class, answers the same exports its own way.
// Operations whose device side is not built yet answer E_NOTIMPL.
#ifndef KESTRIUM_PROPERTY_HD_HANDLER_H_
#define KESTRIUM_PROPERTY_HD_HANDLER_H_

#include "property/property_handler.h"

namespace vqp {
constexpr uint32_t kHdSignalStatusId = 3;
constexpr uint32_t kHdSignalStatusSize = 48;
constexpr int kHdMaxProcIndex = 4;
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
  virtual HRESULT SetEDID(const unsigned char* data, int length);
  virtual HRESULT GetEDID(unsigned char* data, int* length);
  virtual HRESULT GetHDCPStatus(int* status);
  virtual HRESULT SetHDCPContent(int content);
  virtual HRESULT GetHDCPContent(int* content);

  int32_t savedFormatId() const { return savedFormatId_; }

 protected:
  int32_t savedFormatId_ = -1;
};

#endif  // KESTRIUM_PROPERTY_HD_HANDLER_H_
