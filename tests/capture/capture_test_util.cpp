/*
 * Helpers shared by the capture tests. SimFile writes an ini into its own temporary folder and
 * points KESTRIUM_SIM at it for its lifetime, and Library brackets VQS_Initialize and
 * VQS_Uninitialize. FrameSink is passed as the user pointer of a capture callback: it copies each
 * delivered frame, wakes waiters, and can also keep the newest frame. The Read functions decode
 * one pixel, luma or the drawn frame counter from a frame buffer, using the layout chosen by the
 * colour code.
 */
#include "capture_test_util.h"

#include <stdlib.h>

#include <algorithm>

namespace capture_test {

SimFile::SimFile(const std::string& ini) {
  const std::string path = dir_.File("sim.ini");
  testing_support::WriteFile(path, ini);
  // Overwrites any earlier value; the destructor unsets the variable rather than restoring what
  // was there before.
  setenv("KESTRIUM_SIM", path.c_str(), 1);
}

SimFile::~SimFile() { unsetenv("KESTRIUM_SIM"); }

// The destructor uninitializes even when initialization failed.
Library::Library() : ok(VQS_Initialize() == 1) {}
Library::~Library() { VQS_Uninitialize(); }

VQSVideoCaptureHandle OpenVideo(int index) {
  VideoCaptureInfo info{};
  if (!VQS_GetVideoCaptureInfo(index, &info)) return nullptr;
  return VQS_OpenVideoCapture(info.devicePath);
}

VQSAudioCaptureHandle OpenAudio(int index) {
  _AUDIO_CAPTURE_INFO info{};
  if (!VQS_GetAudioCaptureInfo3(index, &info)) return nullptr;
  return VQS_OpenAudioCapture3(&info.guid);
}

// Codes 1 and 2 use 3 and 4 bytes per pixel, 7 and 8 use 12 bits, and all others use 2; for
// example, code 7 at 640x480 is 307200 * 3 / 2 = 460800 bytes.
size_t FrameBytes(int code, int width, int height) {
  const size_t px = static_cast<size_t>(width) * height;
  switch (code) {
    case 1: return px * 3;
    case 2: return px * 4;
    case 7:
    case 8: return px * 3 / 2;
    default: return px * 2;
  }
}

uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void FrameSink::Callback(const unsigned char* frame, int stride, void* user) {
  auto* self = static_cast<FrameSink*>(user);
  Frame f;
  f.arrivalNs = NowNs();
  f.stride = stride;
  bool keep;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Only the decision is made under the lock; the copy of a large frame happens outside it, so
    // WaitFor and Take are not held up.
    keep = self->frames_.size() < self->maxFrames_;
    if (!keep && !self->keepLatest_) return;
  }
  f.bytes.assign(frame, frame + self->frameBytes_);
  std::lock_guard<std::mutex> lock(self->mutex_);
  // With KeepLatest on, latest_ follows every frame, even after maxFrames_ are stored.
  if (self->keepLatest_) self->latest_ = f;
  if (!keep) return;
  self->frames_.push_back(std::move(f));
  self->cond_.notify_all();
}

void FrameSink::KeepLatest() {
  std::lock_guard<std::mutex> lock(mutex_);
  keepLatest_ = true;
}

Frame FrameSink::Latest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

bool FrameSink::WaitFor(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns false only when the timeout passes with fewer than count frames.
  return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return frames_.size() >= count; });
}

std::vector<Frame> FrameSink::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

size_t FrameSink::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

namespace {

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

Pixel FromYuv(int y, int u, int v) {
  // Integer 8.8 fixed point with rounding; for example, Y=235 and U=V=128 give (298 * 219 + 128)
  // >> 8 = 255 for each channel.
  const int c = y - 16, d = u - 128, e = v - 128;
  return {Clamp((298 * c + 409 * e + 128) >> 8),
          Clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
          Clamp((298 * c + 516 * d + 128) >> 8)};
}

// Offsets of Y(x even), U, Y(x odd), V inside a 4:2:2 pixel pair.
void Order422(int code, int* y0, int* u, int* y1, int* v) {
  switch (code) {
    case 3:
      *y0 = 0;
      *u = 1;
      *y1 = 2;
      *v = 3;
      break;
    case 4:
      *y0 = 0;
      *v = 1;
      *y1 = 2;
      *u = 3;
      break;
    case 5:
      *u = 0;
      *y0 = 1;
      *v = 2;
      *y1 = 3;
      break;
    default:
      *v = 0;
      *y0 = 1;
      *u = 2;
      *y1 = 3;
      break;
  }
}

}  // namespace

Pixel ReadPixel(int code, int width, int height, const uint8_t* f, int x,
                int y) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (code == 1 || code == 2) {
    const int bpp = code == 1 ? 3 : 4;
    // RGB rows are stored bottom-up and each pixel is stored B, G, R.
    const uint8_t* p = f + ((h - 1 - y) * w + x) * bpp;
    return {p[2], p[1], p[0]};
  }
  if (code >= 3 && code <= 6) {
    int y0, u, y1, v;
    Order422(code, &y0, &u, &y1, &v);
    // Each even/odd pixel pair shares one U and one V, found at the pair's start.
    const uint8_t* p = f + (y * w + (x & ~1)) * 2;
    return FromYuv(p[(x & 1) ? y1 : y0], p[u], p[v]);
  }
  const int luma = f[y * w + x];
  if (code == 7) {
    // Code 7 uses three planes: Y, then a quarter-size U plane, then V.
    const uint8_t* us = f + w * h;
    const uint8_t* vs = us + (w / 2) * (h / 2);
    const size_t ci = (y / 2) * (w / 2) + x / 2;
    return FromYuv(luma, us[ci], vs[ci]);
  }
  // Any other code uses a Y plane followed by interleaved U,V pairs, one pair per 2x2 block, with
  // a row stride of w.
  const uint8_t* uv = f + w * h + (y / 2) * w + (x & ~1);
  return FromYuv(luma, uv[0], uv[1]);
}

int ReadLuma(int code, int width, int height, const uint8_t* f, int x, int y) {
  if (code == 1 || code == 2) {
    const Pixel p = ReadPixel(code, width, height, f, x, y);
    return (66 * p.r + 129 * p.g + 25 * p.b + 128) / 256 + 16;
  }
  const size_t w = static_cast<size_t>(width);
  if (code >= 3 && code <= 6) {
    int y0, u, y1, v;
    Order422(code, &y0, &u, &y1, &v);
    return f[(y * w + (x & ~1)) * 2 + ((x & 1) ? y1 : y0)];
  }
  return f[y * w + x];
}

uint32_t ReadCounter(int code, int width, int height, const uint8_t* f) {
  const int bandTop = (height * 3 / 4) & ~1;
  const int stripTop = bandTop + (((height - bandTop) / 2) & ~1);
  // For example, a 64x48 frame gives bandTop 36, stripTop 42, cell 2 and a sample row of 45.
  const int cell = (width / 32) & ~1;
  const int y = (stripTop + height) / 2;
  uint32_t v = 0;
  // Reads 32 cells, most significant bit first; a cell with luma above 128 counts as 1.
  for (int bit = 0; bit < 32; ++bit) {
    const int x = bit * cell + cell / 2;
    v = (v << 1) | (ReadLuma(code, width, height, f, x, y) > 128 ? 1u : 0u);
  }
  return v;
}

bool IsFlash(int code, int width, int height, const uint8_t* f) {
  const int bandTop = (height * 3 / 4) & ~1;
  // Samples about 8 rows and 64 columns above the band; the frame counts as a flash only if every
  // sample has a luma of at least 200.
  for (int y = 0; y < bandTop; y += std::max(1, bandTop / 8)) {
    for (int x = 0; x < width; x += std::max(1, width / 64)) {
      if (ReadLuma(code, width, height, f, x, y) < 200) return false;
    }
  }
  return true;
}

}  // namespace capture_test
