// The picture-control dialog: a slider per control the device has (its
// range, step and default), applied to the device as it moves, an
// "Automatic" box where the device offers an automatic mode, and a button
// that puts every control back to its default.
#ifndef KESTRIUM_CAPTURE_DIALOGS_PROPERTYDIALOG_H_
#define KESTRIUM_CAPTURE_DIALOGS_PROPERTYDIALOG_H_

#include <QCoreApplication>
#include <QDialog>
#include <vector>

#include "video_device.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace vqs {

class PropertyDialog : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(PropertyDialog)

 public:
  PropertyDialog(VideoDevice* device, QWidget* parent);

  // The text of a picture control, translated.
  static QString ControlName(int property);

 private:
  struct Row {
    int property = 0;
    AmpValue amp;
    QSlider* slider = nullptr;
    QLabel* value = nullptr;
    QCheckBox* automatic = nullptr;
  };
  void Apply(Row* row);
  void ResetAll();

  VideoDevice* device_;
  std::vector<Row> rows_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_DIALOGS_PROPERTYDIALOG_H_
