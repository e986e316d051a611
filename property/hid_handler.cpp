/*
 * Answers signal queries for USB capture devices by reading HID input reports. ReadHidSignal
 * yields one 18-byte record, either report kHidSignalReport copied as read or, for the one
 * two-report vendor and product, a record that BuildHidSignalRecord assembles from the state and
 * extra reports. Every signal query reads a fresh record; IsSignalChanged alone keeps state, the
 * last differing record in savedSignal_.
 */
#include "property/hid_handler.h"

#include <cstring>

#include "property/hid_search.h"

namespace vqp {

void BuildHidSignalRecord(const uint8_t* state, const uint8_t* extra,
                          uint8_t* record) {
  const uint32_t signal = ReadLe32(state + 1);
  const bool interlaced = state[29] != 0;
  uint32_t duration = ReadLe32(state + 30);
  // The record carries the field duration of an interlaced signal.
  if (interlaced) duration >>= 1;
  std::memset(record, 0, kHidSignalRecordSize);
  record[0] = kHidSignalReport;
  // A nonzero signal word in state counts as present.
  record[1] = signal != 0 ? 1 : 0;
  record[2] = signal == 3 ? 1 : 0;
  WriteLe16(record + 3, 1);
  record[5] = interlaced ? 1 : 0;
  WriteLe32(record + 6, duration);
  WriteLe16(record + 10, ReadLe16(state + 13));
  WriteLe16(record + 12, ReadLe16(state + 17));
  // The record's last 32-bit value comes straight from offset 5 of the extra report.
  WriteLe32(record + 14, ReadLe32(extra + 5));
}

}  // namespace vqp

CVQHIDCapturePropertyHandler::CVQHIDCapturePropertyHandler(
    IHidTransport* transport, const wchar_t* devicePath) {
  // pathInfo_ is parsed only when the interface was found; otherwise it stays zeroed and every
  // read fails on the null hidDevice_ first.
  hidDevice_ = vqp::FindHidInterface(transport, devicePath);
  if (hidDevice_) vqp::ParseDevicePath(devicePath, &pathInfo_);
}

// The HID interface closes with its member; procAmp is released by the
// video class's destructor, which runs next.
CVQHIDCapturePropertyHandler::~CVQHIDCapturePropertyHandler() = default;

HRESULT CVQHIDCapturePropertyHandler::GetDeviceInfo(
    const vqp::DeviceInfoOut& out) {
  // Any output besides the serial is refused before the device is touched; a request that names no
  // serial pointer succeeds without reading anything.
  if (!out.OnlySerial()) return E_FAIL;
  if (!out.serial) return S_OK;
  if (!hidDevice_) return E_FAIL;
  char16_t text[ks::kHidSerialChars] = {};
  if (!hidDevice_->GetSerialNumberString(text, ks::kHidSerialChars)) {
    return E_FAIL;
  }
  vqp::NarrowHidSerial(text, ks::kHidSerialChars, out.serial);
  return S_OK;
}

HRESULT CVQHIDCapturePropertyHandler::ReadHidSignal(
    uint8_t (&record)[vqp::kHidSignalRecordSize]) {
  if (!hidDevice_) return E_FAIL;
  if (pathInfo_.vendorId == vqp::kHidTwoReportVendor &&
      pathInfo_.productId == vqp::kHidTwoReportProduct) {
    // Byte 0 is preset to the report id, since GetInputReport reads the report that report[0]
    // names.
    uint8_t state[vqp::kHidStateReportSize] = {vqp::kHidStateReport};
    uint8_t extra[vqp::kHidExtraReportSize] = {vqp::kHidExtraReport};
    // Both reports must be read: either failure fails the whole read, so no record is built from
    // one report alone.
    if (!hidDevice_->GetInputReport(state, sizeof(state)) ||
        !hidDevice_->GetInputReport(extra, sizeof(extra))) {
      return E_FAIL;
    }
    vqp::BuildHidSignalRecord(state, extra, record);
    return S_OK;
  }
  uint8_t report[vqp::kHidSignalRecordSize] = {vqp::kHidSignalReport};
  if (!hidDevice_->GetInputReport(report, sizeof(report))) return E_FAIL;
  std::memcpy(record, report, sizeof(report));
  return S_OK;
}

HRESULT CVQHIDCapturePropertyHandler::IsSignalPresent() {
  uint8_t record[vqp::kHidSignalRecordSize];
  if (FAILED(ReadHidSignal(record)) || record[1] == 0) return S_FALSE;
  return S_OK;
}

HRESULT CVQHIDCapturePropertyHandler::IsSignalChanged() {
  uint8_t record[vqp::kHidSignalRecordSize];
  // A failed read reports no change and leaves savedSignal_ as it was, so a change that spans the
  // failed read is still reported on the next good one.
  if (FAILED(ReadHidSignal(record))) return S_FALSE;
  if (std::memcmp(record, savedSignal_, sizeof(record)) == 0) return S_FALSE;
  std::memcpy(savedSignal_, record, sizeof(record));
  return S_OK;
}

HRESULT CVQHIDCapturePropertyHandler::IsSignalProgressive() {
  uint8_t record[vqp::kHidSignalRecordSize];
  if (FAILED(ReadHidSignal(record)) || record[5] != 0) return S_FALSE;
  return S_OK;
}

HRESULT CVQHIDCapturePropertyHandler::GetSignalFormat(int* width, int* height,
                                                      int* frameDuration) {
  uint8_t record[vqp::kHidSignalRecordSize];
  if (FAILED(ReadHidSignal(record))) return E_FAIL;
  uint32_t duration = vqp::ReadLe32(record + 6);
  // An interlaced record with a stored field duration of 166833 gives 333666; an odd frame
  // duration halved in BuildHidSignalRecord comes back one lower.
  if (record[5] != 0) duration *= 2;  // back from the field to the frame
  if (width) *width = vqp::ReadLe16(record + 10);
  if (height) *height = vqp::ReadLe16(record + 12);
  if (frameDuration) *frameDuration = static_cast<int>(duration);
  return S_OK;
}
