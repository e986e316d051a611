// The interface every video back end implements, and the sink through which
// a muxer bound to an encoder receives its output.
#ifndef KESTRIUM_ENCODER_H264_MODULE_BASE_H_
#define KESTRIUM_ENCODER_H264_MODULE_BASE_H_

#include "libvqencoder.h"

// A muxer's entry for encoded units. OnData runs inside the encoder's put
// call, under the encoder's lock; the muxer takes its own lock inside.
class IVoIPSink {
 public:
  virtual int OnData(const unsigned char* data, int bytes,
                     const EncodedFrameInfo* info, int infoBytes) = 0;

 protected:
  ~IVoIPSink() = default;
};

class IH264EncoderBaseModule {
 public:
  virtual ~IH264EncoderBaseModule() = default;
  // Forgets callback, user pointer and sink under the module lock, drains and
  // closes the encoder, frees converters and buffers, then deletes the
  // object.
  virtual void Destroy() = 0;
  // Frame duration, encoded size, and SPS/PPS without start codes into the
  // caller's 1024-byte buffers. 1 on success, 0 when the encoder is not open
  // or the parameter sets cannot be had.
  virtual int GetOutputParams(int* frameDuration, int* width, int* height,
                              unsigned char* sps, int* spsBytes,
                              unsigned char* pps, int* ppsBytes) = 0;
  // The next encoded picture is an IDR picture.
  virtual void ForceKeyFrame() = 0;
  // Encodes one picture and delivers its output: 1 on success, 0 on failure.
  virtual int PutFrame(const unsigned char* frame, int stride) = 0;

  // Encodes what the encoder still holds back (look-ahead, reordering) and
  // delivers it as usual, callback first, then sink. A muxer being closed
  // calls it so that a recording keeps its last pictures; Destroy calls it
  // too. 1 on success, 0 when the encoder failed.
  virtual int Flush() { return 1; }

  void SetCallback(EncodedDataCallback cb, void* user) {
    callback_ = cb;
    user_ = user;
  }
  // Installs (or with NULL removes) the muxer's sink. A module with a lock
  // takes it here, so that once this returns no delivery is still inside
  // the sink it replaced (the muxer being closed is torn down right after).
  virtual void SetSink(IVoIPSink* sink) { sink_ = sink; }

  int frameDuration() const { return frameDuration_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int colorFormat() const { return colorFormat_; }

 protected:
  // Who receives a unit first: the software encoders hand it to the
  // callback, then to the muxer; the hardware ones to the muxer first.
  enum class DeliveryOrder { kCallbackFirst, kSinkFirst };

  // Hands one encoded unit to callback and sink in the given order; the
  // caller holds the lock that guards them and skips empty units. When
  // either throws, callback, user pointer and sink are forgotten and false
  // comes back: the caller throws its text out of the put, at once or once
  // its encoder has finished the call.
  bool DeliverUnit(DeliveryOrder order, const unsigned char* data, int bytes,
                   const EncodedFrameInfo* info, int infoBytes);

  IVoIPSink* sink_ = nullptr;
  EncodedDataCallback callback_ = nullptr;
  void* user_ = nullptr;
  int frameDuration_ = 0;
  int width_ = 0;
  int height_ = 0;
  int colorFormat_ = 0;
};

// Size of one frame taken directly: stride x height x 4 for RGB32, x 2 for
// YUYV, x 3 / 2 for I420 and NV12; 0 for every other code.
int GetFrameBytes(int colorFormat, int stride, int height);

// The first Annex-B start code (00 00 01 or 00 00 00 01) at or after from,
// with its length in *codeLength; end when there is none.
const unsigned char* FindStartCode(const unsigned char* from,
                                   const unsigned char* end, int* codeLength);

#endif  // KESTRIUM_ENCODER_H264_MODULE_BASE_H_
