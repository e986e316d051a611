// Video capture device exports: thin calls into VideoCapture.
#include <cstring>
#include <memory>

#include "libvqstream2.h"
#include "library.h"
#include "port/file_util.h"
#include "property_bridge.h"
#include "video_capture.h"

using vqs::Library;
using vqs::VideoCapture;

namespace {

std::shared_ptr<VideoCapture> Find(VQSVideoCaptureHandle h) {
  return Library::Get().FindAs<VideoCapture>(h);
}

void CopyText(const std::string& utf8, char16_t* out, size_t capacity) {
  const std::u16string text = port::Utf8ToUtf16(utf8);
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

}  // namespace

extern "C" {

VQS_API int VQS_GetVideoCaptureCount(void) { return Library::Get().VideoCount(); }

VQS_API int VQS_GetVideoCaptureInfo(int index, VideoCaptureInfo* info) {
  vqs::VideoDeviceConfig d;
  if (!info || !Library::Get().VideoDevice(index, &d)) return 0;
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
  const int index = lib.FindVideoByPath(port::Utf16ToUtf8(devicePath));
  vqs::VideoDeviceConfig d;
  if (index < 0 || !lib.VideoDevice(index, &d) || d.failOpen) return nullptr;
  return static_cast<VQSVideoCaptureHandle>(
      lib.Add(std::make_shared<VideoCapture>(index, std::move(d), lib.Clock())));
}

VQS_API int VQS_CloseVideoCapture(VQSVideoCaptureHandle h) {
  return Library::Get().Close(h) ? 1 : 0;
}

VQS_API VQP_PROPERTY_HANDLE VQS_OpenVideoCapturePropertyHandle(VQSVideoCaptureHandle h) {
  auto dev = Find(h);
  return dev ? vqs::OpenDevicePropertyHandle(dev->config()) : nullptr;
}

VQS_API int VQS_TestVideoCaptureFormat(VQSVideoCaptureHandle h, int colorCode, int width,
                                       int height, int duration) {
  auto dev = Find(h);
  return dev && dev->TestFormat({colorCode, width, height, duration}) ? 1 : 0;
}

VQS_API int VQS_SetVideoCaptureFormat(VQSVideoCaptureHandle h, int colorCode, int width,
                                      int height, int duration) {
  auto dev = Find(h);
  return dev && dev->SetFormat({colorCode, width, height, duration}) ? 1 : 0;
}

VQS_API int VQS_GetVideoCaptureFormat(VQSVideoCaptureHandle h, int* colorCode, int* width,
                                      int* height, int* duration) {
  auto dev = Find(h);
  if (!dev) return 0;
  const vqs::VideoFormat f = dev->GetFormat();
  if (colorCode) *colorCode = f.code;
  if (width) *width = f.width;
  if (height) *height = f.height;
  if (duration) *duration = f.duration;
  return 1;
}

VQS_API int VQS_SetVideoCaptureCallback(VQSVideoCaptureHandle h, VideoFrameCallback cb,
                                        void* user) {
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

VQS_API int VQS_VideoCaptureCreateSnapShot(VQSVideoCaptureHandle h, const char16_t* path,
                                           int quality) {
  auto dev = Find(h);
  if (!dev || !path || !*path) return 0;
  return dev->Snapshot(port::Utf16ToUtf8(path), quality) ? 1 : 0;
}

VQS_API int VQS_ShowVideoCapturePropertyDialog(VQSVideoCaptureHandle h, VQSWindow owner) {
  (void)h;
  (void)owner;
  return 0;
}

VQS_API int VQS_ShowVideoCapturePinPropertyDialog(VQSVideoCaptureHandle h, VQSWindow owner) {
  (void)owner;
  auto dev = Find(h);
  if (!dev) return 0;
  const vqs::PinChoice& p = dev->config().pinDialog;
  return p.set && dev->SetFormat({p.code, p.width, p.height, p.duration}) ? 1 : 0;
}

VQS_API int VQS_GetVideoCaptureAMPValue(VQSVideoCaptureHandle h, int property,
                                        AmpValueRecord* record) {
  auto dev = Find(h);
  vqs::AmpValue a;
  if (!dev || !record || !Library::Get().GetAmp(dev->deviceIndex(), property, &a)) return 0;
  record->minimum = a.minimum;
  record->maximum = a.maximum;
  record->step = a.step;
  record->defaultValue = a.defaultValue;
  record->flags = a.flags;
  record->value = a.value;
  return 1;
}

VQS_API int VQS_SetVideoCaptureAMPValue(VQSVideoCaptureHandle h, int property, int value,
                                        int flags) {
  auto dev = Find(h);
  return dev && Library::Get().SetAmp(dev->deviceIndex(), property, value, flags) ? 1 : 0;
}

}  // extern "C"
