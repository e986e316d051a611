// Version-query exports: flat calls over CUpgradeClient.
#include "libvqprotocol.h"
#include "upgrade/upgrade_client.h"

namespace {

CUpgradeClient* Client(void* handle) {
  return static_cast<CUpgradeClient*>(handle);
}

}  // namespace

extern "C" {

VQL_API void* VQL_CreateUpgradeClient(const char* webAddress,
                                      uint32_t /*reserved*/,
                                      VQL_EVENT_CALLBACK callback, void* user) {
  CUpgradeClient* client = new CUpgradeClient();
  // When Open fails, the client is shut down and deleted before NULL is returned, so the caller is
  // left holding nothing.
  if (!client->Open(webAddress, callback, user)) {
    client->Shutdown();
    delete client;
    return nullptr;
  }
  return client;
}

VQL_API int VQL_SetUpgradeKey(void* client, const char* key) {
  if (client == nullptr) return 0;
  // A NULL handle gives 0; otherwise the client's SetKey result is returned.
  return Client(client)->SetKey(key);
}

VQL_API int VQL_SendUpgradeData(void* client,
                                const tag_VQL_UPGRADE_SEND_INFO* info,
                                VQL_UPGRADE_RECEIVE_CALLBACK callback,
                                void* user) {
  // info is dereferenced below, so a NULL info is refused with 0 along with a NULL handle.
  if (client == nullptr || info == nullptr) return 0;
  return Client(client)->SendQuery(*info, callback, user);
}

VQL_API void VQL_DestroyUpgradeClient(void* client) {
  if (client == nullptr) return;
  // Shutdown before delete, as on the failed-create path.
  Client(client)->Shutdown();
  delete Client(client);
}

}  // extern "C"
