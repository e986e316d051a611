// Renderer exports: thin calls into VideoRenderer.
#include <memory>

#include "library.h"
#include "libvqstream2.h"
#include "render/video_renderer.h"
#include "render/xcb_target.h"

using vqs::Library;
using vqs::VideoRenderer;

namespace {

std::shared_ptr<VideoRenderer> Find(VQSVideoRendererHandle r) {
  return Library::Get().FindAs<VideoRenderer>(r);
}

}  // namespace

extern "C" {

VQS_API int VQS_GetMonitorGUIDFromWindow(VQSWindow window, VQS_GUID* guid) {
  // The helper's bool becomes 1 or 0.
  return vqs::MonitorIdFromWindow(window, guid) ? 1 : 0;
}

// The monitor, overlap and reserved arguments are not used. The renderer follows only the window,
// colour code and size.
VQS_API VQSVideoRendererHandle VQS_CreateVideoRenderer(const VQS_GUID* monitor,
                                                       VQSWindow window,
                                                       int colorCode, int width,
                                                       int height, int overlap,
                                                       int reserved) {
  (void)monitor;
  (void)overlap;
  (void)reserved;
  // When the library refuses creation, no renderer is built and the result is null.
  if (!Library::Get().TakeRendererCreation()) return nullptr;
  auto renderer = std::make_shared<VideoRenderer>();
  // A renderer whose first Reset fails is never added. Its only owner is this shared pointer, so
  // it is destroyed on return.
  if (!renderer->Reset(window, colorCode, width, height)) return nullptr;
  return static_cast<VQSVideoRendererHandle>(
      Library::Get().Add(std::move(renderer)));
}

VQS_API int VQS_ResetVideoRenderer(VQSVideoRendererHandle r,
                                   const VQS_GUID* monitor, VQSWindow window,
                                   int colorCode, int width, int height,
                                   int overlap, int reserved) {
  (void)monitor;
  (void)overlap;
  (void)reserved;
  // Reset takes the same four values as creation and ignores the same three arguments.
  auto renderer = Find(r);
  return renderer && renderer->Reset(window, colorCode, width, height) ? 1 : 0;
}

VQS_API int VQS_DestroyVideoRenderer(VQSVideoRendererHandle r) {
  // Destroy is Close on the library, the same path the capture handles use.
  return Library::Get().Close(r) ? 1 : 0;
}

VQS_API int VQS_SetVideoRendererPosition(VQSVideoRendererHandle r,
                                         const VQSRect* source,
                                         const VQSRect* dest) {
  auto renderer = Find(r);
  return renderer && renderer->SetPosition(source, dest) ? 1 : 0;
}

VQS_API int VQS_VideoRendererDrawImage(VQSVideoRendererHandle r,
                                       const unsigned char* frame, int stride,
                                       int topDown) {
  auto renderer = Find(r);
  // Any nonzero topDown becomes true.
  return renderer && renderer->Draw(frame, stride, topDown != 0) ? 1 : 0;
}

VQS_API int VQS_VideoRendererRepaintRect(VQSVideoRendererHandle r,
                                         const VQSRect* rect) {
  (void)rect;
  auto renderer = Find(r);
  // The rectangle is ignored, because Repaint takes no area.
  return renderer && renderer->Repaint() ? 1 : 0;
}

VQS_API int VQS_GetVideoRendererDrawCount(VQSVideoRendererHandle r) {
  auto renderer = Find(r);
  // An unknown handle reads as 0 draws.
  return renderer ? renderer->DrawCount() : 0;
}

}  // extern "C"
