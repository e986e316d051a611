/*
 * Composite-video controls over the CVBS property set: operations read or write its blocks through
 * the base class's property calls. Signal queries re-read the 12-byte status block on every call
 * and parse it as three little-endian words (flags, width, height). Init stores a first copy in
 * savedStatus_, which IsSignalChanged compares against and refreshes. The clip calls convert
 * between the driver's four margins and a left/top/width/height window using the current signal
 * size.
 */
#include "property/cvbs_handler.h"

#include <cstring>

#include "property/ks/property_sets.h"

namespace {

using vqp::Out;
using vqp::ReadLe32;
using vqp::WriteLe32;

}  // namespace

HRESULT CVQCVBSPropertyHandler::Init() {
  HRESULT hr = CVQVideoPropertyHandler::Init();
  if (FAILED(hr)) return hr;
  uint8_t status[vqp::kCvbsSignalStatusSize];
  // A failed read keeps the previous savedStatus_ (zeros at first) and does not fail Init.
  if (SUCCEEDED(ReadStatus(status))) {
    std::memcpy(savedStatus_, status, sizeof(status));
  }
  return S_OK;
}

HRESULT CVQCVBSPropertyHandler::ReadStatus(
    uint8_t (&status)[vqp::kCvbsSignalStatusSize]) {
  // Bytes the property read leaves unwritten come out zero.
  std::memset(status, 0, sizeof(status));
  return GetProperty(ks::kCvbsPropertySet, vqp::kCvbsSignalStatusId, status,
                     sizeof(status));
}

HRESULT CVQCVBSPropertyHandler::GetWord(uint32_t id, int* value) {
  return GetWordProperty(ks::kCvbsPropertySet, id, value);
}

HRESULT CVQCVBSPropertyHandler::SetWord(uint32_t id, int value) {
  return SetWordProperty(ks::kCvbsPropertySet, id, value);
}

HRESULT CVQCVBSPropertyHandler::IsSignalPresent() {
  uint8_t status[vqp::kCvbsSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  // A signal counts as present only when both width and height are non-zero; otherwise S_FALSE,
  // and a read error is passed through.
  return ReadLe32(status + 4) != 0 && ReadLe32(status + 8) != 0 ? S_OK
                                                                : S_FALSE;
}

HRESULT CVQCVBSPropertyHandler::IsSignalChanged() {
  uint8_t status[vqp::kCvbsSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  // Any differing byte, flags included, counts as a change; the new status becomes the baseline,
  // so each change is reported once.
  if (std::memcmp(status, savedStatus_, sizeof(status)) == 0) return S_FALSE;
  std::memcpy(savedStatus_, status, sizeof(status));
  return S_OK;
}

HRESULT CVQCVBSPropertyHandler::GetSignalFormat(int* width, int* height,
                                                int* frameDuration) {
  uint8_t status[vqp::kCvbsSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  const uint32_t w = ReadLe32(status + 4);
  const uint32_t h = ReadLe32(status + 8);
  if (w == 0 || h == 0) {
    Out(width, 0);
    Out(height, 0);
    Out(frameDuration, 0);
    return S_FALSE;
  }
  Out(width, static_cast<int>(w));
  Out(height, static_cast<int>(h));
  // Flag set: 400000 × 100 ns = 40 ms per frame; flag clear: 333667.
  Out(frameDuration, (ReadLe32(status) & vqp::kCvbs25FrameFlag)
                         ? vqp::kCvbs25FrameDuration
                         : vqp::kCvbs30FrameDuration);
  return S_OK;
}

HRESULT CVQCVBSPropertyHandler::IsSquarePixelMode() {
  int value = 0;
  HRESULT hr = GetWord(vqp::kCvbsSquarePixelId, &value);
  if (FAILED(hr)) return hr;
  return value != 0 ? S_OK : S_FALSE;
}

HRESULT CVQCVBSPropertyHandler::SetSquarePixelMode(int enable) {
  return SetWord(vqp::kCvbsSquarePixelId, enable);
}

HRESULT CVQCVBSPropertyHandler::GetClip(int* left, int* top, int* width,
                                        int* height) {
  uint8_t status[vqp::kCvbsSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  uint8_t margins[vqp::kCvbsMarginsSize] = {};
  hr = GetProperty(ks::kCvbsPropertySet, vqp::kCvbsMarginsId, margins,
                   sizeof(margins));
  if (FAILED(hr)) return hr;
  // The margins block is ordered left, right, top, bottom, unlike the outputs.
  const uint32_t l = ReadLe32(margins), r = ReadLe32(margins + 4);
  const uint32_t t = ReadLe32(margins + 8), b = ReadLe32(margins + 12);
  // Unsigned arithmetic: margins wider than the signal come out negative,
  // as the driver holds them, without a signed overflow.
  Out(left, static_cast<int>(l));
  Out(top, static_cast<int>(t));
  // Example: a 720-wide signal with margins 8 and 8 gives width 704.
  Out(width, static_cast<int>(ReadLe32(status + 4) - l - r));
  Out(height, static_cast<int>(ReadLe32(status + 8) - t - b));
  return S_OK;
}

HRESULT CVQCVBSPropertyHandler::SetClip(int left, int top, int width,
                                        int height) {
  // ORing the four values sets bit 0 when any is odd (8|16|704|543 is odd), so one test checks all
  // four.
  if ((left | top | width | height) & 1) return E_INVALIDARG;
  if (left > vqp::kCvbsMaxLeftTop || top > vqp::kCvbsMaxLeftTop ||
      width < vqp::kCvbsMinWidth || height < vqp::kCvbsMinHeight) {
    return E_INVALIDARG;
  }
  // The current signal size is needed to turn width and height into right and bottom margins.
  uint8_t status[vqp::kCvbsSignalStatusSize];
  HRESULT hr = ReadStatus(status);
  if (FAILED(hr)) return hr;
  const uint32_t l = static_cast<uint32_t>(left),
                 t = static_cast<uint32_t>(top);
  uint8_t margins[vqp::kCvbsMarginsSize];
  WriteLe32(margins, l);
  // Right margin = signal width − left − width: 720 − 8 − 704 = 8.
  WriteLe32(margins + 4,
            ReadLe32(status + 4) - l - static_cast<uint32_t>(width));
  WriteLe32(margins + 8, t);
  // Bottom likewise: 576 − 16 − 544 = 16.
  WriteLe32(margins + 12,
            ReadLe32(status + 8) - t - static_cast<uint32_t>(height));
  return SetProperty(ks::kCvbsPropertySet, vqp::kCvbsMarginsId, margins,
                     sizeof(margins));
}

HRESULT CVQCVBSPropertyHandler::GetScaleType(int* type) {
  return GetWord(vqp::kCvbsScaleId, type);
}

HRESULT CVQCVBSPropertyHandler::SetScaleType(int type) {
  return SetWord(vqp::kCvbsScaleId, type);
}

HRESULT CVQCVBSPropertyHandler::GetDeinterlaceType(int* type) {
  return GetWord(vqp::kCvbsDeinterlaceId, type);
}

HRESULT CVQCVBSPropertyHandler::SetDeinterlaceType(int type) {
  return SetWord(vqp::kCvbsDeinterlaceId, type);
}
