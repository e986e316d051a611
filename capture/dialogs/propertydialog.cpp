/*
 * Builds one row for each picture control the device lists and can read: a label, a slider over
 * the control's range and step, a value label, and an Automatic box when the control has an
 * automatic mode. Every change goes to the device at once through Apply, which sends the slider
 * value with flags 1 when Automatic is checked and 2 otherwise. There is no OK step that commits
 * or undoes anything. The Default button puts every row through the same path with its default
 * value.
 */
#include "dialogs/propertydialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace vqs {

namespace {

// Object names, so tests and accessibility tools find the parts.
QString SliderName(int property) {
  return QStringLiteral("slider%1").arg(property);
}
QString AutoName(int property) {
  return QStringLiteral("auto%1").arg(property);
}

}  // namespace

QString PropertyDialog::ControlName(int property) {
  switch (property) {
    case kVQSAmpBrightness: return tr("Brightness");
    case kVQSAmpContrast: return tr("Contrast");
    case kVQSAmpHue: return tr("Hue");
    case kVQSAmpSaturation: return tr("Saturation");
    case kVQSAmpSharpness: return tr("Sharpness");
    case kVQSAmpGamma: return tr("Gamma");
    case kVQSAmpWhiteBalance: return tr("White balance");
    case kVQSAmpBacklightCompensation: return tr("Backlight compensation");
    case kVQSAmpGain: return tr("Gain");
    default: return tr("Control %1").arg(property);
  }
}

PropertyDialog::PropertyDialog(VideoDevice* device, QWidget* parent)
    : QDialog(parent), device_(device) {
  setWindowTitle(tr("Video Properties"));
  setObjectName(QStringLiteral("vqsPropertyDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  layout->addLayout(grid);
  for (int property : device_->AmpProperties()) {
    Row row;
    row.property = property;
    // A control that the device lists but cannot read gets no row.
    if (!device_->GetAmp(property, &row.amp)) continue;
    rows_.push_back(row);
  }
  int line = 0;
  for (Row& row : rows_) {
    auto* label = new QLabel(ControlName(row.property), this);
    row.slider = new QSlider(Qt::Horizontal, this);
    row.slider->setObjectName(SliderName(row.property));
    row.slider->setRange(row.amp.minimum, row.amp.maximum);
    row.slider->setSingleStep(row.amp.step);
    // A page is a tenth of the range but at least one step: a range of 0..255 with step 1 gives
    // 25.
    row.slider->setPageStep(
        std::max(row.amp.step, (row.amp.maximum - row.amp.minimum) / 10));
    row.slider->setValue(row.amp.value);
    row.slider->setMinimumWidth(260);
    label->setBuddy(row.slider);
    row.value = new QLabel(QString::number(row.amp.value), this);
    row.value->setMinimumWidth(
        row.value->fontMetrics().horizontalAdvance(QStringLiteral("-00000")));
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, line, 0);
    grid->addWidget(row.slider, line, 1);
    grid->addWidget(row.value, line, 2);
    if (row.amp.canAuto) {
      row.automatic = new QCheckBox(tr("Automatic"), this);
      row.automatic->setObjectName(AutoName(row.property));
      // flags 1 marks automatic mode, so the box starts checked and the slider starts disabled.
      row.automatic->setChecked(row.amp.flags == 1);
      row.slider->setEnabled(row.amp.flags != 1);
      grid->addWidget(row.automatic, line, 3);
    }
    ++line;
  }
  if (rows_.empty())
    grid->addWidget(
        new QLabel(tr("This device has no picture controls."), this), 0, 0);

  // Pointers into rows_ stay valid: it is not changed after this point.
  for (Row& row : rows_) {
    Row* r = &row;
    connect(row.slider, &QSlider::valueChanged, this, [this, r](int value) {
      // A value between two steps goes to the step below it.
      const int step = std::max(1, r->amp.step);
      // With minimum -10 and step 4, a value of 3 becomes -10 + 13 / 4 * 4 = 2. The nested
      // setValue runs this handler again with 2, which then applies, so no value between steps
      // reaches the device.
      const int snapped =
          r->amp.minimum + (value - r->amp.minimum) / step * step;
      if (snapped != value) {
        r->slider->setValue(snapped);
        return;
      }
      r->value->setText(QString::number(value));
      Apply(r);
    });
    if (row.automatic) {
      connect(row.automatic, &QCheckBox::toggled, this, [this, r](bool on) {
        // Switching the mode also sends the slider's current value, with the new flags.
        r->slider->setEnabled(!on);
        Apply(r);
      });
    }
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* defaults =
      buttons->addButton(tr("&Default"), QDialogButtonBox::ResetRole);
  defaults->setObjectName(QStringLiteral("defaultButton"));
  defaults->setEnabled(!rows_.empty());
  connect(defaults, &QPushButton::clicked, this, &PropertyDialog::ResetAll);
  // The Close button carries the reject role, so it ends the dialog through this signal.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void PropertyDialog::Apply(Row* row) {
  const bool automatic = row->automatic && row->automatic->isChecked();
  device_->SetAmp(row->property, row->slider->value(), automatic ? 1 : 2);
}

void PropertyDialog::ResetAll() {
  for (Row& row : rows_) {
    // Automatic is cleared first, so the default is sent with manual flags. Unchecking the box
    // also fires its toggled handler.
    if (row.automatic) row.automatic->setChecked(false);
    row.slider->setValue(row.amp.defaultValue);
    // setValue of the value it has already sends nothing.
    Apply(&row);
  }
}

}  // namespace vqs
