// What a capture driver answers is outside input: every property block,
// method answer, record of the PCIe family's interface, picture-control
// value and HID report. A filter whose every answer (success or failure,
// and each byte) comes from the fuzz input stands in for the driver; a
// handle of the family the input picks is opened on it and every export
// of that family is called. The sanitizers catch any read or write past a
// buffer, any division by zero and any shift out of range; the checks
// below catch texts handed out without their terminator.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libvqproperty.h"
#include "property/ks/hid_transport.h"
#include "property/ks/ks_control.h"
#include "property/ks/ordalis_filter.h"
#include "property/ks/property_sets.h"
#include "property/ks/video_proc_amp.h"
#include "property/open_handle.h"
#include "property/property_handler.h"

namespace {

// The driver's answers, byte by byte; zeros once the input is used up.
class Answers {
 public:
  Answers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Every stub reads from this one shared reader, in the order the handler calls them, so the
  // sequence of driver calls decides which input bytes each answer gets. Past the end every byte
  // is zero.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    // The four bytes are read low byte first: bytes 01 02 03 04 give 0x04030201. Bytes past the
    // end of the input count as zero, so a short tail still yields a value.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  void Fill(void* out, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; ++i) p[i] = Byte();
  }
  // Most calls succeed; one in eight fails with a driver's code.
  HRESULT Result() {
    // Only the low three bits of the byte count. A byte of 0x08 fails and 0x09 succeeds. Once the
    // input is used up, each zero byte takes the failing branch, so every later call fails.
    return (Byte() & 7) == 0 ? static_cast<HRESULT>(0x80070015) : S_OK;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The first input byte modulo four picks the family. Only kPcie exposes the PCIe interface, only
// kHid lists an HID interface, and kCvbs or kHd decide which set 0 reports Get support.
enum class Family { kCvbs, kHd, kPcie, kHid };

// This is the single path that EnumerateInterfaces lists, and the only path that OpenInterface
// accepts.
constexpr char kHidPath[] = "fuzz-hid";

class FuzzHidDevice : public IHidDevice {
 public:
  // The device shares the filter's Answers, so HID reports continue the same byte stream as the
  // property answers.
  explicit FuzzHidDevice(Answers* answers) : answers_(answers) {}
  bool GetInputReport(uint8_t* report, size_t length) override {
    if (answers_->Result() != S_OK) return false;
    answers_->Fill(report, length);
    return true;
  }
  // Like the platform call: at most capacity characters, terminated or not.
  bool GetSerialNumberString(char16_t* serial, size_t capacity) override {
    if (answers_->Result() != S_OK) return false;
    // The count byte is doubled, then clamped to capacity. A byte of 5 with a capacity of 8 gives
    // 8 characters and no terminator. With a capacity of 16 it gives 10 characters, then a zero at
    // index 10. Each character takes two more bytes, low byte first.
    const size_t n = std::min<size_t>(answers_->Byte() * 2u, capacity);
    for (size_t i = 0; i < n; ++i) {
      serial[i] =
          static_cast<char16_t>(answers_->Byte() | (answers_->Byte() << 8));
    }
    if (n < capacity) serial[n] = 0;
    return true;
  }

 private:
  Answers* answers_;
};

class FuzzFilter : public IKsPropertySet,
                   public IKsControl,
                   public IAMVideoProcAmp,
                   public IOrdalisFilterControl,
                   public IHidTransport {
 public:
  FuzzFilter(Family family, Answers* answers, std::u16string hidParent)
      : family_(family), answers_(answers), hidParent_(std::move(hidParent)) {}

  // The out pointer is cleared before matching. Each successful match takes one reference, which
  // the caller must release.
  HRESULT QueryInterface(const ks::Guid& iid, void** object) override {
    *object = nullptr;
    // IUnknown maps to the IKsPropertySet base, so every query for it yields the same pointer.
    if (iid == ks::IID_IUnknown || iid == ks::IID_IKsPropertySet) {
      *object = static_cast<IKsPropertySet*>(this);
    } else if (iid == ks::IID_IKsControl) {
      *object = static_cast<IKsControl*>(this);
    } else if (iid == ks::IID_IAMVideoProcAmp) {
      *object = static_cast<IAMVideoProcAmp*>(this);
    } else if (iid == ks::IID_IOrdalisFilterControl &&
               family_ == Family::kPcie) {
      *object = static_cast<IOrdalisFilterControl*>(this);
    } else if (iid == ks::IID_IHidTransport) {
      *object = static_cast<IHidTransport*>(this);
    }
    // An unknown interface leaves object null. So does the PCIe family's interface when any other
    // family was picked.
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // The count starts at one, for the creator's reference; the fuzz entry drops that reference
  // last.
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    // The destructor is private, so reaching zero here is the only way the filter is freed.
    if (left == 0) delete this;
    return left;
  }

  // ---- IKsPropertySet: the family's set 0 decides the handler class.
  HRESULT Set(const ks::Guid&, uint32_t, const void*, uint32_t, const void*,
              uint32_t) override {
    return answers_->Result();
  }
  HRESULT Get(const ks::Guid&, uint32_t, const void*, uint32_t, void* data,
              uint32_t size, uint32_t* returned) override {
    HRESULT hr = answers_->Result();
    // On failure the caller's buffer keeps whatever it held before.
    if (hr == S_OK) answers_->Fill(data, size);
    // returned reports the full requested size whether the call succeeded or failed.
    if (returned) *returned = size;
    return hr;
  }
  HRESULT QuerySupported(const ks::Guid& set, uint32_t id,
                         uint32_t* support) override {
    // Set 0 of the CVBS and HD sets is answered without consuming input. Only the set matching the
    // family reports Get support, so the handler class follows data[0] and not random bytes.
    if (id == 0 && (set == ks::kCvbsPropertySet || set == ks::kHdPropertySet)) {
      const bool ours =
          (set == ks::kCvbsPropertySet && family_ == Family::kCvbs) ||
          (set == ks::kHdPropertySet && family_ == Family::kHd);
      *support = ours ? ks::kSupportGet : 0;
      return S_OK;
    }
    *support = answers_->Byte() & 3;
    return S_OK;
  }

  // ---- IKsControl
  HRESULT KsMethod(const ks::KsIdentifier*, uint32_t, void* data, uint32_t size,
                   uint32_t* returned) override {
    HRESULT hr = answers_->Result();
    // Nothing is filled when data is null, but one result byte is consumed all the same.
    if (hr == S_OK && data) answers_->Fill(data, size);
    if (returned) *returned = size;
    return hr;
  }
  HRESULT KsEvent(const ks::KsIdentifier*, uint32_t, void*, uint32_t,
                  uint32_t*) override {
    return answers_->Result();
  }

  // ---- IAMVideoProcAmp
  HRESULT GetRange(int32_t, int32_t* minimum, int32_t* maximum,
                   int32_t* stepping, int32_t* defaultValue,
                   int32_t* caps) override {
    HRESULT hr = answers_->Result();
    // All five outputs come from input even when the call fails. This lets handlers see a stepping
    // of zero or a minimum above the maximum.
    for (int32_t* p : {minimum, maximum, stepping, defaultValue, caps}) {
      *p = static_cast<int32_t>(answers_->U32());
    }
    return hr;
  }
  HRESULT Set(int32_t, int32_t, int32_t) override { return answers_->Result(); }
  HRESULT Get(int32_t, int32_t* value, int32_t* flags) override {
    *value = static_cast<int32_t>(answers_->U32());
    *flags = static_cast<int32_t>(answers_->U32());
    return answers_->Result();
  }

  // ---- IOrdalisFilterControl: records of their stated sizes; counts,
  // lengths and capacities handed back are anything at all.
  HRESULT GetDeviceInformation(uint8_t* r) override {
    return Record(r, ks::kOrdalisDeviceInfoSize);
  }
  HRESULT GetHardwareText(char16_t* text, uint32_t* capacity) override {
    HRESULT hr = answers_->Result();
    if (hr != S_OK) return hr;
    // The caller's *capacity is taken as the buffer size in characters: a capacity of 256 fills
    // 512 bytes. It is then replaced by any 32-bit value, which may exceed the buffer.
    answers_->Fill(text, *capacity * sizeof(char16_t));
    *capacity = answers_->U32();
    return hr;
  }
  HRESULT RegisterEvent(int32_t, uint32_t, uint32_t,
                        ks::OrdalisEventRegistration* out) override {
    out->word0 = answers_->U32();
    out->word1 = answers_->U32();
    return answers_->Result();
  }
  HRESULT UnregisterEvent(uint32_t, uint32_t) override { return S_OK; }
  HRESULT GetInputSourceCount(uint32_t* count) override {
    *count = answers_->U32();
    return answers_->Result();
  }
  HRESULT GetInputSources(uint32_t* sources, uint32_t* count) override {
    HRESULT hr = answers_->Result();
    if (hr != S_OK) return hr;
    // The fill is clamped to kOrdalisMaxInputSources four-byte entries, whatever count the caller
    // passes. The count handed back afterwards is not clamped.
    answers_->Fill(sources,
                   std::min<uint32_t>(*count, ks::kOrdalisMaxInputSources) * 4);
    *count = answers_->U32();
    return hr;
  }
  HRESULT SetAutoInputSelect(int32_t) override { return answers_->Result(); }
  HRESULT GetAutoInputSelect(uint8_t* automatic) override {
    return Record(automatic, 1);
  }
  HRESULT SelectInput(uint32_t) override { return answers_->Result(); }
  HRESULT GetCurrentInput(uint32_t* input) override { return Record(input, 4); }
  HRESULT SetEdid(const uint8_t*, int32_t) override {
    return answers_->Result();
  }
  HRESULT GetEdid(uint8_t* data, int32_t* length) override {
    HRESULT hr = answers_->Result();
    if (hr != S_OK) return hr;
    // A zero or negative length fills nothing. The length handed back may be negative or larger
    // than the buffer.
    if (*length > 0) answers_->Fill(data, static_cast<size_t>(*length));
    *length = static_cast<int32_t>(answers_->U32());
    return hr;
  }
  HRESULT GetSignalInfo(uint8_t* r) override {
    return Record(r, ks::kOrdalisSignalSize);
  }
  HRESULT GetStatus(uint8_t* r) override {
    return Record(r, ks::kOrdalisStatusSize);
  }
  HRESULT GetExtraStatus(uint8_t* r) override {
    return Record(r, ks::kOrdalisExtraStatusSize);
  }
  HRESULT GetHdmiSupport(uint32_t* supported) override {
    return Record(supported, 4);
  }
  HRESULT GetInfoFrame(uint32_t, uint8_t* r) override {
    return Record(r, ks::kOrdalisInfoFrameSize);
  }
  HRESULT SetProcessing(const uint8_t*) override { return answers_->Result(); }
  HRESULT GetProcessing(uint8_t* r) override {
    return Record(r, ks::kOrdalisProcessingSize);
  }
  HRESULT SetSamplingPhase(uint8_t) override { return answers_->Result(); }
  HRESULT GetSamplingPhase(uint8_t* phase) override { return Record(phase, 1); }
  HRESULT SetAutoPhase(int32_t) override { return answers_->Result(); }
  HRESULT GetVideoTiming(uint8_t* r, uint32_t) override {
    return Record(r, ks::kOrdalisTimingSize);
  }
  HRESULT SetSampling(const uint8_t*) override { return answers_->Result(); }

  // ---- IHidTransport: one interface, of the capture device.
  std::vector<ks::HidInterfaceEntry> EnumerateInterfaces() override {
    // Families other than kHid list no interface, so the HID transport stays unused for them.
    if (family_ != Family::kHid) return {};
    return {ks::HidInterfaceEntry{kHidPath, hidParent_}};
  }
  std::unique_ptr<IHidDevice> OpenInterface(const std::string& path) override {
    // Any other path yields null, as a missing device would.
    if (path != kHidPath) return nullptr;
    return std::make_unique<FuzzHidDevice>(answers_);
  }

 private:
  ~FuzzFilter() override = default;

  // Shared by the fixed-size getters: one result byte, then exactly size bytes, but only on
  // success.
  HRESULT Record(void* out, size_t size) {
    HRESULT hr = answers_->Result();
    if (hr == S_OK) answers_->Fill(out, size);
    return hr;
  }

  const Family family_;
  Answers* answers_;
  const std::u16string hidParent_;
  std::atomic<uint32_t> refs_{1};
};

void CheckTerminated(const char* text, size_t size) {
  // Aborts when no zero byte lies within size. This turns a text handed out without its terminator
  // into a crash the fuzzer records.
  if (!std::memchr(text, 0, size)) std::abort();
}

// Results are ignored here; only what the sanitizers and crashes reveal matters. The arguments
// cover out-of-range types and the int extremes.
void CallHdExports(VQP_PROPERTY_HANDLE h) {
  int a = 0, b = 0, c = 0, d = 0, p[6];
  char lo = 0, hi = 0, def = 0;
  unsigned char frame[72], aksv[5], repeater[647] = {};
  VQPHD_IsAutoDetectInputType(h);
  VQPHD_SetAutoDetectInputType(h, 1);
  VQPHD_GetSupportedInputTypes(h, &a);
  VQPHD_GetInputType(h, &a);
  // The list includes -1 and 40, beyond the ends of any type range that the other values cover.
  for (int type : {-1, 0, 1, 2, 5, 6, 40}) VQPHD_SetInputType(h, type);
  VQPHD_IsSignalPresent(h);
  VQPHD_IsSignalProgressive(h);
  VQPHD_IsSignalChanged(h);
  VQPHD_GetSignalFormat(h, &a, &b, &c);
  VQPHD_GetScaleType(h, &a);
  VQPHD_SetScaleType(h, 1);
  VQPHD_GetDeinterlaceType(h, &a);
  VQPHD_SetDeinterlaceType(h, 3);
  VQPHD_GetFlipMode(h, &a, &b);
  VQPHD_SetFlipMode(h, 1, 0);
  VQPHD_GetRGBComponentProcParam(h, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  VQPHD_SetRGBComponentProcParam(h, 1, 2, 3, 4, 5, 6);
  VQPHD_GetSamplingPhaseRange(h, &lo, &hi, &def);
  VQPHD_GetSamplingPhase(h, &lo);
  VQPHD_SetSamplingPhase(h, 0, 20);
  VQPHD_GetSamplingCountRange(h, &a, &b, &c);
  VQPHD_GetSamplingCount(h, &a);
  // The counts include both int extremes, zero, and values on either side of typical counts, to
  // reach every clamping and arithmetic branch.
  for (int count : {INT32_MIN, -1, 0, 600, 2000, 5000, INT32_MAX}) {
    VQPHD_SetSamplingCount(h, count);
  }
  VQPHD_GetDefClip(h, &a, &b, &c, &d);
  VQPHD_GetClip(h, &a, &b, &c, &d);
  // Mixing INT32_MAX and INT32_MIN makes any sum or difference of the clip edges leave the int
  // range.
  VQPHD_SetClip(h, INT32_MAX, INT32_MIN, INT32_MAX, 5);
  VQPHD_IsHDMIPropertySupported(h);
  // Asks for each info frame type from 0 through 6. Each answer lands in the 72-byte frame.
  for (int type = 0; type <= 6; ++type) VQPHD_GetHDMIInfoFrame(h, type, frame);
  VQPHD_GetAKSV(h, aksv);
  VQPHD_SetRepeaterMode(h, repeater);
  // The EDID length from the device, with and without a buffer, and a
  // buffer of exactly the largest EDID.
  unsigned char edid[256];
  int length = 0;
  VQPHD_GetEDID(h, nullptr, &length);
  length = sizeof(edid);
  VQPHD_GetEDID(h, edid, &length);
  length = 10;
  VQPHD_GetEDID(h, edid, &length);
  VQPHD_SetEDID(h, edid, sizeof(edid));
  // The same variable receives all three range outputs; only writes out of bounds matter, not the
  // values.
  int32_t v;
  for (int index = 0; index <= 5; ++index) {
    VQPHD_GetVideoProcParamRange(h, index, &v, &v, &v);
    VQPHD_GetVideoProcParam(h, index, &v);
  }
  VQPHD_EnableEventNotify(h, 0, 0);
  // Event 9 is asked for next to event 0, as an index that may lie outside the handler's table.
  VQPHD_EnableEventNotify(h, 9, 0);
  VQPHD_GetHDCPStatus(h, &a);
  VQPHD_SetHDCPContent(h, 1);
  VQPHD_GetHDCPContent(h, &a);
}

void CallCvbsExports(VQP_PROPERTY_HANDLE h) {
  int a = 0, b = 0, c = 0, d = 0;
  VQPCVBS_IsSignalPresent(h);
  VQPCVBS_IsSignalChanged(h);
  VQPCVBS_GetSignalFormat(h, &a, &b, &c);
  VQPCVBS_IsSquarePixelMode(h);
  VQPCVBS_SetSquarePixelMode(h, 1);
  VQPCVBS_GetClip(h, &a, &b, &c, &d);
  VQPCVBS_SetClip(h, 8, 8, 704, 560);
  // The size is set close to the int limit, so any right edge computed from it nears overflow.
  VQPCVBS_SetClip(h, 0, 0, INT32_MAX - 1, INT32_MAX - 1);
  VQPCVBS_GetScaleType(h, &a);
  VQPCVBS_SetScaleType(h, 1);
  VQPCVBS_GetDeinterlaceType(h, &a);
  VQPCVBS_SetDeinterlaceType(h, 1);
}

void CallHidExports(VQP_PROPERTY_HANDLE h) {
  int a = 0, b = 0, c = 0;
  VQPHID_IsSignalPresent(h);
  VQPHID_IsSignalChanged(h);
  VQPHID_IsSignalProgressive(h);
  VQPHID_GetSignalFormat(h, &a, &b, &c);
}

void CallGeneralExports(VQP_PROPERTY_HANDLE h) {
  char serial[VQP_SERIAL_BUFFER_SIZE];
  // Filling with 'x' ensures that a zero found by CheckTerminated was written by the library.
  std::memset(serial, 'x', sizeof(serial));
  if (VQP_GetSerialNo(h, serial) == S_OK)
    CheckTerminated(serial, sizeof(serial));
  // The PCIe family writes only the first text; the second keeps what
  // was there (terminated here).
  VQP_HARDWARE_INFO info;
  // Each char16_t becomes 0x4141, which is non-zero, so the find below reports any text the
  // library leaves unterminated.
  std::memset(&info, 0x41, sizeof(info));
  info.text2[31] = 0;
  if (VQP_GetHardwareInfo(h, &info) == S_OK) {
    if (std::find(info.text, info.text + 256, u'\0') == info.text + 256)
      std::abort();
    if (std::find(info.text2, info.text2 + 32, u'\0') == info.text2 + 32)
      std::abort();
  }
  char version, hardware;
  int build, value4;
  // The outputs are left unchecked; the call runs only so that the sanitizers can see reads and
  // writes out of bounds.
  VQP_GetFirmwareVerInfoEx(h, &version, &build, &value4, &hardware);
  uint32_t values[2];
  VQP_GetFeatureData(h, 1, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two header bytes are needed, for the family and the HID variant; shorter inputs are skipped.
  if (size < 2) return 0;
  const Family family = static_cast<Family>(data[0] % 4);
  // The HID device is the maker's two-report one or another.
  const bool twoReports = data[1] & 1;
  // The driver's answers start after the two header bytes.
  Answers answers(data + 2, size - 2);
  const std::u16string parent =
      twoReports ? u"USB\\VID_7E51&PID_0004&MI_04\\1-2&0&0004"
                 : u"USB\\VID_7E51&PID_0010&MI_04\\1-2&0&0004";
  // The device path handed to the handler. twoReports picks it, together with the matching HID
  // parent above.
  const wchar_t* path =
      twoReports ? L"\\\\?\\usb#vid_7e51&pid_0004&mi_00#1-2&0&0000#{g}"
                 : L"\\\\?\\usb#vid_7e51&pid_0010&mi_00#1-2&0&0000#{g}";
  // The filter is created with one reference. The handler receives its IKsPropertySet face.
  auto* filter = new FuzzFilter(family, &answers, parent);
  CVQPropertyHandler* handler = vqp::OpenPropertyHandler(
      static_cast<IKsPropertySet*>(filter), path, nullptr);
  // A null handler means the open failed; the filter is still released below.
  if (handler) {
    CallGeneralExports(handler);
    // The PCIe family's type shares the HD exports.
    switch (VQP_GetDeviceType(handler)) {
      case VQP_DEVICE_TYPE_HD:
      case VQP_DEVICE_TYPE_ORDALIS: CallHdExports(handler); break;
      case VQP_DEVICE_TYPE_CVBS: CallCvbsExports(handler); break;
      case VQP_DEVICE_TYPE_USB_HID: CallHidExports(handler); break;
      default: break;
    }
    // The handle is closed first, so the filter is freed only after the handler has dropped any
    // references it took.
    VQP_ClosePropertyHandle(handler);
  }
  static_cast<IKsPropertySet*>(filter)->Release();
  return 0;
}
