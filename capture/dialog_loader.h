// The property and pin dialogs are Qt widgets, kept out of this library so
// that it works in programs without a GUI: they live in the plugin
// libvqstream2_dialogs.so beside it, which is loaded (and Qt Widgets with
// it) only when the calling program already has Qt Widgets loaded, and
// whose entry points show nothing unless a QApplication exists and the
// call comes on its thread.
#ifndef KESTRIUM_CAPTURE_DIALOG_LOADER_H_
#define KESTRIUM_CAPTURE_DIALOG_LOADER_H_

#include "libvqstream2.h"
#include "video_device.h"

namespace vqs {

// The file name of the plugin, looked for in the folder of this library.
constexpr const char* kDialogPluginName = "libvqstream2_dialogs.so";

// Modal; 1 when the dialog was shown (property dialog) or a format was
// chosen and set (pin dialog), else 0.
int ShowPropertyDialog(VideoDevice* device, VQSWindow owner);
int ShowPinDialog(VideoDevice* device, VQSWindow owner);

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_DIALOG_LOADER_H_
