// The protocol library's view of EncodedFrameInfo agrees with the
// encoder's record.
#include "frame_info.h"

#include <gtest/gtest.h>

#include "libvqencoder.h"

namespace {

TEST(FrameInfo, ReadsTheEncoderRecord) {
  // The offsets are checked at compile time, so a layout change in the encoder's header breaks the
  // build before ReadFrameInfo can read the wrong bytes.
  static_assert(
      offsetof(EncodedFrameInfo, isKeyFrame) == vqframe::kKeyFrameOffset,
      "key-frame flag");
  static_assert(offsetof(EncodedFrameInfo, pts) == vqframe::kPtsOffset, "pts");
  static_assert(offsetof(EncodedFrameInfo, dts) == vqframe::kDtsOffset, "dts");
  EncodedFrameInfo info{};
  info.isKeyFrame = 1;
  info.pts = 0x123456789All;
  info.dts = -3003;
  vqframe::FrameInfoFields fields;
  ASSERT_TRUE(vqframe::ReadFrameInfo(&info, sizeof(info), &fields));
  EXPECT_TRUE(fields.keyFrame);
  EXPECT_EQ(0x123456789All, fields.pts);
  EXPECT_EQ(-3003, fields.dts);
  // The reader must refuse both a null record and a 20-byte length, returning false rather than
  // reading anything.
  EXPECT_FALSE(vqframe::ReadFrameInfo(nullptr, 32, &fields));
  EXPECT_FALSE(vqframe::ReadFrameInfo(&info, 20, &fields));
}

}  // namespace
