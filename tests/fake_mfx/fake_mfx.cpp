/*
 * Stands in for the Media SDK back end behind mfx::Api: a table of functions that answers device,
 * session, encoder and pre-processor calls, encoding in software with x264 and converting or
 * scaling pictures with libyuv. All entry points except the two Query calls and VppQueryIOSurf
 * take g_lock. They count calls and keep parameters in g_record, and they log protocol misuse as
 * text in g_record.faults. Tests steer the answers through g_controls. Encoding is split as on
 * hardware: EncodeFrameAsync holds surfaces until the delay is filled, encodes one at once into a
 * Task under an even sync point, and Sync copies its bytes into the caller's bitstream. Scope
 * resets the state and installs the table.
 */
#include "fake_mfx.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

extern "C" {
#include <x264.h>
}
#include <libyuv.h>

#include "port/mutex.h"

namespace fake_mfx {

namespace {

// One picture the encoder took and still keeps.
struct Held {
  // Its Data.Locked is raised while it is held and lowered once it is encoded or the encoder
  // closes.
  mfxFrameSurface1* surface;
  mfxU16 frameType;  // of the control that came with it
  // Copied from the surface when it is taken; it becomes the bitstream's TimeStamp at the sync.
  mfxU64 timeStamp;
};

// One encoded picture waiting for its sync.
struct Task {
  // The caller's bitstream, written only at FakeSync.
  mfxBitstream* bs = nullptr;
  // All bytes of the one encoded picture.
  std::vector<mfxU8> data;
  mfxU16 frameType = 0;
  mfxU64 timeStamp = 0;
};

// An mfxSession handle is a pointer to one of these; Of casts it back. FakeInit creates it and
// FakeClose deletes it.
struct Session {
  bool handleSet = false;
  bool encoderOpen = false;
  // The encoder parameters with ExtParam cleared, so no pointer into the caller's memory is kept.
  mfxVideoParam enc{};
  x264_t* x264 = nullptr;
  // The pts given to x264, one higher for each picture encoded.
  int64_t pictures = 0;
  std::deque<Held> held;
  // Encoded pictures keyed by the value of their sync point.
  std::map<uintptr_t, Task> tasks;
  bool vppOpen = false;
  mfxVideoParam vpp{};
  // Starts at 1, so the first sync value is 2 and no sync point is ever null. Encode and
  // pre-processor sync points share this counter.
  uintptr_t nextId = 1;
};

// Encode sync points are even, pre-processor ones odd.
mfxSyncPoint EncodeSync(Session* s) {
  // With nextId 1 this gives 2; a VppSync call after it gives (2 << 1) | 1 = 5.
  return reinterpret_cast<mfxSyncPoint>((s->nextId++) << 1);
}
mfxSyncPoint VppSync(Session* s) {
  return reinterpret_cast<mfxSyncPoint>(((s->nextId++) << 1) | 1);
}

port::Mutex g_lock;
Controls g_controls GUARDED_BY(g_lock);
Record g_record GUARDED_BY(g_lock);
// FakeSetHandle and FakeCloseDevice compare against this address.
int g_display;  // the address is the VA display the fake devices hand out

Session* Of(mfxSession s) { return reinterpret_cast<Session*>(s); }

void Fault(const std::string& what) REQUIRES(g_lock) {
  g_record.faults.push_back(what);
}

// The pitch is split into high and low 16 bits: PitchHigh 1 and PitchLow 0 give 65536.
size_t Pitch(const mfxFrameData& d) {
  return (static_cast<size_t>(d.PitchHigh) << 16) | d.PitchLow;
}

// A positive bufferSizeKB control sets the size in thousands of bytes. Otherwise it is one NV12
// picture, at least 16 KiB: 1280x720 gives 1382400 bytes.
size_t RequiredBytes(const Session* s) REQUIRES(g_lock) {
  if (g_controls.bufferSizeKB > 0)
    return size_t(g_controls.bufferSizeKB) * 1000;
  const mfxFrameInfo& f = s->enc.mfx.FrameInfo;
  return std::max<size_t>(size_t(f.Width) * f.Height * 3 / 2, 16 * 1024);
}

// Unlocks every held surface so the caller may reuse it, and drops pending tasks, whose bitstreams
// then never get filled. FakeClose calls it even with the encoder closed, which is why x264 is
// checked before closing.
void CloseEncoder(Session* s) {
  for (Held& h : s->held) --h.surface->Data.Locked;
  s->held.clear();
  s->tasks.clear();
  if (s->x264) x264_encoder_close(s->x264);
  s->x264 = nullptr;
  s->encoderOpen = false;
}

// The crop size becomes the picture size at a constant frame rate. A GopPicSize of 0 means 250,
// and a BRCParamMultiplier of 0 counts as 1. With no B frames, output order equals input order,
// which FakeSync relies on. Repeated Annex B headers put SPS and PPS before each keyframe. A
// profile outside the three named keeps the preset's own.
bool OpenX264(Session* s) {
  const mfxInfoMFX& m = s->enc.mfx;
  x264_param_t x;
  if (x264_param_default_preset(&x, "ultrafast", "zerolatency") < 0)
    return false;
  x.i_log_level = X264_LOG_NONE;
  x.i_threads = 1;
  x.i_width = m.FrameInfo.CropW;
  x.i_height = m.FrameInfo.CropH;
  x.i_csp = X264_CSP_NV12;
  x.i_fps_num = m.FrameInfo.FrameRateExtN;
  x.i_fps_den = m.FrameInfo.FrameRateExtD;
  x.b_vfr_input = 0;
  x.i_keyint_max = m.GopPicSize ? m.GopPicSize : 250;
  x.i_scenecut_threshold = 0;
  x.i_bframe = 0;
  x.b_repeat_headers = 1;
  x.b_annexb = 1;
  x.rc.i_rc_method = X264_RC_ABR;
  x.rc.i_bitrate = m.TargetKbps * std::max<int>(m.BRCParamMultiplier, 1);
  const char* profile = m.CodecProfile == MFX_PROFILE_AVC_BASELINE ? "baseline"
                        : m.CodecProfile == MFX_PROFILE_AVC_MAIN   ? "main"
                        : m.CodecProfile == MFX_PROFILE_AVC_HIGH   ? "high"
                                                                   : nullptr;
  if (profile && x264_param_apply_profile(&x, profile) < 0) return false;
  s->x264 = x264_encoder_open(&x);
  return s->x264 != nullptr;
}

// Encodes the picture now (the hardware works on its own); the bitstream
// reaches the caller's buffer at the sync.
bool EncodeHeld(Session* s, const Held& h, Task* t) REQUIRES(g_lock) {
  // Planes start at the crop origin. The NV12 chroma plane has half the rows but interleaved U and
  // V, so its offset uses CropY / 2 rows and the unchanged CropX bytes.
  const mfxFrameSurface1* f = h.surface;
  const size_t pitch = Pitch(f->Data);
  x264_picture_t in, out;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_NV12;
  in.img.i_plane = 2;
  in.img.plane[0] = f->Data.Y + f->Info.CropY * pitch + f->Info.CropX;
  in.img.i_stride[0] = static_cast<int>(pitch);
  in.img.plane[1] = f->Data.UV + (f->Info.CropY / 2) * pitch + f->Info.CropX;
  in.img.i_stride[1] = static_cast<int>(pitch);
  in.i_pts = s->pictures++;
  // An IDR is forced only when the control asked for one; otherwise x264 places keyframes within
  // its keyint.
  in.i_type =
      (h.frameType & MFX_FRAMETYPE_IDR) ? X264_TYPE_IDR : X264_TYPE_AUTO;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int bytes = x264_encoder_encode(s->x264, &nals, &count, &in, &out);
  // No bytes also means x264 kept the picture back; either way it is logged and the call fails.
  if (bytes <= 0) {
    Fault("x264 gave no picture");
    return false;
  }
  // x264 keeps the payloads of one picture's NALs one after another in memory, so copying bytes
  // from the first payload takes all of them.
  t->data.assign(nals[0].p_payload, nals[0].p_payload + bytes);
  // The frame type comes from x264's keyframe flag, not from what the control asked.
  t->frameType =
      out.b_keyframe
          ? mfxU16(MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR)
          : mfxU16(MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF);
  t->timeStamp = h.timeStamp;
  return true;
}

}  // namespace

Controls& controls() NO_THREAD_SAFETY_ANALYSIS {
  // Tests set the controls between calls into the back end, on one thread.
  return g_controls;
}

const Record& record() NO_THREAD_SAFETY_ANALYSIS { return g_record; }

// Scope calls this before installing the table, so each test starts from default controls and an
// empty record.
void Reset() {
  port::MutexLock lock(g_lock);
  g_controls = Controls{};
  g_record = Record{};
}

namespace {

mfx::DeviceResult FakeOpenDevice(int index, mfx::Device* device) {
  port::MutexLock lock(g_lock);
  // Indices 0 to devices - 1 open; any higher index ends the enumeration.
  if (index >= g_controls.devices) return mfx::DeviceResult::kNoMore;
  device->type = MFX_HANDLE_VA_DISPLAY;
  // Handle and state are both the address of g_display.
  device->handle = &g_display;
  device->state = &g_display;
  ++g_record.devicesOpen;
  return mfx::DeviceResult::kOpened;
}

void FakeCloseDevice(mfx::Device* device) {
  port::MutexLock lock(g_lock);
  // A mismatch is logged, but the open count still drops.
  if (device->state != &g_display) Fault("a device closed that was not opened");
  device->state = nullptr;
  --g_record.devicesOpen;
}

mfxStatus FakeInit(mfxIMPL impl, mfxVersion* version, mfxSession* session) {
  port::MutexLock lock(g_lock);
  if (!session) return MFX_ERR_NULL_PTR;
  const mfxIMPL base = MFX_IMPL_BASETYPE(impl);
  // A session is granted only when the runtime control is on, the request asks for VAAPI with a
  // hardware base type, and any given version has Major 1.
  if (!g_controls.runtime || (impl & 0x0F00) != MFX_IMPL_VIA_VAAPI ||
      (base != MFX_IMPL_HARDWARE && base != MFX_IMPL_HARDWARE_ANY) ||
      (version && version->Major != 1)) {
    return MFX_ERR_UNSUPPORTED;
  }
  *session = reinterpret_cast<mfxSession>(new Session);
  ++g_record.sessionsOpen;
  return MFX_ERR_NONE;
}

mfxStatus FakeClose(mfxSession session) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  if (!s) return MFX_ERR_INVALID_HANDLE;
  // Closing with the encoder open is logged, but the encoder is still closed and the session
  // freed.
  if (s->encoderOpen) Fault("session closed with its encoder open");
  CloseEncoder(s);
  delete s;
  --g_record.sessionsOpen;
  return MFX_ERR_NONE;
}

mfxStatus FakeQueryIMPL(mfxSession, mfxIMPL* impl) {
  *impl = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_VAAPI;
  return MFX_ERR_NONE;
}

mfxStatus FakeQueryVersion(mfxSession, mfxVersion* version) {
  version->Major = 1;
  version->Minor = 35;
  return MFX_ERR_NONE;
}

mfxStatus FakeSetHandle(mfxSession session, mfxHandleType type, mfxHDL handle) {
  port::MutexLock lock(g_lock);
  if (type != MFX_HANDLE_VA_DISPLAY || handle != &g_display) {
    Fault("a handle that is not the device's VA display");
    return MFX_ERR_INVALID_HANDLE;
  }
  Of(session)->handleSet = true;
  return MFX_ERR_NONE;
}

mfxStatus FakeSync(mfxSession session, mfxSyncPoint sync, mfxU32) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  const auto id = reinterpret_cast<uintptr_t>(sync);
  // Odd values come from VppSync; the pre-processor has already finished, so there is nothing to
  // wait for.
  if (id & 1) return MFX_ERR_NONE;  // the pre-processor works at once
  auto it = s->tasks.find(id);
  // A Task is erased at its first sync, so a second sync on the same point lands here too.
  if (it == s->tasks.end()) {
    Fault("sync on a sync point that is not in flight");
    return MFX_ERR_NULL_PTR;
  }
  Task t = std::move(it->second);
  s->tasks.erase(it);
  ++g_record.syncs;
  mfxBitstream* bs = t.bs;
  // Free room after the data already in the buffer; the picture is appended there. On overflow the
  // task is already gone, so the picture is lost.
  const size_t room = bs->MaxLength - bs->DataOffset - bs->DataLength;
  if (t.data.size() > room) {
    Fault("bitstream overflow at the sync");
    return MFX_ERR_DEVICE_FAILED;
  }
  std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, t.data.data(),
              t.data.size());
  bs->DataLength += static_cast<mfxU32>(t.data.size());
  bs->FrameType = t.frameType;
  bs->TimeStamp = t.timeStamp;
  bs->DecodeTimeStamp = static_cast<mfxI64>(t.timeStamp);  // no reordering
  return MFX_ERR_NONE;
}

mfxStatus FakeEncodeQueryIOSurf(mfxSession, mfxVideoParam* par,
                                mfxFrameAllocRequest* r) {
  port::MutexLock lock(g_lock);
  *r = mfxFrameAllocRequest{};
  r->Info = par->mfx.FrameInfo;
  r->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE |
            MFX_MEMTYPE_SYSTEM_MEMORY;
  // The encoder keeps encoderDelay surfaces plus the one just given. The suggested count adds
  // AsyncDepth (at least 1): delay 2 with AsyncDepth 4 gives a minimum of 3 and a suggestion of 6.
  r->NumFrameMin = static_cast<mfxU16>(g_controls.encoderDelay + 1);
  r->NumFrameSuggested = static_cast<mfxU16>(g_controls.encoderDelay +
                                             std::max<int>(par->AsyncDepth, 1));
  return MFX_ERR_NONE;
}

// Width and height must be multiples of 16, the crop must lie inside them, and both frame rate
// terms must be nonzero.
bool FrameInfoUsable(const mfxFrameInfo& f) {
  return f.Width % 16 == 0 && f.Height % 16 == 0 && f.CropW > 0 &&
         f.CropH > 0 && f.CropX + f.CropW <= f.Width &&
         f.CropY + f.CropH <= f.Height && f.FrameRateExtN > 0 &&
         f.FrameRateExtD > 0;
}

mfxStatus FakeEncodeInit(mfxSession session, mfxVideoParam* par) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  // SetHandle must come before Init.
  if (!s->handleSet) {
    Fault("encoder Init before the device was set");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  const mfxFrameInfo& f = par->mfx.FrameInfo;
  // Only AVC from NV12 in system memory with a nonzero target bitrate is accepted.
  if (par->mfx.CodecId != MFX_CODEC_AVC || f.FourCC != MFX_FOURCC_NV12 ||
      !FrameInfoUsable(f) || par->IOPattern != MFX_IOPATTERN_IN_SYSTEM_MEMORY ||
      par->mfx.TargetKbps == 0) {
    return MFX_ERR_INVALID_VIDEO_PARAM;
  }
  // Counted and recorded before x264 opens, so an Init that then fails still shows here.
  ++g_record.encoderInits;
  g_record.encodeParams = *par;
  g_record.hadCodingOption = false;
  // If several coding option buffers are given, the last one is the one kept.
  for (int i = 0; i < par->NumExtParam; ++i) {
    if (par->ExtParam[i]->BufferId == MFX_EXTBUFF_CODING_OPTION) {
      g_record.hadCodingOption = true;
      std::memcpy(&g_record.codingOption, par->ExtParam[i],
                  sizeof(mfxExtCodingOption));
    }
  }
  s->enc = *par;
  s->enc.ExtParam = nullptr;
  s->enc.NumExtParam = 0;
  // On failure encoderOpen stays false and x264 is null.
  if (!OpenX264(s)) return MFX_ERR_INVALID_VIDEO_PARAM;
  s->encoderOpen = true;
  return MFX_ERR_NONE;
}

mfxStatus FakeEncodeClose(mfxSession session) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  if (!s->encoderOpen) return MFX_ERR_NOT_INITIALIZED;
  CloseEncoder(s);
  return MFX_ERR_NONE;
}

// Copies SPS and PPS from x264's headers into the caller's buffers, only when they fit the size
// the caller gave, and sets that size to the bytes written. Other NAL types, and everything after
// a failed header call, are left alone.
void FillParameterSets(Session* s, mfxExtCodingOptionSPSPPS* sets) {
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(s->x264, &nals, &count) < 0) return;
  for (int i = 0; i < count; ++i) {
    mfxU8* to = nals[i].i_type == NAL_SPS   ? sets->SPSBuffer
                : nals[i].i_type == NAL_PPS ? sets->PPSBuffer
                                            : nullptr;
    mfxU16* size =
        nals[i].i_type == NAL_SPS ? &sets->SPSBufSize : &sets->PPSBufSize;
    if (!to || nals[i].i_payload > *size) continue;
    std::memcpy(to, nals[i].p_payload, nals[i].i_payload);
    *size = static_cast<mfxU16>(nals[i].i_payload);
  }
}

mfxStatus FakeEncodeGetVideoParam(mfxSession session, mfxVideoParam* par) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  if (!s->encoderOpen) return MFX_ERR_NOT_INITIALIZED;
  mfxExtBuffer** ext = par->ExtParam;
  const mfxU16 extCount = par->NumExtParam;
  par->mfx = s->enc.mfx;
  par->AsyncDepth = s->enc.AsyncDepth;
  par->IOPattern = s->enc.IOPattern;
  // Rounded up to whole KB, then divided by the multiplier, rounded up: 1382400 bytes is 1383 KB,
  // or 692 with a multiplier of 2.
  const size_t kb = (RequiredBytes(s) + 999) / 1000;
  const size_t multiplier = std::max<int>(s->enc.mfx.BRCParamMultiplier, 1);
  par->mfx.BufferSizeInKB =
      static_cast<mfxU16>((kb + multiplier - 1) / multiplier);
  // A value of 0 or more overrides the report, so a test can report a size other than the one
  // EncodeFrameAsync demands.
  if (g_controls.reportedBufferSizeKB >= 0) {
    par->mfx.BufferSizeInKB =
        static_cast<mfxU16>(g_controls.reportedBufferSizeKB);
  }
  for (int i = 0; i < extCount; ++i) {
    if (ext[i]->BufferId == MFX_EXTBUFF_CODING_OPTION_SPSPPS) {
      FillParameterSets(s, reinterpret_cast<mfxExtCodingOptionSPSPPS*>(ext[i]));
    }
  }
  return MFX_ERR_NONE;
}

// Takes the surface into the encoder's keeping. false (with the status)
// when the back end gave a surface it must not.
bool TakeSurface(Session* s, mfxFrameSurface1* surface,
                 const mfxEncodeCtrl* ctrl, mfxStatus* status)
    REQUIRES(g_lock) {
  // Format, size and crop size must match the Init; crop offsets are not compared.
  const mfxFrameInfo& want = s->enc.mfx.FrameInfo;
  const mfxFrameInfo& got = surface->Info;
  if (got.FourCC != want.FourCC || got.Width != want.Width ||
      got.Height != want.Height || got.CropW != want.CropW ||
      got.CropH != want.CropH) {
    Fault("surface of another frame description");
    *status = MFX_ERR_INVALID_VIDEO_PARAM;
    return false;
  }
  // A nonzero Locked means the encoder still holds it.
  if (surface->Data.Locked != 0) {
    Fault("a surface the encoder still holds was given again");
    *status = MFX_ERR_UNDEFINED_BEHAVIOR;
    return false;
  }
  ++surface->Data.Locked;
  // Without a control the frame type is 0, so no IDR is forced.
  const mfxU16 type = ctrl ? ctrl->FrameType : 0;
  s->held.push_back({surface, type, surface->Data.TimeStamp});
  g_record.acceptedFrameTypes.push_back(type);
  return true;
}

mfxStatus FakeEncodeFrameAsync(mfxSession session, mfxEncodeCtrl* ctrl,
                               mfxFrameSurface1* surface, mfxBitstream* bs,
                               mfxSyncPoint* sync) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  // Counted before any check, so every answer, rejected ones included, shows here.
  ++g_record.encodeCalls;
  if (!s->encoderOpen) return MFX_ERR_NOT_INITIALIZED;
  if (!bs || !sync) return MFX_ERR_NULL_PTR;
  *sync = nullptr;
  // Forced answers come first, failures before busy, each using up one from its count. Like the
  // buffer check after them, they return before the surface is taken.
  if (g_controls.failEncodeCalls > 0) {
    --g_controls.failEncodeCalls;
    ++g_record.failedAnswers;
    return g_controls.failStatus;
  }
  if (g_controls.busyCalls > 0) {
    --g_controls.busyCalls;
    ++g_record.busyAnswers;
    return MFX_WRN_DEVICE_BUSY;
  }
  if (bs->MaxLength - bs->DataOffset - bs->DataLength < RequiredBytes(s)) {
    ++g_record.notEnoughBufferAnswers;
    return MFX_ERR_NOT_ENOUGH_BUFFER;
  }
  for (const auto& pending : s->tasks) {
    if (pending.second.bs == bs)
      Fault("a bitstream still in flight was given again");
  }
  mfxStatus status = MFX_ERR_NONE;
  if (surface && !TakeSurface(s, surface, ctrl, &status)) return status;
  // With a surface, a picture is given once more than encoderDelay are held: with delay 2, the
  // first two calls answer MORE_DATA and the third encodes the first surface. Without one
  // (draining), pictures are given while any are held, then MORE_DATA.
  const bool give = surface ? s->held.size() > size_t(g_controls.encoderDelay)
                            : !s->held.empty();
  if (!give) return MFX_ERR_MORE_DATA;
  const Held h = s->held.front();
  s->held.pop_front();
  Task t;
  const bool encoded = EncodeHeld(s, h, &t);
  // The surface is released whether or not the encoding worked.
  --h.surface->Data.Locked;
  if (!encoded) return MFX_ERR_DEVICE_FAILED;
  t.bs = bs;
  // The MaxLength of each bitstream that got a picture.
  g_record.bitstreamSizes.push_back(bs->MaxLength);
  *sync = EncodeSync(s);
  s->tasks[reinterpret_cast<uintptr_t>(*sync)] = std::move(t);
  return MFX_ERR_NONE;
}

mfxStatus FakeVppQueryIOSurf(mfxSession, mfxVideoParam* par,
                             mfxFrameAllocRequest r[2]) {
  // Both requests ask for the same count, at least one surface.
  const mfxU16 suggested = std::max<mfxU16>(par->AsyncDepth, 1);
  r[0] = mfxFrameAllocRequest{};
  r[0].Info = par->vpp.In;
  r[0].NumFrameMin = 1;
  r[0].NumFrameSuggested = suggested;
  r[0].Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPIN |
              MFX_MEMTYPE_SYSTEM_MEMORY;
  r[1] = r[0];
  r[1].Info = par->vpp.Out;
  r[1].Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT |
              MFX_MEMTYPE_SYSTEM_MEMORY;
  return MFX_ERR_NONE;
}

mfxStatus FakeVppInit(mfxSession session, mfxVideoParam* par) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  if (!s->handleSet) {
    Fault("pre-processor Init before the device was set");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  const mfxU32 in = par->vpp.In.FourCC;
  // RGB3 is an input the SDK's pre-processor takes too.
  if ((in != MFX_FOURCC_NV12 && in != MFX_FOURCC_YV12 &&
       in != MFX_FOURCC_YUY2 && in != MFX_FOURCC_RGB4 &&
       in != MFX_FOURCC_RGB3) ||
      par->vpp.Out.FourCC != MFX_FOURCC_NV12 || !FrameInfoUsable(par->vpp.In) ||
      !FrameInfoUsable(par->vpp.Out) ||
      par->IOPattern !=
          (MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY)) {
    return MFX_ERR_INVALID_VIDEO_PARAM;
  }
  ++g_record.vppInits;
  g_record.vppParams = *par;
  // Cleared at every Init, then filled from the last DoNotUse buffer given, if any.
  g_record.vppDoNotUse.clear();
  for (int i = 0; i < par->NumExtParam; ++i) {
    if (par->ExtParam[i]->BufferId != MFX_EXTBUFF_VPP_DONOTUSE) continue;
    const auto* list =
        reinterpret_cast<const mfxExtVPPDoNotUse*>(par->ExtParam[i]);
    g_record.vppDoNotUse.assign(list->AlgList, list->AlgList + list->NumAlg);
  }
  s->vpp = *par;
  s->vppOpen = true;
  return MFX_ERR_NONE;
}

mfxStatus FakeVppClose(mfxSession session) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  if (!s->vppOpen) return MFX_ERR_NOT_INITIALIZED;
  s->vppOpen = false;
  return MFX_ERR_NONE;
}

// The crop rectangle of the surface as tight I420.
void ToI420(const mfxFrameSurface1* in, std::vector<uint8_t>* out) {
  // The output is tight: Y at w * h bytes, then U, then V, each a quarter of that. A FourCC not
  // listed leaves it all zero.
  const mfxFrameInfo& f = in->Info;
  const mfxFrameData& d = in->Data;
  const int w = f.CropW, h = f.CropH;
  const int pitch = static_cast<int>(Pitch(d));
  out->assign(size_t(w) * h * 3 / 2, 0);
  uint8_t* y = out->data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  switch (f.FourCC) {
    case MFX_FOURCC_NV12:
      libyuv::NV12ToI420(d.Y + f.CropY * pitch + f.CropX, pitch,
                         d.UV + (f.CropY / 2) * pitch + f.CropX, pitch, y, w, u,
                         w / 2, v, w / 2, w, h);
      break;
    case MFX_FOURCC_YV12: {
      // The YV12 chroma planes have half the luma pitch and start at half the crop offsets.
      const int c = pitch / 2;
      const int off = (f.CropY / 2) * c + f.CropX / 2;
      libyuv::I420Copy(d.Y + f.CropY * pitch + f.CropX, pitch, d.U + off, c,
                       d.V + off, c, y, w, u, w / 2, v, w / 2, w, h);
      break;
    }
    case MFX_FOURCC_YUY2:
      // The crop x offset is scaled by bytes per pixel: 2 for YUY2, 4 for RGB4, 3 for RGB3.
      libyuv::YUY2ToI420(d.Y + f.CropY * pitch + f.CropX * 2, pitch, y, w, u,
                         w / 2, v, w / 2, w, h);
      break;
    case MFX_FOURCC_RGB4:
      libyuv::ARGBToI420(d.B + f.CropY * pitch + f.CropX * 4, pitch, y, w, u,
                         w / 2, v, w / 2, w, h);
      break;
    case MFX_FOURCC_RGB3:
      libyuv::RGB24ToI420(d.B + f.CropY * pitch + f.CropX * 3, pitch, y, w, u,
                          w / 2, v, w / 2, w, h);
      break;
  }
}

mfxStatus FakeVppRun(mfxSession session, mfxFrameSurface1* in,
                     mfxFrameSurface1* out, mfxExtVppAuxData*,
                     mfxSyncPoint* sync) {
  port::MutexLock lock(g_lock);
  Session* s = Of(session);
  if (!s->vppOpen) return MFX_ERR_NOT_INITIALIZED;
  if (!out || !sync) return MFX_ERR_NULL_PTR;
  *sync = nullptr;
  // A null input asks for a drain; nothing is kept back, so there is nothing to give.
  if (!in) return MFX_ERR_MORE_DATA;  // nothing kept back
  if (in->Info.FourCC != s->vpp.vpp.In.FourCC ||
      out->Info.FourCC != MFX_FOURCC_NV12 ||
      out->Info.CropW != s->vpp.vpp.Out.CropW ||
      out->Info.CropH != s->vpp.vpp.Out.CropH) {
    Fault("pre-processor surfaces of another frame description");
    return MFX_ERR_INVALID_VIDEO_PARAM;
  }
  // A surface the encoder still holds must not be written or read here.
  if (in->Data.Locked || out->Data.Locked) {
    Fault("pre-processor given a surface the SDK holds");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  // The input crop becomes tight I420, is box-scaled to the output crop size, then written as NV12
  // into the output crop.
  std::vector<uint8_t> src, scaled;
  ToI420(in, &src);
  const int sw = in->Info.CropW, sh = in->Info.CropH;
  const int dw = out->Info.CropW, dh = out->Info.CropH;
  scaled.assign(size_t(dw) * dh * 3 / 2, 0);
  const uint8_t* su = src.data() + sw * sh;
  const uint8_t* sv = su + (sw / 2) * (sh / 2);
  uint8_t* du = scaled.data() + dw * dh;
  uint8_t* dv = du + (dw / 2) * (dh / 2);
  libyuv::I420Scale(src.data(), sw, su, sw / 2, sv, sw / 2, sw, sh,
                    scaled.data(), dw, du, dw / 2, dv, dw / 2, dw, dh,
                    libyuv::kFilterBox);
  const int pitch = static_cast<int>(Pitch(out->Data));
  libyuv::I420ToNV12(
      scaled.data(), dw, du, dw / 2, dv, dw / 2,
      out->Data.Y + out->Info.CropY * pitch + out->Info.CropX, pitch,
      out->Data.UV + (out->Info.CropY / 2) * pitch + out->Info.CropX, pitch, dw,
      dh);
  // The timestamp passes through, so the encoder later sees the input's time.
  out->Data.TimeStamp = in->Data.TimeStamp;
  *sync = VppSync(s);
  return MFX_ERR_NONE;
}

// Positional initialization: the entries must follow the member order of mfx::Api.
const mfx::Api kFakeApi = {
    FakeOpenDevice,
    FakeCloseDevice,
    FakeInit,
    FakeClose,
    FakeQueryIMPL,
    FakeQueryVersion,
    FakeSetHandle,
    FakeSync,
    FakeEncodeQueryIOSurf,
    FakeEncodeInit,
    FakeEncodeClose,
    FakeEncodeGetVideoParam,
    FakeEncodeFrameAsync,
    FakeVppQueryIOSurf,
    FakeVppInit,
    FakeVppClose,
    FakeVppRun,
};

}  // namespace

const mfx::Api* Api() { return &kFakeApi; }

// Destruction only removes the table; g_record keeps its contents until the next Reset.
Scope::Scope() {
  Reset();
  mfx::SetApiForTesting(&kFakeApi);
}

Scope::~Scope() { mfx::SetApiForTesting(nullptr); }

}  // namespace fake_mfx
