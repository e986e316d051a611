// The Settings tab. For now a labelled page with the two hooks the tab
// container wires: the storage-folder signal and the refresh of the format
// lists when the tab is chosen.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_VQTABSETTING_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_VQTABSETTING_H_

#include <QWidget>

#include "ivqdevicenotify.h"

class VQTabSetting : public QWidget, public IVQDeviceNotify {
  Q_OBJECT

 public:
  explicit VQTabSetting(QWidget* parent = nullptr);

  // Fills the capture format and encoder lists from the open device.
  void RefreshFormatLists();

 signals:
  // The storage folder changed.
  void signalSetFolder();
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_VQTABSETTING_H_
