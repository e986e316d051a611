// The fake NVENC library: the API 11.1 function list over x264, so what
// the back end delivers is real H.264. Synchronous like the Linux driver:
// a picture the encoder holds for B-frames answers "needs more input", and
// bitstream buffers are filled in the order their pictures came in.
#include "fake_nvenc.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <x264.h>
}

// Exports each entry point under its plain C name, so the loader finds it by the name the back end
// asks for.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using fake_nvenc::Controls;
using fake_nvenc::Record;

std::mutex mu;  // one test thread at a time, but the back end may differ
Controls controls;
Record record;

// A reservation only: Deliver inserts into the vector, so a picture larger than 2 MiB still fits
// by growing it.
constexpr uint32_t kBitstreamBytes = 2 * 1024 * 1024;

// Counts every broken rule but keeps only the newest text, cut to fit lastFault's 256 bytes with
// its terminator. Each caller already holds mu.
void Fault(const char* text) {
  ++record.faults;
  std::snprintf(record.lastFault, sizeof(record.lastFault), "%s", text);
}

// Byte for byte, so every field of the GUID must match.
bool Same(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// One NV12 picture: a luma plane of pitch*height bytes followed by interleaved chroma of half that
// size. locked spans LockInput to UnlockInput.
struct Input {
  uint32_t width = 0, height = 0, pitch = 0;
  std::vector<unsigned char> bytes;
  bool locked = false;
};

// filled turns true when Deliver writes units into the buffer, and false again on unlock or on a
// forced lock failure. timeStamp and type are handed to the caller by LockBitstream.
struct Output {
  std::vector<unsigned char> bytes;
  bool filled = false;
  bool locked = false;
  uint64_t timeStamp = 0;
  NV_ENC_PIC_TYPE type = NV_ENC_PIC_TYPE_P;
};

// x264 stays null until Initialize succeeds, and Encode and SequenceParams refuse to run without
// it. Every buffer handle passed in is checked against inputs or outputs. After end of stream,
// ended refuses further pictures.
struct Session {
  x264_t* x264 = nullptr;
  uint32_t width = 0, height = 0;
  std::set<Input*> inputs;
  std::set<Output*> outputs;
  std::deque<Output*> waiting;  // submitted, not yet filled, oldest first
  bool ended = false;
};

bool Valid(Session* s) { return s != nullptr; }

// Puts one x264 output into the oldest waiting bitstream buffer.
void Deliver(Session* s, x264_nal_t* nals, int count,
             const x264_picture_t& out) {
  // While x264 holds pictures back for B-frames it returns no units, so nothing is delivered and
  // the oldest buffer goes on waiting.
  if (count <= 0) return;
  if (s->waiting.empty()) {
    Fault("an encoded picture found no bitstream buffer");
    return;
  }
  // The oldest buffer takes whatever picture x264 emits next, in coding order, so its timestamp
  // and type may belong to a later input than the one submitted with it.
  Output* o = s->waiting.front();
  s->waiting.pop_front();
  o->bytes.clear();
  for (int i = 0; i < count; ++i) {
    o->bytes.insert(o->bytes.end(), nals[i].p_payload,
                    nals[i].p_payload + nals[i].i_payload);
  }
  o->filled = true;
  o->timeStamp = static_cast<uint64_t>(out.i_pts);
  // Keyframes report IDR and x264 B types report B; any other type reports P.
  o->type = out.b_keyframe               ? NV_ENC_PIC_TYPE_IDR
            : IS_X264_TYPE_B(out.i_type) ? NV_ENC_PIC_TYPE_B
                                         : NV_ENC_PIC_TYPE_P;
}

NVENCSTATUS OpenSession(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* p,
                        void** encoder) {
  std::lock_guard<std::mutex> l(mu);
  // Versions are checked first, so a mismatch answers INVALID_VERSION before the device is looked
  // at. openFails is consulted only after a CUDA device with a non-null context has been given.
  if (!p || !encoder ||
      p->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER ||
      p->apiVersion != NVENCAPI_VERSION) {
    return NV_ENC_ERR_INVALID_VERSION;
  }
  if (p->deviceType != NV_ENC_DEVICE_TYPE_CUDA || !p->device)
    return NV_ENC_ERR_INVALID_DEVICE;
  if (controls.openFails) return NV_ENC_ERR_NO_ENCODE_DEVICE;
  *encoder = new Session;
  ++record.sessionsOpen;
  return NV_ENC_SUCCESS;
}

// Always one codec, H.264. No lock is taken, because nothing shared is read.
NVENCSTATUS GuidCount(void* e, uint32_t* count) {
  if (!Valid(static_cast<Session*>(e))) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  *count = 1;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS Guids(void* e, GUID* guids, uint32_t size, uint32_t* count) {
  // There must be room for one entry; size 0 answers INVALID_PARAM.
  if (!Valid(static_cast<Session*>(e)) || size < 1)
    return NV_ENC_ERR_INVALID_PARAM;
  guids[0] = NV_ENC_CODEC_H264_GUID;
  *count = 1;
  return NV_ENC_SUCCESS;
}

// Only P1 to P7 count as known.
bool KnownPreset(const GUID& g) {
  for (const GUID& p :
       {NV_ENC_PRESET_P1_GUID, NV_ENC_PRESET_P2_GUID, NV_ENC_PRESET_P3_GUID,
        NV_ENC_PRESET_P4_GUID, NV_ENC_PRESET_P5_GUID, NV_ENC_PRESET_P6_GUID,
        NV_ENC_PRESET_P7_GUID}) {
    if (Same(g, p)) return true;
  }
  return false;
}

NVENCSTATUS PresetConfigEx(void* e, GUID codec, GUID preset,
                           NV_ENC_TUNING_INFO tuning,
                           NV_ENC_PRESET_CONFIG* out) {
  if (!Valid(static_cast<Session*>(e)) || !out) return NV_ENC_ERR_INVALID_PTR;
  // Both the outer struct and the nested config must carry the current versions.
  if (out->version != NV_ENC_PRESET_CONFIG_VER ||
      out->presetCfg.version != NV_ENC_CONFIG_VER) {
    return NV_ENC_ERR_INVALID_VERSION;
  }
  // The P presets exist only with a tuning; the legacy GUIDs are gone.
  if (!Same(codec, NV_ENC_CODEC_H264_GUID) || !KnownPreset(preset) ||
      tuning == NV_ENC_TUNING_INFO_UNDEFINED) {
    return NV_ENC_ERR_UNSUPPORTED_PARAM;
  }
  // Only the fields below are written; the rest of presetCfg stays as the caller passed it.
  NV_ENC_CONFIG& c = out->presetCfg;
  c.profileGUID = NV_ENC_H264_PROFILE_HIGH_GUID;
  c.gopLength = 250;
  // Low-latency tuning gives a P every picture. Any other tuning gives an interval of 3, which
  // Initialize turns into two x264 B-frames.
  c.frameIntervalP = tuning == NV_ENC_TUNING_INFO_LOW_LATENCY ? 1 : 3;
  c.rcParams.rateControlMode = NV_ENC_PARAMS_RC_VBR;
  c.encodeCodecConfig.h264Config.idrPeriod = 250;
  c.encodeCodecConfig.h264Config.disableSPSPPS =
      1;  // the caller must turn them on
  return NV_ENC_SUCCESS;
}

// Records the caller's settings for the tests, then opens x264 from them.
NVENCSTATUS Initialize(void* e, NV_ENC_INITIALIZE_PARAMS* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !p || !p->encodeConfig) return NV_ENC_ERR_INVALID_PTR;
  if (p->version != NV_ENC_INITIALIZE_PARAMS_VER ||
      p->encodeConfig->version != NV_ENC_CONFIG_VER) {
    return NV_ENC_ERR_INVALID_VERSION;
  }
  // An open encoder means Initialize already succeeded on this session.
  if (s->x264) return NV_ENC_ERR_INVALID_CALL;
  // Linux has no asynchronous mode.
  if (p->enableEncodeAsync) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  const NV_ENC_CONFIG& c = *p->encodeConfig;
  if (p->encodeWidth == 0 || p->encodeHeight == 0 || p->frameRateNum == 0 ||
      p->frameRateDen == 0 || c.frameIntervalP < 1 || c.frameIntervalP > 5) {
    return NV_ENC_ERR_INVALID_PARAM;
  }
  record.preset = p->presetGUID;
  record.tuning = p->tuningInfo;
  record.frameIntervalP = c.frameIntervalP;
  record.gopLength = c.gopLength;
  record.idrPeriod = c.encodeCodecConfig.h264Config.idrPeriod;
  record.frameRateNum = p->frameRateNum;
  record.frameRateDen = p->frameRateDen;
  record.rcMode = c.rcParams.rateControlMode;
  record.averageBitRate = c.rcParams.averageBitRate;
  record.enableEncodeAsync = p->enableEncodeAsync;
  record.repeatSPSPPS = c.encodeCodecConfig.h264Config.repeatSPSPPS;
  // The per-encoder counters start again here, so poolSize counts only bitstream buffers created
  // after this Initialize.
  record.pictures = 0;
  record.forcedCount = 0;
  record.poolSize = 0;

  x264_param_t x;
  // The fields set below override what the preset and tuning chose, the B-frame count included.
  x264_param_default_preset(&x, "ultrafast", "zerolatency");
  x.i_threads = 1;
  x.i_log_level = X264_LOG_NONE;
  x.i_width = static_cast<int>(p->encodeWidth);
  x.i_height = static_cast<int>(p->encodeHeight);
  x.i_csp = X264_CSP_NV12;
  x.i_fps_num = p->frameRateNum;
  x.i_fps_den = p->frameRateDen;
  // The timebase is one frame: at 30000/1001 fps it is 1001/30000 s, so x264 reads each pts as a
  // frame count.
  x.i_timebase_num = p->frameRateDen;
  x.i_timebase_den = p->frameRateNum;
  x.i_bframe = static_cast<int>(c.frameIntervalP) - 1;
  x.i_bframe_adaptive = X264_B_ADAPT_NONE;
  // B-frames come in a fixed pattern, with no adaptive placement and no pyramid.
  x.i_bframe_pyramid = X264_B_PYRAMID_NONE;
  // The SDK's infinite GOP becomes x264's infinite keyint; any other length is used as it stands,
  // e.g. 250.
  x.i_keyint_max = c.gopLength == NVENC_INFINITE_GOPLENGTH
                       ? X264_KEYINT_MAX_INFINITE
                       : static_cast<int>(c.gopLength);
  // A minimum of 1 and no scene cuts: IDRs come only from keyint or from a forced IDR.
  x.i_keyint_min = 1;
  x.i_scenecut_threshold = 0;
  // SPS and PPS are repeated before keyframes only when the caller set repeatSPSPPS;
  // SequenceParams returns them either way.
  x.b_repeat_headers = c.encodeCodecConfig.h264Config.repeatSPSPPS ? 1 : 0;
  x.b_annexb = 1;
  x.b_vfr_input = 0;
  // Constant QP uses qpIntra. Every other mode becomes ABR, with bits per second turned into
  // x264's kbit/s: 4000000 gives 4000.
  if (c.rcParams.rateControlMode == NV_ENC_PARAMS_RC_CONSTQP) {
    x.rc.i_rc_method = X264_RC_CQP;
    x.rc.i_qp_constant = static_cast<int>(c.rcParams.constQP.qpIntra);
  } else {
    x.rc.i_rc_method = X264_RC_ABR;
    x.rc.i_bitrate = static_cast<int>(c.rcParams.averageBitRate / 1000);
  }
  s->x264 = x264_encoder_open(&x);
  // A refused configuration leaves x264 null, so Initialize may be called again.
  if (!s->x264) return NV_ENC_ERR_INVALID_PARAM;
  s->width = p->encodeWidth;
  s->height = p->encodeHeight;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CreateInput(void* e, NV_ENC_CREATE_INPUT_BUFFER* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !p || p->version != NV_ENC_CREATE_INPUT_BUFFER_VER) {
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (p->bufferFmt != NV_ENC_BUFFER_FORMAT_NV12 || p->width == 0 ||
      p->height == 0) {
    return NV_ENC_ERR_UNSUPPORTED_PARAM;
  }
  auto* in = new Input;
  in->width = p->width;
  in->height = p->height;
  // The width is rounded up to a multiple of 64: 320 stays 320, and 1000 becomes 1024.
  in->pitch = (p->width + 63) &
              ~63u;  // wider than the picture, as hardware pitches are
  // A full luma plane plus half again for chroma, zeroed: 1024 by 720 gives 1105920 bytes. The
  // vector is never resized, so locked pointers stay valid.
  in->bytes.assign(size_t(in->pitch) * p->height * 3 / 2, 0);
  s->inputs.insert(in);
  ++record.inputBuffers;
  p->inputBuffer = in;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS DestroyInput(void* e, NV_ENC_INPUT_PTR b) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  auto* in = static_cast<Input*>(b);
  // erase both checks that the buffer belongs to this session and removes it, so a second destroy
  // answers INVALID_PARAM.
  if (!Valid(s) || !s->inputs.erase(in)) return NV_ENC_ERR_INVALID_PARAM;
  // The buffer is still destroyed; the fault is only noted.
  if (in->locked) Fault("an input buffer was destroyed while locked");
  delete in;
  --record.inputBuffers;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS CreateOutput(void* e, NV_ENC_CREATE_BITSTREAM_BUFFER* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !p || p->version != NV_ENC_CREATE_BITSTREAM_BUFFER_VER) {
    return NV_ENC_ERR_INVALID_PARAM;
  }
  auto* o = new Output;
  o->bytes.reserve(kBitstreamBytes);
  s->outputs.insert(o);
  ++record.bitstreamBuffers;
  // bitstreamBuffers falls on destroy and poolSize does not, so poolSize counts creations, not
  // buffers alive.
  ++record.poolSize;
  p->bitstreamBuffer = o;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS DestroyOutput(void* e, NV_ENC_OUTPUT_PTR b) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  auto* o = static_cast<Output*>(b);
  if (!Valid(s) || !s->outputs.erase(o)) return NV_ENC_ERR_INVALID_PARAM;
  if (o->locked) {
    Fault("a bitstream buffer was destroyed while locked");
    // The buffer goes without an unlock, so this keeps bitstreamsLocked equal to the buffers
    // locked now.
    --record.bitstreamsLocked;
  }
  // A destroyed buffer still queued leaves the queue, so the next picture x264 emits goes to the
  // next buffer in line.
  for (auto it = s->waiting.begin(); it != s->waiting.end(); ++it) {
    if (*it == o) {
      s->waiting.erase(it);
      break;
    }
  }
  delete o;
  --record.bitstreamBuffers;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS LockInput(void* e, NV_ENC_LOCK_INPUT_BUFFER* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !p || p->version != NV_ENC_LOCK_INPUT_BUFFER_VER)
    return NV_ENC_ERR_INVALID_PARAM;
  auto* in = static_cast<Input*>(p->inputBuffer);
  if (!s->inputs.count(in)) return NV_ENC_ERR_INVALID_PARAM;
  // A second lock is noted but still succeeds, handing out the same memory.
  if (in->locked) Fault("an input buffer was locked twice");
  in->locked = true;
  p->bufferDataPtr = in->bytes.data();
  p->pitch = in->pitch;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS UnlockInput(void* e, NV_ENC_INPUT_PTR b) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  auto* in = static_cast<Input*>(b);
  // Only a buffer that is now locked can be unlocked.
  if (!Valid(s) || !s->inputs.count(in) || !in->locked)
    return NV_ENC_ERR_INVALID_PARAM;
  in->locked = false;
  return NV_ENC_SUCCESS;
}

// Runs under Encode's lock. It drains every picture x264 still holds, each into the next waiting
// buffer; a buffer left waiting afterwards is noted.
NVENCSTATUS EndOfStream(Session* s) {
  s->ended = true;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  while (x264_encoder_delayed_frames(s->x264) > 0) {
    if (x264_encoder_encode(s->x264, &nals, &count, nullptr, &out) < 0)
      return NV_ENC_ERR_GENERIC;
    Deliver(s, nals, count, out);
  }
  if (!s->waiting.empty())
    Fault("a bitstream buffer stayed empty at the end of the stream");
  return NV_ENC_SUCCESS;
}

NVENCSTATUS Encode(void* e, NV_ENC_PIC_PARAMS* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !s->x264 || !p) return NV_ENC_ERR_INVALID_PARAM;
  if (p->version != NV_ENC_PIC_PARAMS_VER) return NV_ENC_ERR_INVALID_VERSION;
  // End of stream comes before the ended check, so repeating it succeeds and delivers nothing new.
  if (p->encodePicFlags & NV_ENC_PIC_FLAG_EOS) return EndOfStream(s);
  if (s->ended) return NV_ENC_ERR_INVALID_CALL;
  auto* in = static_cast<Input*>(p->inputBuffer);
  auto* o = static_cast<Output*>(p->outputBitstream);
  if (!s->inputs.count(in) || !s->outputs.count(o))
    return NV_ENC_ERR_INVALID_PARAM;
  // Both misuses are only noted; the picture is still encoded.
  if (in->locked) Fault("a locked input buffer was encoded");
  if (o->locked || o->filled)
    Fault("a bitstream buffer was reused before its unit was taken out");
  for (Output* w : s->waiting) {
    if (w == o) Fault("a bitstream buffer was submitted twice");
  }
  // Size, pitch and format must match Initialize and CreateInput exactly. A mismatch returns
  // before the buffer is queued, so it is not left waiting.
  if (p->inputWidth != s->width || p->inputHeight != s->height ||
      p->inputPitch != in->pitch || p->bufferFmt != NV_ENC_BUFFER_FORMAT_NV12 ||
      p->pictureStruct != NV_ENC_PIC_STRUCT_FRAME) {
    return NV_ENC_ERR_INVALID_PARAM;
  }
  x264_picture_t pic;
  x264_picture_init(&pic);
  pic.img.i_csp = X264_CSP_NV12;
  pic.img.i_plane = 2;
  pic.img.plane[0] = in->bytes.data();
  // Chroma starts right after luma, pitch*height bytes in, with the same stride.
  pic.img.plane[1] = in->bytes.data() + size_t(in->pitch) * in->height;
  pic.img.i_stride[0] = pic.img.i_stride[1] = static_cast<int>(in->pitch);
  pic.i_pts = static_cast<int64_t>(p->inputTimeStamp);
  // Only the first 64 forced IDRs are recorded, their timestamps cut to int; later ones are still
  // forced.
  if (p->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR) {
    pic.i_type = X264_TYPE_IDR;
    if (record.forcedCount < 64)
      record.forcedIdr[record.forcedCount++] = int(p->inputTimeStamp);
  }
  // The buffer is queued before encoding, so that Deliver can fill it in this same call when x264
  // emits the picture at once.
  s->waiting.push_back(o);
  ++record.pictures;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  if (x264_encoder_encode(s->x264, &nals, &count, &pic, &out) < 0)
    return NV_ENC_ERR_GENERIC;
  Deliver(s, nals, count, out);
  // SUCCESS comes only when every queued buffer is filled. With no B-frames, ultrafast and
  // zerolatency x264 emits each picture in its own call, so every call succeeds.
  return s->waiting.empty() ? NV_ENC_SUCCESS : NV_ENC_ERR_NEED_MORE_INPUT;
}

NVENCSTATUS LockBitstream(void* e, NV_ENC_LOCK_BITSTREAM* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !p || p->version != NV_ENC_LOCK_BITSTREAM_VER)
    return NV_ENC_ERR_INVALID_PARAM;
  auto* o = static_cast<Output*>(p->outputBitstream);
  if (!s->outputs.count(o)) return NV_ENC_ERR_INVALID_PARAM;
  // The forced failure comes before every other check and uses up one count even on a buffer not
  // yet filled.
  if (controls.lockFailures > 0) {
    // A picture the hardware failed on: its unit is gone and the buffer
    // may take the next picture.
    --controls.lockFailures;
    o->filled = false;
    return NV_ENC_ERR_GENERIC;
  }
  if (o->locked) Fault("a bitstream buffer was locked twice");
  if (!o->filled) {
    // The driver would wait for ever for a picture it holds back.
    Fault("a bitstream buffer was locked before its picture was encoded");
    return NV_ENC_ERR_GENERIC;
  }
  o->locked = true;
  // Lowered again by UnlockBitstream, or by DestroyOutput for a buffer destroyed while still
  // locked.
  ++record.bitstreamsLocked;
  p->bitstreamBufferPtr = o->bytes.data();
  p->bitstreamSizeInBytes = static_cast<uint32_t>(o->bytes.size());
  p->outputTimeStamp = o->timeStamp;
  p->pictureType = o->type;
  // Always 0; the caller learns order from outputTimeStamp.
  p->frameIdx = 0;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS UnlockBitstream(void* e, NV_ENC_OUTPUT_PTR b) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  auto* o = static_cast<Output*>(b);
  if (!Valid(s) || !s->outputs.count(o) || !o->locked)
    return NV_ENC_ERR_INVALID_PARAM;
  o->locked = false;
  // Clearing filled lets the next Encode take this buffer without a fault.
  o->filled = false;
  --record.bitstreamsLocked;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS SequenceParams(void* e, NV_ENC_SEQUENCE_PARAM_PAYLOAD* p) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s) || !s->x264 || !p ||
      p->version != NV_ENC_SEQUENCE_PARAM_PAYLOAD_VER) {
    return NV_ENC_ERR_INVALID_PARAM;
  }
  x264_nal_t* nals = nullptr;
  int count = 0;
  // x264 builds the headers from its current parameters. Only the SPS and PPS units are kept,
  // Annex B with start codes as set up in Initialize.
  if (x264_encoder_headers(s->x264, &nals, &count) < 0)
    return NV_ENC_ERR_GENERIC;
  std::vector<unsigned char> sets;
  for (int i = 0; i < count; ++i) {
    if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS) {
      sets.insert(sets.end(), nals[i].p_payload,
                  nals[i].p_payload + nals[i].i_payload);
    }
  }
  // Too small a buffer answers INVALID_PARAM, with nothing written and the size left untouched.
  if (sets.size() > p->inBufferSize) return NV_ENC_ERR_INVALID_PARAM;
  std::memcpy(p->spsppsBuffer, sets.data(), sets.size());
  *p->outSPSPPSPayloadSize = static_cast<uint32_t>(sets.size());
  return NV_ENC_SUCCESS;
}

NVENCSTATUS DestroyEncoder(void* e) {
  std::lock_guard<std::mutex> l(mu);
  auto* s = static_cast<Session*>(e);
  if (!Valid(s)) return NV_ENC_ERR_INVALID_PARAM;
  // Leftover buffers are noted and then freed here with the encoder. The record's buffer counts
  // are not lowered for them.
  if (!s->inputs.empty() || !s->outputs.empty())
    Fault("buffers outlived their session");
  for (Input* in : s->inputs) delete in;
  for (Output* o : s->outputs) delete o;
  if (s->x264) x264_encoder_close(s->x264);
  delete s;
  --record.sessionsOpen;
  return NV_ENC_SUCCESS;
}

}  // namespace

// Hand out the library's own globals without taking the lock, so a test sees and changes the state
// every session uses.
FAKE_EXPORT fake_nvenc::Controls* FakeNvencControls() { return &controls; }
FAKE_EXPORT fake_nvenc::Record* FakeNvencRecord() { return &record; }
// Clears the controls and the record together; open sessions keep their x264 and buffers.
FAKE_EXPORT void FakeNvencReset() {
  std::lock_guard<std::mutex> l(mu);
  controls = Controls{};
  record = Record{};
}

// No lock is taken; this reports maxVersion as the controls now hold it.
FAKE_EXPORT NVENCSTATUS NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
  if (!version) return NV_ENC_ERR_INVALID_PTR;
  *version = controls.maxVersion;
  return NV_ENC_SUCCESS;
}

FAKE_EXPORT NVENCSTATUS
NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  if (!list || list->version != NV_ENCODE_API_FUNCTION_LIST_VER)
    return NV_ENC_ERR_INVALID_VERSION;
  // A caller built for a newer API than this driver offers is refused, as
  // the driver does.
  if (controls.maxVersion <
      ((NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION)) {
    return NV_ENC_ERR_INVALID_VERSION;
  }
  // Only these entries are filled; all others stay as the caller left them.
  list->nvEncOpenEncodeSessionEx = OpenSession;
  list->nvEncGetEncodeGUIDCount = GuidCount;
  list->nvEncGetEncodeGUIDs = Guids;
  list->nvEncGetEncodePresetConfigEx = PresetConfigEx;
  list->nvEncInitializeEncoder = Initialize;
  list->nvEncCreateInputBuffer = CreateInput;
  list->nvEncDestroyInputBuffer = DestroyInput;
  list->nvEncCreateBitstreamBuffer = CreateOutput;
  list->nvEncDestroyBitstreamBuffer = DestroyOutput;
  list->nvEncLockInputBuffer = LockInput;
  list->nvEncUnlockInputBuffer = UnlockInput;
  list->nvEncEncodePicture = Encode;
  list->nvEncLockBitstream = LockBitstream;
  list->nvEncUnlockBitstream = UnlockBitstream;
  list->nvEncGetSequenceParams = SequenceParams;
  list->nvEncDestroyEncoder = DestroyEncoder;
  return NV_ENC_SUCCESS;
}
