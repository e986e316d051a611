// The PCIe capture family: an HD handler whose operations go through the
// family's own filter interface (property/ks/ordalis_filter.h). What it
// reads from the interface's records it reads within their sizes; counts,
// lengths and divisors the device answers with are checked before they
// bound a copy or divide.
#ifndef KESTRIUM_PROPERTY_ORDALIS_HANDLER_H_
#define KESTRIUM_PROPERTY_ORDALIS_HANDLER_H_

#include <vector>

#include "property/hd_handler.h"
#include "property/ks/ordalis_filter.h"

namespace vqp {
// The packed timing summary built from the phase and the video timing.
constexpr size_t kOrdalisTimingSummarySize = 29;
constexpr int kOrdalisMaxSamplingPhase = 63;
constexpr int kOrdalisMinSamplingCount = 512;
constexpr uint64_t kOrdalisMaxSamplingCount = 4095;
// The input types the exports know: 0 to 5.
constexpr int kOrdalisInputTypes = 6;
}  // namespace vqp

class COrdalisPropertyHandler : public CVQHDCapturePropertyHandler {
 public:
  // Asks filter for the family interface and reads the device information
  // (its input base); without either the handler has no interface.
  explicit COrdalisPropertyHandler(IUnknown* filter);
  // Unregisters every event registration, releases the interface.
  ~COrdalisPropertyHandler() override;

  VQP_DEVICE_TYPE GetDeviceType() const override {
    return VQP_DEVICE_TYPE_ORDALIS;
  }
  HRESULT Init() override;
  HRESULT GetHardwareInfo(VQP_HARDWARE_INFO* info) override;
  HRESULT EnableEventNotify(const ks::Guid& set, uint32_t type,
                            VQP_EVENT_HANDLE event) override;
  HRESULT GetDeviceInfo(const vqp::DeviceInfoOut& out) override;
  HRESULT GetFeatureData(uint32_t offset, void* buffer,
                         uint32_t length) override;

  HRESULT IsAutoDetectInputType() override;
  HRESULT SetAutoDetectInputType(int enable) override;
  HRESULT GetSupportedInputTypes(int* mask) override;
  HRESULT GetInputType(int* type) override;
  // type 0 to 5 only; another is refused before any bit of it is formed.
  HRESULT SetInputType(int type) override;
  HRESULT IsSignalPresent() override;
  HRESULT IsSignalProgressive() override;
  HRESULT IsSignalChanged() override;
  HRESULT GetSignalFormat(int* width, int* height, int* frameDuration) override;
  HRESULT GetScaleType(int* type) override;
  HRESULT SetScaleType(int type) override;
  HRESULT GetDeinterlaceType(int* type) override;
  HRESULT SetDeinterlaceType(int type) override;
  HRESULT GetFlipMode(int* horizontal, int* vertical) override;
  HRESULT SetFlipMode(int horizontal, int vertical) override;
  HRESULT GetRGBComponentProcParam(int* p1, int* p2, int* p3, int* p4, int* p5,
                                   int* p6) override;
  HRESULT SetRGBComponentProcParam(int p1, int p2, int p3, int p4, int p5,
                                   int p6) override;
  HRESULT GetSamplingPhaseRange(char* minimum, char* maximum,
                                char* defaultValue) override;
  HRESULT GetSamplingPhase(char* phase) override;
  HRESULT SetSamplingPhase(int automatic, int phase) override;
  // A clock divisor of 0 from the device answers E_UNEXPECTED.
  HRESULT GetSamplingCountRange(int* minimum, int* maximum,
                                int* defaultValue) override;
  HRESULT GetSamplingCount(int* count) override;
  HRESULT SetSamplingCount(int count) override;
  HRESULT GetDefClip(int* x, int* y, int* width, int* height) override;
  HRESULT GetClip(int* x, int* y, int* width, int* height) override;
  HRESULT SetClip(int x, int y, int width, int height) override;
  HRESULT IsHDMIPropertySupported() override;
  HRESULT GetHDMIInfoFrame(int type, unsigned char* buffer) override;
  HRESULT GetAKSV(unsigned char* aksv) override;
  HRESULT SetRepeaterMode(const unsigned char* block) override;
  HRESULT SetEDID(const unsigned char* data, int length) override;
  HRESULT GetEDID(unsigned char* data, int* length) override;

  IOrdalisFilterControl* filterControl() const { return filterControl_.get(); }
  uint8_t inputBase() const { return inputBase_; }
  size_t eventRegistrationCount() const { return eventRegistrations_.size(); }

 private:
  using SignalRecord = uint8_t[ks::kOrdalisSignalSize];
  using TimingSummary = uint8_t[vqp::kOrdalisTimingSummarySize];

  void UnregisterEvents();
  // The analogue input with a signal on it, as the sampling operations
  // need: the input type must be 1 and the signal record must say present
  // (E_FAIL when not). *signal receives the record.
  HRESULT RequireSampledSignal(SignalRecord& signal);
  HRESULT BuildTimingSummary(TimingSummary& summary);
  // The sampling count's bounds from the signal record.
  static HRESULT SamplingCountBounds(const SignalRecord& signal, int* minimum,
                                     int* maximum);
  // Reads the processing record, lets change edit it and writes it back;
  // a negative code of either call is the result.
  template <typename Change>
  HRESULT EditProcessing(Change change);

  int32_t unused_ = -1;
  ks::ComPtr<IOrdalisFilterControl> filterControl_;
  uint8_t inputBase_ = 0;
  std::vector<ks::OrdalisEventRegistration> eventRegistrations_;
  uint32_t savedSignal_[4] = {};
};

#endif  // KESTRIUM_PROPERTY_ORDALIS_HANDLER_H_
