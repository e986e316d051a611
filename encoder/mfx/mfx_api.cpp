/*
 * Provides the table of MFX entry points the hardware encoder calls, with device hooks that open a
 * VA-API display on a DRM render node under /dev/dri and close it again. OpenRenderNode picks a
 * node by its position in the sorted node list, so index 0 is the lowest-numbered node. It keeps
 * node and display in a VaState held through Device::state until CloseRenderNode frees it.
 * CurrentApi returns a table installed by SetApiForTesting when one is set, the system table
 * otherwise.
 */
#include "mfx/mfx_api.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <va/va.h>
#include <va/va_drm.h>

#include "port/fd.h"
#include "port/log.h"

namespace mfx {

namespace {

constexpr char kDriFolder[] = "/dev/dri";
constexpr char kRenderPrefix[] = "renderD";

// The render node numbers under /dev/dri, ascending; none when the folder
// is missing (no GPU driver loaded).
std::vector<int> RenderNodes() {
  std::vector<int> nodes;
  DIR* dir = opendir(kDriFolder);
  if (!dir) return nodes;
  const size_t prefix = std::strlen(kRenderPrefix);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, kRenderPrefix, prefix) != 0) continue;
    const char* digits = name + prefix;
    // Names such as renderD alone, or renderD12a, are skipped, so atoi only ever sees a string
    // made wholly of digits.
    if (*digits == '\0' ||
        std::strspn(digits, "0123456789") != std::strlen(digits)) {
      continue;
    }
    nodes.push_back(std::atoi(digits));
  }
  closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// What a system device holds: the render node and the display over it.
struct VaState {
  port::UniqueFd fd;
  VADisplay display = nullptr;
};

DeviceResult OpenRenderNode(int index, Device* device) {
  const std::vector<int> nodes = RenderNodes();
  // The list is read afresh on each call. With renderD128 and renderD129, indexes 0 and 1 open
  // those nodes, and 2 returns kNoMore so the caller stops asking.
  if (index < 0 || static_cast<size_t>(index) >= nodes.size()) {
    return DeviceResult::kNoMore;
  }
  const std::string path = std::string(kDriFolder) + "/" + kRenderPrefix +
                           std::to_string(nodes[index]);
  auto state = new VaState;
  state->fd = port::OpenFd(path.c_str(), O_RDWR);
  if (!state->fd) {
    port::LogDebug("mfx: %s cannot be opened\n", path.c_str());
    delete state;
    return DeviceResult::kFailed;
  }
  state->display = vaGetDisplayDRM(state->fd.Get());
  int major = 0, minor = 0;
  if (!state->display ||
      vaInitialize(state->display, &major, &minor) != VA_STATUS_SUCCESS) {
    port::LogDebug("mfx: no VA driver for %s\n", path.c_str());
    if (state->display) vaTerminate(state->display);
    delete state;
    return DeviceResult::kFailed;
  }
  device->type = MFX_HANDLE_VA_DISPLAY;
  device->handle = state->display;
  device->state = state;
  return DeviceResult::kOpened;
}

void CloseRenderNode(Device* device) {
  auto* state = static_cast<VaState*>(device->state);
  if (!state) return;
  vaTerminate(state->display);
  delete state;  // closes the node after the display is gone
  device->state = nullptr;
  device->handle = nullptr;
}

const Api kSystemApi = {
    OpenRenderNode,
    CloseRenderNode,
    MFXInit,
    MFXClose,
    MFXQueryIMPL,
    MFXQueryVersion,
    MFXVideoCORE_SetHandle,
    MFXVideoCORE_SyncOperation,
    MFXVideoENCODE_QueryIOSurf,
    MFXVideoENCODE_Init,
    MFXVideoENCODE_Close,
    MFXVideoENCODE_GetVideoParam,
    MFXVideoENCODE_EncodeFrameAsync,
    MFXVideoVPP_QueryIOSurf,
    MFXVideoVPP_Init,
    MFXVideoVPP_Close,
    MFXVideoVPP_RunFrameVPPAsync,
};

std::atomic<const Api*> g_testApi{nullptr};

}  // namespace

const Api& SystemApi() { return kSystemApi; }

const Api& CurrentApi() {
  // The acquire load pairs with the release store in SetApiForTesting, so a table stored there is
  // seen fully built.
  const Api* api = g_testApi.load(std::memory_order_acquire);
  return api ? *api : kSystemApi;
}

void SetApiForTesting(const Api* api) {
  g_testApi.store(api, std::memory_order_release);
}

}  // namespace mfx
