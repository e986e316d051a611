#include "dialog_loader.h"

#include <dlfcn.h>

#include <string>

#include "dialogs/dialog_entry.h"
#include "port/log.h"
#include "port/mutex.h"

namespace vqs {

namespace {

struct Plugin {
  DialogEntry property = nullptr;
  DialogEntry pin = nullptr;
};

// The folder this library was loaded from.
std::string OwnFolder() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&ShowPropertyDialog), &info) ||
      !info.dli_fname)
    return std::string();
  const std::string self(info.dli_fname);
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

// Loaded once and kept (Qt cannot be unloaded safely).
const Plugin* LoadPlugin() {
  // The mutex guards plugin and loaded; never destroyed, so a dialog asked
  // for while the process exits finds it still there.
  static port::Mutex* mutex = new port::Mutex();
  static Plugin plugin;
  static bool loaded = false;
  port::MutexLock lock(*mutex);
  if (loaded) return plugin.property ? &plugin : nullptr;
  // A program without Qt Widgets has no QApplication: nothing is loaded.
  void* widgets = dlopen("libQt5Widgets.so.5", RTLD_NOW | RTLD_NOLOAD);
  if (!widgets) return nullptr;
  dlclose(widgets);  // only the reference NOLOAD took
  loaded = true;
  const std::string path = OwnFolder() + "/" + kDialogPluginName;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    port::LogInfo("dialogs: %s\n", dlerror());
    return nullptr;
  }
  plugin.property =
      reinterpret_cast<DialogEntry>(dlsym(handle, kPropertyDialogEntry));
  plugin.pin = reinterpret_cast<DialogEntry>(dlsym(handle, kPinDialogEntry));
  if (!plugin.property || !plugin.pin) plugin = Plugin();
  return plugin.property ? &plugin : nullptr;
}

}  // namespace

int ShowPropertyDialog(VideoDevice* device, VQSWindow owner) {
  const Plugin* plugin = LoadPlugin();
  return plugin ? plugin->property(device, owner) : 0;
}

int ShowPinDialog(VideoDevice* device, VQSWindow owner) {
  const Plugin* plugin = LoadPlugin();
  return plugin ? plugin->pin(device, owner) : 0;
}

}  // namespace vqs
