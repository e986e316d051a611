// The application's side of the frames the Intel encoder and pre-processor
// read: system-memory surfaces, the search for one the SDK does not hold,
// and the loaders that fill a surface from a captured frame.
#ifndef KESTRIUM_ENCODER_MFX_MFX_SURFACES_H_
#define KESTRIUM_ENCODER_MFX_MFX_SURFACES_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include <mfxvideo.h>

namespace mfx {

// A fixed set of surfaces of one frame description. Planes are set once at
// allocation and stay valid until Free, so loading a frame is a plain copy;
// the SDK keeps the addresses of the surfaces it holds, so the set never
// moves or grows.
class SurfacePool {
 public:
  SurfacePool() = default;
  SurfacePool(const SurfacePool&) = delete;
  SurfacePool& operator=(const SurfacePool&) = delete;

  // count zeroed surfaces described by info (NV12, YV12, YUY2 or RGB4 at
  // info's Width x Height, which are multiples of 16). false for another
  // FourCC or when memory runs out.
  bool Allocate(const mfxFrameInfo& info, int count);
  void Free();

  // The first surface the SDK does not hold (lock count 0), or NULL.
  mfxFrameSurface1* FindFree();
  size_t size() const { return surfaces_.size(); }

 private:
  struct FreeDeleter {
    void operator()(mfxU8* p) const { std::free(p); }
  };
  std::vector<mfxFrameSurface1> surfaces_;
  std::vector<std::unique_ptr<mfxU8, FreeDeleter>> buffers_;
};

// Fills the crop rectangle of the surface from a frame of the surface's
// FourCC and the crop size, whose lines are stride pixels apart (RGB4
// frames are stored bottom-up and land upright; I420 frames fill a YV12
// surface through its U and V planes). MFX_ERR_NULL_PTR for a NULL surface
// or frame, MFX_ERR_UNSUPPORTED for a FourCC without a loader.
mfxStatus LoadFrame(mfxFrameSurface1* surface, const unsigned char* frame,
                    int stride);

}  // namespace mfx

#endif  // KESTRIUM_ENCODER_MFX_MFX_SURFACES_H_
