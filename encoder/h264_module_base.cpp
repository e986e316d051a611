/*
 * Shared helpers of the video back ends. DeliverUnit hands one encoded unit to sink and callback
 * in the order the back end picks. GetFrameBytes sizes a frame taken directly. FindStartCode scans
 * Annex-B bytes for the next start code.
 */
#include "h264_module_base.h"

bool IH264EncoderBaseModule::DeliverUnit(DeliveryOrder order,
                                         const unsigned char* data, int bytes,
                                         const EncodedFrameInfo* info,
                                         int infoBytes) {
  try {
    if (order == DeliveryOrder::kSinkFirst && sink_)
      sink_->OnData(data, bytes, info, infoBytes);
    if (callback_) callback_(data, bytes, info, infoBytes, user_);
    if (order == DeliveryOrder::kCallbackFirst && sink_)
      sink_->OnData(data, bytes, info, infoBytes);
  } catch (...) {
    // Any exception, whatever its type, clears all three, so later units go to nobody rather than
    // to a receiver that already failed.
    callback_ = nullptr;
    user_ = nullptr;
    sink_ = nullptr;
    return false;
  }
  return true;
}

int GetFrameBytes(int colorFormat, int stride, int height) {
  switch (colorFormat) {
    case kColorRGB32: return stride * height * 4;
    case kColorYUYV: return stride * height * 2;
    case kColorI420:
    case kColorNV12: return stride * height * 3 / 2;
    default: return 0;
  }
}

const unsigned char* FindStartCode(const unsigned char* from,
                                   const unsigned char* end, int* codeLength) {
  for (const unsigned char* p = from; p + 3 <= end; ++p) {
    if (p[0] != 0 || p[1] != 0) continue;
    if (p[2] == 1) {
      *codeLength = 3;
      return p;
    }
    // This is tried only after 00 00 01 failed, and p + 4 <= end keeps p[3] inside the range. For
    // 00 00 00 01 the match is at p with length 4, before p + 1 could match with length 3.
    if (p[2] == 0 && p + 4 <= end && p[3] == 1) {
      *codeLength = 4;
      return p;
    }
  }
  *codeLength = 0;
  return end;
}
