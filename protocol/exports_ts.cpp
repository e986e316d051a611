// MPEG-TS sender exports: flat calls over CTSSender.
#include "libvqprotocol.h"
#include "ts/ts_sender.h"

extern "C" {

VQL_API void* VQL_CreateTSSender(const char* destinations, int32_t bHasAudio) {
  CTSSender* sender = new CTSSender();
  sender->Open(destinations, bHasAudio != 0);
  return sender;
}

VQL_API int VQL_WriteTSData(void* sender, int bVideo, const unsigned char* data,
                            int bytes, const void* info, int infoBytes) {
  if (sender == nullptr) return 0;
  // The nonzero test narrows bVideo to bool; the sender's Write result is returned as it is, and a
  // NULL handle gives 0.
  return static_cast<CTSSender*>(sender)->Write(bVideo != 0, data, bytes, info,
                                                infoBytes);
}

VQL_API void VQL_DestroyTSSender(void* sender) {
  if (sender == nullptr) return;
  // Close runs before delete, so the sender is stopped while its object still exists.
  static_cast<CTSSender*>(sender)->Close();
  delete static_cast<CTSSender*>(sender);
}

}  // extern "C"
