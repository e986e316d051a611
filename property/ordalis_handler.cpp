/*
 * Implements the property handler of the maker's PCIe capture family over the filter's
 * IOrdalisFilterControl interface, which the constructor asks for once and keeps in
 * filterControl_. If that query or the first device-information read fails, the holder is emptied
 * and each operation that needs it returns E_FAIL. Most reads fetch a whole fixed-size record into
 * a zero-filled local buffer and pick little-endian fields out of it at the offsets below. Changes
 * to the processing record go through EditProcessing as read, change and write back. Event
 * registrations are kept until the destructor undoes them while the interface is still held.
 */
#include "property/ordalis_handler.h"

#include <algorithm>
#include <cstring>

#include "property/ks/property_sets.h"
#include "property/text_fields.h"

namespace {

using vqp::ReadLe16;
using vqp::ReadLe32;
using vqp::WriteLe16;
using vqp::WriteLe32;

// Offsets in the signal record.
constexpr size_t kSignalPresent = 0;
constexpr size_t kSignalClock = 9;
constexpr size_t kSignalDivisor = 15;
constexpr size_t kSignalMinA = 50;
constexpr size_t kSignalMinB = 54;
constexpr size_t kSignalCount = 58;
constexpr size_t kSignalSamplingByte = 60;
// The 32-bit values of the signal record that the sampling record repeats.
constexpr size_t kSamplingCopies[] = {5, 9, 13, 46, 50, 54};
// The sampling record that SetSamplingCount builds: the six copied words fill bytes 0 to 23 in
// table order, then the 16-bit count sits at 24 and the copied signal byte at 26; byte 27 stays
// zero.
constexpr size_t kSamplingCountAt = 24;
constexpr size_t kSamplingByteAt = 26;
// Offsets in the status record.
constexpr size_t kStatusState = 0;
constexpr uint32_t kStateLocked = 3;
constexpr size_t kStatusDefClip = 4;  // x, y, width, height
constexpr size_t kStatusWidth = 20;
constexpr size_t kStatusHeight = 24;
constexpr size_t kStatusInterlaced = 28;
constexpr size_t kStatusDuration = 29;
constexpr size_t kStatusExtra = 46;
// Offsets in the processing record.
constexpr size_t kProcLeft = 4;
constexpr size_t kProcTop = 8;
constexpr size_t kProcRight = 12;
constexpr size_t kProcBottom = 16;
constexpr size_t kProcDeinterlace = 41;
constexpr size_t kProcScale = 45;
// The info-frame payload's largest size.
constexpr uint32_t kInfoFramePayload = 28;

// The input kind of each exported input type, and back.
constexpr uint32_t kInputKinds[vqp::kOrdalisInputTypes] = {1, 2, 8, 16, 32, 4};

// Maps a device input kind (the bits above the low byte of a source word) to the exported type
// that indexes kInputKinds, or -1 for a kind the table lacks; for example kind 8 gives type 2 and
// kind 4 gives type 5.
int InputTypeOfKind(uint32_t kind) {
  for (int type = 0; type < vqp::kOrdalisInputTypes; ++type) {
    if (kInputKinds[type] == kind) return type;
  }
  return -1;
}

// The exported scale type of each scale mode (and, by symmetry, back).
constexpr int kScaleOfMode[] = {0, 2, 1};
// The exported deinterlace type of each mode; type 2 has no mode.
constexpr int kDeinterlaceOfMode[] = {0, 1, 3, 4};

using vqp::Out;

// Folds every failure code into E_FAIL, while success codes such as S_FALSE pass through
// unchanged; WriteResult does the opposite.
HRESULT FailAsFail(HRESULT hr) { return FAILED(hr) ? E_FAIL : hr; }

// The result of a write: its failure code, else S_OK.
HRESULT WriteResult(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }

}  // namespace

COrdalisPropertyHandler::COrdalisPropertyHandler(IUnknown* filter) {
  (void)unused_;
  // Without the family interface the handler stays empty: filterControl_ is NULL and inputBase_
  // keeps its initial value.
  if (FAILED(filterControl_.QueryFrom(filter, ks::IID_IOrdalisFilterControl))) {
    return;
  }
  uint8_t record[ks::kOrdalisDeviceInfoSize] = {};
  // A new handler has no event registrations yet: nothing to undo here.
  if (SUCCEEDED(filterControl_->GetDeviceInformation(record))) {
    // The input base is the low byte that SelectInput puts under every input kind.
    inputBase_ = record[ks::kOrdalisInputBaseOffset];
  } else {
    // A device that cannot answer its information record is treated like one without the
    // interface.
    filterControl_.Reset();
  }
}

COrdalisPropertyHandler::~COrdalisPropertyHandler() {
  // Registrations are undone first, because doing so needs filterControl_, which the next line
  // releases.
  UnregisterEvents();
  filterControl_.Reset();
  // procAmp goes with the video class's destructor, which runs next.
}

void COrdalisPropertyHandler::UnregisterEvents() {
  // The results of the unregister calls are ignored, and the list is cleared even when no
  // interface is held, so a second call does nothing.
  if (filterControl_) {
    for (const ks::OrdalisEventRegistration& r : eventRegistrations_) {
      filterControl_->UnregisterEvent(r.word0, r.word1);
    }
  }
  eventRegistrations_.clear();
}

HRESULT COrdalisPropertyHandler::Init() {
  // Not the HD family's start-up: this family reads its own status below.
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  HRESULT hr = CVQVideoPropertyHandler::Init();
  if (FAILED(hr)) return hr;
  // What start-up reads is not used later; only its failure is reported.
  uint8_t status[vqp::kHdSignalStatusSize] = {};
  hr = GetProperty(ks::kHdPropertySet, vqp::kHdSignalStatusId, status,
                   sizeof(status));
  // The first failing read ends start-up with its code; every later read is then skipped.
  if (FAILED(hr)) return hr;
  if (!filterControl_) return E_FAIL;
  uint8_t signal[ks::kOrdalisSignalSize] = {};
  hr = filterControl_->GetSignalInfo(signal);
  if (FAILED(hr)) return hr;
  uint8_t state[ks::kOrdalisStatusSize] = {};
  hr = filterControl_->GetStatus(state);
  if (FAILED(hr)) return hr;
  uint8_t extra[ks::kOrdalisExtraStatusSize] = {};
  return filterControl_->GetExtraStatus(extra);
}

HRESULT COrdalisPropertyHandler::GetHardwareInfo(VQP_HARDWARE_INFO* info) {
  if (!info) return E_POINTER;
  if (!filterControl_) return E_FAIL;
  char16_t text[ks::kOrdalisHardwareTextChars] = {};
  uint32_t capacity = ks::kOrdalisHardwareTextChars;
  if (FAILED(filterControl_->GetHardwareText(text, &capacity))) return E_FAIL;
  // Whatever capacity the device reports back, the text is read within
  // our buffer and ends inside the record's field.
  vqp::CopyFieldText16(info->text, 256, text, ks::kOrdalisHardwareTextChars);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::EnableEventNotify(const ks::Guid& set,
                                                   uint32_t type,
                                                   VQP_EVENT_HANDLE event) {
  if (set != ks::kEventSet) return E_FAIL;
  if (!filterControl_) return E_FAIL;
  // Each event type from 0 to 4 selects one mask bit, for example type 3 gives 8; a larger type
  // still registers, but with an empty mask.
  const uint32_t mask = type <= 4 ? (1u << type) : 0;
  ks::OrdalisEventRegistration registration{0, 0};
  HRESULT hr = filterControl_->RegisterEvent(event, 0, mask, &registration);
  // Only registrations the device accepted are recorded, so the destructor unregisters exactly
  // those.
  if (SUCCEEDED(hr)) eventRegistrations_.push_back(registration);
  return hr;
}

HRESULT COrdalisPropertyHandler::GetDeviceInfo(const vqp::DeviceInfoOut& out) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisDeviceInfoSize] = {};
  if (FAILED(filterControl_->GetDeviceInformation(record))) return E_FAIL;
  // value0 and the flash code are not part of this family's record.
  vqp::DeviceInfoOut reported = out;
  // These two targets are handed on as NULL, so the caller's targets for them are not passed to
  // the record reader.
  reported.value0 = nullptr;
  reported.flashCode = nullptr;
  vqp::ReadOrdalisDeviceRecord(record, reported);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetFeatureData(uint32_t, void*, uint32_t) {
  return E_NOTIMPL;
}

// ---- input ------------------------------------------------------------------

HRESULT COrdalisPropertyHandler::IsAutoDetectInputType() {
  if (!filterControl_) return E_FAIL;
  uint8_t automatic = 0;
  if (FAILED(filterControl_->GetAutoInputSelect(&automatic))) return E_FAIL;
  // Any nonzero byte from the device counts as automatic selection.
  return automatic != 0 ? S_OK : S_FALSE;
}

HRESULT COrdalisPropertyHandler::SetAutoDetectInputType(int enable) {
  if (!filterControl_) return E_FAIL;
  return FailAsFail(filterControl_->SetAutoInputSelect(enable));
}

HRESULT COrdalisPropertyHandler::GetSupportedInputTypes(int* mask) {
  if (!filterControl_) return E_FAIL;
  uint32_t count = 0;
  HRESULT hr = filterControl_->GetInputSourceCount(&count);
  if (FAILED(hr)) return hr;
  uint32_t sources[ks::kOrdalisMaxInputSources] = {};
  // The request is capped at our 16-entry array before the device is asked to fill it.
  count = std::min<uint32_t>(count, ks::kOrdalisMaxInputSources);
  hr = filterControl_->GetInputSources(sources, &count);
  if (FAILED(hr)) return hr;
  // The count the device hands back bounds nothing beyond our array.
  count = std::min<uint32_t>(count, ks::kOrdalisMaxInputSources);
  int bits = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int type = InputTypeOfKind(sources[i] >> 8);
    // Sources of unknown kinds are skipped; for example sources 0x0100, 0x0800 and 0x0400 give
    // types 0, 2 and 5, so the mask is 37.
    if (type >= 0) bits |= 1 << type;
  }
  Out(mask, bits);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetInputType(int* type) {
  if (!filterControl_) return E_FAIL;
  uint32_t input = 0;
  HRESULT hr = filterControl_->GetCurrentInput(&input);
  if (FAILED(hr)) return hr;
  const int known = InputTypeOfKind(input >> 8);
  // An input of a kind the exports have no type for.
  if (known < 0) return E_UNEXPECTED;
  Out(type, known);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetInputType(int type) {
  // Range check first, then the device's own list: a type in range that the device does not offer
  // fails with E_FAIL. GetSupportedInputTypes also does the NULL check that the last line relies
  // on.
  if (type < 0 || type >= vqp::kOrdalisInputTypes) return E_INVALIDARG;
  int mask = 0;
  HRESULT hr = GetSupportedInputTypes(&mask);
  if (FAILED(hr)) return hr;
  if (!(mask & (1 << type))) return E_FAIL;
  // For example type 2 with input base 1 selects (8 << 8) | 1, which is 0x801.
  return filterControl_->SelectInput((kInputKinds[type] << 8) | inputBase_);
}

// ---- signal -----------------------------------------------------------------

HRESULT COrdalisPropertyHandler::IsSignalPresent() {
  if (!filterControl_) return E_FAIL;
  uint8_t status[ks::kOrdalisStatusSize] = {};
  HRESULT hr = filterControl_->GetStatus(status);
  if (FAILED(hr)) return hr;
  // Only state 3 counts as a signal; any other state gives S_FALSE, and a failed read passes its
  // own code.
  return ReadLe32(status + kStatusState) == kStateLocked ? S_OK : S_FALSE;
}

HRESULT COrdalisPropertyHandler::IsSignalProgressive() {
  if (!filterControl_) return E_FAIL;
  uint8_t status[ks::kOrdalisStatusSize] = {};
  if (FAILED(filterControl_->GetStatus(status))) return E_FAIL;
  // A zero interlace byte means progressive, giving S_OK.
  return status[kStatusInterlaced] == 0 ? S_OK : S_FALSE;
}

HRESULT COrdalisPropertyHandler::IsSignalChanged() {
  if (!filterControl_) return E_FAIL;
  uint8_t status[ks::kOrdalisStatusSize] = {};
  if (FAILED(filterControl_->GetStatus(status))) return E_FAIL;
  uint32_t seen[4] = {};
  // While the signal is unlocked, the four words stay zero, so a loss of lock is compared as all
  // zeros.
  if (ReadLe32(status + kStatusState) == kStateLocked) {
    // Offsets 12 and 16 are the width and height of the default clip, which starts at offset 4.
    seen[0] = ReadLe32(status + 12);
    seen[1] = ReadLe32(status + 16);
    seen[2] = ReadLe32(status + kStatusDuration);
    seen[3] = ReadLe32(status + kStatusExtra);
  }
  // S_OK only when the snapshot differs from the saved one, which is then replaced; repeated calls
  // with no change return S_FALSE.
  if (std::equal(seen, seen + 4, savedSignal_)) return S_FALSE;
  std::copy(seen, seen + 4, savedSignal_);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetSignalFormat(int* width, int* height,
                                                 int* frameDuration) {
  if (!filterControl_) return E_FAIL;
  uint8_t signal[ks::kOrdalisSignalSize] = {};
  HRESULT hr = filterControl_->GetSignalInfo(signal);
  if (FAILED(hr)) return hr;
  // With no signal, the format reads as zeros with S_OK, and the status record is not read at all.
  if (signal[kSignalPresent] == 0) {
    Out(width, 0);
    Out(height, 0);
    Out(frameDuration, 0);
    return S_OK;
  }
  uint8_t status[ks::kOrdalisStatusSize] = {};
  if (FAILED(filterControl_->GetStatus(status))) return E_FAIL;
  Out(width, static_cast<int>(ReadLe32(status + kStatusWidth)));
  Out(height, static_cast<int>(ReadLe32(status + kStatusHeight)));
  Out(frameDuration, static_cast<int>(ReadLe32(status + kStatusDuration)));
  return S_OK;
}

// ---- processing: scaling, deinterlacing, window -------------------------------

template <typename Change>
HRESULT COrdalisPropertyHandler::EditProcessing(Change change) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisProcessingSize] = {};
  HRESULT hr = filterControl_->GetProcessing(record);
  if (FAILED(hr)) return hr;
  // The change can stop the edit with a failure, and then nothing is written back.
  hr = change(record);
  if (FAILED(hr)) return hr;
  // The write's success code is folded into S_OK, while its failure code passes through.
  return WriteResult(filterControl_->SetProcessing(record));
}

HRESULT COrdalisPropertyHandler::GetScaleType(int* type) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisProcessingSize] = {};
  HRESULT hr = filterControl_->GetProcessing(record);
  if (FAILED(hr)) return hr;
  const uint32_t mode = ReadLe32(record + kProcScale);
  // Modes 3 and above have no exported type and are reported as E_UNEXPECTED, leaving *type unset.
  if (mode >= 3) return E_UNEXPECTED;  // a mode the exports cannot name
  Out(type, kScaleOfMode[mode]);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetScaleType(int type) {
  return EditProcessing([type](uint8_t* record) {
    // The table is its own inverse: type 1 is mode 2 and type 2 mode 1.
    if (type >= 0 && type < 3) {
      WriteLe32(record + kProcScale, static_cast<uint32_t>(kScaleOfMode[type]));
    }
    return S_OK;
  });
}

HRESULT COrdalisPropertyHandler::GetDeinterlaceType(int* type) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisProcessingSize] = {};
  HRESULT hr = filterControl_->GetProcessing(record);
  if (FAILED(hr)) return hr;
  const uint32_t mode = ReadLe32(record + kProcDeinterlace);
  // The device's modes 0 to 3 map to exported types 0, 1, 3 and 4.
  if (mode >= 4) return E_UNEXPECTED;
  Out(type, kDeinterlaceOfMode[mode]);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetDeinterlaceType(int type) {
  return EditProcessing([type](uint8_t* record) -> HRESULT {
    // The loop below inverts the table, so type 3 writes mode 2; a type that no mode maps to
    // leaves the field as read and still writes the record back.
    if (type == 2) return E_FAIL;  // the family has no such mode
    for (uint32_t mode = 0; mode < 4; ++mode) {
      if (kDeinterlaceOfMode[mode] == type)
        WriteLe32(record + kProcDeinterlace, mode);
    }
    return S_OK;
  });
}

HRESULT COrdalisPropertyHandler::GetClip(int* x, int* y, int* width,
                                         int* height) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisProcessingSize] = {};
  HRESULT hr = filterControl_->GetProcessing(record);
  if (FAILED(hr)) return hr;
  // The processing record holds the window as left, top, right and bottom edges.
  const uint32_t left = ReadLe32(record + kProcLeft);
  const uint32_t top = ReadLe32(record + kProcTop);
  // Differences in unsigned arithmetic: whatever the device holds, no
  // signed overflow.
  Out(x, static_cast<int>(left));
  Out(y, static_cast<int>(top));
  // For example a left edge of 10 and a right edge of 1930 give a width of 1920.
  Out(width, static_cast<int>(ReadLe32(record + kProcRight) - left));
  Out(height, static_cast<int>(ReadLe32(record + kProcBottom) - top));
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetClip(int x, int y, int width, int height) {
  if (!filterControl_) return E_FAIL;
  uint8_t record[ks::kOrdalisProcessingSize] = {};
  // A failed read becomes E_FAIL, but a failed write keeps its own code.
  if (FAILED(filterControl_->GetProcessing(record))) return E_FAIL;
  const uint32_t left = static_cast<uint32_t>(x);
  const uint32_t top = static_cast<uint32_t>(y);
  WriteLe32(record + kProcLeft, left);
  WriteLe32(record + kProcTop, top);
  // The right and bottom edges are the origin plus the size, added in unsigned arithmetic so that
  // no signed overflow can occur.
  WriteLe32(record + kProcRight, left + static_cast<uint32_t>(width));
  WriteLe32(record + kProcBottom, top + static_cast<uint32_t>(height));
  return WriteResult(filterControl_->SetProcessing(record));
}

// ---- features the family lacks ----------------------------------------------

// The family cannot flip: the read answers "no flip" like the other
// neutral reads, so a caller's variables are never left unset.
HRESULT COrdalisPropertyHandler::GetFlipMode(int* horizontal, int* vertical) {
  Out(horizontal, 0);
  Out(vertical, 0);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetFlipMode(int horizontal, int vertical) {
  // Asking for no flip is accepted as a no-op; any flip is refused.
  return horizontal != 0 || vertical != 0 ? E_NOTIMPL : S_OK;
}

HRESULT COrdalisPropertyHandler::GetRGBComponentProcParam(int* p1, int* p2,
                                                          int* p3, int* p4,
                                                          int* p5, int* p6) {
  for (int* p : {p1, p2, p3, p4, p5, p6}) Out(p, 0);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetRGBComponentProcParam(int p1, int p2,
                                                          int p3, int p4,
                                                          int p5, int p6) {
  for (int p : {p1, p2, p3, p4, p5, p6}) {
    // Only all-zero parameters, matching what the read reports, are accepted.
    if (p != 0) return E_NOTIMPL;
  }
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetAKSV(unsigned char*) { return E_NOTIMPL; }

HRESULT COrdalisPropertyHandler::SetRepeaterMode(const unsigned char*) {
  return E_NOTIMPL;
}

// ---- sampling -----------------------------------------------------------

HRESULT COrdalisPropertyHandler::RequireSampledSignal(SignalRecord& signal) {
  // The sampling methods need an analogue input first; that check's failure code is returned
  // unchanged.
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  // SignalRecord is filled here for the caller, zeroed first so that a short device write leaves
  // no stale bytes.
  std::memset(signal, 0, sizeof(signal));
  hr = filterControl_->GetSignalInfo(signal);
  if (FAILED(hr)) return hr;
  // A signal record without the present flag makes every sampling method fail with E_FAIL.
  return signal[kSignalPresent] != 0 ? S_OK : E_FAIL;
}

HRESULT COrdalisPropertyHandler::BuildTimingSummary(TimingSummary& summary) {
  uint8_t phase = 0;
  HRESULT hr = filterControl_->GetSamplingPhase(&phase);
  if (FAILED(hr)) return hr;
  uint8_t timing[ks::kOrdalisTimingSize] = {};
  hr = filterControl_->GetVideoTiming(timing, 1);
  if (FAILED(hr)) return hr;
  uint32_t kind = ReadLe32(timing);
  // Single-bit kinds from 1 to 32 are kept, 0x2000 becomes 0x200, and any other kind becomes
  // 0x3FF.
  switch (kind) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32: break;
    case 0x2000: kind = 0x200; break;
    default: kind = 0x3FF; break;
  }
  auto u16 = [&timing](size_t at) {
    return static_cast<uint32_t>(ReadLe16(timing + at));
  };
  // Summary layout: four 0xFF bytes, the phase byte at 4, then 32-bit words at 5, 9, 13, 17, 21
  // and 25 built from 16-bit timing fields.
  std::memset(summary, 0xFF, 4);
  summary[4] = phase;
  WriteLe32(summary + 5, kind);
  // The word at 9 is the sum of the four timing fields at 12 to 18; GetSamplingCountRange reads it
  // as its default count.
  WriteLe32(summary + 9, u16(12) + u16(14) + u16(16) + u16(18));
  WriteLe32(summary + 13, u16(12));
  WriteLe32(summary + 17, u16(20));
  WriteLe32(summary + 21, u16(16) + u16(18));
  WriteLe32(summary + 25, u16(24) + u16(26));
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SamplingCountBounds(const SignalRecord& signal,
                                                     int* minimum,
                                                     int* maximum) {
  const uint64_t divisor = ReadLe16(signal + kSignalDivisor);
  // The divisor is the device's: a 0 is an answer we cannot use.
  if (divisor == 0) return E_UNEXPECTED;
  const uint64_t clock = ReadLe32(signal + kSignalClock);
  *maximum = static_cast<int>(std::min<uint64_t>(
      clock * 165 / (divisor * 10), vqp::kOrdalisMaxSamplingCount));
  const int sum =
      ReadLe16(signal + kSignalMinA) + ReadLe16(signal + kSignalMinB);
  *minimum = std::max(sum, vqp::kOrdalisMinSamplingCount);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetSamplingPhaseRange(char* minimum,
                                                       char* maximum,
                                                       char* defaultValue) {
  if (!filterControl_) return E_FAIL;
  SignalRecord signal;
  HRESULT hr = RequireSampledSignal(signal);
  if (FAILED(hr)) return hr;
  TimingSummary summary = {};
  // The summary is built here only for its phase byte, which becomes the default; the range itself
  // is fixed from 0 to the family maximum.
  hr = BuildTimingSummary(summary);
  if (FAILED(hr)) return hr;
  Out(minimum, static_cast<char>(0));
  Out(maximum, static_cast<char>(vqp::kOrdalisMaxSamplingPhase));
  Out(defaultValue, static_cast<char>(summary[4]));
  return hr;
}

HRESULT COrdalisPropertyHandler::GetSamplingPhase(char* phase) {
  if (!filterControl_) return E_FAIL;
  SignalRecord signal;
  HRESULT hr = RequireSampledSignal(signal);
  if (FAILED(hr)) return hr;
  uint8_t value = 0;
  hr = filterControl_->GetSamplingPhase(&value);
  if (FAILED(hr)) return hr;
  Out(phase, static_cast<char>(value));
  return hr;
}

HRESULT COrdalisPropertyHandler::SetSamplingPhase(int automatic, int phase) {
  if (!filterControl_) return E_FAIL;
  SignalRecord signal;
  HRESULT hr = RequireSampledSignal(signal);
  if (FAILED(hr)) return hr;
  // Only the low byte of phase is checked and sent, so 256 is taken as phase 0.
  const uint8_t low = static_cast<uint8_t>(phase);
  if (low > vqp::kOrdalisMaxSamplingPhase) return E_INVALIDARG;
  // In automatic mode only the automatic flag is sent and the phase argument is not written.
  if (automatic != 0)
    return WriteResult(filterControl_->SetAutoPhase(automatic));
  // Automatic phase is switched off before the manual phase is written; if that step fails, the
  // phase is not written.
  hr = filterControl_->SetAutoPhase(0);
  if (FAILED(hr)) return hr;
  return WriteResult(filterControl_->SetSamplingPhase(low));
}

HRESULT COrdalisPropertyHandler::GetSamplingCountRange(int* minimum,
                                                       int* maximum,
                                                       int* defaultValue) {
  if (!filterControl_) return E_FAIL;
  SignalRecord signal;
  HRESULT hr = RequireSampledSignal(signal);
  if (FAILED(hr)) return hr;
  TimingSummary summary = {};
  hr = BuildTimingSummary(summary);
  if (FAILED(hr)) return hr;
  int lo = 0, hi = 0;
  hr = SamplingCountBounds(signal, &lo, &hi);
  if (FAILED(hr)) return hr;
  const uint32_t total = ReadLe32(summary + 9);
  // The default is the summary total clamped into the bounds; for example with bounds 800 and 1700
  // a total of 2000 gives 1700, and when the minimum exceeds the maximum the minimum wins.
  int def =
      static_cast<int>(std::min<uint32_t>(total, static_cast<uint32_t>(hi)));
  if (def < lo) def = lo;
  Out(minimum, lo);
  Out(maximum, hi);
  Out(defaultValue, def);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::GetSamplingCount(int* count) {
  if (!filterControl_) return E_FAIL;
  SignalRecord signal;
  HRESULT hr = RequireSampledSignal(signal);
  if (FAILED(hr)) return hr;
  uint8_t status[ks::kOrdalisStatusSize] = {};
  hr = filterControl_->GetStatus(status);
  if (FAILED(hr)) return hr;
  // The current count is reported from the status record's width field, not from the signal
  // record.
  Out(count, static_cast<int>(ReadLe32(status + kStatusWidth)));
  return hr;
}

HRESULT COrdalisPropertyHandler::SetSamplingCount(int count) {
  if (!filterControl_) return E_FAIL;
  SignalRecord signal;
  HRESULT hr = RequireSampledSignal(signal);
  if (FAILED(hr)) return hr;
  // A count equal to the signal record's current count succeeds at once, before the bounds are
  // even computed.
  if (count == ReadLe16(signal + kSignalCount)) return S_OK;
  int lo = 0, hi = 0;
  hr = SamplingCountBounds(signal, &lo, &hi);
  if (FAILED(hr)) return hr;
  if (count < lo || count > hi) return E_INVALIDARG;
  uint8_t sampling[ks::kOrdalisSamplingSize] = {};
  size_t at = 0;
  // The six words are copied byte for byte, so their byte order is kept as the device gave it.
  for (size_t from : kSamplingCopies) {
    std::memcpy(sampling + at, signal + from, 4);
    at += 4;
  }
  WriteLe16(sampling + kSamplingCountAt, static_cast<uint16_t>(count));
  sampling[kSamplingByteAt] = signal[kSignalSamplingByte];
  // The device's result is returned as is, with no folding of success codes.
  return filterControl_->SetSampling(sampling);
}

HRESULT COrdalisPropertyHandler::GetDefClip(int* x, int* y, int* width,
                                            int* height) {
  if (!filterControl_) return E_FAIL;
  uint8_t signal[ks::kOrdalisSignalSize] = {};
  HRESULT hr = filterControl_->GetSignalInfo(signal);
  if (FAILED(hr)) return hr;
  int* outs[] = {x, y, width, height};
  // With no signal, the default clip reads as four zeros with S_OK.
  if (signal[kSignalPresent] == 0) {
    for (int* p : outs) Out(p, 0);
    return S_OK;
  }
  uint8_t status[ks::kOrdalisStatusSize] = {};
  hr = filterControl_->GetStatus(status);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < 4; ++i) {
    // x, y, width and height are four consecutive words starting at offset 4 of the status record.
    Out(outs[i], static_cast<int>(ReadLe32(status + kStatusDefClip + 4 * i)));
  }
  return S_OK;
}

// ---- HDMI -------------------------------------------------------------------

HRESULT COrdalisPropertyHandler::IsHDMIPropertySupported() {
  if (!filterControl_) return E_FAIL;
  uint32_t supported = 0;
  HRESULT hr = filterControl_->GetHdmiSupport(&supported);
  if (FAILED(hr)) return hr;
  // Any nonzero answer means HDMI is supported.
  return supported != 0 ? S_OK : S_FALSE;
}

HRESULT COrdalisPropertyHandler::GetHDMIInfoFrame(int type,
                                                  unsigned char* buffer) {
  // Exported types 1 to 5 pick device kinds 4, 0, 2, 1 and 3 in turn.
  static const uint32_t kKinds[] = {4, 0, 2, 1, 3};
  if (type < 1 || type > 5) return E_INVALIDARG;
  if (!filterControl_) return E_FAIL;
  if (!buffer) return E_POINTER;
  uint8_t record[ks::kOrdalisInfoFrameSize] = {};
  HRESULT hr = filterControl_->GetInfoFrame(kKinds[type - 1], record);
  if (FAILED(hr)) return hr;
  // The payload length is the low five bits of header byte 2, capped at 28, so header plus payload
  // stays within the 32-byte record.
  const uint32_t n = std::min<uint32_t>(record[2] & 0x1F, kInfoFramePayload);
  uint8_t sum = 0;
  // The checksum adds the four header bytes and n payload bytes modulo 256; for example with a
  // header byte 2 of 0x0D, 17 bytes are summed.
  for (uint32_t i = 0; i < n + 4; ++i)
    sum = static_cast<uint8_t>(sum + record[i]);
  std::memset(buffer, 0, vqp::kHdmiInfoFrameSize);
  // The first word is 1 when the bytes sum to zero, else 0; then come header bytes 0 and 1, the
  // length, header byte 3, and the payload from offset 8.
  WriteLe32(buffer, sum == 0 ? 1 : 0);
  buffer[4] = record[0];
  buffer[5] = record[1];
  buffer[6] = static_cast<uint8_t>(n);
  buffer[7] = record[3];
  std::memcpy(buffer + 8, record + 4, n);
  return S_OK;
}

HRESULT COrdalisPropertyHandler::SetEDID(const unsigned char* data,
                                         int length) {
  // The EDID is checked before the interface is, so bad input fails the same way whether or not a
  // device is held.
  HRESULT hr = vqp::CheckEdidToWrite(data, length);
  if (FAILED(hr)) return hr;
  if (!filterControl_) return E_FAIL;
  return FailAsFail(filterControl_->SetEdid(data, length));
}

HRESULT COrdalisPropertyHandler::GetEDID(unsigned char* data, int* length) {
  if (!length) return E_POINTER;
  if (!filterControl_) return E_FAIL;
  // The device writes into a buffer of ours of the largest EDID size, so
  // what it reports can be checked before anything reaches the caller.
  uint8_t edid[vqp::kMaxEdidBytes] = {};
  int32_t stored = vqp::kMaxEdidBytes;
  if (FAILED(filterControl_->GetEdid(edid, &stored))) return E_FAIL;
  // Both the length the device reports and the caller's buffer are handed to HandOutEdid.
  HRESULT hr = vqp::HandOutEdid(edid, stored, data, length);
  // This family also reports the length of the bytes it copied.
  if (hr == S_OK && data) *length = stored;
  return hr;
}
