/*
 * Builds a moving synthetic picture in I420 or NV12, records the units an encoder callback
 * delivers, and checks a written stream by running ffprobe and ffmpeg. PatternFrame makes encoder
 * input and PatternI420 the tight picture a decoder should return. ExpectDecodesToPattern decodes
 * a file and compares chosen pictures with MeanAbsDiff. Probe's per-picture key flags can be
 * compared with ExpectedKeyFrames for the same count, interval and forced indices.
 */
#include "video_session.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace video_test {

namespace {

unsigned char Luma(int x, int y, int t) {
  // A diagonal ramp sliding by 3 pixels per picture, with a bright square
  // that crosses the picture.
  const int box = 16;
  // The square moves 5 pixels right and 3 down per picture, wrapping at 1000; at t = 2 it covers x
  // 10..25 and y 6..21 with value 235.
  const int bx = (t * 5) % 1000;
  const int by = (t * 3) % 1000;
  if (x >= bx && x < bx + box && y >= by && y < by + box) return 235;
  // Outside the square, values stay in 16..215; at x = 4, y = 10, t = 1 this gives 16 + (4 + 5 +
  // 3) = 28.
  return static_cast<unsigned char>(16 + ((x + y / 2 + 3 * t) % 200));
}
unsigned char ChromaU(int, int y, int t) {
  return static_cast<unsigned char>(64 + ((y + t) % 128));
}
unsigned char ChromaV(int x, int, int t) {
  return static_cast<unsigned char>(64 + ((2 * x + t) % 128));
}

}  // namespace

std::vector<unsigned char> PatternFrame(int colorFormat, int width, int height,
                                        int stride, int index) {
  // Sized for one 4:2:0 frame at the pitch: stride 352 and height 288 give 152064 bytes, and the
  // padding past the width keeps 0xEE.
  std::vector<unsigned char> f(static_cast<size_t>(stride) * height * 3 / 2,
                               0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) f[y * stride + x] = Luma(x, y, index);
  }
  unsigned char* chroma = f.data() + static_cast<size_t>(stride) * height;
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // NV12 has one interleaved U,V plane with rows of stride bytes, so chroma pair x sits at
      // bytes 2x and 2x+1.
      if (colorFormat == kColorNV12) {
        chroma[y * stride + 2 * x] = ChromaU(x, y, index);
        chroma[y * stride + 2 * x + 1] = ChromaV(x, y, index);
      } else {
        // I420 has separate U and V planes at half the pitch; with stride 352 and height 288 the V
        // plane starts 176 * 144 = 25344 bytes after U.
        const int cp = stride / 2;
        chroma[y * cp + x] = ChromaU(x, y, index);
        chroma[cp * (height / 2) + y * cp + x] = ChromaV(x, y, index);
      }
    }
  }
  return f;
}

std::vector<unsigned char> PatternI420(int width, int height, int index) {
  std::vector<unsigned char> f =
      PatternFrame(kColorI420, width, height, width, index);
  return f;
}

void Recorder::Callback(const unsigned char* data, int bytes,
                        const EncodedFrameInfo* info, int infoBytes,
                        void* user) {
  auto* self = static_cast<Recorder*>(user);
  Unit u;
  u.data.assign(data, data + bytes);
  u.info = *info;
  // An info block of any other size is marked with pts -1 so tests can tell it apart.
  if (infoBytes != static_cast<int>(sizeof(EncodedFrameInfo))) u.info.pts = -1;
  self->units.push_back(std::move(u));
}

std::string Recorder::Stream() const {
  std::string s;
  for (const Unit& u : units) s.append(u.data.begin(), u.data.end());
  return s;
}

ProbeResult Probe(const std::string& path, const std::string& format) {
  ProbeResult r;
  auto stream = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-f", format, "-select_streams", "v:0",
       "-show_entries", "stream=codec_name,profile,width,height", "-of",
       "default=nw=1", path});
  // Lines without '=' are skipped, and non-numeric sizes become 0 through atoi.
  std::istringstream lines(stream.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "codec_name") r.codec = value;
    if (key == "profile") r.profile = value;
    if (key == "width") r.width = std::atoi(value.c_str());
    if (key == "height") r.height = std::atoi(value.c_str());
  }
  auto frames = testing_support::RunProcess(
      {"ffprobe", "-v", "error", "-f", format, "-select_streams", "v:0",
       "-show_entries", "frame=key_frame", "-of", "csv=p=0", path});
  std::istringstream flags(frames.out);
  while (std::getline(flags, line)) {
    if (!line.empty()) r.keyFrames.push_back(std::atoi(line.c_str()));
  }
  return r;
}

std::string Decode(const std::string& path, const std::string& format,
                   std::string* i420) {
  // The raw output lands beside the input as path.yuv, and -y overwrites an earlier one.
  const std::string out = path + ".yuv";
  auto r = testing_support::RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", format, "-i", path,
       "-f", "rawvideo", "-pix_fmt", "yuv420p", out});
  if (i420) *i420 = testing_support::ReadFile(out);
  std::string err = r.err;
  // A failing exit adds a line even when stderr is empty, so an empty result means both silent and
  // successful.
  if (r.exitCode != 0) err += "\nffmpeg exit " + std::to_string(r.exitCode);
  return err;
}

double MeanAbsDiff(const unsigned char* a, const unsigned char* b, size_t n) {
  if (n == 0) return 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return static_cast<double>(sum) / n;
}

void ExpectDecodesToPattern(const std::string& path, const std::string& format,
                            int width, int height, int pictures,
                            std::initializer_list<int> checked) {
  std::string decoded;
  EXPECT_EQ(Decode(path, format, &decoded), "");
  const size_t pictureBytes = size_t(width) * height * 3 / 2;
  ASSERT_EQ(decoded.size(), pictureBytes * pictures);
  for (int i : checked) {
    const auto want = PatternI420(width, height, i);
    // Picture i starts i frame sizes in; for 320x240 that is i * 115200 bytes.
    const auto* got = reinterpret_cast<const unsigned char*>(decoded.data()) +
                      i * pictureBytes;
    // A mean below 4 leaves room for lossy coding while still catching a wrong or shifted picture.
    EXPECT_LT(MeanAbsDiff(got, want.data(), pictureBytes), 4.0)
        << "picture " << i;
  }
}

std::vector<int> ExpectedKeyFrames(int count, int keyInterval,
                                   const std::vector<int>& forced) {
  std::vector<int> key(count, 0);
  int last = 0;
  for (int i = 0; i < count; ++i) {
    const bool isForced =
        std::find(forced.begin(), forced.end(), i) != forced.end();
    // A forced key restarts the interval count: count 10, interval 4, forced {6} gives keys at 0,
    // 4 and 6, since picture 8 is only 2 after 6.
    if (i == 0 || isForced || i - last >= keyInterval) {
      key[i] = 1;
      last = i;
    }
  }
  return key;
}

}  // namespace video_test
