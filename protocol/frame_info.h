// The three fields the protocol library reads from the encoder's
// EncodedFrameInfo record, which it receives as bytes: the key-frame flag
// (32-bit at offset 0) and the PTS and DTS (64-bit, 90 kHz, at offsets 8
// and 16). The library does not include the encoder's header, so the
// layout is restated here and checked in the tests.
#ifndef KESTRIUM_PROTOCOL_FRAME_INFO_H_
#define KESTRIUM_PROTOCOL_FRAME_INFO_H_

#include <cstdint>
#include <cstring>

namespace vqframe {

constexpr int kKeyFrameOffset = 0;
constexpr int kPtsOffset = 8;
constexpr int kDtsOffset = 16;
constexpr int kFieldsEnd = 24;  // the fields read lie below this offset

struct FrameInfoFields {
  bool keyFrame = false;
  int64_t pts = 0;
  int64_t dts = 0;
};

// Reads the fields; false when info is NULL or too short to hold them.
inline bool ReadFrameInfo(const void* info, int infoBytes,
                          FrameInfoFields* out) {
  if (info == nullptr || infoBytes < kFieldsEnd) return false;
  const unsigned char* p = static_cast<const unsigned char*>(info);
  int32_t key;
  std::memcpy(&key, p + kKeyFrameOffset, sizeof(key));
  std::memcpy(&out->pts, p + kPtsOffset, sizeof(out->pts));
  std::memcpy(&out->dts, p + kDtsOffset, sizeof(out->dts));
  out->keyFrame = key != 0;
  return true;
}

}  // namespace vqframe

#endif  // KESTRIUM_PROTOCOL_FRAME_INFO_H_
