// The entry points of the dialog plugin (dialog_loader.h), found with
// dlsym. Each takes the device and the owner window, shows its dialog
// modally when a QApplication exists and the call comes on its thread, and
// returns 1 when it was shown (property dialog) or a format was set (pin
// dialog), else 0. No Qt type crosses this boundary.
#ifndef KESTRIUM_CAPTURE_DIALOGS_DIALOG_ENTRY_H_
#define KESTRIUM_CAPTURE_DIALOGS_DIALOG_ENTRY_H_

#include "libvqstream2.h"
#include "video_device.h"

namespace vqs {

using DialogEntry = int (*)(VideoDevice* device, VQSWindow owner);
constexpr const char* kPropertyDialogEntry = "VqsDialogsShowProperty";
constexpr const char* kPinDialogEntry = "VqsDialogsShowPin";

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_DIALOGS_DIALOG_ENTRY_H_
