// The Intel Media SDK calls the Intel back end makes, gathered in one table
// of our own so that the tests can put an SDK of their own behind it, and
// the device a Linux session needs: a VA display on a DRM render node.
#ifndef KESTRIUM_ENCODER_MFX_MFX_API_H_
#define KESTRIUM_ENCODER_MFX_MFX_API_H_

#include <mfxvideo.h>

namespace mfx {

// A device handed to a session with SetHandle (type, handle). state belongs
// to the table that opened the device and goes back to its CloseDevice.
struct Device {
  mfxHandleType type = MFX_HANDLE_VA_DISPLAY;
  mfxHDL handle = nullptr;
  void* state = nullptr;
};

enum class DeviceResult {
  kOpened,  // device holds an open device
  kFailed,  // this one cannot be used; a later index may
  kNoMore,  // there is no device at this index or beyond
};

// Every member is set. The SDK members have the signatures of the libmfx
// functions of the same names.
struct Api {
  // The index-th device of the machine, in the order they are tried.
  DeviceResult (*OpenDevice)(int index, Device* device);
  void (*CloseDevice)(Device* device);

  mfxStatus (*Init)(mfxIMPL impl, mfxVersion* version, mfxSession* session);
  mfxStatus (*Close)(mfxSession session);
  mfxStatus (*QueryIMPL)(mfxSession session, mfxIMPL* impl);
  mfxStatus (*QueryVersion)(mfxSession session, mfxVersion* version);
  mfxStatus (*SetHandle)(mfxSession session, mfxHandleType type, mfxHDL handle);
  mfxStatus (*SyncOperation)(mfxSession session, mfxSyncPoint sync,
                             mfxU32 waitMs);

  mfxStatus (*EncodeQueryIOSurf)(mfxSession session, mfxVideoParam* par,
                                 mfxFrameAllocRequest* request);
  mfxStatus (*EncodeInit)(mfxSession session, mfxVideoParam* par);
  mfxStatus (*EncodeClose)(mfxSession session);
  mfxStatus (*EncodeGetVideoParam)(mfxSession session, mfxVideoParam* par);
  mfxStatus (*EncodeFrameAsync)(mfxSession session, mfxEncodeCtrl* ctrl,
                                mfxFrameSurface1* surface, mfxBitstream* bs,
                                mfxSyncPoint* sync);

  // request[0] describes the input surfaces, request[1] the output ones.
  mfxStatus (*VppQueryIOSurf)(mfxSession session, mfxVideoParam* par,
                              mfxFrameAllocRequest request[2]);
  mfxStatus (*VppInit)(mfxSession session, mfxVideoParam* par);
  mfxStatus (*VppClose)(mfxSession session);
  mfxStatus (*VppRunFrameAsync)(mfxSession session, mfxFrameSurface1* in,
                                mfxFrameSurface1* out, mfxExtVppAuxData* aux,
                                mfxSyncPoint* sync);
};

// libmfx, and the render nodes /dev/dri/renderD* in the order of their
// numbers, each opened with libva.
const Api& SystemApi();

// The table the back end uses: SystemApi() unless a test installed another.
const Api& CurrentApi();

// Installs api for every session opened from now on (nullptr: SystemApi()).
// For tests only; sessions already open keep the table they were opened
// with.
void SetApiForTesting(const Api* api);

}  // namespace mfx

#endif  // KESTRIUM_ENCODER_MFX_MFX_API_H_
