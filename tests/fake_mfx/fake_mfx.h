// An in-process Intel Media SDK for the tests, behind the back end's table
// of SDK calls. Its encoder is x264 (so what comes out is real H.264), its
// pre-processor libyuv; it keeps the SDK's rules the back end depends on
// (surfaces held while the encoder needs them, bitstreams filled only at
// the sync, a device handle before Init) and records what it was asked.
#ifndef KESTRIUM_TESTS_FAKE_MFX_FAKE_MFX_H_
#define KESTRIUM_TESTS_FAKE_MFX_FAKE_MFX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "mfx/mfx_api.h"

namespace fake_mfx {

// What the next sessions meet. Set before the call that should see it.
struct Controls {
  int devices = 1;       // render nodes that open, as devices 0..n-1
  bool runtime = true;   // false: MFXInit answers MFX_ERR_UNSUPPORTED
  int encoderDelay = 0;  // pictures the encoder keeps before it gives one
  int busyCalls = 0;     // encode calls to answer with MFX_WRN_DEVICE_BUSY
  // Encode calls to fail with failStatus (the surface is not taken).
  int failEncodeCalls = 0;
  mfxStatus failStatus = MFX_ERR_DEVICE_FAILED;
  // What one bitstream must hold, in KB, from now on (0: a raw picture,
  // and at least 16 KB); an encode call with less free space answers
  // MFX_ERR_NOT_ENOUGH_BUFFER.
  int bufferSizeKB = 0;
  // What the encoder reports as that size (-1: the truth).
  int reportedBufferSizeKB = -1;
};

// What the fake saw, over every session since Reset.
struct Record {
  int devicesOpen = 0;
  int sessionsOpen = 0;
  int encoderInits = 0;
  int vppInits = 0;
  mfxVideoParam encodeParams{};  // of the last encoder Init
  bool hadCodingOption = false;
  mfxExtCodingOption codingOption{};
  mfxVideoParam vppParams{};  // of the last pre-processor Init
  std::vector<mfxU32> vppDoNotUse;
  int encodeCalls = 0;
  int busyAnswers = 0;
  int notEnoughBufferAnswers = 0;
  int failedAnswers = 0;
  int syncs = 0;
  std::vector<mfxU16>
      acceptedFrameTypes;  // ctrl FrameType per picture taken (0: none)
  std::vector<mfxU32>
      bitstreamSizes;  // MaxLength of each bitstream given output
  // Rules of the SDK the back end broke; empty when it kept them all.
  std::vector<std::string> faults;
};

Controls& controls();
const Record& record();
// Forgets controls and record; sessions still open keep working.
void Reset();
const mfx::Api* Api();

// Puts the fake (freshly reset) behind the back end for its lifetime.
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace fake_mfx

#endif  // KESTRIUM_TESTS_FAKE_MFX_FAKE_MFX_H_
