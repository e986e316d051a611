// The serial number of the first video device, JPEG snapshots and the
// capture device's own controls.
#include <QDateTime>

#include <cstring>

#include "hid_capture_device.h"
#include "libvqproperty.h"
#include "port/file_util.h"
#include "storage_path.h"
#include "vqdevice.h"
#include "vqsettings.h"

void VQDevice::ReadSerialNumber(VQCaptureHandle capture,
                                const char16_t* devicePath) {
  VQP_PROPERTY_HANDLE property = VQS_OpenVideoCapturePropertyHandle(capture);
  if (property) {
    char serial[VQP_SERIAL_BUFFER_SIZE] = {};
    VQP_GetSerialNo(property, serial);
    serial[sizeof(serial) - 1] = '\0';
    memcpy(serial_, serial, sizeof(serial_));
    VQP_ClosePropertyHandle(property);
    return;
  }
  // USB devices without a property handle: the HID interface of the same
  // USB device carries the serial-number string.
  std::unique_ptr<HidCaptureDevice> hid = FindHidCaptureDevice(
      devicePath ? std::u16string(devicePath) : std::u16string(), hidSysfsRoot_,
      hidDevRoot_);
  if (!hid) return;
  char16_t wide[64] = {};
  const int ok = GetHidSerialNumber(hid.get(), wide, 64);
  hid.reset();
  if (!ok) return;
  const std::string narrow = port::Utf16ToUtf8(wide);
  // A text that does not fit is left out rather than cut.
  if (narrow.size() >= sizeof(serial_)) return;
  memset(serial_, 0, sizeof(serial_));
  memcpy(serial_, narrow.data(), narrow.size());
}

int VQDevice::CreateSnapshot(int* err) {
  const QString folder =
      storage_path::Join(settings_->GetRootStorage(), "Snapshot");
  if (!storage_path::FolderUsable(folder)) {
    if (err) *err = RecordErrorFolder;
    return 0;
  }
  if (port::DiskFreeBytes(folder.toUtf8().toStdString()) < 1000000) {
    if (err) *err = RecordErrorDiskSpace;
    return 0;
  }
  const QString stamp =
      QDateTime::currentDateTime().toString("yyyy.MM.dd hh.mm.ss");
  // A second snapshot within the same second gets a name of its own.
  const QString path = storage_path::UniqueFile(folder, stamp, ".jpg");
  if (path.isEmpty() || !storage_path::PathFits(path)) {
    if (err) *err = RecordErrorFolder;
    return 0;
  }
  if (!TakeSnapshot(path, 75)) return 0;
  const QString name = storage_path::FileName(path);
  observers_.ForEach([&name](IVQDeviceNotify* n) { n->OnSnapshotTaken(name); });
  return 1;
}

int VQDevice::TakeSnapshot(const QString& path, int quality) {
  if (!capture_) return 0;
  const auto* wide = reinterpret_cast<const char16_t*>(path.utf16());
  return VQS_VideoCaptureCreateSnapShot(capture_, wide, quality) ? 1 : 0;
}

void VQDevice::ShowPropertyDialog() {
  if (capture_) VQS_ShowVideoCapturePropertyDialog(capture_, previewWindow_);
}

int VQDevice::GetAMPValue(int property, int* value, int* flags) {
  if (!capture_) return 0;
  AmpValueRecord record;
  memset(&record, 0, sizeof(record));
  const int ok = VQS_GetVideoCaptureAMPValue(capture_, property, &record);
  if (ok) {
    if (value) *value = record.value;
    if (flags) *flags = record.flags;
  }
  return ok;
}

int VQDevice::SetAMPValue(int property, int value, int flags) {
  if (!capture_) return 0;
  return VQS_SetVideoCaptureAMPValue(capture_, property, value, flags);
}
