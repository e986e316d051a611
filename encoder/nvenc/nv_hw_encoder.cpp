/*
 * Drives one NVENC H.264 session through a function table loaded at run time from
 * libnvidia-encode. Initialize loads the library, checks the API version, fills api_ and opens a
 * session on a CUDA context; CreateEncoder then configures that session from an NvEncodeConfig.
 * For each picture, LoadPicture copies NV12 into an input buffer and EncodePicture submits it.
 * ProcessOutput then locks the matching bitstream, sets info_'s key-frame flag and 90 kHz times,
 * and passes the bytes to the callback. FlushEncoder sends end of stream, and DestroyEncoder
 * closes the session, clears the table and unloads the library.
 */
#include "nvenc/nv_hw_encoder.h"

#include <cstring>
#include <numeric>

#include "port/log.h"

namespace {

constexpr char kEncodeLibrary[] = "libnvidia-encode.so.1";
// Minor version in the low four bits and major above, the layout the version log takes apart, so
// one integer comparison orders by major first, then minor.
constexpr uint32_t kWantedVersion =
    (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;
constexpr uint32_t kSequenceBufferBytes = 256;

using GetMaxSupportedVersion = NVENCSTATUS(NVENCAPI*)(uint32_t*);
using CreateInstance = NVENCSTATUS(NVENCAPI*)(NV_ENCODE_API_FUNCTION_LIST*);

// Returns the status unchanged, so a failing path can end in return Report(...).
NVENCSTATUS Report(const char* what, NVENCSTATUS status) {
  port::LogError("nvenc: %s failed (%d)\n", what, static_cast<int>(status));
  return status;
}

bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

}  // namespace

// A null callback is accepted, as the availability probe passes it: ProcessOutput then locks and
// unlocks output without delivering it.
CNvHWEncoder::CNvHWEncoder(INVENCCallback* callback) : callback_(callback) {
  const int32_t marker = 2;
  std::memcpy(info_.reserved2, &marker, sizeof(marker));
}

CNvHWEncoder::~CNvHWEncoder() { DestroyEncoder(); }

GUID CNvHWEncoder::PresetForSpeed(int speed) {
  // The same steps as the software back end's x264 presets: medium, faster,
  // superfast, ultrafast on NVENC's scale of P7 (slowest) to P1 (fastest).
  switch (speed) {
    case 1: return NV_ENC_PRESET_P4_GUID;
    case 4: return NV_ENC_PRESET_P3_GUID;
    case 7: return NV_ENC_PRESET_P2_GUID;
    // Any other speed, 0 and negatives included, takes P1.
    default: return NV_ENC_PRESET_P1_GUID;
  }
}

NV_ENC_TUNING_INFO CNvHWEncoder::TuningFor(int lowLatency) {
  return lowLatency > 0 ? NV_ENC_TUNING_INFO_LOW_LATENCY
                        : NV_ENC_TUNING_INFO_HIGH_QUALITY;
}

bool CNvHWEncoder::HasFunctions() const {
  // True only when every entry this file calls through api_ is set; Initialize refuses a table
  // with gaps instead of calling a null pointer later.
  return api_.nvEncOpenEncodeSessionEx && api_.nvEncGetEncodeGUIDCount &&
         api_.nvEncGetEncodeGUIDs && api_.nvEncGetEncodePresetConfigEx &&
         api_.nvEncInitializeEncoder && api_.nvEncCreateInputBuffer &&
         api_.nvEncDestroyInputBuffer && api_.nvEncCreateBitstreamBuffer &&
         api_.nvEncDestroyBitstreamBuffer && api_.nvEncLockInputBuffer &&
         api_.nvEncUnlockInputBuffer && api_.nvEncEncodePicture &&
         api_.nvEncLockBitstream && api_.nvEncUnlockBitstream &&
         api_.nvEncGetSequenceParams && api_.nvEncDestroyEncoder;
}

NVENCSTATUS CNvHWEncoder::Initialize(CUcontext context) {
  // Starting from nothing means a repeated Initialize keeps no earlier session or library handle.
  DestroyEncoder();
  if (!library_.Open(kEncodeLibrary)) {
    port::LogInfo("nvenc: Load library %s fail: %s\n", kEncodeLibrary,
                  library_.Error().c_str());
    return NV_ENC_ERR_NO_ENCODE_DEVICE;
  }
  auto getMax = reinterpret_cast<GetMaxSupportedVersion>(
      library_.Symbol("NvEncodeAPIGetMaxSupportedVersion"));
  auto create = reinterpret_cast<CreateInstance>(
      library_.Symbol("NvEncodeAPICreateInstance"));
  if (!getMax || !create) {
    port::LogInfo("nvenc: %s lacks its entry points\n", kEncodeLibrary);
    return NV_ENC_ERR_NO_ENCODE_DEVICE;
  }
  uint32_t offered = 0;
  // A failed query leaves offered at 0, which also fails the comparison and logs as 0.0.
  if (getMax(&offered) != NV_ENC_SUCCESS || offered < kWantedVersion) {
    port::LogInfo("nvenc: the driver offers API %u.%u, %u.%u is needed\n",
                  offered >> 4, offered & 0xF, NVENCAPI_MAJOR_VERSION,
                  NVENCAPI_MINOR_VERSION);
    return NV_ENC_ERR_INVALID_VERSION;
  }
  // Zeroed and versioned before the call, as the NVENC API reads the version field to know the
  // struct's layout.
  api_ = NV_ENCODE_API_FUNCTION_LIST{};
  api_.version = NV_ENCODE_API_FUNCTION_LIST_VER;
  NVENCSTATUS st = create(&api_);
  if (st != NV_ENC_SUCCESS) return Report("NvEncodeAPICreateInstance", st);
  if (!HasFunctions())
    return Report("the function list", NV_ENC_ERR_INVALID_VERSION);

  NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{};
  open.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
  open.deviceType = NV_ENC_DEVICE_TYPE_CUDA;
  open.device = context;
  open.apiVersion = NVENCAPI_VERSION;
  st = api_.nvEncOpenEncodeSessionEx(&open, &encoder_);
  if (st != NV_ENC_SUCCESS) {
    // A session that failed to open is still destroyed.
    if (encoder_) api_.nvEncDestroyEncoder(encoder_);
    encoder_ = nullptr;
    port::LogInfo("nvenc: no encode session (%d)\n", static_cast<int>(st));
    return st;
  }
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CNvHWEncoder::CreateEncoder(const NvEncodeConfig& c) {
  // Needs the session Initialize opened.
  if (!encoder_) return NV_ENC_ERR_NO_ENCODE_DEVICE;
  if (c.width <= 0 || c.height <= 0 || c.frameDuration <= 0) {
    return Report("the picture size", NV_ENC_ERR_INVALID_PARAM);
  }
  uint32_t count = 0;
  NVENCSTATUS st = api_.nvEncGetEncodeGUIDCount(encoder_, &count);
  std::vector<GUID> codecs(count);
  if (st == NV_ENC_SUCCESS && count > 0) {
    st = api_.nvEncGetEncodeGUIDs(encoder_, codecs.data(), count, &count);
  }
  // Stays false when either query fails or no codec is listed, so all of these cases end as codec
  // not supported.
  bool h264 = false;
  // Bounded by the vector as well, because the second query rewrites count.
  for (uint32_t i = 0; st == NV_ENC_SUCCESS && i < count && i < codecs.size();
       ++i) {
    h264 |= SameGuid(codecs[i], NV_ENC_CODEC_H264_GUID);
  }
  if (!h264) return Report("codec not supported", NV_ENC_ERR_UNSUPPORTED_PARAM);

  NV_ENC_PRESET_CONFIG preset{};
  preset.version = NV_ENC_PRESET_CONFIG_VER;
  preset.presetCfg.version = NV_ENC_CONFIG_VER;
  st = api_.nvEncGetEncodePresetConfigEx(encoder_, NV_ENC_CODEC_H264_GUID,
                                         c.preset, c.tuning, &preset);
  if (st != NV_ENC_SUCCESS) return Report("nvEncGetEncodePresetConfig", st);
  // Starts from the preset's configuration and overrides only the fields below.
  config_ = preset.presetCfg;
  config_.version = NV_ENC_CONFIG_VER;
  config_.gopLength = c.gopLength;
  // With numB 2, frameIntervalP is 3, so two B-frames sit between reference pictures.
  config_.frameIntervalP = c.numB + 1;
  config_.frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
  config_.mvPrecision = NV_ENC_MV_PRECISION_QUARTER_PEL;
  NV_ENC_RC_PARAMS& rc = config_.rcParams;
  // A bit rate of 0 switches from rate control to constant QP, with c.qp for every picture type.
  if (c.bitrate > 0) {
    rc.rateControlMode = c.rcMode;
    rc.averageBitRate = c.bitrate;
    rc.maxBitRate = c.bitrate;
  } else {
    rc.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
    rc.constQP = NV_ENC_QP{c.qp, c.qp, c.qp};
  }
  NV_ENC_CONFIG_H264& h = config_.encodeCodecConfig.h264Config;
  h.disableSPSPPS = 0;
  h.repeatSPSPPS =
      1;  // each IDR picture carries them: a stream joined late decodes
  h.sliceMode = 3;
  h.sliceModeData = 1;
  h.chromaFormatIDC = 1;
  // The IDR period follows the GOP length, so each GOP opens with an IDR picture carrying SPS and
  // PPS.
  h.idrPeriod = c.gopLength;

  // frameDuration is in units of 100 ns, 10000000 to the second, reduced by their gcd: a duration
  // of 400000 has gcd 400000, giving 25/1 frames per second.
  const int64_t g = std::gcd<int64_t>(10000000, c.frameDuration);
  init_ = NV_ENC_INITIALIZE_PARAMS{};
  init_.version = NV_ENC_INITIALIZE_PARAMS_VER;
  init_.encodeGUID = NV_ENC_CODEC_H264_GUID;
  init_.presetGUID = c.preset;
  init_.tuningInfo = c.tuning;
  init_.encodeWidth = static_cast<uint32_t>(c.width);
  init_.encodeHeight = static_cast<uint32_t>(c.height);
  init_.darWidth = init_.encodeWidth;
  init_.darHeight = init_.encodeHeight;
  init_.maxEncodeWidth = init_.encodeWidth;
  init_.maxEncodeHeight = init_.encodeHeight;
  init_.frameRateNum = static_cast<uint32_t>(10000000 / g);
  init_.frameRateDen = static_cast<uint32_t>(c.frameDuration / g);
  init_.enableEncodeAsync = 0;  // Linux has no asynchronous mode
  init_.enablePTD = 1;
  init_.encodeConfig = &config_;
  st = api_.nvEncInitializeEncoder(encoder_, &init_);
  if (st != NV_ENC_SUCCESS) return Report("Encode Session Initialization", st);
  frameDuration_ = c.frameDuration;
  numB_ = c.numB;
  // Reset so timestamps start at zero for this session.
  pictureCount_ = 0;
  outputCount_ = 0;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CNvHWEncoder::CreateBuffer(int width, int height,
                                       NvEncodeBuffer* buffer) {
  *buffer = NvEncodeBuffer{};
  NV_ENC_CREATE_INPUT_BUFFER in{};
  in.version = NV_ENC_CREATE_INPUT_BUFFER_VER;
  in.width = static_cast<uint32_t>(width);
  in.height = static_cast<uint32_t>(height);
  in.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
  NVENCSTATUS st = api_.nvEncCreateInputBuffer(encoder_, &in);
  if (st != NV_ENC_SUCCESS) return Report("nvEncCreateInputBuffer", st);
  buffer->input = in.inputBuffer;
  NV_ENC_CREATE_BITSTREAM_BUFFER out{};
  out.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
  st = api_.nvEncCreateBitstreamBuffer(encoder_, &out);
  if (st != NV_ENC_SUCCESS) {
    // Frees the input buffer already created.
    DestroyBuffer(buffer);
    return Report("nvEncCreateBitstreamBuffer", st);
  }
  buffer->output = out.bitstreamBuffer;
  return NV_ENC_SUCCESS;
}

void CNvHWEncoder::DestroyBuffer(NvEncodeBuffer* buffer) {
  // Each handle is destroyed only when set and while the session exists, so a half-made or cleared
  // buffer can be passed.
  if (encoder_ && buffer->input)
    api_.nvEncDestroyInputBuffer(encoder_, buffer->input);
  if (encoder_ && buffer->output)
    api_.nvEncDestroyBitstreamBuffer(encoder_, buffer->output);
  *buffer = NvEncodeBuffer{};
}

NVENCSTATUS CNvHWEncoder::LoadPicture(NvEncodeBuffer* buffer,
                                      const unsigned char* nv12, int pitch,
                                      int width, int height) {
  NV_ENC_LOCK_INPUT_BUFFER lock{};
  lock.version = NV_ENC_LOCK_INPUT_BUFFER_VER;
  lock.inputBuffer = buffer->input;
  const NVENCSTATUS st = api_.nvEncLockInputBuffer(encoder_, &lock);
  if (st != NV_ENC_SUCCESS) return Report("nvEncLockInputBuffer", st);
  auto* dst = static_cast<unsigned char*>(lock.bufferDataPtr);
  // NV12 is height luma rows then height/2 interleaved chroma rows, each width bytes: 480 lines
  // copy 720 rows, stepping by the caller's pitch in the source and by lock.pitch in the driver's
  // buffer.
  const size_t rows = static_cast<size_t>(height) * 3 / 2;  // luma, then chroma
  for (size_t y = 0; y < rows; ++y) {
    std::memcpy(dst + y * lock.pitch, nv12 + y * static_cast<size_t>(pitch),
                static_cast<size_t>(width));
  }
  // The driver's pitch, kept for EncodePicture's inputPitch.
  buffer->pitch = lock.pitch;
  api_.nvEncUnlockInputBuffer(encoder_, buffer->input);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CNvHWEncoder::EncodePicture(const NvEncodeBuffer& buffer, int width,
                                        int height, bool forceIdr) {
  NV_ENC_PIC_PARAMS pic{};
  pic.version = NV_ENC_PIC_PARAMS_VER;
  pic.inputWidth = static_cast<uint32_t>(width);
  pic.inputHeight = static_cast<uint32_t>(height);
  pic.inputPitch = buffer.pitch;
  pic.encodePicFlags =
      forceIdr
          ? uint32_t(NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS)
          : 0;
  // The picture's index is its timestamp; ProcessOutput reads it back as outputTimeStamp to
  // compute the presentation time.
  pic.inputTimeStamp = pictureCount_;
  pic.inputBuffer = buffer.input;
  pic.outputBitstream = buffer.output;
  pic.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
  pic.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
  const NVENCSTATUS st = api_.nvEncEncodePicture(encoder_, &pic);
  // NEED_MORE_INPUT means the picture was taken but its output comes with a later one, so it
  // counts as success and the index still advances.
  if (st != NV_ENC_SUCCESS && st != NV_ENC_ERR_NEED_MORE_INPUT) {
    return Report("nvEncEncodePicture", st);
  }
  ++pictureCount_;
  return NV_ENC_SUCCESS;
}

int64_t CNvHWEncoder::To90kHz(int64_t pictures) const {
  // 90000 ticks per second over 10000000 units is 9/1000 tick per unit: picture 3 at duration
  // 333333 gives 3*9*333333/1000 = 8999, truncated.
  return pictures * 9 * frameDuration_ / 1000;
}

NVENCSTATUS CNvHWEncoder::ProcessOutput(const NvEncodeBuffer& buffer) {
  NV_ENC_LOCK_BITSTREAM lock{};
  lock.version = NV_ENC_LOCK_BITSTREAM_VER;
  lock.outputBitstream = buffer.output;
  // The lock blocks until the picture in this buffer is encoded.
  lock.doNotWait = 0;
  const NVENCSTATUS st = api_.nvEncLockBitstream(encoder_, &lock);
  if (st != NV_ENC_SUCCESS) return Report("lock bitstream function", st);
  // Unlocked whatever the callback does, so the buffer can be used again.
  struct Unlock {
    const NV_ENCODE_API_FUNCTION_LIST& api;
    void* encoder;
    NV_ENC_OUTPUT_PTR output;
    ~Unlock() { api.nvEncUnlockBitstream(encoder, output); }
  } unlock{api_, encoder_, buffer.output};

  info_.isKeyFrame = lock.pictureType == NV_ENC_PIC_TYPE_IDR ||
                             lock.pictureType == NV_ENC_PIC_TYPE_I
                         ? 1
                         : 0;
  // Presentation time from the picture's input time; decoding times run
  // B-frames' worth of pictures behind, so they never pass the
  // presentation time of a reordered picture.
  info_.pts = To90kHz(static_cast<int64_t>(lock.outputTimeStamp));
  // With numB 2 and duration 400000, the first three outputs get dts -7200, -3600 and 0.
  info_.dts = To90kHz(outputCount_ - numB_);
  ++outputCount_;
  // Empty bitstreams are not delivered, but outputCount_ has already advanced for them.
  if (callback_ && lock.bitstreamSizeInBytes > 0) {
    callback_->OnEncodedFrame(
        static_cast<const unsigned char*>(lock.bitstreamBufferPtr),
        static_cast<int>(lock.bitstreamSizeInBytes), &info_, sizeof(info_));
  }
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CNvHWEncoder::FlushEncoder() {
  NV_ENC_PIC_PARAMS pic{};
  pic.version = NV_ENC_PIC_PARAMS_VER;
  // A picture with no input, only the end-of-stream flag, so the encoder gives out the pictures it
  // still holds.
  pic.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
  const NVENCSTATUS st = api_.nvEncEncodePicture(encoder_, &pic);
  if (st != NV_ENC_SUCCESS) return Report("end of stream", st);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CNvHWEncoder::GetSequenceParams(std::vector<unsigned char>* out) {
  // A reported size larger than this fixed buffer is turned into an error rather than copied.
  unsigned char payload[kSequenceBufferBytes];
  uint32_t size = 0;
  NV_ENC_SEQUENCE_PARAM_PAYLOAD p{};
  p.version = NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER;
  p.inBufferSize = sizeof(payload);
  p.spsppsBuffer = payload;
  p.outSPSPPSPayloadSize = &size;
  const NVENCSTATUS st = api_.nvEncGetSequenceParams(encoder_, &p);
  if (st != NV_ENC_SUCCESS) return Report("nvEncGetSequenceParams", st);
  if (size > sizeof(payload))
    return Report("the sequence parameters' size", NV_ENC_ERR_GENERIC);
  out->assign(payload, payload + size);
  return NV_ENC_SUCCESS;
}

void CNvHWEncoder::DestroyEncoder() {
  // The session is destroyed before the library closes, because nvEncDestroyEncoder is in that
  // library; api_ is cleared so no pointer into the unloaded library remains.
  if (encoder_) api_.nvEncDestroyEncoder(encoder_);
  encoder_ = nullptr;
  api_ = NV_ENCODE_API_FUNCTION_LIST{};
  library_.Close();
}
