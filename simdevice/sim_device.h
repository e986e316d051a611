// A simulated capture device for the property library: an in-memory model
// of what the capture driver answers (property sets, the device-information
// and flash methods, the feature read, events, picture controls, the PCIe
// family's filter interface and USB HID reports), with flash memory, EDID
// and signal state, a record of everything written, injectable faults and
// a way to make the device vanish.
//
// The model is reached through a filter object (CreateSimFilter) that
// offers the interfaces of property/ks/ by QueryInterface, exactly as a
// capture filter would; the property library cannot tell the difference.
//
// For the capture stand-in:
//
//   std::wstring path;
//   IUnknown* filter = simdevice::CreateSimulatedCaptureFilter("hd", "SN1", &path);
//   VQP_PROPERTY_HANDLE h = VQP_OpenPropertyHandle(filter, path.c_str());
//   filter->Release();   // the handle holds its own references
//
// Thread safety: every SimDevice operation and every filter call takes the
// device's one lock, so the firmware worker and its caller may use one
// device at the same time.
#ifndef KESTRIUM_SIMDEVICE_SIM_DEVICE_H_
#define KESTRIUM_SIMDEVICE_SIM_DEVICE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libvqproperty.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "property/ks/guid.h"
#include "property/ks/unknown.h"

namespace simdevice {

// Failure codes the simulated driver answers with.
constexpr HRESULT kSimSetNotFound = static_cast<HRESULT>(0x80070492);
constexpr HRESULT kSimDeviceGone = static_cast<HRESULT>(0x8007048F);
constexpr HRESULT kSimBadBuffer = static_cast<HRESULT>(0x8007007A);

enum class SimFamily { kNone, kCvbs, kHd, kUsbHid, kOrdalis };

// The event type the simulated driver signals when the input signal
// changes (through the event set, and bit 0 of the PCIe family's mask).
constexpr uint32_t kSimSignalChangeEvent = 0;

// "none", "cvbs", "hd", "hid", "ordalis" (case as written); false for
// anything else.
bool ParseSimFamily(const char* name, SimFamily* family);

// Interfaces the filter may offer (each can be withdrawn for tests).
enum class SimInterface {
  kPropertySet,
  kControl,
  kProcAmp,
  kFamilyControl,  // the PCIe family's filter interface (that family only)
  kHidTransport,
};

// Operations a fault can be injected into.
enum class SimOp {
  kQuerySupported,
  kPropertyGet,
  kPropertySet,
  kDeviceInfo,
  kFlashErase,
  kFlashRead,
  kFlashWrite,
  kHardwareVersion,
  kHardwareInfo,
  kFeatureRead,
  kEvent,
  kProcAmpRange,
  kProcAmpGet,
  kProcAmpSet,
  kHidOpen,
  kHidReport,
  kHidSerial,
  kFamilyControl,  // every call of the PCIe family's interface
};

struct SimSignal {
  bool present = true;
  bool locked = true;
  uint32_t width = 1920;
  uint32_t height = 1080;
  bool interlaced = false;
  uint32_t frameDuration = 166833;  // 100 ns units
  uint32_t formatId = 1;
  uint32_t extra = 0;
};

struct SimProcAmp {
  int32_t minimum = 0;
  int32_t maximum = 255;
  int32_t stepping = 1;
  int32_t defaultValue = 128;
  int32_t caps = 2;  // manual
  int32_t value = 128;
  int32_t flags = 2;
};

// What the property library wrote to the device, in order.
struct SimWrite {
  enum class Kind { kProperty, kMethod, kProcAmp, kFamilyControl, kEvent };
  Kind kind;
  ks::Guid set;  // property or method set (zero for the others)
  uint32_t id;   // property, method, picture control or position
  std::vector<uint8_t> data;
};

// A HID interface in the enumeration besides the device's own.
struct SimHidDecoy {
  std::string path;
  std::u16string parentInstanceId;
  bool opens = true;
};

class SimDevice {
 public:
  // A device of the family with plausible contents (see sim_device.cpp).
  explicit SimDevice(SimFamily family);
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  SimFamily family() const { return family_; }

  // ---- what the filter offers
  void SetOffers(SimInterface which, bool offered);
  bool Offers(SimInterface which) const;

  // ---- property blocks (support: ks::kSupportGet | ks::kSupportSet)
  void SetPropertyBlock(const ks::Guid& set, uint32_t id,
                        std::vector<uint8_t> block, uint32_t support);
  std::vector<uint8_t> PropertyBlock(const ks::Guid& set, uint32_t id) const;
  void RemovePropertySet(const ks::Guid& set);

  // ---- method answers
  // The raw 52-byte record: tests may leave texts unterminated.
  void SetDeviceInfo(const VQP_DEVICE_INFO& info);
  VQP_DEVICE_INFO DeviceInfo() const;
  void SetHardwareVersion(uint32_t version);
  void SetHardwareInfo(const VQP_HARDWARE_INFO& info);
  // Read by the feature method at an offset; bytes past its end read 0.
  void SetFeatureBlock(std::vector<uint8_t> block);
  // The flash holds a small firmware image at first (a backup keeps 6000
  // bytes); a flash of 0xFF throughout is a blank one.
  void SetFlash(std::vector<uint8_t> flash);
  std::vector<uint8_t> Flash() const;
  // A worn flash cell at offset: a write there stores value whatever was
  // written, and the device still answers the write as done. Only what is
  // read back can tell. ClearFaults mends it.
  void SetWornFlashCell(uint32_t offset, uint8_t value);

  // ---- state for the family properties
  // A signal that differs from the current one also signals the
  // signal-change event, once.
  void SetSignal(const SimSignal& signal);
  SimSignal Signal() const;
  void SetEdid(std::vector<uint8_t> edid);  // at most 256 bytes kept
  std::vector<uint8_t> Edid() const;
  // The length the PCIe family's interface reports with the EDID, whatever
  // it holds (a faulty device); the EDID's own length again after
  // SetEdid.
  void SetFamilyEdidLength(int32_t length);
  void SetProcAmp(int32_t property, const SimProcAmp& control);
  void RemoveProcAmp(int32_t property);
  SimProcAmp ProcAmp(int32_t property) const;

  // ---- PCIe family records (by the interface's position numbers; the
  // info frame of kind k is record 1000 + k). What a set operation writes
  // is kept in the record its get reads: input 20 in 21, automatic input
  // 15 in 16, phase 58 in 59, automatic phase 60 in 60, processing 40 in
  // 41, and the sampling count of 64 at byte 58 of the signal record 26.
  void SetFamilyRecord(int position, std::vector<uint8_t> record);
  std::vector<uint8_t> FamilyRecord(int position) const;
  void SetHardwareText(std::u16string text);
  size_t ActiveFamilyRegistrations() const;

  // ---- events: signals every eventfd registered for the type (through
  // the event set or the PCIe family's interface); returns how many.
  int FireEvent(uint32_t type);
  // Enabled through the event set and not disabled since.
  size_t ActiveKsEvents() const;

  // ---- USB identity and HID
  void SetUsbIdentity(uint16_t vendorId, uint16_t productId,
                      uint8_t captureInterface, uint8_t hidInterface,
                      std::string usbName);
  // The path the capture stand-in gives VQP_OpenPropertyHandle.
  std::wstring DevicePath() const;
  // The parent instance id of the device's HID interface.
  std::u16string HidParentInstanceId() const;
  // Whether the device has a HID interface (USB HID family: yes).
  void SetHasHid(bool hasHid);
  void SetHidSerial(std::u16string serial);
  // Raw input report answered for report id (overrides the one built from
  // the signal state).
  void SetHidReport(uint8_t reportId, std::vector<uint8_t> report);
  void AddHidDecoy(SimHidDecoy decoy);
  int OpenHidDevices() const;

  // ---- faults: after `after` successful calls, op fails with code until
  // cleared.
  void InjectFault(SimOp op, HRESULT code, int after = 0);
  void ClearFaults();
  // The device disappears: every call fails with kSimDeviceGone, the HID
  // interface reads fail and is no longer listed.
  void Vanish();
  bool Vanished() const;

  // ---- record
  std::vector<SimWrite> Writes() const;
  void ClearWrites();

 private:
  friend class SimFilter;
  friend class SimHidDevice;

  struct Block {
    std::vector<uint8_t> data;
    uint32_t support = 0;
  };
  struct Fault {
    HRESULT code = S_OK;
    int after = 0;
  };
  struct KsEventRegistration {
    std::string set;
    uint32_t type;
    int fd;
    uint32_t notificationType;
  };
  struct FamilyRegistration {
    uint32_t word0;
    uint32_t mask;
    int fd;
  };
  using Key = std::pair<std::string, uint32_t>;
  static Key MakeKey(const ks::Guid& set, uint32_t id);

  // The family's property blocks, records and controls (constructor only).
  void SetUpCvbsLocked() REQUIRES(mutex_);
  void SetUpHdLocked() REQUIRES(mutex_);
  void SetUpOrdalisLocked() REQUIRES(mutex_);
  // A zeroed block of the size; its data, for the caller to fill in.
  std::vector<uint8_t>& AddBlockLocked(const ks::Guid& set, uint32_t id,
                                       size_t size, uint32_t support)
      REQUIRES(mutex_);

  // The data of a property block, or NULL when the family has none there.
  std::vector<uint8_t>* BlockDataLocked(const ks::Guid& set, uint32_t id)
      REQUIRES(mutex_);
  // Fails op with the device gone or an injected fault (counting down the
  // successful calls the fault waits for).
  HRESULT CheckLocked(SimOp op) REQUIRES(mutex_);
  void RefreshSignalBlocksLocked() REQUIRES(mutex_);
  int FireEventLocked(uint32_t type) REQUIRES(mutex_);
  void Record(SimWrite::Kind kind, const ks::Guid& set, uint32_t id,
              const void* data, size_t size) REQUIRES(mutex_);
  std::vector<uint8_t> HidReportLocked(uint8_t reportId) const REQUIRES(mutex_);
  std::u16string HidParentInstanceIdLocked() const REQUIRES(mutex_);

  const SimFamily family_;
  // The device's only lock. It guards every field below and is taken by
  // every operation of the device, its filter and its open HID interfaces.
  // Lock order: none to keep. Nothing else is locked while it is held, and
  // nothing called under it (the eventfd writes of FireEvent) comes back
  // into the device; the callers of the filter (the property library and
  // its firmware worker) hold no lock of the device when they call.
  mutable port::Mutex mutex_;
  std::map<SimInterface, bool> offers_ GUARDED_BY(mutex_);
  std::map<Key, Block> blocks_ GUARDED_BY(mutex_);
  VQP_DEVICE_INFO deviceInfo_ GUARDED_BY(mutex_);
  uint32_t hardwareVersion_ GUARDED_BY(mutex_) = 0x0102;
  VQP_HARDWARE_INFO hardwareInfo_ GUARDED_BY(mutex_);
  std::vector<uint8_t> featureBlock_ GUARDED_BY(mutex_);
  std::vector<uint8_t> flash_ GUARDED_BY(mutex_);
  bool flashWorn_ GUARDED_BY(mutex_) = false;
  uint32_t flashWornOffset_ GUARDED_BY(mutex_) = 0;
  uint8_t flashWornValue_ GUARDED_BY(mutex_) = 0;
  SimSignal signal_ GUARDED_BY(mutex_);
  std::vector<uint8_t> edid_ GUARDED_BY(mutex_);
  bool familyEdidLengthSet_ GUARDED_BY(mutex_) = false;
  int32_t familyEdidLength_ GUARDED_BY(mutex_) = 0;
  std::map<int32_t, SimProcAmp> procAmps_ GUARDED_BY(mutex_);
  std::map<int, std::vector<uint8_t>> familyRecords_ GUARDED_BY(mutex_);
  std::u16string hardwareText_ GUARDED_BY(mutex_);
  std::vector<KsEventRegistration> ksEvents_ GUARDED_BY(mutex_);
  std::vector<FamilyRegistration> familyRegistrations_ GUARDED_BY(mutex_);
  uint32_t nextRegistration_ GUARDED_BY(mutex_) = 1;
  uint16_t vendorId_ GUARDED_BY(mutex_) = 0x7E51;
  uint16_t productId_ GUARDED_BY(mutex_) = 0x0010;
  uint8_t captureInterface_ GUARDED_BY(mutex_) = 0;
  uint8_t hidInterface_ GUARDED_BY(mutex_) = 4;
  std::string usbName_ GUARDED_BY(mutex_) = "1-2";
  bool hasHid_ GUARDED_BY(mutex_) = false;
  std::u16string hidSerial_ GUARDED_BY(mutex_);
  std::map<uint8_t, std::vector<uint8_t>> hidReports_ GUARDED_BY(mutex_);
  std::vector<SimHidDecoy> decoys_ GUARDED_BY(mutex_);
  int openHidDevices_ GUARDED_BY(mutex_) = 0;
  std::map<SimOp, Fault> faults_ GUARDED_BY(mutex_);
  bool vanished_ GUARDED_BY(mutex_) = false;
  std::vector<SimWrite> writes_ GUARDED_BY(mutex_);
};

// The filter object of device, with one reference for the caller.
IUnknown* CreateSimFilter(std::shared_ptr<SimDevice> device);

// For the capture stand-in: a simulated capture filter of the named family
// ("none", "cvbs", "hd", "hid", "ordalis") whose serial number is serial
// (NULL: "KSIM00000001") and whose flash holds the small firmware image,
// or is blank (0xFF throughout) with blankFlash. Returns the filter with
// one reference for the caller, or NULL for an unknown family;
// *devicePath (may be NULL) receives the device path to open the property
// handle with.
IUnknown* CreateSimulatedCaptureFilter(const char* family, const char* serial,
                                       std::wstring* devicePath,
                                       bool blankFlash = false);

}  // namespace simdevice

#endif  // KESTRIUM_SIMDEVICE_SIM_DEVICE_H_
