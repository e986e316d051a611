// The simulated capture filter: one reference-counted object that offers
// the interfaces of property/ks/ over a SimDevice model.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "port/file_util.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

#include "property/ks/hid_transport.h"
#include "property/ks/ks_control.h"
#include "property/ks/ordalis_filter.h"
#include "property/ks/property_sets.h"
#include "property/ks/video_proc_amp.h"
#include "property/le_bytes.h"
#include "simdevice/sim_device.h"

namespace simdevice {

namespace {

// Path under which EnumerateInterfaces lists the device's own HID interface, listed after any
// decoys. OpenInterface treats this path as the device's own interface only while hasHid_ is set.
constexpr char kOwnHidPath[] = "sim-hid:device";
// Placeholder set passed to Record for writes that are keyed by a number but not by a property
// set, such as proc amp and family control writes.
const ks::Guid kNoSet = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// KsMethod checks this before searching kMethods. For kNone and kUsbHid, every method call ends in
// kSimSetNotFound.
bool HasMethods(SimFamily family) {
  return family != SimFamily::kNone && family != SimFamily::kUsbHid;
}

}  // namespace

// An open handle on one simulated HID interface. own_ is true for the device's own interface and
// false for a decoy. A decoy handle opens, but its reads return false.
class SimHidDevice : public IHidDevice {
 public:
  SimHidDevice(std::shared_ptr<SimDevice> device, bool own)
      : device_(std::move(device)), own_(own) {
    // The constructor increments the device's count of open HID handles under the device lock, and
    // the destructor decrements it under the same lock. The count therefore equals the number of
    // live handles.
    port::MutexLock lock(device_->mutex_);
    ++device_->openHidDevices_;
  }
  ~SimHidDevice() override {
    port::MutexLock lock(device_->mutex_);
    --device_->openHidDevices_;
  }

  // The report id is read from report[0]. On success, bytes 1..length-1 are cleared first and then
  // min(length, report size) bytes are copied. For example, a 64-byte buffer receiving a 10-byte
  // report ends with 54 zero bytes, and a report longer than the buffer is cut to length.
  bool GetInputReport(uint8_t* report, size_t length) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    // A failing operation check returns false before own_ is looked at, so decoy handles fail the
    // same way.
    if (!report || length == 0 || FAILED(d.CheckLocked(SimOp::kHidReport))) {
      return false;
    }
    if (!own_) return false;
    std::vector<uint8_t> r = d.HidReportLocked(report[0]);
    if (r.empty()) return false;
    // The clearing starts at byte 1 because byte 0 carries the report id, which the copy below
    // overwrites anyway.
    std::memset(report + 1, 0, length - 1);
    std::memcpy(report, r.data(), std::min(length, r.size()));
    return true;
  }

  // Like the platform call it stands for: a serial longer than the buffer
  // arrives without a terminator.
  bool GetSerialNumberString(char16_t* serial, size_t capacity) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    if (!serial || capacity == 0 || FAILED(d.CheckLocked(SimOp::kHidSerial))) {
      return false;
    }
    if (!own_) return false;
    // The +1 takes in the terminator from c_str. For a 12-character serial, capacity 20 copies 13
    // units including the zero. Capacity 8 copies 8 units with no terminator.
    const size_t n = std::min(capacity, d.hidSerial_.size() + 1);
    std::memcpy(serial, d.hidSerial_.c_str(), n * sizeof(char16_t));
    return true;
  }

 private:
  std::shared_ptr<SimDevice> device_;
  const bool own_;
};

// One object implements every interface. QueryInterface returns casts of this, so all interfaces
// share refs_ and device_. Device-touching methods take the device lock, let CheckLocked decide
// whether the operation fails, and then read or change the device's state.
class SimFilter : public IKsPropertySet,
                  public IKsControl,
                  public IAMVideoProcAmp,
                  public IOrdalisFilterControl,
                  public IHidTransport {
 public:
  // refs_ starts at 1, so whoever creates the filter holds the first reference.
  explicit SimFilter(std::shared_ptr<SimDevice> device)
      : device_(std::move(device)) {}

  // ---- IUnknown
  HRESULT QueryInterface(const ks::Guid& iid, void** object) override {
    // *object is cleared before any match, so it is null on every failure path.
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered whatever the device offers, through the IKsPropertySet base, the same
    // base that CreateSimFilter returns. Every other interface also needs device_->Offers to
    // agree.
    if (iid == ks::IID_IUnknown) {
      *object = static_cast<IKsPropertySet*>(this);
    } else if (iid == ks::IID_IKsPropertySet &&
               device_->Offers(SimInterface::kPropertySet)) {
      *object = static_cast<IKsPropertySet*>(this);
    } else if (iid == ks::IID_IKsControl &&
               device_->Offers(SimInterface::kControl)) {
      *object = static_cast<IKsControl*>(this);
    } else if (iid == ks::IID_IAMVideoProcAmp &&
               device_->Offers(SimInterface::kProcAmp)) {
      *object = static_cast<IAMVideoProcAmp*>(this);
    } else if (iid == ks::IID_IOrdalisFilterControl &&
               device_->Offers(SimInterface::kFamilyControl)) {
      *object = static_cast<IOrdalisFilterControl*>(this);
    } else if (iid == ks::IID_IHidTransport &&
               device_->Offers(SimInterface::kHidTransport)) {
      *object = static_cast<IHidTransport*>(this);
    }
    if (!*object) return E_NOINTERFACE;
    // Each pointer handed out carries its own reference, which the caller must Release.
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  // The object deletes itself when the count reaches zero. The destructor is private, so this is
  // the only way it is destroyed.
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    // left is a local copy, so returning it after the delete does not touch the object.
    return left;
  }

  // ---- IKsPropertySet
  HRESULT Set(const ks::Guid& set, uint32_t id, const void*, uint32_t,
              const void* data, uint32_t dataSize) override {
    // The stored block fixes the size: dataSize must be at least block.size(). Only that many
    // bytes are copied and recorded, and any extra is ignored.
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kPropertySet);
    if (FAILED(hr)) return hr;
    auto it = d.blocks_.find(SimDevice::MakeKey(set, id));
    if (it == d.blocks_.end() || !(it->second.support & ks::kSupportSet)) {
      return kSimSetNotFound;
    }
    std::vector<uint8_t>& block = it->second.data;
    if (!data || dataSize < block.size()) return kSimBadBuffer;
    std::memcpy(block.data(), data, block.size());
    d.Record(SimWrite::Kind::kProperty, set, id, data, block.size());
    // Writing property 8 of the HDMI set also replaces the EDID. Bytes 0..3 hold a little-endian
    // length, clamped to 0..256, and the EDID is the bytes after them. For example, length -5
    // gives an empty EDID and length 300 takes 256 bytes.
    if (set == ks::kHdmiPropertySet && id == 8) {
      const int32_t length = static_cast<int32_t>(vqp::ReadLe32(block.data()));
      const size_t n = length < 0 ? 0 : std::min<size_t>(length, 256);
      d.edid_.assign(block.begin() + 4, block.begin() + 4 + n);
    }
    return S_OK;
  }

  HRESULT Get(const ks::Guid& set, uint32_t id, const void*, uint32_t,
              void* data, uint32_t dataSize, uint32_t* returned) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    // *returned is zeroed before any check, so it reads 0 on every failure.
    if (returned) *returned = 0;
    HRESULT hr = d.CheckLocked(SimOp::kPropertyGet);
    if (FAILED(hr)) return hr;
    auto it = d.blocks_.find(SimDevice::MakeKey(set, id));
    // A block that exists but lacks kSupportGet fails exactly as a missing one does.
    if (it == d.blocks_.end() || !(it->second.support & ks::kSupportGet)) {
      return kSimSetNotFound;
    }
    const std::vector<uint8_t>& block = it->second.data;
    // A buffer larger than the block is accepted, and *returned tells how much of it was filled.
    if (!data || dataSize < block.size()) return kSimBadBuffer;
    std::memcpy(data, block.data(), block.size());
    if (returned) *returned = static_cast<uint32_t>(block.size());
    return S_OK;
  }

  // The flags are reported even for a block that allows neither get nor set. A null support
  // pointer still returns S_OK.
  HRESULT QuerySupported(const ks::Guid& set, uint32_t id,
                         uint32_t* support) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kQuerySupported);
    if (FAILED(hr)) return hr;
    auto it = d.blocks_.find(SimDevice::MakeKey(set, id));
    if (it == d.blocks_.end()) return kSimSetNotFound;
    if (support) *support = it->second.support;
    return S_OK;
  }

  // ---- IKsControl
  // The header is checked first, then whether the device is there and has
  // the maker's methods at all; the method itself is looked up in kMethods.
  HRESULT KsMethod(const ks::KsIdentifier* method, uint32_t methodSize,
                   void* data, uint32_t dataSize, uint32_t* returned) override;

  HRESULT KsEvent(const ks::KsIdentifier* event, uint32_t eventSize, void* data,
                  uint32_t dataSize, uint32_t* returned) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    if (returned) *returned = 0;
    // A NULL header disables: the driver drops the registration even when
    // the device is gone, as it does on the way out.
    if (!event && eventSize == 0) return DisableEventLocked(d, data, dataSize);
    // Unlike disabling, registering is subject to the device's operation check.
    HRESULT hr = d.CheckLocked(SimOp::kEvent);
    if (FAILED(hr)) return hr;
    if (!event || eventSize < sizeof(ks::KsIdentifier)) return E_INVALIDARG;
    if (event->set != ks::kEventSet) return kSimSetNotFound;
    if (!data || dataSize < sizeof(ks::KsEventData)) return kSimBadBuffer;
    ks::KsEventData request;
    std::memcpy(&request, data, sizeof(request));
    // Only enable requests that use event-handle notification with a non-negative handle are
    // accepted.
    if (event->flags != ks::kEventEnable ||
        request.notificationType != ks::kNotifyEventHandle ||
        request.eventHandle < 0) {
      return E_INVALIDARG;
    }
    // The set is kept as its raw GUID bytes. The handle and notification type are what
    // DisableEventLocked later matches on.
    d.ksEvents_.push_back(SimDevice::KsEventRegistration{
        std::string(reinterpret_cast<const char*>(&event->set),
                    sizeof(ks::Guid)),
        event->id, request.eventHandle, request.notificationType});
    d.Record(SimWrite::Kind::kEvent, event->set, event->id, data,
             sizeof(request));
    return S_OK;
  }

  // ---- IAMVideoProcAmp
  HRESULT GetRange(int32_t property, int32_t* minimum, int32_t* maximum,
                   int32_t* stepping, int32_t* defaultValue,
                   int32_t* capsFlags) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kProcAmpRange);
    if (FAILED(hr)) return hr;
    auto it = d.procAmps_.find(property);
    if (it == d.procAmps_.end()) return kSimSetNotFound;
    // The property is looked up before the pointers are checked, so an unknown property gives
    // kSimSetNotFound even when the outputs are null.
    if (!minimum || !maximum || !stepping || !defaultValue || !capsFlags)
      return E_POINTER;
    *minimum = it->second.minimum;
    *maximum = it->second.maximum;
    *stepping = it->second.stepping;
    *defaultValue = it->second.defaultValue;
    *capsFlags = it->second.caps;
    return S_OK;
  }

  HRESULT Set(int32_t property, int32_t value, int32_t flags) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kProcAmpSet);
    if (FAILED(hr)) return hr;
    auto it = d.procAmps_.find(property);
    if (it == d.procAmps_.end()) return kSimSetNotFound;
    // Both bounds are inclusive. Flags are stored as given.
    if (value < it->second.minimum || value > it->second.maximum)
      return E_INVALIDARG;
    it->second.value = value;
    it->second.flags = flags;
    // The recorded data is the value followed by the flags, each 4 bytes little-endian, keyed by
    // the property number.
    uint8_t record[8];
    vqp::WriteLe32(record, static_cast<uint32_t>(value));
    vqp::WriteLe32(record + 4, static_cast<uint32_t>(flags));
    d.Record(SimWrite::Kind::kProcAmp, kNoSet, static_cast<uint32_t>(property),
             record, sizeof(record));
    return S_OK;
  }

  HRESULT Get(int32_t property, int32_t* value, int32_t* flags) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kProcAmpGet);
    if (FAILED(hr)) return hr;
    auto it = d.procAmps_.find(property);
    if (it == d.procAmps_.end()) return kSimSetNotFound;
    if (!value || !flags) return E_POINTER;
    *value = it->second.value;
    *flags = it->second.flags;
    return S_OK;
  }

  // ---- IOrdalisFilterControl
  HRESULT GetDeviceInformation(uint8_t* record) override {
    // Reads family record 3, the record that CreateSimulatedCaptureFilter fills with the serial.
    return FamilyGet(3, record, ks::kOrdalisDeviceInfoSize);
  }
  HRESULT GetHardwareText(char16_t* text, uint32_t* capacity) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kFamilyControl);
    if (FAILED(hr)) return hr;
    // *capacity counts characters including the terminator, and it is updated to the count
    // written. For example, a 10-character text with capacity 4 gives 3 characters, a zero, and
    // *capacity 4. Capacity 20 gives all 10 characters and *capacity 11.
    if (!text || !capacity || *capacity == 0) return E_POINTER;
    const size_t n = std::min<size_t>(*capacity - 1, d.hardwareText_.size());
    std::memcpy(text, d.hardwareText_.data(), n * sizeof(char16_t));
    text[n] = 0;
    *capacity = static_cast<uint32_t>(n + 1);
    return S_OK;
  }
  HRESULT RegisterEvent(int32_t event, uint32_t, uint32_t mask,
                        ks::OrdalisEventRegistration* out) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kFamilyControl);
    if (FAILED(hr)) return hr;
    if (!out || event < 0) return E_INVALIDARG;
    // word0 comes from a per-device counter, so each registration gets a new value. The mask is
    // echoed back unchanged.
    const uint32_t word0 = d.nextRegistration_++;
    d.familyRegistrations_.push_back(
        SimDevice::FamilyRegistration{word0, mask, event});
    *out = ks::OrdalisEventRegistration{word0, mask};
    // The returned registration is recorded as family control write 8.
    d.Record(SimWrite::Kind::kFamilyControl, kNoSet, 8, out, sizeof(*out));
    return S_OK;
  }
  HRESULT UnregisterEvent(uint32_t word0, uint32_t) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    auto& regs = d.familyRegistrations_;
    auto it = std::find_if(regs.begin(), regs.end(),
                           [word0](const auto& r) { return r.word0 == word0; });
    // An unknown word0, including one already unregistered, gives E_INVALIDARG.
    if (it == regs.end()) return E_INVALIDARG;
    regs.erase(it);
    // Unregistering works even on a vanished device: the driver drops it.
    return S_OK;
  }
  HRESULT GetInputSourceCount(uint32_t* count) override {
    return FamilyGet(11, reinterpret_cast<uint8_t*>(count), sizeof(*count));
  }
  // Fills at most *count entries (16 at most) and sets *count to the
  // entries filled.
  HRESULT GetInputSources(uint32_t* sources, uint32_t* count) override {
    // The capacity is clamped to kOrdalisMaxInputSources entries of 4 bytes. FamilyGet writes
    // capacity*4 bytes, zero-padded past the stored record.
    if (!count) return E_POINTER;
    const uint32_t capacity =
        std::min<uint32_t>(*count, ks::kOrdalisMaxInputSources);
    HRESULT hr =
        FamilyGet(12, reinterpret_cast<uint8_t*>(sources), capacity * 4);
    if (SUCCEEDED(hr)) {
      // The lock is taken again because FamilyGet released it. For example, *count 20 with 3
      // stored entries gives capacity 16, writes 64 bytes, and sets *count to 3.
      port::MutexLock lock(device_->mutex_);
      const size_t stored = device_->familyRecords_[12].size() / 4;
      *count = static_cast<uint32_t>(std::min<size_t>(capacity, stored));
    }
    return hr;
  }
  HRESULT SetAutoInputSelect(int32_t automatic) override {
    // The write is recorded at position 15 and kept as record 16, so GetAutoInputSelect returns
    // the low byte of what was set.
    return FamilySet(15, &automatic, sizeof(automatic), 16);
  }
  HRESULT GetAutoInputSelect(uint8_t* automatic) override {
    return FamilyGet(16, automatic, 1);
  }
  HRESULT SelectInput(uint32_t input) override {
    // The write is recorded at position 20 and kept as record 21, so GetCurrentInput returns the
    // input just selected.
    return FamilySet(20, &input, sizeof(input), 21);
  }
  HRESULT GetCurrentInput(uint32_t* input) override {
    return FamilyGet(21, reinterpret_cast<uint8_t*>(input), sizeof(*input));
  }
  HRESULT SetEdid(const uint8_t* data, int32_t length) override {
    // Length 0 with null data is allowed and leaves the EDID empty.
    if (length < 0 || length > 256 || (length > 0 && !data))
      return E_INVALIDARG;
    HRESULT hr = FamilySet(24, data, static_cast<size_t>(length));
    if (SUCCEEDED(hr)) {
      port::MutexLock lock(device_->mutex_);
      device_->edid_.assign(data, data + length);
      // Clearing the flag makes GetEdid report the real size again instead of the device's
      // separate length value.
      device_->familyEdidLengthSet_ = false;
    }
    return hr;
  }
  HRESULT GetEdid(uint8_t* data, int32_t* length) override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kFamilyControl);
    if (FAILED(hr)) return hr;
    // On entry *length is the buffer's capacity and must cover the whole EDID.
    if (!data || !length || *length < static_cast<int32_t>(d.edid_.size())) {
      return E_INVALIDARG;
    }
    std::memcpy(data, d.edid_.data(), d.edid_.size());
    *length = d.familyEdidLengthSet_ ? d.familyEdidLength_
                                     : static_cast<int32_t>(d.edid_.size());
    return S_OK;
  }
  HRESULT GetSignalInfo(uint8_t* record) override {
    return FamilyGet(26, record, ks::kOrdalisSignalSize);
  }
  HRESULT GetStatus(uint8_t* record) override {
    return FamilyGet(27, record, ks::kOrdalisStatusSize);
  }
  HRESULT GetExtraStatus(uint8_t* record) override {
    return FamilyGet(28, record, ks::kOrdalisExtraStatusSize);
  }
  HRESULT GetHdmiSupport(uint32_t* supported) override {
    return FamilyGet(29, reinterpret_cast<uint8_t*>(supported),
                     sizeof(*supported));
  }
  HRESULT GetInfoFrame(uint32_t kind, uint8_t* record) override {
    // Info frames are kept at positions 1000 + kind, so kind 2 is read from record 1002.
    return FamilyGet(static_cast<int>(1000 + kind), record,
                     ks::kOrdalisInfoFrameSize);
  }
  HRESULT SetProcessing(const uint8_t* record) override {
    // The record is written at position 40 and, only after that succeeds, copied into record 41
    // for GetProcessing.
    HRESULT hr = FamilySet(40, record, ks::kOrdalisProcessingSize);
    if (SUCCEEDED(hr)) {
      port::MutexLock lock(device_->mutex_);
      device_->familyRecords_[41].assign(record,
                                         record + ks::kOrdalisProcessingSize);
    }
    return hr;
  }
  HRESULT GetProcessing(uint8_t* record) override {
    return FamilyGet(41, record, ks::kOrdalisProcessingSize);
  }
  HRESULT SetSamplingPhase(uint8_t phase) override {
    // The phase is recorded at position 58 and kept at 59, where GetSamplingPhase reads it.
    return FamilySet(58, &phase, 1, 59);
  }
  HRESULT GetSamplingPhase(uint8_t* phase) override {
    return FamilyGet(59, phase, 1);
  }
  HRESULT SetAutoPhase(int32_t automatic) override {
    // The value is recorded and kept at the same position, 60.
    return FamilySet(60, &automatic, sizeof(automatic), 60);
  }
  HRESULT GetVideoTiming(uint8_t* record, uint32_t count) override {
    // Exactly one timing record per call is accepted.
    if (count != 1) return E_INVALIDARG;
    return FamilyGet(63, record, ks::kOrdalisTimingSize);
  }
  // The new count (bytes 24 and 25 of the record) becomes the signal
  // record's current count.
  HRESULT SetSampling(const uint8_t* record) override {
    // After a successful write, the signal record is padded with zeros to kOrdalisSignalSize,
    // keeping the bytes it already had. Bytes 24 and 25 of the new record are then copied into
    // bytes 58 and 59 of the signal record. For example, 0x20 and 0x03 land at 58 and 59, so
    // GetSignalInfo then returns them.
    HRESULT hr = FamilySet(64, record, ks::kOrdalisSamplingSize);
    if (SUCCEEDED(hr)) {
      port::MutexLock lock(device_->mutex_);
      std::vector<uint8_t>& signal = device_->familyRecords_[26];
      signal.resize(ks::kOrdalisSignalSize, 0);
      signal[58] = record[24];
      signal[59] = record[25];
    }
    return hr;
  }

  // ---- IHidTransport
  std::vector<ks::HidInterfaceEntry> EnumerateInterfaces() override {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    std::vector<ks::HidInterfaceEntry> list;
    // A vanished device lists nothing, neither decoys nor its own interface.
    if (d.vanished_) return list;
    // Decoys come first, in their stored order, and the own interface comes last.
    for (const SimHidDecoy& decoy : d.decoys_) {
      list.push_back(ks::HidInterfaceEntry{decoy.path, decoy.parentInstanceId});
    }
    if (d.hasHid_) {
      list.push_back(
          ks::HidInterfaceEntry{kOwnHidPath, d.HidParentInstanceIdLocked()});
    }
    return list;
  }

  // The lock is scoped so that it is released before the handle is built, because SimHidDevice's
  // constructor takes the same lock. A decoy must exist and have opens set. The nothrow allocation
  // can also yield an empty pointer.
  std::unique_ptr<IHidDevice> OpenInterface(const std::string& path) override {
    bool own = false;
    {
      SimDevice& d = *device_;
      port::MutexLock lock(d.mutex_);
      if (FAILED(d.CheckLocked(SimOp::kHidOpen))) return nullptr;
      if (path == kOwnHidPath && d.hasHid_) {
        own = true;
      } else {
        auto it = std::find_if(
            d.decoys_.begin(), d.decoys_.end(),
            [&path](const SimHidDecoy& x) { return x.path == path; });
        if (it == d.decoys_.end() || !it->opens) return nullptr;
      }
    }
    return std::unique_ptr<IHidDevice>(new (std::nothrow)
                                           SimHidDevice(device_, own));
  }

 private:
  // The destructor is private so that only Release can end the object's life.
  ~SimFilter() override = default;

  // ---- the maker's methods (KsMethod)
  struct MethodCall {
    const ks::KsIdentifier& method;
    uint8_t* block;      // the in-and-out data block, may be NULL
    uint32_t size;       // its size in bytes
    uint32_t* returned;  // may be NULL; 0 unless the method says otherwise
  };
  // Each runs with the device's lock held (the analysis does not follow the
  // call through the table, so each states it).
  using MethodHandler = HRESULT (*)(SimDevice& d, const MethodCall& call);
  // kMethods compares set by value through the pointer, together with id.
  struct MethodEntry {
    const ks::Guid* set;
    uint32_t id;
    MethodHandler handler;
  };
  static const MethodEntry kMethods[];

  // Copies a fixed answer of size bytes into the block.
  static HRESULT Answer(SimDevice& d, const MethodCall& call, SimOp op,
                        const void* from, uint32_t size) REQUIRES(d.mutex_) {
    HRESULT hr = d.CheckLocked(op);
    if (FAILED(hr)) return hr;
    if (!call.block || call.size < size) return kSimBadBuffer;
    std::memcpy(call.block, from, size);
    if (call.returned) *call.returned = size;
    return S_OK;
  }

  static HRESULT DeviceInfoMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    return Answer(d, call, SimOp::kDeviceInfo, &d.deviceInfo_,
                  ks::kDeviceInfoSize);
  }

  static HRESULT HardwareVersionMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    uint8_t v[4];
    // The hardware version is answered as 4 little-endian bytes.
    vqp::WriteLe32(v, d.hardwareVersion_);
    return Answer(d, call, SimOp::kHardwareVersion, v, sizeof(v));
  }

  static HRESULT HardwareInfoMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    return Answer(d, call, SimOp::kHardwareInfo, &d.hardwareInfo_,
                  ks::kHardwareInfoSize);
  }

  static HRESULT FlashEraseMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    // The data block is ignored. The whole flash is set to 0xFF, and the erase is recorded with no
    // data.
    HRESULT hr = d.CheckLocked(SimOp::kFlashErase);
    if (FAILED(hr)) return hr;
    std::fill(d.flash_.begin(), d.flash_.end(), 0xFF);
    d.Record(SimWrite::Kind::kMethod, call.method.set, call.method.id, nullptr,
             0);
    return S_OK;
  }

  // A flash block {offset, length, data}: length bytes at offset, all
  // inside the flash and at most one block's data.
  static HRESULT FlashTransfer(SimDevice& d, const MethodCall& call, bool write)
      REQUIRES(d.mutex_) {
    HRESULT hr = d.CheckLocked(write ? SimOp::kFlashWrite : SimOp::kFlashRead);
    if (FAILED(hr)) return hr;
    // The block holds the offset at byte 0, the length at byte 4, and the data at
    // kFlashDataOffset.
    if (!call.block || call.size < ks::kFlashBlockSize) return kSimBadBuffer;
    const uint32_t offset = vqp::ReadLe32(call.block);
    const uint32_t length = vqp::ReadLe32(call.block + 4);
    // Checking offset first lets the length test subtract instead of add, so offset plus length
    // never wraps. For example, with 4096 bytes of flash, offset 4000 with length 200 fails
    // because 200 > 96.
    if (length > ks::kFlashDataMax || offset > d.flash_.size() ||
        length > d.flash_.size() - offset) {
      return E_INVALIDARG;
    }
    uint8_t* bytes = call.block + ks::kFlashDataOffset;
    if (write) {
      std::memcpy(d.flash_.data() + offset, bytes, length);
      // When the written range covers flashWornOffset_, that byte takes flashWornValue_ after the
      // copy, so reading it back differs from what was written. For example, offset 100, length
      // 16, and worn byte 110 gives 110-100=10, which is below 16, so the byte is replaced.
      if (d.flashWorn_ && d.flashWornOffset_ >= offset &&
          d.flashWornOffset_ - offset < length) {
        d.flash_[d.flashWornOffset_] = d.flashWornValue_;
      }
      // The recorded data is the header plus the length bytes actually written.
      d.Record(SimWrite::Kind::kMethod, call.method.set, call.method.id,
               call.block, ks::kFlashDataOffset + length);
    } else {
      std::memcpy(bytes, d.flash_.data() + offset, length);
    }
    // The full block size is reported whatever length was asked for.
    if (call.returned) *call.returned = ks::kFlashBlockSize;
    return S_OK;
  }

  static HRESULT FlashReadMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    return FlashTransfer(d, call, false);
  }

  static HRESULT FlashWriteMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    return FlashTransfer(d, call, true);
  }

  // A feature block {offset, 16-bit length, 256 data bytes}: the data
  // cleared, then length bytes from offset (zeros past the device's block).
  static HRESULT FeatureReadMethod(SimDevice& d, const MethodCall& call)
      REQUIRES(d.mutex_) {
    HRESULT hr = d.CheckLocked(SimOp::kFeatureRead);
    if (FAILED(hr)) return hr;
    if (!call.block || call.size < ks::kFeatureBlockSize) return kSimBadBuffer;
    const uint32_t offset = vqp::ReadLe32(call.block);
    const uint32_t length =
        static_cast<uint32_t>(call.block[4] | (call.block[5] << 8));
    if (length > ks::kFeatureDataMax) return E_INVALIDARG;
    uint8_t* bytes = call.block + ks::kFeatureDataOffset;
    // The whole data area is cleared, not only the first length bytes.
    std::memset(bytes, 0, ks::kFeatureDataMax);
    for (uint32_t i = 0; i < length; ++i) {
      // The 64-bit sum keeps an offset near the 32-bit maximum from wrapping back into the block,
      // so such bytes stay zero.
      const uint64_t at = static_cast<uint64_t>(offset) + i;
      if (at < d.featureBlock_.size()) bytes[i] = d.featureBlock_[at];
    }
    if (call.returned) *call.returned = ks::kFeatureBlockSize;
    return S_OK;
  }

  // Drops the oldest registration enabled with the same event data.
  static HRESULT DisableEventLocked(SimDevice& d, const void* data,
                                    uint32_t dataSize) REQUIRES(d.mutex_) {
    // There is no operation check here, so disabling works on a vanished device too. The set and
    // id are not compared. Registrations are appended, so the first match is the oldest.
    if (!data || dataSize < sizeof(ks::KsEventData)) return kSimBadBuffer;
    ks::KsEventData request;
    std::memcpy(&request, data, sizeof(request));
    auto& events = d.ksEvents_;
    auto it =
        std::find_if(events.begin(), events.end(), [&request](const auto& e) {
          return e.fd == request.eventHandle &&
                 e.notificationType == request.notificationType;
        });
    if (it == events.end()) return E_INVALIDARG;
    events.erase(it);
    return S_OK;
  }

  // A record of the PCIe family's interface: the stored bytes (zeros past
  // their end), E_NOTIMPL when the simulation holds none for the position.
  HRESULT FamilyGet(int position, uint8_t* out, size_t size) {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kFamilyControl);
    if (FAILED(hr)) return hr;
    auto it = d.familyRecords_.find(position);
    if (it == d.familyRecords_.end()) return E_NOTIMPL;
    if (!out) return E_POINTER;
    std::memset(out, 0, size);
    std::memcpy(out, it->second.data(), std::min(size, it->second.size()));
    return S_OK;
  }

  // Records the write; keeps the bytes as record keepAt when it is not -1.
  HRESULT FamilySet(int position, const void* data, size_t size,
                    int keepAt = -1) {
    SimDevice& d = *device_;
    port::MutexLock lock(d.mutex_);
    HRESULT hr = d.CheckLocked(SimOp::kFamilyControl);
    if (FAILED(hr)) return hr;
    // Null data is accepted only with size 0. The write is recorded before any record is kept.
    if (!data && size) return E_POINTER;
    d.Record(SimWrite::Kind::kFamilyControl, kNoSet,
             static_cast<uint32_t>(position), data, size);
    if (keepAt >= 0) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      // With size 0, keepAt holds an empty record, and FamilyGet then returns all zeros for it.
      d.familyRecords_[keepAt].assign(p, p + size);
    }
    return S_OK;
  }

  std::shared_ptr<SimDevice> device_;
  // refs_ is atomic because AddRef and Release take no lock, unlike everything that touches device
  // state.
  std::atomic<uint32_t> refs_{1};
};

// The maker's methods the simulated driver answers; any other set or id
// is unknown to it.
const SimFilter::MethodEntry SimFilter::kMethods[] = {
    {&ks::kDeviceInfoMethodSet, ks::kMethodDeviceInfo,
     &SimFilter::DeviceInfoMethod},
    {&ks::kDeviceInfoMethodSet, ks::kMethodFlashErase,
     &SimFilter::FlashEraseMethod},
    {&ks::kDeviceInfoMethodSet, ks::kMethodFlashRead,
     &SimFilter::FlashReadMethod},
    {&ks::kDeviceInfoMethodSet, ks::kMethodFlashWrite,
     &SimFilter::FlashWriteMethod},
    {&ks::kDeviceInfoMethodSet, ks::kMethodHardwareVersion,
     &SimFilter::HardwareVersionMethod},
    {&ks::kDeviceInfoMethodSet, ks::kMethodHardwareInfo,
     &SimFilter::HardwareInfoMethod},
    {&ks::kFeatureMethodSet, ks::kMethodFeatureRead,
     &SimFilter::FeatureReadMethod},
};

// The header is rejected with E_INVALIDARG before the device's presence is checked, so a bad
// header reports that even for a vanished device. The first entry matching both set and id handles
// the call.
HRESULT SimFilter::KsMethod(const ks::KsIdentifier* method, uint32_t methodSize,
                            void* data, uint32_t dataSize, uint32_t* returned) {
  SimDevice& d = *device_;
  port::MutexLock lock(d.mutex_);
  // *returned stays 0 on every failure, including handler failures that return before setting it.
  if (returned) *returned = 0;
  if (!method || methodSize < sizeof(ks::KsIdentifier)) return E_INVALIDARG;
  if (d.vanished_) return kSimDeviceGone;
  if (!HasMethods(d.family_)) return kSimSetNotFound;
  for (const MethodEntry& entry : kMethods) {
    if (*entry.set == method->set && entry.id == method->id) {
      const MethodCall call{*method, static_cast<uint8_t*>(data), dataSize,
                            returned};
      return entry.handler(d, call);
    }
  }
  return kSimSetNotFound;
}

// A null device gives nullptr. The filter comes back through the same IKsPropertySet base that
// QueryInterface uses for IUnknown, holding one reference.
IUnknown* CreateSimFilter(std::shared_ptr<SimDevice> device) {
  if (!device) return nullptr;
  SimFilter* filter = new (std::nothrow) SimFilter(std::move(device));
  return filter ? static_cast<IKsPropertySet*>(filter) : nullptr;
}

IUnknown* CreateSimulatedCaptureFilter(const char* family, const char* serial,
                                       std::wstring* devicePath,
                                       bool blankFlash) {
  SimFamily kind;
  // An unparsable family name gives nullptr before any device is built.
  if (!ParseSimFamily(family, &kind)) return nullptr;
  auto device = std::make_shared<SimDevice>(kind);
  // A blank flash keeps the default size, with every byte 0xFF.
  if (blankFlash)
    device->SetFlash(std::vector<uint8_t>(device->Flash().size(), 0xFF));
  const char* text = serial ? serial : "KSIM00000001";
  // The HID family carries its serial as UTF-16 for GetSerialNumberString. The others carry it in
  // the device info.
  if (kind == SimFamily::kUsbHid) {
    device->SetHidSerial(port::Utf8ToUtf16(text));
  } else {
    VQP_DEVICE_INFO info = device->DeviceInfo();
    // The field is cleared and at most size-1 bytes are copied, so the serial is always terminated
    // and longer ones are cut.
    std::memset(info.serial, 0, sizeof(info.serial));
    std::strncpy(info.serial, text, sizeof(info.serial) - 1);
    device->SetDeviceInfo(info);
    if (kind == SimFamily::kOrdalis) {
      // This family also carries the serial in record 3, in the span from kOrdalisSerialOffset up
      // to kOrdalisInputBaseOffset. That span is cleared and filled the same terminated way.
      std::vector<uint8_t> record = device->FamilyRecord(3);
      std::memset(record.data() + ks::kOrdalisSerialOffset, 0,
                  ks::kOrdalisInputBaseOffset - ks::kOrdalisSerialOffset);
      std::strncpy(
          reinterpret_cast<char*>(record.data() + ks::kOrdalisSerialOffset),
          text, ks::kOrdalisInputBaseOffset - ks::kOrdalisSerialOffset - 1);
      device->SetFamilyRecord(3, record);
    }
  }
  // The path is read from the device before the filter takes ownership of it.
  if (devicePath) *devicePath = device->DevicePath();
  return CreateSimFilter(device);
}

}  // namespace simdevice
