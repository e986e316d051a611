/*
 * Drives one H.264 encode through the SDK table held by session_. Init opens the session and fills
 * the encoder parameters, then the pre-processor parameters that copy the encoder's frame
 * description. ResetComponents allocates the surface pools, opens the encoder and, when needed,
 * the pre-processor, then reads SPS and PPS and sizes the task pool. EncodeFrame loads each
 * picture, runs the pre-processor if needed and queues an encode on a free task. Flush drains both
 * stages once and waits for every task, and Close releases all of it.
 */
#include "mfx/mfx_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "mfx/mfx_utils.h"
#include "port/log.h"

namespace {

// A device that stays busy this many times in a row (about a second with
// the pause between tries) has failed the call.
constexpr int kMaxBusyRetries = 1000;
constexpr std::chrono::milliseconds kBusyPause(1);
// Bitstream growths one encode call may ask for before it counts as failed.
constexpr int kMaxBitstreamGrowths = 8;
// No bitstream of one picture comes near this.
constexpr size_t kMaxBitstreamBytes = size_t(256) << 20;
// How long a put may wait for the SDK to let go of a surface when no task
// is in flight any more.
constexpr int kSurfaceWaitMs = 2000;
// Encode calls a drain may make; the encoder holds a handful of pictures.
constexpr int kMaxDrainCalls = 4096;

// Logs which step failed with the status name and number, then hands the status back so a caller
// can return it in one line.
mfxStatus Report(const char* what, mfxStatus status) {
  port::LogError("mfx: %s failed: %s (%d)\n", what, mfx::StatusName(status),
                 static_cast<int>(status));
  return status;
}

mfxU16 ChromaOf(mfxU32 fourcc) {
  switch (fourcc) {
    case MFX_FOURCC_YUY2: return MFX_CHROMAFORMAT_YUV422;
    case MFX_FOURCC_RGB4: return MFX_CHROMAFORMAT_YUV444;
    default: return MFX_CHROMAFORMAT_YUV420;
  }
}

// Frame description at the given crop size; interlaced pictures are whole
// field pairs of macroblocks high.
void Describe(mfxFrameInfo* info, mfxU32 fourcc, mfxU16 picStruct, int width,
              int height, mfxU32 rateN, mfxU32 rateD) {
  info->FourCC = fourcc;
  info->ChromaFormat = ChromaOf(fourcc);
  info->PicStruct = picStruct;
  info->Width = mfx::Align16(width);
  // A non-progressive height rounds up to a multiple of 32 so both fields get whole macroblock
  // rows: 1080 gives (1080 + 31) & ~31 = 1088.
  info->Height = picStruct == MFX_PICSTRUCT_PROGRESSIVE
                     ? mfx::Align16(height)
                     : static_cast<mfxU16>((height + 31) & ~31);
  info->CropX = 0;
  info->CropY = 0;
  info->CropW = static_cast<mfxU16>(width);
  info->CropH = static_cast<mfxU16>(height);
  info->FrameRateExtN = rateN;
  info->FrameRateExtD = rateD;
}

// At least min, at least 1.
int AtLeast(int count, int min) { return std::max({count, min, 1}); }

}  // namespace

CEncodingPipeline::CEncodingPipeline(const mfx::Api& api) : session_(api) {
  keyFrameCtrl_.FrameType =
      MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
}

CEncodingPipeline::~CEncodingPipeline() { Close(); }

void CEncodingPipeline::FillEncoderParams(const MfxEncodeSettings& s) {
  encParams_ = mfxVideoParam{};
  encExt_.clear();
  mfxInfoMFX& m = encParams_.mfx;
  m.CodecId = s.codecId;
  m.TargetUsage = s.targetUsage;
  // The rate fields are 16 bits wide; the multiplier carries higher rates.
  const int multiplier = (s.bitrateKbps + 65534) / 65535;
  // The multiplier is the ceiling of the rate over 65535. 100000 kbps gives 165534 / 65535 = 2, so
  // TargetKbps is 50000. 65535 kbps gives 1, and the multiplier is left unset.
  if (multiplier > 1) m.BRCParamMultiplier = static_cast<mfxU16>(multiplier);
  m.TargetKbps = static_cast<mfxU16>(s.bitrateKbps / multiplier);
  m.CodecProfile = s.codecProfile;
  m.EncodedOrder = 0;
  m.RateControlMethod = MFX_RATECONTROL_CBR;
  // Low latency is read from a nonzero maxDecFrameBuffering, which the module sets to 1 only when
  // low latency was asked for.
  lowLatency_ = s.maxDecFrameBuffering != 0;
  encParams_.AsyncDepth = asyncDepth_;
  if (lowLatency_) {
    encParams_.AsyncDepth = 1;
    m.RateControlMethod = MFX_RATECONTROL_VBR;
    // A decoder that buffers one frame can keep no more references.
    m.NumRefFrame = 1;
    // codingOption_ is a member, so the pointer stored in encExt_ stays valid for EncodeInit and
    // the later calls that read encParams_.
    codingOption_ = mfxExtCodingOption{};
    codingOption_.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
    codingOption_.Header.BufferSz = sizeof(codingOption_);
    codingOption_.MaxDecFrameBuffering = s.maxDecFrameBuffering;
    codingOption_.RefPicMarkRep = s.refPicMarkRep;
    encExt_.push_back(&codingOption_.Header);
  }
  // The GOP fields are set only when one of them is nonzero; with both zero the SDK picks its own
  // structure.
  if (s.gopPicSize || s.gopRefDist) {
    m.GopOptFlag = MFX_GOP_STRICT;
    m.GopPicSize = s.gopPicSize;
    m.GopRefDist = s.gopRefDist;
  }
  mfxU32 n = 0, d = 0;
  mfx::FrameRateFromDuration(s.frameDuration, &n, &d);
  Describe(&m.FrameInfo, MFX_FOURCC_NV12, s.picStruct, s.destWidth,
           s.destHeight, n, d);
  encParams_.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
  encParams_.ExtParam = encExt_.empty() ? nullptr : encExt_.data();
  encParams_.NumExtParam = static_cast<mfxU16>(encExt_.size());
}

void CEncodingPipeline::FillVppParams(const MfxEncodeSettings& s) {
  vppParams_ = mfxVideoParam{};
  vppExt_.clear();
  // The pre-processor's output is exactly the encoder's frame description, so it writes into the
  // encoder's own surface pool at the encoder's rate.
  const mfxFrameInfo& out = encParams_.mfx.FrameInfo;
  Describe(&vppParams_.vpp.In, s.sourceFourCC, s.picStruct, s.sourceWidth,
           s.sourceHeight, out.FrameRateExtN, out.FrameRateExtD);
  vppParams_.vpp.Out = out;
  vppParams_.IOPattern =
      MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
  vppParams_.AsyncDepth = encParams_.AsyncDepth;
  // Conversion and scaling only: none of the filters that change the
  // picture.
  doNotUseList_ = {MFX_EXTBUFF_VPP_DENOISE, MFX_EXTBUFF_VPP_SCENE_ANALYSIS,
                   MFX_EXTBUFF_VPP_DETAIL, MFX_EXTBUFF_VPP_PROCAMP};
  // The list is a member so AlgList still points at it when VppInit reads the parameters.
  doNotUse_ = mfxExtVPPDoNotUse{};
  doNotUse_.Header.BufferId = MFX_EXTBUFF_VPP_DONOTUSE;
  doNotUse_.Header.BufferSz = sizeof(doNotUse_);
  doNotUse_.NumAlg = static_cast<mfxU32>(doNotUseList_.size());
  doNotUse_.AlgList = doNotUseList_.data();
  vppExt_.push_back(&doNotUse_.Header);
  vppParams_.ExtParam = vppExt_.data();
  vppParams_.NumExtParam = static_cast<mfxU16>(vppExt_.size());
}

mfxStatus CEncodingPipeline::Init(const MfxEncodeSettings& s,
                                  IMfxEncoderCallback* callback) {
  // Closing first lets Init run again on the same object, releasing the earlier session and
  // components.
  Close();
  callback_ = callback;
  callbackUser_ = s.callbackUser;
  frameDuration_ = s.frameDuration;
  pictureCount_ = 0;
  drained_ = false;
  keyFramePending_ = false;
  mfxStatus st = session_.Open();
  if (st != MFX_ERR_NONE) {
    port::LogInfo("mfx: no hardware session: %s\n", mfx::StatusName(st));
    return st;
  }
  const mfx::Api& api = session_.api();
  mfxVersion version{};
  st = api.QueryVersion(session_.get(), &version);
  if (st != MFX_ERR_NONE) return Report("MFXQueryVersion", st);
  mfxIMPL impl = 0;
  if (api.QueryIMPL(session_.get(), &impl) == MFX_ERR_NONE) {
    port::LogInfo("mfx: implementation 0x%x, API %u.%u\n",
                  static_cast<unsigned>(impl), version.Major, version.Minor);
  }
  // Order matters: FillVppParams copies the frame description and AsyncDepth that
  // FillEncoderParams has just set.
  FillEncoderParams(s);
  FillVppParams(s);
  // The pre-processor runs only when size or format differs: an NV12 source at its encoded size
  // loads straight into encoder surfaces.
  needVpp_ = s.sourceWidth != s.destWidth || s.sourceHeight != s.destHeight ||
             s.sourceFourCC != MFX_FOURCC_NV12;
  return ResetComponents();
}

mfxStatus CEncodingPipeline::AllocateSurfaces() {
  const mfx::Api& api = session_.api();
  mfxFrameAllocRequest enc{};
  mfxStatus st = api.EncodeQueryIOSurf(session_.get(), &encParams_, &enc);
  if (st < MFX_ERR_NONE) return Report("MFXVideoENCODE_QueryIOSurf", st);
  // Zeroed so that without a pre-processor vpp[1].NumFrameSuggested is 0 and counts as 1 below.
  mfxFrameAllocRequest vpp[2] = {};
  if (needVpp_) {
    st = api.VppQueryIOSurf(session_.get(), &vppParams_, vpp);
    if (st < MFX_ERR_NONE) return Report("MFXVideoVPP_QueryIOSurf", st);
  }
  const int depth = encParams_.AsyncDepth;
  // Encoder surfaces cover the encoder's suggestion, the pre-processor's output suggestion and the
  // async depth. For example, 3 suggested with no pre-processor and depth 1 gives 3 + 1 + 1 - 2 =
  // 3, or NumFrameMin if larger.
  const int encCount =
      AtLeast(enc.NumFrameSuggested +
                  std::max<int>(vpp[1].NumFrameSuggested, 1) + depth - 2,
              enc.NumFrameMin);
  if (!encSurfaces_.Allocate(encParams_.mfx.FrameInfo, encCount)) {
    return Report("encoder surface allocation", MFX_ERR_MEMORY_ALLOC);
  }
  if (needVpp_) {
    const int vppCount =
        AtLeast(vpp[0].NumFrameSuggested + depth - 1, vpp[0].NumFrameMin);
    if (!vppSurfaces_.Allocate(vppParams_.vpp.In, vppCount)) {
      return Report("pre-processor surface allocation", MFX_ERR_MEMORY_ALLOC);
    }
  }
  return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::ReadParameterSets() {
  mfxExtCodingOptionSPSPPS sets{};
  sets.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
  sets.Header.BufferSz = sizeof(sets);
  sets.SPSBuffer = sps_;
  sets.SPSBufSize = sizeof(sps_);
  sets.PPSBuffer = pps_;
  sets.PPSBufSize = sizeof(pps_);
  mfxExtBuffer* ext[] = {&sets.Header};
  mfxVideoParam par{};
  par.ExtParam = ext;
  par.NumExtParam = 1;
  const mfxStatus st = session_.api().EncodeGetVideoParam(session_.get(), &par);
  if (st < MFX_ERR_NONE) return Report("MFXVideoENCODE_GetVideoParam", st);
  // The SDK reports the written lengths in the size fields. They are clamped to the buffers, so
  // GetSPSPPS never copies more than sizeof(sps_) and sizeof(pps_).
  spsBytes_ = std::min<mfxU16>(sets.SPSBufSize, sizeof(sps_));
  ppsBytes_ = std::min<mfxU16>(sets.PPSBufSize, sizeof(pps_));
  return MFX_ERR_NONE;
}

mfxStatus CEncodingPipeline::ResetComponents() {
  const mfx::Api& api = session_.api();
  tasks_.Close();
  encSurfaces_.Free();
  vppSurfaces_.Free();
  mfxStatus st = AllocateSurfaces();
  if (st != MFX_ERR_NONE) return st;

  st = api.EncodeInit(session_.get(), &encParams_);
  if (st == MFX_WRN_PARTIAL_ACCELERATION)
    port::LogWarning("mfx: WARNING: partial acceleration\n");
  if (st < MFX_ERR_NONE) return Report("MFXVideoENCODE_Init", st);
  // Set only after a successful EncodeInit, so Close calls EncodeClose only for an encoder that
  // opened.
  encoderOpen_ = true;
  if (needVpp_) {
    st = api.VppInit(session_.get(), &vppParams_);
    if (st == MFX_WRN_PARTIAL_ACCELERATION)
      port::LogWarning("mfx: WARNING: partial acceleration\n");
    if (st < MFX_ERR_NONE) return Report("MFXVideoVPP_Init", st);
    vppOpen_ = true;
  }
  st = ReadParameterSets();
  if (st != MFX_ERR_NONE) return st;

  // What the encoder says one bitstream needs, and never less than a raw
  // picture (a bitstream that is still too small grows on demand).
  mfxVideoParam par{};
  st = api.EncodeGetVideoParam(session_.get(), &par);
  if (st < MFX_ERR_NONE) return Report("MFXVideoENCODE_GetVideoParam", st);
  // BufferSizeInKB counts thousands of bytes: 500 with multiplier 2 asks for 500 * 1000 * 2 =
  // 1000000 bytes.
  const size_t asked = size_t(par.mfx.BufferSizeInKB) * 1000 *
                       std::max<mfxU16>(par.mfx.BRCParamMultiplier, 1);
  const mfxFrameInfo& f = encParams_.mfx.FrameInfo;
  // A raw NV12 picture at the allocated size, 1920x1088 giving 3133440 bytes, is the smallest
  // bitstream buffer a task gets.
  const size_t picture = size_t(f.Width) * f.Height * 3 / 2;
  const int count = lowLatency_ ? 1 : asyncDepth_ * 2;
  st = tasks_.Init(&api, session_.get(), callback_, callbackUser_, count,
                   std::max(asked, picture));
  if (st != MFX_ERR_NONE) return Report("task pool", st);
  return MFX_ERR_NONE;
}

// With no free surface, it synchronizes the oldest task, which may release one. Only when no task
// is in flight does it wait 1 ms at a time, for up to kSurfaceWaitMs tries.
mfxStatus CEncodingPipeline::TakeFreeSurface(mfx::SurfacePool* pool,
                                             mfxFrameSurface1** surface) {
  for (int waited = 0;;) {
    *surface = pool->FindFree();
    if (*surface) return MFX_ERR_NONE;
    const mfxStatus st = tasks_.SynchronizeFirstTask();
    if (st == MFX_ERR_NONE) continue;
    if (st != MFX_ERR_NOT_FOUND) return st;
    if (waited++ >= kSurfaceWaitMs)
      return Report("free surface search", MFX_ERR_MEMORY_ALLOC);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Retries while the SDK answers with a warning and no sync point, sleeping only on DEVICE_BUSY,
// for at most kMaxBusyRetries rounds.
mfxStatus CEncodingPipeline::RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out,
                                    mfxSyncPoint* sync) {
  const mfx::Api& api = session_.api();
  for (int busy = 0;;) {
    *sync = nullptr;
    const mfxStatus st =
        api.VppRunFrameAsync(session_.get(), in, out, nullptr, sync);
    // Errors, MORE_DATA and MORE_SURFACE included, come back unchanged; a warning that still
    // produced a sync point counts as success.
    if (st <= MFX_ERR_NONE || *sync)
      return st < MFX_ERR_NONE ? st : MFX_ERR_NONE;
    if (++busy > kMaxBusyRetries)
      return Report("MFXVideoVPP_RunFrameVPPAsync", st);
    if (st == MFX_WRN_DEVICE_BUSY) std::this_thread::sleep_for(kBusyPause);
  }
}

// The new size is the larger of the encoder's current need and double the present buffer, capped
// at 256 MiB. For example, 3133440 bytes with a need of 1000000 grows to 6266880.
bool CEncodingPipeline::GrowTaskBitstream(mfx::EncodeTask* task) {
  mfxVideoParam par{};
  const mfxStatus st = session_.api().EncodeGetVideoParam(session_.get(), &par);
  size_t asked = 0;
  if (st >= MFX_ERR_NONE) {
    asked = size_t(par.mfx.BufferSizeInKB) * 1000 *
            std::max<mfxU16>(par.mfx.BRCParamMultiplier, 1);
  }
  const size_t now = task->bs.MaxLength;
  if (now >= kMaxBitstreamBytes) return false;
  const size_t bytes = std::min(std::max(asked, now * 2), kMaxBitstreamBytes);
  port::LogDebug("mfx: bitstream grows from %zu to %zu bytes\n", now, bytes);
  return mfx::GrowBitstream(&task->bs, &task->buffer, bytes);
}

// Retries busy warnings, and on NOT_ENOUGH_BUFFER grows the task's bitstream up to
// kMaxBitstreamGrowths times. The task's sync point is cleared whenever no output is pending.
mfxStatus CEncodingPipeline::EncodeSurface(mfx::EncodeTask* task,
                                           mfxFrameSurface1* surface,
                                           mfxEncodeCtrl* ctrl) {
  const mfx::Api& api = session_.api();
  int busy = 0, growths = 0;
  for (;;) {
    task->sync = nullptr;
    const mfxStatus st = api.EncodeFrameAsync(session_.get(), ctrl, surface,
                                              &task->bs, &task->sync);
    if (st > MFX_ERR_NONE) {
      if (task->sync)
        return MFX_ERR_NONE;  // a warning about a call that went through
      if (++busy > kMaxBusyRetries)
        return Report("MFXVideoENCODE_EncodeFrameAsync", st);
      if (st == MFX_WRN_DEVICE_BUSY) std::this_thread::sleep_for(kBusyPause);
      continue;
    }
    switch (st) {
      case MFX_ERR_NONE:
      case MFX_ERR_MORE_BITSTREAM: return MFX_ERR_NONE;
      // The encoder kept the picture and has no output yet, so the task has nothing to wait for.
      case MFX_ERR_MORE_DATA: task->sync = nullptr; return MFX_ERR_MORE_DATA;
      case MFX_ERR_NOT_ENOUGH_BUFFER:
        task->sync = nullptr;
        if (++growths > kMaxBitstreamGrowths || !GrowTaskBitstream(task)) {
          return Report("bitstream growth", st);
        }
        continue;
      default:
        task->sync = nullptr;
        return Report("MFXVideoENCODE_EncodeFrameAsync", st);
    }
  }
}

mfxStatus CEncodingPipeline::EncodeFrame(const unsigned char* frame,
                                         int stride) {
  if (!encoderOpen_ || drained_) return MFX_ERR_NOT_INITIALIZED;
  if (!frame) return MFX_ERR_NULL_PTR;
  mfx::EncodeTask* task = nullptr;
  mfxStatus st = tasks_.GetFreeTask(&task);
  if (st != MFX_ERR_NONE) return st;
  mfxFrameSurface1* vppIn = nullptr;
  mfxFrameSurface1* encIn = nullptr;
  if (needVpp_ && (st = TakeFreeSurface(&vppSurfaces_, &vppIn)) != MFX_ERR_NONE)
    return st;
  if ((st = TakeFreeSurface(&encSurfaces_, &encIn)) != MFX_ERR_NONE) return st;

  // The picture goes where it enters the pipeline: the pre-processor's input, else the encoder's.
  // Its time stamp below is pictureCount_ * 9 * frameDuration_ / 1000, so picture 10 at a duration
  // of 40000 gets 3600.
  mfxFrameSurface1* loaded = needVpp_ ? vppIn : encIn;
  st = mfx::LoadFrame(loaded, frame, stride);
  if (st != MFX_ERR_NONE) return Report("frame load", st);
  // The picture's own time, so that the SDK's decoding times line up with
  // the presentation times of reordered pictures.
  loaded->Data.TimeStamp =
      static_cast<mfxU64>(pictureCount_ * 9 * frameDuration_ / 1000);
  if (needVpp_) {
    mfxSyncPoint vppSync = nullptr;
    st = RunVpp(vppIn, encIn, &vppSync);
    if (st == MFX_ERR_MORE_DATA) {
      // The pre-processor keeps the picture for later: the encoder has not
      // seen it, so a pending key frame stays pending.
      ++pictureCount_;
      return MFX_ERR_NONE;
    }
    // MORE_SURFACE is handled like success: the output surface and its sync point go on to the
    // encoder.
    if (st != MFX_ERR_NONE && st != MFX_ERR_MORE_SURFACE)
      return Report("MFXVideoVPP_RunFrameVPPAsync", st);
    task->vppSyncs.push_back(vppSync);
  }
  st = EncodeSurface(task, encIn, keyFramePending_ ? &keyFrameCtrl_ : nullptr);
  if (st == MFX_ERR_MORE_DATA) st = MFX_ERR_NONE;  // taken, output later
  if (st != MFX_ERR_NONE) {
    task->vppSyncs.clear();
    return st;
  }
  // The request is cleared only once the encoder took a picture, so a failed put keeps it for the
  // next one.
  keyFramePending_ = false;
  ++pictureCount_;
  return MFX_ERR_NONE;
}

// Feeds the pre-processor no input until it reports MORE_DATA, encoding each picture it still
// releases. Exceeding kMaxDrainCalls aborts the drain.
mfxStatus CEncodingPipeline::FlushPreprocessor() {
  for (int calls = 0; calls < kMaxDrainCalls; ++calls) {
    mfxFrameSurface1* encIn = nullptr;
    mfxStatus st = TakeFreeSurface(&encSurfaces_, &encIn);
    if (st != MFX_ERR_NONE) return st;
    mfxSyncPoint vppSync = nullptr;
    st = RunVpp(nullptr, encIn, &vppSync);
    if (st == MFX_ERR_MORE_DATA) return MFX_ERR_NONE;
    if (st != MFX_ERR_NONE && st != MFX_ERR_MORE_SURFACE)
      return Report("pre-processor drain", st);
    // MORE_SURFACE without a sync point gave nothing to encode, so the loop asks again.
    if (st == MFX_ERR_MORE_SURFACE && !vppSync) continue;
    mfx::EncodeTask* task = nullptr;
    if ((st = tasks_.GetFreeTask(&task)) != MFX_ERR_NONE) return st;
    task->vppSyncs.push_back(vppSync);
    st = EncodeSurface(task, encIn, nullptr);
    if (st != MFX_ERR_NONE && st != MFX_ERR_MORE_DATA) {
      task->vppSyncs.clear();
      return st;
    }
  }
  return Report("pre-processor drain", MFX_ERR_ABORTED);
}

mfxStatus CEncodingPipeline::Flush() {
  if (!encoderOpen_) return MFX_ERR_NOT_INITIALIZED;
  if (drained_) return MFX_ERR_NONE;
  // Marked before the work, so a drain that fails is not run again and EncodeFrame refuses from
  // now on.
  drained_ = true;
  mfxStatus st = MFX_ERR_NONE;
  if (needVpp_ && (st = FlushPreprocessor()) != MFX_ERR_NONE) return st;
  // Encode with no surface until the encoder has nothing left.
  int calls = 0;
  for (;; ++calls) {
    if (calls >= kMaxDrainCalls)
      return Report("encoder drain", MFX_ERR_ABORTED);
    mfx::EncodeTask* task = nullptr;
    if ((st = tasks_.GetFreeTask(&task)) != MFX_ERR_NONE) return st;
    // A null surface asks the encoder for the pictures it still holds; MORE_DATA means none are
    // left.
    st = EncodeSurface(task, nullptr, nullptr);
    if (st == MFX_ERR_MORE_DATA) break;
    if (st != MFX_ERR_NONE) return st;
  }
  // Waits for each task in turn; NOT_FOUND means no task is left and counts as success.
  while ((st = tasks_.SynchronizeFirstTask()) == MFX_ERR_NONE) {
  }
  return st == MFX_ERR_NOT_FOUND ? MFX_ERR_NONE : st;
}

// Joins the stored SPS and PPS into spsPps_ on each call and returns their total length; returns 0
// until the encoder has opened.
int CEncodingPipeline::GetSPSPPS(const unsigned char** out) {
  if (!encoderOpen_) return 0;
  std::memcpy(spsPps_, sps_, spsBytes_);
  std::memcpy(spsPps_ + spsBytes_, pps_, ppsBytes_);
  spsPpsBytes_ = spsBytes_ + ppsBytes_;
  *out = spsPps_;
  return spsPpsBytes_;
}

// Closes the encoder and pre-processor before the tasks, surfaces and session. The flags are
// cleared so a second Close, from Init or the destructor, calls neither close again.
void CEncodingPipeline::Close() {
  const mfx::Api& api = session_.api();
  if (encoderOpen_) api.EncodeClose(session_.get());
  if (vppOpen_) api.VppClose(session_.get());
  encoderOpen_ = false;
  vppOpen_ = false;
  tasks_.Close();
  encSurfaces_.Free();
  vppSurfaces_.Free();
  session_.Close();
}
