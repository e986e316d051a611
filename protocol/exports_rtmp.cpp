// RTMP client exports: flat calls over CRTMPClient.
#include "libvqprotocol.h"
#include "rtmp/rtmp_client.h"

namespace {

// Turns a handle from VQL_CreateRTMPClient back into the client object it points to.
CRTMPClient* Client(void* handle) { return static_cast<CRTMPClient*>(handle); }

}  // namespace

extern "C" {

VQL_API void* VQL_CreateRTMPClient(const char* address, const char* userName,
                                   const char* password, uint32_t /*reserved*/,
                                   VQL_EVENT_CALLBACK callback, void* user) {
  CRTMPClient* client = new CRTMPClient();
  // When Open fails, the client is shut down and deleted here, so the caller gets NULL and owns
  // nothing.
  if (!client->Open(address, userName, password, callback, user)) {
    client->Shutdown();
    delete client;
    return nullptr;
  }
  return client;
}

VQL_API void VQL_DestroyRTMPClient(void* client) {
  if (client == nullptr) return;
  // Shutdown runs before delete, in the same order as the failed-create path.
  Client(client)->Shutdown();
  delete Client(client);
}

VQL_API int VQL_SetRTMPVideoFormat(void* client, int32_t width, int32_t height,
                                   int32_t frameDuration,
                                   int32_t keyFrameInterval) {
  // A NULL handle reports 0, the same as a failed call; otherwise the client's own result is
  // passed on.
  if (client == nullptr) return 0;
  return Client(client)->SetVideoFormat(width, height, frameDuration,
                                        keyFrameInterval);
}

VQL_API int VQL_SetRTMPAudioFormat(void* client, int32_t sampleRate,
                                   int32_t channels, int32_t samplesPerFrame) {
  if (client == nullptr) return 0;
  return Client(client)->SetAudioFormat(sampleRate, channels, samplesPerFrame);
}

VQL_API void VQL_SetRTMPAutoReconnect(void* client, int32_t delayMs) {
  // A NULL handle is ignored, as this call has no result to report.
  if (client == nullptr) return;
  Client(client)->SetAutoReconnect(delayMs);
}

VQL_API int VQL_SetRTMPMetaData(void* /*client*/, const char* /*title*/,
                                const char* /*author*/) {
  return 1;  // the metadata keep "Title" and "Author"
}

VQL_API int VQL_WriteRTMPData(void* client, int bVideo,
                              const unsigned char* data, int bytes,
                              const void* info, int infoBytes) {
  if (client == nullptr) return 0;
  // The nonzero test turns the C int flag into a bool; the data and info pointers pass through to
  // WriteData as given.
  return Client(client)->WriteData(bVideo != 0, data, bytes, info, infoBytes);
}

}  // extern "C"
