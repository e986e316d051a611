// Audio input exports: thin calls into the input behind the handle,
// whichever back end drives it.
#include <cstring>
#include <memory>

#include "audio_device.h"
#include "library.h"
#include "libvqstream2.h"
#include "port/file_util.h"

using vqs::AudioDevice;
using vqs::Library;

namespace {

// The shared pointer keeps the input alive for the whole call. Every export below treats a null
// result as failure and returns 0.
std::shared_ptr<AudioDevice> Find(VQSAudioCaptureHandle a) {
  return Library::Get().FindAs<AudioDevice>(a);
}

}  // namespace

extern "C" {

VQS_API int VQS_GetAudioCaptureCount3(void) {
  return Library::Get().AudioCount();
}

VQS_API int VQS_GetAudioCaptureInfo3(int index, _AUDIO_CAPTURE_INFO* info) {
  vqs::AudioEntry a;
  if (!info || !Library::Get().AudioAt(index, &a)) return 0;
  std::memset(info, 0, sizeof *info);
  const std::u16string name = port::Utf8ToUtf16(a.name);
  // At most 255 UTF-16 units are copied, and the memset leaves everything after them zero, which
  // also ends the name.
  const size_t n = std::min<size_t>(name.size(), 255);
  std::memcpy(info->name, name.data(), n * sizeof(char16_t));
  info->guid = a.guid;
  return 1;
}

VQS_API VQSAudioCaptureHandle VQS_OpenAudioCapture3(const VQS_GUID* guid) {
  if (!guid) return nullptr;
  Library& lib = Library::Get();
  // A guid that opens nothing gives a null handle. Otherwise the handle is whatever Add returns
  // for the opened input.
  std::shared_ptr<AudioDevice> input = lib.OpenAudio(*guid);
  if (!input) return nullptr;
  return static_cast<VQSAudioCaptureHandle>(lib.Add(std::move(input)));
}

VQS_API int VQS_SetAudioCaptureFormat3(VQSAudioCaptureHandle a, int sampleRate,
                                       int channels, int blockFrames,
                                       int bufferBlocks) {
  auto in = Find(a);
  return in && in->SetFormat(sampleRate, channels, blockFrames, bufferBlocks)
             ? 1
             : 0;
}

VQS_API int VQS_StartAudioCapture3(VQSAudioCaptureHandle a) {
  auto in = Find(a);
  return in && in->Start() ? 1 : 0;
}

VQS_API int VQS_StopAudioCapture3(VQSAudioCaptureHandle a) {
  auto in = Find(a);
  return in && in->Stop() ? 1 : 0;
}

VQS_API int VQS_CloseAudioCapture3(VQSAudioCaptureHandle a) {
  // Close goes straight to the library by handle, without Find, so its result alone decides 1 or
  // 0.
  return Library::Get().Close(a) ? 1 : 0;
}

VQS_API int VQS_SetAudioMonitor3(VQSAudioCaptureHandle a, int on) {
  auto in = Find(a);
  if (!in) return 0;
  // Any nonzero on turns monitoring on.
  in->SetMonitor(on != 0);
  return 1;
}

VQS_API int VQS_SetAudioCaptureCallback3(VQSAudioCaptureHandle a,
                                         AudioPcmCallback cb, void* user) {
  auto in = Find(a);
  if (!in) return 0;
  in->SetPcmCallback(cb, user);
  return 1;
}

VQS_API int VQS_SetAudioMeterCallback3(VQSAudioCaptureHandle a,
                                       AudioLevelCallback cb, void* user) {
  auto in = Find(a);
  if (!in) return 0;
  in->SetLevelCallback(cb, user);
  return 1;
}

VQS_API int VQS_SetAudioWaveFileOutput3(VQSAudioCaptureHandle a,
                                        const char16_t* path) {
  auto in = Find(a);
  // Returns 1 only for a live handle with a null path. Any non-null path gives 0, and nothing else
  // is done.
  return in && !path ? 1 : 0;
}

VQS_API int VQS_GetAudioCaptureOverruns3(VQSAudioCaptureHandle a) {
  auto in = Find(a);
  // An unknown handle reads as 0 overruns, the same as a live input that has none.
  return in ? in->Overruns() : 0;
}

}  // extern "C"
