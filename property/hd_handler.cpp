/*
 * Implements the HD capture handler's controls over an HD and an HDMI property set, by reading and
 * writing fixed-size little-endian blocks of 32-bit words. Most setters read the device's block
 * first, change only their own words and send the whole block back, so the words they do not own
 * keep the device's values. Init stores the format id from word 0 of the signal status.
 * IsSignalChanged compares against that stored id and updates it, and SetSamplingCount and SetClip
 * write it into word 0 of the format block. Every sampling control first requires input type 1.
 */
#include "property/hd_handler.h"

#include <algorithm>
#include <cstring>

#include "property/ks/property_sets.h"

namespace {

using vqp::ReadLe32;
using vqp::WriteLe32;

// Reads the nth 32-bit word of a block as signed, counting n from 0, so word 3 starts at byte 12.
int32_t Word(const uint8_t* block, int n) {
  return static_cast<int32_t>(ReadLe32(block + 4 * n));
}

void PutWord(uint8_t* block, int n, int32_t value) {
  WriteLe32(block + 4 * n, static_cast<uint32_t>(value));
}

using vqp::Out;

// The HDMI property holding each info-frame type (1 to 5), or 0.
uint32_t InfoFrameProperty(int type) {
  // Maps type 1 to property 5, 2 to 1, 3 to 3, 4 to 2 and 5 to 4; the range check keeps the index
  // within 0 to 4.
  static const uint32_t kIds[] = {5, 1, 3, 2, 4};
  if (type < 1 || type > 5) return 0;
  return kIds[type - 1];
}

}  // namespace

HRESULT CVQHDCapturePropertyHandler::GetHd(uint32_t id, void* block,
                                           uint32_t size) {
  return GetProperty(ks::kHdPropertySet, id, block, size);
}

HRESULT CVQHDCapturePropertyHandler::SetHd(uint32_t id, const void* block,
                                           uint32_t size) {
  return SetProperty(ks::kHdPropertySet, id, block, size);
}

HRESULT CVQHDCapturePropertyHandler::GetHdmi(uint32_t id, void* block,
                                             uint32_t size) {
  return GetProperty(ks::kHdmiPropertySet, id, block, size);
}

HRESULT CVQHDCapturePropertyHandler::ReadStatus(
    uint8_t (&status)[vqp::kHdSignalStatusSize]) {
  std::memset(status, 0, sizeof(status));
  return GetHd(vqp::kHdSignalStatusId, status, sizeof(status));
}

HRESULT CVQHDCapturePropertyHandler::GetTypeWord(uint32_t id, int* value) {
  uint8_t block[vqp::kHdTypeWordSize] = {};
  HRESULT hr = GetHd(id, block, sizeof(block));
  if (FAILED(hr)) return hr;
  // Only word 1 carries the value; word 0 is read with the block but never handed out.
  Out(value, Word(block, 1));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::SetTypeWord(uint32_t id, uint32_t value) {
  // Word 0 has no meaning we know of: it is sent back as the device holds
  // it rather than overwritten with a guess.
  uint8_t block[vqp::kHdTypeWordSize] = {};
  HRESULT hr = GetHd(id, block, sizeof(block));
  // A failed read returns before any write, so a block the device did not fill is never sent.
  if (FAILED(hr)) return hr;
  WriteLe32(block + 4, value);
  return SetHd(id, block, sizeof(block));
}

HRESULT CVQHDCapturePropertyHandler::RequireAnalogueInput() {
  int type = 0;
  HRESULT hr = GetInputType(&type);
  if (FAILED(hr)) return hr;
  // Any type other than 1 gives E_UNEXPECTED rather than a failure code from the device.
  return type == 1 ? S_OK : E_UNEXPECTED;
}

HRESULT CVQHDCapturePropertyHandler::Init() {
  // The base Init runs first, and its failure stops here before the status is read.
  HRESULT hr = CVQVideoPropertyHandler::Init();
  if (FAILED(hr)) return hr;
  uint8_t status[vqp::kHdSignalStatusSize];
  hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  // Sets the baseline that IsSignalChanged compares against and that the format setters write back
  // as word 0.
  savedFormatId_ = Word(status, 0);
  return S_OK;
}

// ---- input ------------------------------------------------------------------

HRESULT CVQHDCapturePropertyHandler::IsAutoDetectInputType() {
  int enabled = 0;
  HRESULT hr =
      GetWordProperty(ks::kHdPropertySet, vqp::kHdAutoInputTypeId, &enabled);
  if (FAILED(hr)) return hr;
  // Both answers are success codes, so callers must test for S_OK rather than SUCCEEDED.
  return enabled != 0 ? S_OK : S_FALSE;
}

HRESULT CVQHDCapturePropertyHandler::SetAutoDetectInputType(int enable) {
  return SetWordProperty(ks::kHdPropertySet, vqp::kHdAutoInputTypeId, enable);
}

HRESULT CVQHDCapturePropertyHandler::GetSupportedInputTypes(int* mask) {
  return GetTypeWord(vqp::kHdInputTypesId, mask);
}

HRESULT CVQHDCapturePropertyHandler::GetInputType(int* type) {
  return GetWordProperty(ks::kHdPropertySet, vqp::kHdInputTypeId, type);
}

HRESULT CVQHDCapturePropertyHandler::SetInputType(int type) {
  return SetWordProperty(ks::kHdPropertySet, vqp::kHdInputTypeId, type);
}

// ---- signal -----------------------------------------------------------------

HRESULT CVQHDCapturePropertyHandler::IsSignalPresent() {
  uint8_t status[vqp::kHdSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  return Word(status, 1) != 0 ? S_OK : S_FALSE;
}

HRESULT CVQHDCapturePropertyHandler::IsSignalProgressive() {
  uint8_t status[vqp::kHdSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  // The sense is inverted: a zero in status word 3 gives S_OK.
  return Word(status, 3) == 0 ? S_OK : S_FALSE;
}

HRESULT CVQHDCapturePropertyHandler::IsSignalChanged() {
  uint8_t status[vqp::kHdSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  // Only a change returns S_OK and moves the baseline, so two calls after a single change give
  // S_OK and then S_FALSE.
  if (Word(status, 0) == savedFormatId_) return S_FALSE;
  savedFormatId_ = Word(status, 0);
  return S_OK;
}

HRESULT CVQHDCapturePropertyHandler::GetSignalFormat(int* width, int* height,
                                                     int* frameDuration) {
  uint8_t status[vqp::kHdSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  if (Word(status, 1) == 0) {
    Out(width, 0);
    Out(height, 0);
    Out(frameDuration, 0);
    return S_FALSE;
  }
  uint8_t format[vqp::kHdFormatSize] = {};
  hr = GetHd(vqp::kHdFormatId, format, sizeof(format));
  if (FAILED(hr)) return hr;
  // Width comes from format word 2, the same word that GetSamplingCount returns; height and frame
  // duration come from status words 7 and 11.
  Out(width, Word(format, 2));
  Out(height, Word(status, 7));
  Out(frameDuration, Word(status, 11));
  return S_OK;
}

// ---- scaling, deinterlacing, flipping, RGB components -------------------

HRESULT CVQHDCapturePropertyHandler::GetScaleType(int* type) {
  return GetTypeWord(vqp::kHdScaleId, type);
}

HRESULT CVQHDCapturePropertyHandler::SetScaleType(int type) {
  return SetTypeWord(vqp::kHdScaleId, static_cast<uint32_t>(type));
}

HRESULT CVQHDCapturePropertyHandler::GetDeinterlaceType(int* type) {
  return GetTypeWord(vqp::kHdDeinterlaceId, type);
}

HRESULT CVQHDCapturePropertyHandler::SetDeinterlaceType(int type) {
  return SetTypeWord(vqp::kHdDeinterlaceId, static_cast<uint32_t>(type));
}

HRESULT CVQHDCapturePropertyHandler::GetFlipMode(int* horizontal,
                                                 int* vertical) {
  int bits = 0;
  HRESULT hr = GetTypeWord(vqp::kHdFlipId, &bits);
  if (FAILED(hr)) return hr;
  // Bit 0 is horizontal and bit 1 vertical; any higher bits are dropped.
  Out(horizontal, bits & 1);
  Out(vertical, (bits >> 1) & 1);
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::SetFlipMode(int horizontal, int vertical) {
  // Any nonzero argument counts as on, so (5, -1) gives 1 + 2 = 3.
  const uint32_t bits = (horizontal != 0 ? 1u : 0u) + (vertical != 0 ? 2u : 0u);
  return SetTypeWord(vqp::kHdFlipId, bits);
}

HRESULT CVQHDCapturePropertyHandler::GetRGBComponentProcParam(int* p1, int* p2,
                                                              int* p3, int* p4,
                                                              int* p5,
                                                              int* p6) {
  uint8_t block[vqp::kHdRgbComponentsSize] = {};
  HRESULT hr = GetHd(vqp::kHdRgbComponentsId, block, sizeof(block));
  if (FAILED(hr)) return hr;
  // The odd parameters sit in words 1 to 3, the even ones in words 4 to 6.
  Out(p1, Word(block, 1));
  Out(p3, Word(block, 2));
  Out(p5, Word(block, 3));
  Out(p2, Word(block, 4));
  Out(p4, Word(block, 5));
  Out(p6, Word(block, 6));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::SetRGBComponentProcParam(int p1, int p2,
                                                              int p3, int p4,
                                                              int p5, int p6) {
  uint8_t block[vqp::kHdRgbComponentsSize];
  // Word 0 is sent as 255 here, where the type-word setters send back the device's own word 0.
  PutWord(block, 0, 255);
  PutWord(block, 1, p1);
  PutWord(block, 2, p3);
  PutWord(block, 3, p5);
  PutWord(block, 4, p2);
  PutWord(block, 5, p4);
  PutWord(block, 6, p6);
  return SetHd(vqp::kHdRgbComponentsId, block, sizeof(block));
}

// ---- sampling -----------------------------------------------------------

HRESULT CVQHDCapturePropertyHandler::GetSamplingPhaseRange(char* minimum,
                                                           char* maximum,
                                                           char* defaultValue) {
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  uint8_t defaults[vqp::kHdDefaultsSize] = {};
  hr = GetHd(vqp::kHdDefaultsId, defaults, sizeof(defaults));
  // The range is fixed; only the default comes from the device, and all
  // three are written whatever its read answered.
  Out(minimum, static_cast<char>(0));
  Out(maximum, static_cast<char>(vqp::kHdMaxSamplingPhase));
  // The default is byte 4 of the defaults block; the zero-initialized block keeps it defined when
  // the read fails.
  Out(defaultValue, static_cast<char>(defaults[4]));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::GetSamplingPhase(char* phase) {
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  uint8_t value = 0;
  hr = GetHd(vqp::kHdSamplingPhaseId, &value, 1);
  if (FAILED(hr)) return hr;
  Out(phase, static_cast<char>(value));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::SetSamplingPhase(int automatic,
                                                      int phase) {
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  const uint8_t low = static_cast<uint8_t>(phase);
  if (low > vqp::kHdMaxSamplingPhase) return E_INVALIDARG;
  // The manual phase is range-checked even when automatic is set, so an out-of-range phase fails
  // in both cases.
  const uint8_t value = automatic != 0 ? 255 : low;
  return SetHd(vqp::kHdSamplingPhaseId, &value, 1);
}

HRESULT CVQHDCapturePropertyHandler::GetSamplingCountRange(int* minimum,
                                                           int* maximum,
                                                           int* defaultValue) {
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  uint8_t status[vqp::kHdSignalStatusSize];
  hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  // Without a signal the range is all zeros with S_OK, where GetSignalFormat answers S_FALSE.
  if (Word(status, 1) == 0) {
    Out(minimum, 0);
    Out(maximum, 0);
    Out(defaultValue, 0);
    return S_OK;
  }
  uint8_t limits[vqp::kHdSamplingLimitsSize] = {};
  hr = GetHd(vqp::kHdSamplingLimitsId, limits, sizeof(limits));
  if (FAILED(hr)) return hr;
  // A limits word 1 of zero or below is treated as an unusable answer.
  if (Word(limits, 1) <= 0) return E_UNEXPECTED;
  // The two divisors come from the device: a 0 is an answer we cannot use,
  // never a division.
  const uint32_t lines = ReadLe32(status + 4 * 7);
  const uint32_t rate = ReadLe32(status + 4 * 2);
  if (lines == 0 || rate == 0) return E_UNEXPECTED;
  // The clock is divided by lines and then by rate, truncating after each step, and capped at
  // kHdMaxSamplingCount.
  const int max = static_cast<int>(std::min<uint32_t>(
      vqp::kHdSamplingClock / lines / rate, vqp::kHdMaxSamplingCount));
  // The minimum is applied last, so it wins when max is below kHdMinSamplingCount.
  int def = std::min(Word(limits, 3), max);
  if (def < vqp::kHdMinSamplingCount) def = vqp::kHdMinSamplingCount;
  Out(minimum, vqp::kHdMinSamplingCount);
  Out(maximum, max);
  Out(defaultValue, def);
  return S_OK;
}

HRESULT CVQHDCapturePropertyHandler::GetSamplingCount(int* count) {
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  uint8_t format[vqp::kHdFormatSize] = {};
  hr = GetHd(vqp::kHdFormatId, format, sizeof(format));
  if (FAILED(hr)) return hr;
  Out(count, Word(format, 2));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::SetSamplingCount(int count) {
  HRESULT hr = RequireAnalogueInput();
  if (FAILED(hr)) return hr;
  uint8_t format[vqp::kHdFormatSize] = {};
  hr = GetHd(vqp::kHdFormatId, format, sizeof(format));
  if (FAILED(hr)) return hr;
  // Word 0 takes the format id saved by Init or by the last IsSignalChanged, not the id just read.
  PutWord(format, 0, savedFormatId_);
  PutWord(format, 1, vqp::kHdFormatWriteMark);
  PutWord(format, 2, count);
  // The capture window must stay inside the new count: in 64 bits, so no
  // value the device holds can overflow the sums.
  int64_t x = Word(format, 5);
  int64_t width = Word(format, 3);
  // With count 800, x 900 and width 640, x moves to 160 and the window ends at 800. With x 300 and
  // width 640, x stays and width is cut to 500.
  if (x >= count) x = std::max<int64_t>(int64_t{count} - width, 0);
  if (width + x > count) width = int64_t{count} - x;
  PutWord(format, 5, static_cast<int32_t>(x));
  PutWord(format, 3, static_cast<int32_t>(width));
  return SetHd(vqp::kHdFormatId, format, sizeof(format));
}

// ---- capture window -------------------------------------------------------

HRESULT CVQHDCapturePropertyHandler::GetDefClip(int* x, int* y, int* width,
                                                int* height) {
  uint8_t defaults[vqp::kHdDefaultsSize] = {};
  HRESULT hr = GetHd(vqp::kHdDefaultsId, defaults, sizeof(defaults));
  if (FAILED(hr)) return hr;
  // The defaults fields sit unaligned at bytes 13, 17, 21 and 25, in the order width, height, x,
  // y, so Word cannot read them.
  Out(width, static_cast<int>(ReadLe32(defaults + 13)));
  Out(height, static_cast<int>(ReadLe32(defaults + 17)));
  Out(x, static_cast<int>(ReadLe32(defaults + 21)));
  Out(y, static_cast<int>(ReadLe32(defaults + 25)));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::GetClip(int* x, int* y, int* width,
                                             int* height) {
  uint8_t format[vqp::kHdFormatSize] = {};
  HRESULT hr = GetHd(vqp::kHdFormatId, format, sizeof(format));
  if (FAILED(hr)) return hr;
  Out(x, Word(format, 5));
  Out(y, Word(format, 6));
  Out(width, Word(format, 3));
  Out(height, Word(format, 4));
  return hr;
}

HRESULT CVQHDCapturePropertyHandler::SetClip(int x, int y, int width,
                                             int height) {
  // Word 2, the sampling count, is not the window's: it goes back as the
  // device holds it, never as 0.
  uint8_t format[vqp::kHdFormatSize] = {};
  HRESULT hr = GetHd(vqp::kHdFormatId, format, sizeof(format));
  if (FAILED(hr)) return hr;
  // Words 0 and 1 are set as in SetSamplingCount, but the window here is written as given, with no
  // check against the count.
  PutWord(format, 0, savedFormatId_);
  PutWord(format, 1, vqp::kHdFormatWriteMark);
  PutWord(format, 3, width);
  PutWord(format, 4, height);
  PutWord(format, 5, x);
  PutWord(format, 6, y);
  return SetHd(vqp::kHdFormatId, format, sizeof(format));
}

// ---- HDMI -------------------------------------------------------------------

HRESULT CVQHDCapturePropertyHandler::IsHDMIPropertySupported() {
  uint8_t block[vqp::kHdmiPresenceSize] = {};
  HRESULT hr = GetHdmi(vqp::kHdmiPresenceId, block, sizeof(block));
  // Any successful get counts as support, whatever the block holds; a failure code is passed up
  // unchanged.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CVQHDCapturePropertyHandler::GetHDMIInfoFrame(int type,
                                                      unsigned char* buffer) {
  const uint32_t id = InfoFrameProperty(type);
  // Type is checked before the buffer, so a bad type with a null buffer gives E_INVALIDARG.
  if (id == 0) return E_INVALIDARG;
  if (!buffer) return E_POINTER;
  // The caller's buffer must hold kHdmiInfoFrameSize bytes; only a null pointer is checked.
  return GetHdmi(id, buffer, vqp::kHdmiInfoFrameSize);
}

HRESULT CVQHDCapturePropertyHandler::GetAKSV(unsigned char* aksv) {
  if (!aksv) return E_POINTER;
  return GetHdmi(vqp::kHdmiAksvId, aksv, vqp::kHdmiAksvSize);
}

HRESULT CVQHDCapturePropertyHandler::SetRepeaterMode(
    const unsigned char* block) {
  if (!block) return E_POINTER;
  return SetProperty(ks::kHdmiPropertySet, vqp::kHdmiRepeaterId, block,
                     vqp::kHdmiRepeaterSize);
}

HRESULT CVQHDCapturePropertyHandler::SetEDID(const unsigned char* data,
                                             int length) {
  HRESULT hr = vqp::CheckEdidToWrite(data, length);
  if (FAILED(hr)) return hr;
  uint8_t block[vqp::kHdmiEdidSize] = {};
  // The block is the length word followed by the bytes, and the zeroed rest follows a shorter
  // EDID; length 0 sends a block of zeros.
  PutWord(block, 0, length);
  if (length > 0) std::memcpy(block + 4, data, static_cast<size_t>(length));
  return SetProperty(ks::kHdmiPropertySet, vqp::kHdmiEdidId, block,
                     sizeof(block));
}

HRESULT CVQHDCapturePropertyHandler::GetEDID(unsigned char* data, int* length) {
  if (!length) return E_POINTER;
  uint8_t block[vqp::kHdmiEdidSize] = {};
  HRESULT hr = GetHdmi(vqp::kHdmiEdidId, block, sizeof(block));
  if (FAILED(hr)) return hr;
  // The device's length word is passed on here, and HandOutEdid rejects it when it is out of
  // range.
  return vqp::HandOutEdid(block + 4, Word(block, 0), data, length);
}

HRESULT vqp::CheckEdidToWrite(const unsigned char* data, int length) {
  if (length < 0 || length > kMaxEdidBytes) return E_INVALIDARG;
  // A zero length needs no data pointer.
  if (length > 0 && !data) return E_POINTER;
  return S_OK;
}

// The length is the device's: beyond the bytes it would read past our
// copy, below 0 it is no length at all.
HRESULT vqp::HandOutEdid(const uint8_t* edid, int32_t stored,
                         unsigned char* data, int* length) {
  if (stored < 0 || stored > kMaxEdidBytes) return E_INVALIDARG;
  // A null data pointer is a size query: *length gets the stored count.
  if (!data) {
    *length = stored;
    return S_OK;
  }
  // A buffer that is too small gets the needed count and E_INVALIDARG, with nothing copied: stored
  // 256 and *length 128 leave *length at 256.
  if (*length < stored) {
    *length = stored;
    return E_INVALIDARG;
  }
  // On success *length keeps the caller's value rather than the stored count.
  std::memcpy(data, edid, static_cast<size_t>(stored));
  return S_OK;
}

HRESULT CVQHDCapturePropertyHandler::GetHDCPStatus(int* status) {
  // HDCP status and content are single words of the HDMI set, read and written through the word
  // helpers.
  return GetWordProperty(ks::kHdmiPropertySet, vqp::kHdmiHdcpStatusId, status);
}

HRESULT CVQHDCapturePropertyHandler::SetHDCPContent(int content) {
  return SetWordProperty(ks::kHdmiPropertySet, vqp::kHdmiHdcpContentId,
                         content);
}

HRESULT CVQHDCapturePropertyHandler::GetHDCPContent(int* content) {
  return GetWordProperty(ks::kHdmiPropertySet, vqp::kHdmiHdcpContentId,
                         content);
}
