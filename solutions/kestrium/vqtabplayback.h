// The Playback tab. For now a labelled page that follows the storage
// folder; the list of recordings and snapshots comes with its own work.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_VQTABPLAYBACK_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_VQTABPLAYBACK_H_

#include <QWidget>

#include "ivqdevicenotify.h"

class VQTabPlayback : public QWidget, public IVQDeviceNotify {
  Q_OBJECT

 public:
  explicit VQTabPlayback(QWidget* parent = nullptr);

 public slots:
  // The storage folder changed (from the Settings tab).
  void OnSetFolder();
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_VQTABPLAYBACK_H_
