// The capture-format dialog: the formats the device offers as three
// choices that narrow each other (pixel layout, size, frame rate), the
// current format chosen at the start; OK sets the chosen format on the
// device (whose capture the caller has stopped).
#ifndef KESTRIUM_CAPTURE_DIALOGS_PINDIALOG_H_
#define KESTRIUM_CAPTURE_DIALOGS_PINDIALOG_H_

#include <QCoreApplication>
#include <QDialog>
#include <vector>

#include "video_device.h"

class QComboBox;
class QLabel;

namespace vqs {

class PinDialog : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(PinDialog)

 public:
  PinDialog(VideoDevice* device, QWidget* parent);
  // The format the three choices name (valid when formats exist).
  VideoFormat Chosen() const;
  bool HasFormats() const { return !formats_.empty(); }

  static QString LayoutName(int code);
  static QString RateText(int duration);

 private:
  void FillSizes();
  void FillRates();

  std::vector<VideoFormat> formats_;
  QComboBox* layout_ = nullptr;
  QComboBox* size_ = nullptr;
  QComboBox* rate_ = nullptr;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_DIALOGS_PINDIALOG_H_
