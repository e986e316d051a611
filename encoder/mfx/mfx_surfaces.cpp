/*
 * Allocates system-memory frame surfaces and copies captured frames into them. Allocate works out
 * one pitch and buffer size for the FourCC and gives each surface its own zeroed, 64-byte-aligned
 * buffer, with plane pointers fixed once. FindFree then hands out surfaces whose lock count is
 * zero. LoadFrame copies a frame row by row into the surface's crop rectangle, using the pitch
 * stored in the surface.
 */
#include "mfx/mfx_surfaces.h"

#include <cstring>
#include <new>

namespace mfx {

namespace {

constexpr size_t kAlignment = 64;

// Rounds up to a multiple of to: AlignUp(1281, 32) = (1281 + 31) / 32 * 32 = 1312.
size_t AlignUp(size_t value, size_t to) { return (value + to - 1) / to * to; }

// Pitch and size of one surface of the FourCC; false for one we do not
// allocate.
bool Layout(mfxU32 fourcc, size_t width, size_t height, size_t* pitch,
            size_t* bytes) {
  switch (fourcc) {
    // For these 4:2:0 formats chroma adds half the luma plane, so a 1280x720 surface has pitch
    // 1280 and 1280 * 720 * 3 / 2 = 1382400 bytes.
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_YV12:
      *pitch = AlignUp(width, 32);
      *bytes = *pitch * height * 3 / 2;
      return true;
    // YUY2 packs two bytes per pixel and RGB4 four, each in a single plane.
    case MFX_FOURCC_YUY2:
      *pitch = AlignUp(width * 2, 32);
      *bytes = *pitch * height;
      return true;
    case MFX_FOURCC_RGB4:
      *pitch = AlignUp(width * 4, 32);
      *bytes = *pitch * height;
      return true;
    default: return false;
  }
}

void SetPlanes(mfxFrameSurface1* s, mfxU8* base, size_t pitch, size_t height) {
  mfxFrameData& d = s->Data;
  // The SDK keeps the pitch split across two 16-bit fields, and Pitch below joins them back.
  d.PitchHigh = static_cast<mfxU16>(pitch >> 16);
  d.PitchLow = static_cast<mfxU16>(pitch & 0xFFFF);
  switch (s->Info.FourCC) {
    case MFX_FOURCC_NV12:
      d.Y = base;
      d.UV = base + pitch * height;
      break;
    case MFX_FOURCC_YV12:  // Y, then V, then U, each chroma plane at half pitch
      d.Y = base;
      d.V = base + pitch * height;
      // U follows the V plane: with pitch 1280 and height 720, V starts at 921600 and U at 921600
      // + 640 * 360 = 1152000.
      d.U = d.V + (pitch / 2) * (height / 2);
      break;
    case MFX_FOURCC_YUY2:
      d.Y = base;
      // YUY2 interleaves Y, U, Y, V, so U and V are offsets 1 and 3 into the same plane.
      d.U = base + 1;
      d.V = base + 3;
      break;
    case MFX_FOURCC_RGB4:  // B, G, R, A in memory
      d.B = base;
      d.G = base + 1;
      d.R = base + 2;
      d.A = base + 3;
      break;
  }
}

size_t Pitch(const mfxFrameData& d) {
  return (static_cast<size_t>(d.PitchHigh) << 16) | d.PitchLow;
}

void CopyRows(const unsigned char* src, size_t srcPitch, mfxU8* dst,
              size_t dstPitch, size_t rowBytes, size_t rows) {
  for (size_t y = 0; y < rows; ++y) {
    std::memcpy(dst + y * dstPitch, src + y * srcPitch, rowBytes);
  }
}

}  // namespace

bool SurfacePool::Allocate(const mfxFrameInfo& info, int count) {
  Free();
  size_t pitch = 0, bytes = 0;
  if (count <= 0 ||
      !Layout(info.FourCC, info.Width, info.Height, &pitch, &bytes)) {
    return false;
  }
  surfaces_.resize(static_cast<size_t>(count));
  buffers_.reserve(static_cast<size_t>(count));
  for (mfxFrameSurface1& s : surfaces_) {
    auto* base = static_cast<mfxU8*>(
        std::aligned_alloc(kAlignment, AlignUp(bytes, kAlignment)));
    if (!base) {
      Free();
      return false;
    }
    std::memset(base, 0, bytes);
    // Each buffer is owned as soon as it exists, so Free on a later allocation failure releases
    // every earlier one.
    buffers_.emplace_back(base);
    // Zeroing the surface starts its lock count at 0, which lets FindFree hand it out.
    std::memset(&s, 0, sizeof(s));
    s.Info = info;
    SetPlanes(&s, base, pitch, info.Height);
  }
  return true;
}

void SurfacePool::Free() {
  surfaces_.clear();
  buffers_.clear();
}

mfxFrameSurface1* SurfacePool::FindFree() {
  for (mfxFrameSurface1& s : surfaces_) {
    if (s.Data.Locked == 0) return &s;
  }
  return nullptr;
}

mfxStatus LoadFrame(mfxFrameSurface1* s, const unsigned char* frame,
                    int stride) {
  if (!s || !frame) return MFX_ERR_NULL_PTR;
  const mfxFrameInfo& info = s->Info;
  const mfxFrameData& d = s->Data;
  // A zero crop width or height stands for the full surface size.
  const size_t w = info.CropW ? info.CropW : info.Width;
  const size_t h = info.CropH ? info.CropH : info.Height;
  const size_t x = info.CropX, y = info.CropY;
  const size_t pitch = Pitch(d);
  const size_t src = static_cast<size_t>(stride);
  switch (info.FourCC) {
    case MFX_FOURCC_NV12:
      CopyRows(frame, src, d.Y + y * pitch + x, pitch, w, h);
      // The frame's chroma follows its h luma rows at the same stride; NV12 chroma has half as
      // many rows but each is w bytes wide at the full pitch.
      CopyRows(frame + src * h, src, d.UV + (y / 2) * pitch + x, pitch, w,
               h / 2);
      return MFX_ERR_NONE;
    case MFX_FOURCC_YV12: {
      const size_t chroma = pitch / 2;
      const size_t offset = (y / 2) * chroma + x / 2;
      const unsigned char* u = frame + src * h;
      // The source is I420: the U plane follows luma and V follows U, each with stride / 2 and h /
      // 2 rows. They are written through the surface's U and V pointers, which sit in YV12 order.
      const unsigned char* v = u + (src / 2) * (h / 2);
      CopyRows(frame, src, d.Y + y * pitch + x, pitch, w, h);
      CopyRows(u, src / 2, d.U + offset, chroma, w / 2, h / 2);
      CopyRows(v, src / 2, d.V + offset, chroma, w / 2, h / 2);
      return MFX_ERR_NONE;
    }
    case MFX_FOURCC_YUY2:
      // The stride counts pixels, so a YUY2 source line is stride * 2 bytes.
      CopyRows(frame, src * 2, d.Y + y * pitch + x * 2, pitch, w * 2, h);
      return MFX_ERR_NONE;
    case MFX_FOURCC_RGB4:
      // The last stored line is the top of the picture.
      for (size_t row = 0; row < h; ++row) {
        // Source row 0 goes to the last crop row, so with h = 720 it lands on surface row y + 719.
        std::memcpy(d.B + (y + h - 1 - row) * pitch + x * 4,
                    frame + row * src * 4, w * 4);
      }
      return MFX_ERR_NONE;
    default: return MFX_ERR_UNSUPPORTED;
  }
}

}  // namespace mfx
