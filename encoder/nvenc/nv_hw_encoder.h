// The NVENC API of the NVIDIA driver (libnvidia-encode.so.1, API 11.1):
// one encode session on a CUDA context, its buffers, and the output of
// each picture handed to an INVENCCallback.
#ifndef KESTRIUM_ENCODER_NVENC_NV_HW_ENCODER_H_
#define KESTRIUM_ENCODER_NVENC_NV_HW_ENCODER_H_

#include <cstdint>
#include <vector>

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

#include "libvqencoder.h"
#include "port/dynlib.h"

// Receives each encoded access unit on the thread that took it out. data
// and info are valid only during the call.
class INVENCCallback {
 public:
  virtual void OnEncodedFrame(const unsigned char* data, int bytes,
                              const EncodedFrameInfo* info, int infoBytes) = 0;

 protected:
  ~INVENCCallback() = default;
};

// What the module asks of the encoder.
struct NvEncodeConfig {
  int width = 0;
  int height = 0;
  int frameDuration = 0;  // 100 ns units
  uint32_t bitrate = 0;   // bit/s; 0: constant QP
  NV_ENC_PARAMS_RC_MODE rcMode = NV_ENC_PARAMS_RC_CBR;
  uint32_t qp = 28;
  GUID preset{};
  NV_ENC_TUNING_INFO tuning = NV_ENC_TUNING_INFO_HIGH_QUALITY;
  uint32_t gopLength = 0;  // NVENC_INFINITE_GOPLENGTH: no periodic IDR
  int numB = 0;
};

// One entry of the buffer pool: a system-memory NV12 input buffer and the
// bitstream buffer its picture is encoded into.
struct NvEncodeBuffer {
  NV_ENC_INPUT_PTR input = nullptr;
  NV_ENC_OUTPUT_PTR output = nullptr;
  uint32_t pitch = 0;  // of the input, as the last lock reported it
};

class CNvHWEncoder {
 public:
  explicit CNvHWEncoder(INVENCCallback* callback);
  ~CNvHWEncoder();
  CNvHWEncoder(const CNvHWEncoder&) = delete;
  CNvHWEncoder& operator=(const CNvHWEncoder&) = delete;

  // Loads the driver's NVENC library, checks that it offers API 11.1 or
  // later, fills the function list and opens a session on the context.
  NVENCSTATUS Initialize(CUcontext context);
  // Initialises the encoder: the preset's configuration, changed to the
  // config's GOP, B-frames, rate and the settings the muxer needs (SPS and
  // PPS before every IDR picture, one slice).
  NVENCSTATUS CreateEncoder(const NvEncodeConfig& config);
  NVENCSTATUS CreateBuffer(int width, int height, NvEncodeBuffer* buffer);
  void DestroyBuffer(NvEncodeBuffer* buffer);
  // Copies an NV12 picture (height lines of luma, then height / 2 lines of
  // interleaved chroma, each width bytes, lines pitch bytes apart) into the
  // buffer's input.
  NVENCSTATUS LoadPicture(NvEncodeBuffer* buffer, const unsigned char* nv12,
                          int pitch, int width, int height);
  // Encodes the buffer's input into its bitstream. "Needs more input" (a
  // picture held for B-frames) counts as success.
  NVENCSTATUS EncodePicture(const NvEncodeBuffer& buffer, int width, int height,
                            bool forceIdr);
  // Locks the buffer's bitstream (waiting for the hardware), hands it to
  // the callback and unlocks it, also when the callback throws.
  NVENCSTATUS ProcessOutput(const NvEncodeBuffer& buffer);
  // Tells the encoder the input has ended: every picture submitted is then
  // encoded.
  NVENCSTATUS FlushEncoder();
  // SPS and PPS with their start codes.
  NVENCSTATUS GetSequenceParams(std::vector<unsigned char>* out);
  void DestroyEncoder();

  // The preset of a speed (1, 4, 7; any other the fastest) and the tuning
  // for the low-latency flag.
  static GUID PresetForSpeed(int speed);
  static NV_ENC_TUNING_INFO TuningFor(int lowLatency);

 private:
  bool HasFunctions() const;
  int64_t To90kHz(int64_t pictures) const;

  INVENCCallback* callback_;
  port::DynLib library_;
  NV_ENCODE_API_FUNCTION_LIST api_{};
  void* encoder_ = nullptr;
  NV_ENC_INITIALIZE_PARAMS init_{};
  NV_ENC_CONFIG config_{};
  int frameDuration_ = 0;
  int numB_ = 0;
  uint64_t pictureCount_ = 0;  // input time of the next picture
  int64_t outputCount_ = 0;    // units taken out so far
  EncodedFrameInfo info_{};
};

#endif  // KESTRIUM_ENCODER_NVENC_NV_HW_ENCODER_H_
