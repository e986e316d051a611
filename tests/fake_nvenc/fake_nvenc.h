// The controls and the record of the fake NVIDIA driver libraries the NVENC
// back end's tests run against (libcuda.so.1 and libnvidia-encode.so.1,
// built here, found through LD_LIBRARY_PATH set by CTest). A test reaches
// them through the loader by the same sonames the back end loads, so both
// see one copy; holding that handle keeps the state alive while the back
// end loads and unloads the libraries.
#ifndef KESTRIUM_TESTS_FAKE_NVENC_FAKE_NVENC_H_
#define KESTRIUM_TESTS_FAKE_NVENC_FAKE_NVENC_H_

#include <cstdint>

#include <ffnvcodec/nvEncodeAPI.h>

namespace fake_nvenc {

struct Controls {
  // What NvEncodeAPIGetMaxSupportedVersion reports: (major << 4) | minor.
  uint32_t maxVersion = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;
  bool openFails = false;  // no encode session on the device
  int lockFailures = 0;    // the next this many bitstream locks fail
};

struct Record {
  int sessionsOpen = 0;
  int inputBuffers = 0;      // alive now
  int bitstreamBuffers = 0;  // alive now
  int bitstreamsLocked = 0;  // locked now
  int poolSize = 0;          // bitstream buffers of the last encoder made
  GUID preset{};             // of the last encoder initialised
  NV_ENC_TUNING_INFO tuning = NV_ENC_TUNING_INFO_UNDEFINED;
  uint32_t frameIntervalP = 0;
  uint32_t gopLength = 0;
  uint32_t idrPeriod = 0;
  uint32_t frameRateNum = 0, frameRateDen = 0;
  NV_ENC_PARAMS_RC_MODE rcMode = NV_ENC_PARAMS_RC_CONSTQP;
  uint32_t averageBitRate = 0;
  uint32_t enableEncodeAsync = 0;
  uint32_t repeatSPSPPS = 0;
  int pictures = 0;        // taken by the last encoder, end of stream aside
  int forcedIdr[64] = {};  // input times of pictures asked to be IDR
  int forcedCount = 0;
  int faults = 0;  // API rules the caller broke
  char lastFault[256] = {};
};

}  // namespace fake_nvenc

// Exported by the fake libnvidia-encode.so.1. Reset clears controls and
// record.
extern "C" fake_nvenc::Controls* FakeNvencControls();
extern "C" fake_nvenc::Record* FakeNvencRecord();
extern "C" void FakeNvencReset();
// Exported by the fake libcuda.so.1: contexts alive now.
extern "C" int FakeCudaContextsOpen();

#endif  // KESTRIUM_TESTS_FAKE_NVENC_FAKE_NVENC_H_
