// The plugin's entry points (dialog_entry.h).
#include <QApplication>
#include <QThread>
#include <QWidget>

#include "dialogs/dialog_entry.h"
#include "dialogs/pindialog.h"
#include "dialogs/propertydialog.h"

namespace {

// True when a QApplication exists and this is its thread.
bool CanShow() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// The owner as a widget of this program, or null (the dialog then stands
// alone).
QWidget* OwnerWidget(VQSWindow owner) {
  return owner ? QWidget::find(static_cast<WId>(owner)) : nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int VqsDialogsShowProperty(
    vqs::VideoDevice* device, VQSWindow owner) {
  if (!device || !CanShow()) return 0;
  vqs::PropertyDialog dialog(device, OwnerWidget(owner));
  dialog.exec();
  return 1;
}

__attribute__((visibility("default"))) int VqsDialogsShowPin(
    vqs::VideoDevice* device, VQSWindow owner) {
  if (!device || !CanShow()) return 0;
  vqs::PinDialog dialog(device, OwnerWidget(owner));
  if (dialog.exec() != QDialog::Accepted || !dialog.HasFormats()) return 0;
  return device->SetFormat(dialog.Chosen()) ? 1 : 0;
}

}  // extern "C"
