// A moving test picture, a recorder of what an encoder delivers, and what
// ffprobe/ffmpeg make of a stream written to disk.
#ifndef KESTRIUM_TESTS_ENCODER_VIDEO_VIDEO_SESSION_H_
#define KESTRIUM_TESTS_ENCODER_VIDEO_VIDEO_SESSION_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "libvqencoder.h"

namespace video_test {

// One frame of the moving pattern in I420 or NV12 at the given pitch in
// pixels; the bytes beyond the width hold garbage (0xEE) on purpose.
std::vector<unsigned char> PatternFrame(int colorFormat, int width, int height,
                                        int stride, int index);
// The same picture as tight I420, what a decoder should give back.
std::vector<unsigned char> PatternI420(int width, int height, int index);

struct Unit {
  std::vector<unsigned char> data;
  EncodedFrameInfo info;
};

// Collects every unit an encoder hands to its callback.
struct Recorder {
  std::vector<Unit> units;
  static void Callback(const unsigned char* data, int bytes,
                       const EncodedFrameInfo* info, int infoBytes, void* user);
  // The units back to back: the elementary stream.
  std::string Stream() const;
};

struct ProbeResult {
  std::string codec;
  std::string profile;
  int width = 0;
  int height = 0;
  std::vector<int> keyFrames;  // key_frame flag of each picture, in order
};

// ffprobe of an elementary stream file of the given format ("h264",
// "mpegvideo").
ProbeResult Probe(const std::string& path, const std::string& format);
// Decodes the whole file; returns ffmpeg's error output (empty when clean)
// and the decoded pictures as tight I420.
std::string Decode(const std::string& path, const std::string& format,
                   std::string* i420);
// Mean absolute difference of two equally long byte ranges.
double MeanAbsDiff(const unsigned char* a, const unsigned char* b, size_t n);
// Decodes the whole file and expects a clean decode of exactly pictures
// pictures at the size, each one listed in checked close to the pattern
// picture of that index (mean absolute difference below 4).
void ExpectDecodesToPattern(const std::string& path, const std::string& format,
                            int width, int height, int pictures,
                            std::initializer_list<int> checked);

// The picture indices that must be key pictures: 0, each forced one, and
// every keyInterval pictures after the last key picture.
std::vector<int> ExpectedKeyFrames(int count, int keyInterval,
                                   const std::vector<int>& forced);

}  // namespace video_test

#endif  // KESTRIUM_TESTS_ENCODER_VIDEO_VIDEO_SESSION_H_
