// Video capture device exports: thin calls into the device behind the
// handle, whichever back end drives it.
#include <cstring>
#include <memory>

#include "dialog_loader.h"
#include "library.h"
#include "libvqstream2.h"
#include "port/file_util.h"
#include "synthetic/synthetic_video.h"
#include "video_device.h"

using vqs::Library;
using vqs::VideoDevice;

namespace {

// Holding the shared pointer keeps the device alive for the whole export, even while a dialog runs
// modally on it.
std::shared_ptr<VideoDevice> Find(VQSVideoCaptureHandle h) {
  return Library::Get().FindAs<VideoDevice>(h);
}

// Copies at most capacity - 1 UTF-16 units and always writes a terminator after them. With
// capacity 256, a 300-unit name keeps 255 units and out[255] is 0.
void CopyText(const std::string& utf8, char16_t* out, size_t capacity) {
  const std::u16string text = port::Utf8ToUtf16(utf8);
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

}  // namespace

extern "C" {

VQS_API int VQS_GetVideoCaptureCount(void) {
  return Library::Get().VideoCount();
}

VQS_API int VQS_GetVideoCaptureInfo(int index, VideoCaptureInfo* info) {
  vqs::VideoEntry d;
  if (!info || !Library::Get().VideoAt(index, &d)) return 0;
  // Zeroing first leaves every field not set below at 0. The index is echoed back as given.
  std::memset(info, 0, sizeof *info);
  info->index = index;
  info->propertyFamily = d.family;
  CopyText(d.name, info->name, 256);
  CopyText(d.path, info->devicePath, 256);
  return 1;
}

VQS_API VQSVideoCaptureHandle VQS_OpenVideoCapture(const char16_t* devicePath) {
  if (!devicePath) return nullptr;
  Library& lib = Library::Get();
  // The UTF-16 path is converted to UTF-8 before the library looks it up. A path that opens
  // nothing gives a null handle.
  std::shared_ptr<VideoDevice> device =
      lib.OpenVideo(port::Utf16ToUtf8(devicePath));
  if (!device) return nullptr;
  return static_cast<VQSVideoCaptureHandle>(lib.Add(std::move(device)));
}

VQS_API int VQS_CloseVideoCapture(VQSVideoCaptureHandle h) {
  return Library::Get().Close(h) ? 1 : 0;
}

VQS_API VQP_PROPERTY_HANDLE
VQS_OpenVideoCapturePropertyHandle(VQSVideoCaptureHandle h) {
  auto dev = Find(h);
  return dev ? dev->OpenPropertyHandle() : nullptr;
}

VQS_API int VQS_TestVideoCaptureFormat(VQSVideoCaptureHandle h, int colorCode,
                                       int width, int height, int duration) {
  auto dev = Find(h);
  // The braced values fill VideoFormat in code, width, height, duration order, the same order
  // Chosen in the pin dialog uses.
  return dev && dev->TestFormat({colorCode, width, height, duration}) ? 1 : 0;
}

VQS_API int VQS_SetVideoCaptureFormat(VQSVideoCaptureHandle h, int colorCode,
                                      int width, int height, int duration) {
  auto dev = Find(h);
  return dev && dev->SetFormat({colorCode, width, height, duration}) ? 1 : 0;
}

VQS_API int VQS_GetVideoCaptureFormat(VQSVideoCaptureHandle h, int* colorCode,
                                      int* width, int* height, int* duration) {
  auto dev = Find(h);
  if (!dev) return 0;
  const vqs::VideoFormat f = dev->GetFormat();
  // Each out pointer may be null and is then skipped. The call still returns 1 for a live handle.
  if (colorCode) *colorCode = f.code;
  if (width) *width = f.width;
  if (height) *height = f.height;
  if (duration) *duration = f.duration;
  return 1;
}

VQS_API int VQS_SetVideoCaptureCallback(VQSVideoCaptureHandle h,
                                        VideoFrameCallback cb, void* user) {
  auto dev = Find(h);
  if (!dev) return 0;
  dev->SetCallback(cb, user);
  return 1;
}

VQS_API int VQS_StartVideoCapture(VQSVideoCaptureHandle h) {
  auto dev = Find(h);
  return dev && dev->Start() ? 1 : 0;
}

VQS_API int VQS_StopVideoCapture(VQSVideoCaptureHandle h) {
  auto dev = Find(h);
  return dev && dev->Stop() ? 1 : 0;
}

VQS_API int VQS_IsVideoCaptureStarted(VQSVideoCaptureHandle h) {
  auto dev = Find(h);
  return dev && dev->IsStarted() ? 1 : 0;
}

VQS_API int VQS_GetVideoCaptureLostFrames(VQSVideoCaptureHandle h) {
  auto dev = Find(h);
  // An unknown handle reads as 0 lost frames.
  return dev ? dev->LostFrames() : 0;
}

VQS_API int VQS_VideoCaptureCreateSnapShot(VQSVideoCaptureHandle h,
                                           const char16_t* path, int quality) {
  auto dev = Find(h);
  // A null or empty path fails before any conversion.
  if (!dev || !path || !*path) return 0;
  return dev->Snapshot(port::Utf16ToUtf8(path), quality) ? 1 : 0;
}

VQS_API int VQS_ShowVideoCapturePropertyDialog(VQSVideoCaptureHandle h,
                                               VQSWindow owner) {
  auto dev = Find(h);
  // Also gives 0 when the dialog plugin could not be loaded, or when the call is not on the
  // QApplication thread.
  return dev ? vqs::ShowPropertyDialog(dev.get(), owner) : 0;
}

VQS_API int VQS_ShowVideoCapturePinPropertyDialog(VQSVideoCaptureHandle h,
                                                  VQSWindow owner) {
  auto dev = Find(h);
  if (!dev) return 0;
  // A simulation that names the person's choice sets it without a dialog.
  if (auto synthetic = std::dynamic_pointer_cast<vqs::SyntheticVideo>(dev)) {
    const vqs::PinChoice& p = synthetic->config().pinDialog;
    // Without a set choice, the simulation falls through to the real dialog like any other device.
    if (p.set)
      return dev->SetFormat({p.code, p.width, p.height, p.duration}) ? 1 : 0;
  }
  // Gives 1 only when a format was chosen and the device accepted it.
  return vqs::ShowPinDialog(dev.get(), owner);
}

VQS_API int VQS_GetVideoCaptureAMPValue(VQSVideoCaptureHandle h, int property,
                                        AmpValueRecord* record) {
  auto dev = Find(h);
  vqs::AmpValue a;
  if (!dev || !record || !dev->GetAmp(property, &a)) return 0;
  // Fields are copied one by one, so the record's layout need not match AmpValue.
  record->minimum = a.minimum;
  record->maximum = a.maximum;
  record->step = a.step;
  record->defaultValue = a.defaultValue;
  record->flags = a.flags;
  record->value = a.value;
  return 1;
}

VQS_API int VQS_SetVideoCaptureAMPValue(VQSVideoCaptureHandle h, int property,
                                        int value, int flags) {
  auto dev = Find(h);
  // flags pass through as given. The property dialog sends 1 for automatic and 2 for manual.
  return dev && dev->SetAmp(property, value, flags) ? 1 : 0;
}

}  // extern "C"
