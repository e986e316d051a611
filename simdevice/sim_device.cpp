/*
 * Builds and holds the simulated device's state. The constructor fills the property blocks,
 * firmware flash, EDID, picture controls and family records for the chosen family, then derives
 * the signal-dependent blocks from the current signal. Setters replace parts of this state under
 * the device's one lock, and SetSignal and SetEdid re-run RefreshSignalBlocksLocked so that the
 * blocks and records mirroring the signal stay in step. Helpers named Locked expect the lock to be
 * held already. Records are little-endian byte vectors, written field by field with PutFields.
 */
#include "simdevice/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "port/fd.h"
#include "property/ks/ks_control.h"
#include "property/ks/ordalis_filter.h"
#include "property/ks/property_sets.h"
#include "property/ks/video_proc_amp.h"

namespace simdevice {

namespace {

// One little-endian field of a record: where, what and how many bytes.
struct Field {
  // Byte position of the field's lowest byte within the record.
  size_t offset;
  uint32_t value;
  // Only the low `bytes` bytes of value are written, so 1 and 2 give byte and 16-bit fields.
  size_t bytes = 4;
};

// Writes the fields in order, so a later one may overwrite part of an
// earlier; a field past the block's end is left out.
void PutFields(std::vector<uint8_t>* block,
               std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    // The whole field must fit: {28, x} in a 29-byte record needs 32 bytes and is skipped
    // entirely, not written in part.
    if (block->size() < f.offset + f.bytes) continue;
    // Low byte first: value 2200 (0x0898) with bytes 2 stores 0x98 then 0x08.
    for (size_t i = 0; i < f.bytes; ++i) {
      (*block)[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
    }
  }
}

// A zeroed record of the size with the fields written.
std::vector<uint8_t> RecordOf(size_t size,
                              std::initializer_list<Field> fields) {
  // Bytes no field names stay 0.
  std::vector<uint8_t> record(size, 0);
  PutFields(&record, fields);
  return record;
}

// Zeroes the whole array and copies at most N - 1 characters, so the last byte always stays 0 and
// longer text is cut off.
template <size_t N>
void PutText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

template <size_t N>
void PutText16(char16_t (&field)[N], const char16_t* text) {
  // sizeof(field) counts bytes (2 * N), so every element is cleared; the copy stops at text's
  // terminator or after N - 1 characters, leaving the last element 0.
  std::memset(field, 0, sizeof(field));
  for (size_t i = 0; i + 1 < N && text[i]; ++i) field[i] = text[i];
}

// The support mask for blocks that can be both read and written.
constexpr uint32_t kGetSet = ks::kSupportGet | ks::kSupportSet;

// The simulated flash's firmware: a small image with the header the
// firmware length search reads (the mark 0x56, then five bytes on the
// image's length in bits, each byte bit-reversed), the device's name,
// versions and build as the device reports them, and a body that no
// erased block could be mistaken for. The rest of the flash is erased.
constexpr uint32_t kSimFirmwareBytes = 6000;
// Byte 0 of the image; bytes 1 to 4 then hold the version, the hardware version's low byte, the
// flash code and a zero.
constexpr uint8_t kFlashHeaderMark = 0x56;

// Mirrors the bit order within one byte: 0x01 becomes 0x80, and 0xBB (10111011) becomes 0xDD
// (11011101).
uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// flashSize must be at least kSimFirmwareBytes, since the body is written by index without a bound
// check.
std::vector<uint8_t> FirmwareFlash(size_t flashSize,
                                   const VQP_DEVICE_INFO& info,
                                   uint32_t hardwareVersion) {
  // 0xFF throughout is the erased state; only the first 6000 bytes are overwritten.
  std::vector<uint8_t> flash(flashSize, 0xFF);
  for (uint32_t i = 0; i < kSimFirmwareBytes; ++i) {
    // The pattern is taken mod 251, so a body byte is at most 250 and never 0xFF, the erased
    // value; bytes 9 to 11 keep it too.
    flash[i] = static_cast<uint8_t>((i * 7 + 11) % 251);
  }
  flash[0] = kFlashHeaderMark;
  flash[1] = info.version;
  // Only the low byte survives: the default 0x0102 stores 0x02.
  flash[2] = static_cast<uint8_t>(hardwareVersion);
  flash[3] = info.flashCode;
  flash[4] = 0;
  // 6000 * 8 = 48000 = 0xBB80, so bytes 5 to 8 become ReverseBits(0x80) = 0x01, ReverseBits(0xBB)
  // = 0xDD, then 0x00 and 0x00.
  const uint32_t bits = kSimFirmwareBytes * 8;
  for (int k = 0; k < 4; ++k)
    flash[5 + k] = ReverseBits(static_cast<uint8_t>(bits >> (8 * k)));
  // Bytes 12 to 27 hold the name, zero-padded; strnlen stops at the first NUL, or at the array's
  // size if the name is unterminated.
  std::memset(flash.data() + 12, 0, 16);
  std::memcpy(flash.data() + 12, info.name,
              strnlen(info.name, sizeof(info.name)));
  // Bytes 28 to 31 hold the build, low byte first: 1234 (0x04D2) gives D2 04 00 00.
  for (int k = 0; k < 4; ++k) {
    flash[28 + k] =
        static_cast<uint8_t>(static_cast<uint32_t>(info.build) >> (8 * k));
  }
  return flash;
}

}  // namespace

// The comparison is exact and case-sensitive. On failure, *family is left unchanged.
bool ParseSimFamily(const char* name, SimFamily* family) {
  if (!name || !family) return false;
  static const struct {
    const char* name;
    SimFamily family;
  } kNames[] = {{"none", SimFamily::kNone},
                {"cvbs", SimFamily::kCvbs},
                {"hd", SimFamily::kHd},
                {"hid", SimFamily::kUsbHid},
                {"ordalis", SimFamily::kOrdalis}};
  for (const auto& n : kNames) {
    if (std::strcmp(name, n.name) == 0) {
      *family = n.family;
      return true;
    }
  }
  return false;
}

// The GUID's raw bytes become the key's string, so blocks sort and match by byte content, and all
// ids of one set share the same first half.
SimDevice::Key SimDevice::MakeKey(const ks::Guid& set, uint32_t id) {
  return Key(std::string(reinterpret_cast<const char*>(&set), sizeof(set)), id);
}

SimDevice::SimDevice(SimFamily family) : family_(family) {
  // Nothing else can reach the device yet; the lock only keeps the rule
  // that its fields are touched under it.
  port::MutexLock lock(mutex_);
  // The property set, control and HID transport are offered for every family; the picture controls
  // are offered for all but kNone, and the family control only for kOrdalis. Any of these can be
  // withdrawn later with SetOffers.
  offers_[SimInterface::kPropertySet] = true;
  offers_[SimInterface::kControl] = true;
  offers_[SimInterface::kProcAmp] = family != SimFamily::kNone;
  offers_[SimInterface::kFamilyControl] = family == SimFamily::kOrdalis;
  offers_[SimInterface::kHidTransport] = true;
  // Only the USB HID family starts with a HID interface; SetHasHid can change it.
  hasHid_ = family == SimFamily::kUsbHid;

  // Zeroing first leaves every field not set below at 0, and the text arrays NUL-padded.
  std::memset(&deviceInfo_, 0, sizeof(deviceInfo_));
  deviceInfo_.value0 = 1;
  deviceInfo_.value4 = 2;
  deviceInfo_.build = 1234;
  deviceInfo_.version = 3;
  deviceInfo_.flashCode = 16;  // 128 KB
  PutText(deviceInfo_.name, "KSIM");
  PutText(deviceInfo_.name2, "A1");
  PutText(deviceInfo_.serial, "KSIM00000001");

  std::memset(&hardwareInfo_, 0, sizeof(hardwareInfo_));
  PutText16(hardwareInfo_.text, u"Kestrium simulated capture device");
  PutText16(hardwareInfo_.text2, u"rev A");
  hardwareInfo_.value = 1;
  hardwareInfo_.word0 = 2;
  hardwareInfo_.word1 = 3;
  // Kept apart from hardwareInfo_, and longer than its text field allows.
  hardwareText_ = u"Kestrium simulated PCIe capture device";

  // Feature block: ids 1 and 2 in use, the rest empty.
  featureBlock_.assign(256, 0);
  // Bytes 18 to 39 are filled with 0xFF first. Two-byte ids 1 and 2 then overwrite bytes 18 to 21,
  // so bytes 22 to 39 stay 0xFF. The four-byte values 10, 20, 30 and 40 go at 40, 44, 48 and 52.
  std::fill(featureBlock_.begin() + 18, featureBlock_.begin() + 40, 0xFF);
  PutFields(&featureBlock_,
            {{18, 1, 2}, {40, 10}, {44, 20}, {20, 2, 2}, {48, 30}, {52, 40}});

  // Must come after deviceInfo_ is filled, because the image header copies its version, flash
  // code, name and build. The default 0x0102 of hardwareVersion_ is already set by its member
  // initializer. Later calls to SetDeviceInfo or SetHardwareVersion do not rebuild the flash.
  flash_ = FirmwareFlash(0x20000, deviceInfo_, hardwareVersion_);

  // A minimal EDID: the fixed header and zeros, one 128-byte block.
  edid_.assign(128, 0);
  // The fixed 8-byte EDID header; the rest of the 128 bytes stays zero.
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::memcpy(edid_.data(), header, sizeof(header));

  // Brightness, contrast and saturation take SimProcAmp's defaults (0 to 255, default and value
  // 128). Hue alone is centred on 0.
  if (family != SimFamily::kNone) {
    procAmps_[ks::kProcAmpBrightness] = SimProcAmp();
    procAmps_[ks::kProcAmpContrast] = SimProcAmp();
    SimProcAmp hue;
    hue.minimum = -180;
    hue.maximum = 180;
    hue.defaultValue = 0;
    hue.value = 0;
    procAmps_[ks::kProcAmpHue] = hue;
    procAmps_[ks::kProcAmpSaturation] = SimProcAmp();
  }
  // The CVBS set-up changes signal_, so it has to run before RefreshSignalBlocksLocked below
  // copies the signal into the blocks.
  if (family == SimFamily::kCvbs) SetUpCvbsLocked();
  if (family == SimFamily::kHd) SetUpHdLocked();
  if (family == SimFamily::kHd || family == SimFamily::kOrdalis) {
    AddBlockLocked(ks::kHdmiPropertySet, 9, 4, ks::kSupportGet);
    AddBlockLocked(ks::kHdmiPropertySet, 10, 4, kGetSet);
  }
  if (family == SimFamily::kOrdalis) SetUpOrdalisLocked();
  // Runs last, so that each family's signal-mirroring blocks and records hold the current signal
  // from the start.
  RefreshSignalBlocksLocked();
}

// An existing block at the same set and id is replaced, not merged. The returned reference stays
// valid across later insertions into the std::map, but not after the block is erased.
std::vector<uint8_t>& SimDevice::AddBlockLocked(const ks::Guid& set,
                                                uint32_t id, size_t size,
                                                uint32_t support) {
  Block& block = blocks_[MakeKey(set, id)];
  block = Block{std::vector<uint8_t>(size, 0), support};
  return block.data;
}

void SimDevice::SetUpCvbsLocked() {
  AddBlockLocked(ks::kCvbsPropertySet, 0, 4, kGetSet);   // deinterlace type
  AddBlockLocked(ks::kCvbsPropertySet, 5, 4, kGetSet);   // square pixels
  AddBlockLocked(ks::kCvbsPropertySet, 6, 4, kGetSet);   // scale type
  AddBlockLocked(ks::kCvbsPropertySet, 7, 16, kGetSet);  // margins
  AddBlockLocked(ks::kCvbsPropertySet, 9, 12,
                 ks::kSupportGet);  // signal status
  // A PAL-shaped signal: 400000 units of 100 ns is 40 ms per frame. RefreshSignalBlocksLocked
  // turns that duration into flag 0x20 in block 9.
  signal_.width = 720;
  signal_.height = 576;
  signal_.interlaced = true;
  signal_.frameDuration = 400000;
}

void SimDevice::SetUpHdLocked() {
  // Byte 4 of block 0 holds the mask 0x1F.
  PutFields(&AddBlockLocked(ks::kHdPropertySet, 0, 8, ks::kSupportGet),
            {{4, 0x1F}});
  AddBlockLocked(ks::kHdPropertySet, 1, 4, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 3, 48, ks::kSupportGet);
  // 248 bytes, with 1 at byte 4 and 2200 at byte 12; the rest stays zero.
  PutFields(&AddBlockLocked(ks::kHdPropertySet, 4, 248, ks::kSupportGet),
            {{4, 1}, {12, 2200}});
  AddBlockLocked(ks::kHdPropertySet, 6, 28, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 7, 1, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 9, 8, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 10, 8, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 11, 8, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 12, 28, kGetSet);
  AddBlockLocked(ks::kHdPropertySet, 13, 4, kGetSet);
  // Defaults: sampling phase 16, the capture window the whole picture.
  PutFields(&AddBlockLocked(ks::kHdPropertySet, 14, 29, ks::kSupportGet),
            {{4, 16, 1}, {13, 1920}, {17, 1080}, {21, 0}, {25, 0}});
  AddBlockLocked(ks::kHdmiPropertySet, 0, 8, ks::kSupportGet);
  // Each info frame's bytes name its property id, so a test sees which
  // one it got.
  for (uint32_t id = 1; id <= 5; ++id) {
    std::vector<uint8_t>& frame =
        AddBlockLocked(ks::kHdmiPropertySet, id, 72, ks::kSupportGet);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = static_cast<uint8_t>(id * 16 + i);
  }
  // The block is created zeroed with 5 bytes, then assigned these 5 bytes.
  AddBlockLocked(ks::kHdmiPropertySet, 6, 5, ks::kSupportGet) = {
      0x5A, 0x6B, 0x7C, 0x8D, 0x9E};
  // Set-only, so it is never returned from a get.
  AddBlockLocked(ks::kHdmiPropertySet, 7, 647, ks::kSupportSet);
  // 260 bytes: a four-byte length followed by up to 256 EDID bytes. This is why SetEdid keeps at
  // most 256 bytes.
  AddBlockLocked(ks::kHdmiPropertySet, 8, 260, kGetSet);
  // In aggregate order: minimum 0, maximum 1, stepping 1, default 1, caps 2, value 1, flags 2. The
  // control is an on/off switch that starts on.
  procAmps_[ks::kProcAmpColorEnable] = SimProcAmp{0, 1, 1, 1, 2, 1, 2};
}

void SimDevice::SetUpOrdalisLocked() {
  std::vector<uint8_t> record = RecordOf(ks::kOrdalisDeviceInfoSize,
                                         {{ks::kOrdalisModelOffset, 0x1a2b, 2},
                                          {ks::kOrdalisVersionOffset, 3, 1},
                                          {ks::kOrdalisBuildOffset, 1234},
                                          {ks::kOrdalisValueOffset, 2}});
  // Twelve bytes, with no terminator written; the record's zero fill supplies one only if the
  // field is longer.
  std::memcpy(record.data() + ks::kOrdalisSerialOffset, "KSIM00000001", 12);
  record[ks::kOrdalisInputBaseOffset] = 0x01;
  familyRecords_[3] = record;
  // The record stays all zeros at its fixed size.
  familyRecords_[28] = std::vector<uint8_t>(ks::kOrdalisExtraStatusSize, 0);

  // Inputs: composite (kind 1), analogue (2) and HDMI (8), the analogue
  // one selected, automatic selection off.
  familyRecords_[11] = {3, 0, 0, 0};
  // One four-byte entry per input: byte 0 is 0x01 and byte 1 is the kind. For example, (8 << 8) |
  // 1 = 0x0801 is stored as 01 08 00 00.
  familyRecords_[12] = RecordOf(
      3 * 4,
      {{0, (1u << 8) | 0x01}, {4, (2u << 8) | 0x01}, {8, (8u << 8) | 0x01}});
  familyRecords_[16] = {0};
  familyRecords_[21] = {0x01, 0x02, 0, 0};
  familyRecords_[29] = {1, 0, 0, 0};

  // The signal record's sampling fields: a clock and divisor giving a
  // largest count of 148500 * 165 / (1100 * 10) = 2227, a least count of
  // 280 + 192 (raised to 512), the current count 2200.
  familyRecords_[26] = RecordOf(ks::kOrdalisSignalSize, {{5, 1005},
                                                         {9, 148500},
                                                         {13, 1013},
                                                         {15, 1100, 2},
                                                         {46, 1046},
                                                         {50, 280},
                                                         {54, 192},
                                                         {58, 2200, 2},
                                                         {60, 7, 1}});

  // Processing: window (8, 4)-(1928, 1084), deinterlace mode 1, scale 2.
  familyRecords_[41] =
      RecordOf(ks::kOrdalisProcessingSize,
               {{4, 8}, {8, 4}, {12, 1928}, {16, 1084}, {41, 1}, {45, 2}});
  // The phase set writes into record 59, so the phase reads as 20 until it is changed.
  familyRecords_[59] = {20};

  // Video timing: kind 0x2000, totals 2200 = 1920 + 88 + 44 + 148.
  familyRecords_[63] = RecordOf(ks::kOrdalisTimingSize, {{0, 0x2000},
                                                         {12, 1920, 2},
                                                         {14, 88, 2},
                                                         {16, 44, 2},
                                                         {18, 148, 2},
                                                         {20, 1080, 2},
                                                         {24, 5, 2},
                                                         {26, 36, 2}});

  // Info frames by kind: header 0x82 0x02, 13 payload bytes, and the
  // checksum byte (byte 3) that makes the first 17 bytes sum to 0.
  for (uint32_t kind = 0; kind < 5; ++kind) {
    // Bytes past 16 stay 0 and are not part of the checksum.
    std::vector<uint8_t> frame(ks::kOrdalisInfoFrameSize, 0);
    frame[0] = 0x82;
    frame[1] = 0x02;
    frame[2] = 13;
    // 0x82 + 0x02 + 13 = 145.
    uint8_t sum = 0x82 + 0x02 + 13;
    for (int i = 0; i < 13; ++i) {
      frame[4 + i] = static_cast<uint8_t>(kind * 16 + i);
      sum = static_cast<uint8_t>(sum + frame[4 + i]);
    }
    // For kind 0, the payload 0 to 12 adds 78, so the sum is 223 and the checksum is 256 - 223 =
    // 33, which brings the total to 256, that is 0 mod 256. When the sum is already 0, 0x100 - 0
    // cast to a byte is also 0.
    frame[3] = static_cast<uint8_t>(0x100 - sum);
    familyRecords_[1000 + static_cast<int>(kind)] = frame;
  }
  procAmps_[ks::kProcAmpColorEnable] = SimProcAmp{0, 1, 1, 1, 2, 1, 2};
}

// ---- offers, blocks, answers ----------------------------------------------

void SimDevice::SetOffers(SimInterface which, bool offered) {
  // Withdrawing an interface only changes this flag; state already built for it is kept.
  port::MutexLock lock(mutex_);
  offers_[which] = offered;
}

bool SimDevice::Offers(SimInterface which) const {
  port::MutexLock lock(mutex_);
  auto it = offers_.find(which);
  // An interface never named in offers_ counts as not offered.
  return it != offers_.end() && it->second;
}

void SimDevice::SetPropertyBlock(const ks::Guid& set, uint32_t id,
                                 std::vector<uint8_t> block, uint32_t support) {
  port::MutexLock lock(mutex_);
  // Replaces any block at this set and id together with its support mask. The block's size is
  // whatever the caller gives.
  blocks_[MakeKey(set, id)] = Block{std::move(block), support};
}

std::vector<uint8_t> SimDevice::PropertyBlock(const ks::Guid& set,
                                              uint32_t id) const {
  port::MutexLock lock(mutex_);
  auto it = blocks_.find(MakeKey(set, id));
  // A copy. A missing block and an empty block both read as an empty vector.
  return it == blocks_.end() ? std::vector<uint8_t>() : it->second.data;
}

void SimDevice::RemovePropertySet(const ks::Guid& set) {
  port::MutexLock lock(mutex_);
  const std::string key(reinterpret_cast<const char*>(&set), sizeof(set));
  // Removes every id of the set. erase returns the following iterator, which keeps the loop valid
  // while entries are removed.
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    it = it->first.first == key ? blocks_.erase(it) : std::next(it);
  }
}

void SimDevice::SetDeviceInfo(const VQP_DEVICE_INFO& info) {
  port::MutexLock lock(mutex_);
  // Only the record itself changes; the flash header and the Ordalis record 3 keep the values
  // written at construction.
  deviceInfo_ = info;
}

VQP_DEVICE_INFO SimDevice::DeviceInfo() const {
  port::MutexLock lock(mutex_);
  return deviceInfo_;
}

void SimDevice::SetHardwareVersion(uint32_t version) {
  port::MutexLock lock(mutex_);
  hardwareVersion_ = version;
}

void SimDevice::SetHardwareInfo(const VQP_HARDWARE_INFO& info) {
  port::MutexLock lock(mutex_);
  hardwareInfo_ = info;
}

void SimDevice::SetFeatureBlock(std::vector<uint8_t> block) {
  port::MutexLock lock(mutex_);
  featureBlock_ = std::move(block);
}

void SimDevice::SetFlash(std::vector<uint8_t> flash) {
  port::MutexLock lock(mutex_);
  flash_ = std::move(flash);
}

std::vector<uint8_t> SimDevice::Flash() const {
  port::MutexLock lock(mutex_);
  return flash_;
}

// Only one worn cell is kept at a time; a second call replaces the offset and value. ClearFaults
// resets the flag.
void SimDevice::SetWornFlashCell(uint32_t offset, uint8_t value) {
  port::MutexLock lock(mutex_);
  flashWorn_ = true;
  flashWornOffset_ = offset;
  flashWornValue_ = value;
}

// ---- signal, EDID, picture controls ---------------------------------------

namespace {

// Compares all eight SimSignal fields, so any difference, including in extra alone, counts as a
// change.
bool SameSignal(const SimSignal& a, const SimSignal& b) {
  return a.present == b.present && a.locked == b.locked && a.width == b.width &&
         a.height == b.height && a.interlaced == b.interlaced &&
         a.frameDuration == b.frameDuration && a.formatId == b.formatId &&
         a.extra == b.extra;
}

}  // namespace

void SimDevice::SetSignal(const SimSignal& signal) {
  port::MutexLock lock(mutex_);
  // Compared before signal_ is overwritten. The blocks are refreshed even when nothing changed,
  // which restores them if a test had replaced them.
  const bool changed = !SameSignal(signal_, signal);
  signal_ = signal;
  RefreshSignalBlocksLocked();
  // Under the lock: an event disabled before this call is not signalled.
  if (changed) FireEventLocked(kSimSignalChangeEvent);
}

SimSignal SimDevice::Signal() const {
  port::MutexLock lock(mutex_);
  return signal_;
}

void SimDevice::RefreshSignalBlocksLocked() {
  // Only the blocks and records the family has are touched; a block removed with RemovePropertySet
  // stays removed.
  const SimSignal& s = signal_;
  // The family's blocks that show the signal, where the family has them.
  if (auto* b = BlockDataLocked(ks::kHdPropertySet, 3)) {
    // Byte 8 is always 60, whatever the signal's frame duration.
    PutFields(b, {{0, s.formatId},
                  {4, s.present ? 1u : 0u},
                  {8, 60},
                  {12, s.interlaced ? 1u : 0u},
                  {28, s.height},
                  {44, s.frameDuration}});
  }
  if (auto* b = BlockDataLocked(ks::kHdPropertySet, 6)) {
    PutFields(b, {{0, s.formatId},
                  {4, 64},
                  {8, s.width},
                  {12, s.width},
                  {16, s.height}});
  }
  if (auto* b = BlockDataLocked(ks::kCvbsPropertySet, 9)) {
    // Flag 0x20 only for a duration of exactly 400000. Width and height read 0 while no signal is
    // present.
    PutFields(b, {{0, s.frameDuration == 400000 ? 0x20u : 0u},
                  {4, s.present ? s.width : 0},
                  {8, s.present ? s.height : 0}});
  }
  if (auto* b = BlockDataLocked(ks::kHdmiPropertySet, 8)) {
    // Zeroed first, so a shorter EDID leaves no bytes from an earlier, longer one behind its
    // length.
    std::fill(b->begin(), b->end(), 0);
    PutFields(b, {{0, static_cast<uint32_t>(edid_.size())}});
    std::memcpy(b->data() + 4, edid_.data(), edid_.size());
  }
  if (family_ == SimFamily::kOrdalis) {
    // Only byte 0 is rewritten; the sampling fields set up at construction, or by SetFamilyRecord,
    // are kept. resize pads a record that was given shorter.
    std::vector<uint8_t>& signal = familyRecords_[26];
    signal.resize(ks::kOrdalisSignalSize, 0);
    signal[0] = s.present ? 1 : 0;
    // Record 27 is rebuilt whole on every refresh, so a record given with SetFamilyRecord(27)
    // lasts only until the next SetSignal or SetEdid. Status 3 means present and locked, 1 present
    // but unlocked, and 0 absent. Byte 28 is one byte, and the frame duration follows at 29 to 32.
    familyRecords_[27] = RecordOf(ks::kOrdalisStatusSize,
                                  {{0, s.present ? (s.locked ? 3u : 1u) : 0u},
                                   {4, 0},  // default clip x and y
                                   {8, 0},
                                   {12, s.width},
                                   {16, s.height},
                                   {20, s.width},
                                   {24, s.height},
                                   {28, s.interlaced ? 1u : 0u, 1},
                                   {29, s.frameDuration},
                                   {46, s.extra}});
  }
}

std::vector<uint8_t>* SimDevice::BlockDataLocked(const ks::Guid& set,
                                                 uint32_t id) {
  auto it = blocks_.find(MakeKey(set, id));
  // A pointer into the map's node: valid while the block is not erased, and must be used under the
  // lock.
  return it == blocks_.end() ? nullptr : &it->second.data;
}

void SimDevice::SetEdid(std::vector<uint8_t> edid) {
  port::MutexLock lock(mutex_);
  // Longer data is truncated to 256 bytes so that it fits the 260-byte HDMI block after its
  // four-byte length.
  if (edid.size() > 256) edid.resize(256);
  edid_ = std::move(edid);
  // A new EDID ends any length override, so the family interface reports the EDID's own length
  // again.
  familyEdidLengthSet_ = false;
  RefreshSignalBlocksLocked();
}

void SimDevice::SetFamilyEdidLength(int32_t length) {
  port::MutexLock lock(mutex_);
  familyEdidLengthSet_ = true;
  // Stored as given, including negative values; nothing here checks it against edid_.
  familyEdidLength_ = length;
}

std::vector<uint8_t> SimDevice::Edid() const {
  port::MutexLock lock(mutex_);
  return edid_;
}

void SimDevice::SetProcAmp(int32_t property, const SimProcAmp& control) {
  port::MutexLock lock(mutex_);
  // Also adds a control the family did not start with.
  procAmps_[property] = control;
}

void SimDevice::RemoveProcAmp(int32_t property) {
  port::MutexLock lock(mutex_);
  procAmps_.erase(property);
}

SimProcAmp SimDevice::ProcAmp(int32_t property) const {
  port::MutexLock lock(mutex_);
  auto it = procAmps_.find(property);
  // A missing control reads as SimProcAmp's defaults, so an absent control cannot be told apart
  // from a default one by this accessor.
  return it == procAmps_.end() ? SimProcAmp() : it->second;
}

// ---- PCIe family, events ---------------------------------------------------

void SimDevice::SetFamilyRecord(int position, std::vector<uint8_t> record) {
  port::MutexLock lock(mutex_);
  // Replaces the whole record. Records 26 and 27 are partly or fully rewritten by the next signal
  // refresh on the Ordalis family.
  familyRecords_[position] = std::move(record);
}

std::vector<uint8_t> SimDevice::FamilyRecord(int position) const {
  port::MutexLock lock(mutex_);
  auto it = familyRecords_.find(position);
  // A copy; a missing record reads as an empty vector.
  return it == familyRecords_.end() ? std::vector<uint8_t>() : it->second;
}

void SimDevice::SetHardwareText(std::u16string text) {
  port::MutexLock lock(mutex_);
  hardwareText_ = std::move(text);
}

size_t SimDevice::ActiveFamilyRegistrations() const {
  port::MutexLock lock(mutex_);
  return familyRegistrations_.size();
}

size_t SimDevice::ActiveKsEvents() const {
  port::MutexLock lock(mutex_);
  return ksEvents_.size();
}

// Takes the lock and signals events for type.
int SimDevice::FireEvent(uint32_t type) {
  port::MutexLock lock(mutex_);
  return FireEventLocked(type);
}

int SimDevice::FireEventLocked(uint32_t type) {
  // Counts only writes that succeeded, so an eventfd that fails is left out of the result.
  int signalled = 0;
  // An eventfd takes an 8-byte count; each write adds 1 to it.
  const uint64_t one = 1;
  auto signal = [&](int fd) {
    if (port::WriteFull(fd, &one, sizeof(one))) ++signalled;
  };
  // A KS registration matches only when its set is the event set, compared as raw GUID bytes the
  // same way MakeKey builds keys, and its type is equal.
  const std::string events(reinterpret_cast<const char*>(&ks::kEventSet),
                           sizeof(ks::Guid));
  for (const auto& e : ksEvents_) {
    if (e.set == events && e.type == type) signal(e.fd);
  }
  for (const auto& r : familyRegistrations_) {
    // The family mask has 32 bits, so types 32 and higher never reach a family registration. Type
    // 0, the signal change, tests bit 0x1.
    if (type < 32 && (r.mask & (1u << type))) signal(r.fd);
  }
  return signalled;
}

// ---- USB and HID -----------------------------------------------------------

void SimDevice::SetUsbIdentity(uint16_t vendorId, uint16_t productId,
                               uint8_t captureInterface, uint8_t hidInterface,
                               std::string usbName) {
  // Changes what DevicePath, HidParentInstanceId and the choice of HID report layout give
  // afterwards.
  port::MutexLock lock(mutex_);
  vendorId_ = vendorId;
  productId_ = productId;
  captureInterface_ = captureInterface;
  hidInterface_ = hidInterface;
  usbName_ = std::move(usbName);
}

std::wstring SimDevice::DevicePath() const {
  port::MutexLock lock(mutex_);
  char text[256];
  std::snprintf(text, sizeof(text),
                "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#%s&0&00%02x#"
                "{5f2c1d34-7a0e-4b51-9c2a-3e8d6b1f0a47}\\global",
                vendorId_, productId_, captureInterface_, usbName_.c_str(),
                captureInterface_);
  std::wstring path;
  // Each byte is widened to one wchar_t, which keeps ASCII text as it is.
  for (const char* p = text; *p; ++p) path.push_back(static_cast<wchar_t>(*p));
  return path;
}

std::u16string SimDevice::HidParentInstanceId() const {
  port::MutexLock lock(mutex_);
  return HidParentInstanceIdLocked();
}

std::u16string SimDevice::HidParentInstanceIdLocked() const {
  char text[256];
  // Uppercase hex with the defaults gives USB\VID_7E51&PID_0010&MI_04\1-2&0&0004, using the HID
  // interface number, not the capture one.
  std::snprintf(text, sizeof(text), "USB\\VID_%04X&PID_%04X&MI_%02X\\%s&0&%04X",
                vendorId_, productId_, hidInterface_, usbName_.c_str(),
                hidInterface_);
  std::u16string id;
  for (const char* p = text; *p; ++p) id.push_back(static_cast<char16_t>(*p));
  return id;
}

void SimDevice::SetHasHid(bool hasHid) {
  port::MutexLock lock(mutex_);
  hasHid_ = hasHid;
}

void SimDevice::SetHidSerial(std::u16string serial) {
  port::MutexLock lock(mutex_);
  hidSerial_ = std::move(serial);
}

void SimDevice::SetHidReport(uint8_t reportId, std::vector<uint8_t> report) {
  port::MutexLock lock(mutex_);
  // Replaces any earlier report for this id; it takes precedence over the one built from the
  // signal.
  hidReports_[reportId] = std::move(report);
}

void SimDevice::AddHidDecoy(SimHidDecoy decoy) {
  port::MutexLock lock(mutex_);
  // Decoys are appended in order and are never removed here.
  decoys_.push_back(std::move(decoy));
}

int SimDevice::OpenHidDevices() const {
  port::MutexLock lock(mutex_);
  return openHidDevices_;
}

std::vector<uint8_t> SimDevice::HidReportLocked(uint8_t reportId) const {
  auto it = hidReports_.find(reportId);
  // A report set with SetHidReport comes first, whatever the signal is.
  if (it != hidReports_.end()) return it->second;
  const SimSignal& s = signal_;
  // Vendor 0x7E51 with product 4 uses two reports, 0x11 and 0x12; every other identity, including
  // the default product 0x0010, uses report 0x40.
  const bool twoReports = vendorId_ == 0x7E51 && productId_ == 4;
  std::vector<uint8_t> r;
  if (twoReports && reportId == 0x11) {
    r = RecordOf(59, {{0, 0x11, 1},
                      {1, s.present ? (s.locked ? 3u : 1u) : 0u},
                      {13, s.width, 2},
                      {17, s.height, 2},
                      {29, s.interlaced ? 1u : 0u, 1},
                      {30, s.frameDuration}});
  } else if (twoReports && reportId == 0x12) {
    // 34 bytes: the id, then extra at bytes 5 to 8.
    r = RecordOf(34, {{0, 0x12, 1}, {5, s.extra}});
  } else if (!twoReports && reportId == 0x40) {
    r = RecordOf(18, {{0, 0x40, 1},
                      {1, s.present ? 1u : 0u, 1},
                      {2, s.locked ? 1u : 0u, 1},
                      {3, 1, 2},
                      {5, s.interlaced ? 1u : 0u, 1},
                      {6, s.interlaced ? s.frameDuration / 2 : s.frameDuration},
                      {10, s.width, 2},
                      {12, s.height, 2},
                      {14, s.extra}});
  }
  // An id that matches no layout gives an empty report.
  return r;
}

// ---- faults and record -----------------------------------------------------

void SimDevice::InjectFault(SimOp op, HRESULT code, int after) {
  port::MutexLock lock(mutex_);
  // Replaces any earlier fault for the operation, with its own countdown.
  faults_[op] = Fault{code, after};
}

void SimDevice::ClearFaults() {
  port::MutexLock lock(mutex_);
  // Faults and the worn cell are cleared, but a vanished device stays vanished.
  faults_.clear();
  flashWorn_ = false;
}

void SimDevice::Vanish() {
  port::MutexLock lock(mutex_);
  vanished_ = true;
}

bool SimDevice::Vanished() const {
  port::MutexLock lock(mutex_);
  return vanished_;
}

HRESULT SimDevice::CheckLocked(SimOp op) {
  // Vanishing comes before any fault and never counts down a fault's after.
  if (vanished_) return kSimDeviceGone;
  auto it = faults_.find(op);
  if (it == faults_.end()) return S_OK;
  // With after 2, the first two checks pass and decrement the count, and from the third on every
  // check fails with code until cleared; after never drops below 0.
  if (it->second.after > 0) {
    --it->second.after;
    return S_OK;
  }
  return it->second.code;
}

void SimDevice::Record(SimWrite::Kind kind, const ks::Guid& set, uint32_t id,
                       const void* data, size_t size) {
  // Callers pass a zeroed set for kinds that have none.
  SimWrite w{kind, set, id, {}};
  // A null pointer or zero size records the write with no data.
  if (data && size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    w.data.assign(p, p + size);
  }
  writes_.push_back(std::move(w));
}

std::vector<SimWrite> SimDevice::Writes() const {
  // A copy, in the order the writes arrived.
  port::MutexLock lock(mutex_);
  return writes_;
}

void SimDevice::ClearWrites() {
  port::MutexLock lock(mutex_);
  writes_.clear();
}

}  // namespace simdevice
