/*
 * Builds the capture-format dialog from the formats the device offers, as three combo boxes that
 * narrow each other: pixel layout, then the sizes that layout has, then the rates that layout and
 * size have. Each box keeps its value in its item data (layout code, packed size key, duration),
 * so Chosen rebuilds a VideoFormat straight from that data. The constructor selects the current
 * format before it connects the change handlers; each handler refills the boxes below it and keeps
 * the earlier choice where it is still offered.
 */
#include "dialogs/pindialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vqs {

namespace {

QString SizeText(int w, int h) {
  return QStringLiteral("%1 x %2").arg(w).arg(h);
}
// Packs a size into one int for item data, and Chosen unpacks it with / and % 10000, which
// round-trips while the height is below 10000: 1280 x 720 gives 12800720, then 1280 and 720.
int SizeKey(int w, int h) { return w * 10000 + h; }

// Selects the entry with data value, or the first.
void SelectData(QComboBox* box, int value) {
  const int i = box->findData(value);
  box->setCurrentIndex(i >= 0 ? i : 0);
}

}  // namespace

QString PinDialog::LayoutName(int code) {
  switch (code) {
    case 1: return tr("RGB 24-bit");
    case 2: return tr("RGB 32-bit");
    case 3: return QStringLiteral("YUY2 (YUYV)");
    case 4: return QStringLiteral("YVYU");
    case 5: return QStringLiteral("UYVY");
    case 6: return QStringLiteral("VYUY");
    case 7: return QStringLiteral("I420");
    case 8: return QStringLiteral("NV12");
    default: return QString::number(code);
  }
}

// Duration counts 100 ns units, so 1e7 / duration is frames per second: 333333 gives "30.00 frames
// per second".
QString PinDialog::RateText(int duration) {
  return tr("%1 frames per second").arg(1e7 / duration, 0, 'f', 2);
}

PinDialog::PinDialog(VideoDevice* device, QWidget* parent)
    : QDialog(parent), formats_(device->FormatChoices()) {
  setWindowTitle(tr("Capture Format"));
  setObjectName(QStringLiteral("vqsPinDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  layout_ = new QComboBox(this);
  layout_->setObjectName(QStringLiteral("layoutBox"));
  size_ = new QComboBox(this);
  size_->setObjectName(QStringLiteral("sizeBox"));
  rate_ = new QComboBox(this);
  rate_->setObjectName(QStringLiteral("rateBox"));
  form->addRow(tr("&Pixel layout:"), layout_);
  form->addRow(tr("&Size:"), size_);
  form->addRow(tr("&Frame rate:"), rate_);
  // Many formats share a layout code, so each code is added only once.
  for (const VideoFormat& f : formats_) {
    if (layout_->findData(f.code) < 0)
      layout_->addItem(LayoutName(f.code), f.code);
  }
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!formats_.empty());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  if (formats_.empty())
    layout->addWidget(new QLabel(tr("The device offers no format."), this));
  layout->addWidget(buttons);

  const VideoFormat current = device->GetFormat();
  SelectData(layout_, current.code);
  FillSizes();
  SelectData(size_, SizeKey(current.width, current.height));
  // FillSizes already filled rates, but for the first size; they are filled again here so they
  // match the size just selected.
  FillRates();
  SelectData(rate_, current.duration);
  connect(layout_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] {
            // The size key is read before FillSizes clears the box, so the same size stays chosen
            // when the new layout offers it, else the first one.
            const int size = size_->currentData().toInt();
            FillSizes();
            SelectData(size_, size);
          });
  connect(size_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] {
            const int rate = rate_->currentData().toInt();
            FillRates();
            SelectData(rate_, rate);
          });
}

void PinDialog::FillSizes() {
  // The blocker stops clear and addItem from firing the size handler in the middle of a refill;
  // the caller selects afterwards, unblocked.
  const QSignalBlocker block(size_);
  size_->clear();
  const int code = layout_->currentData().toInt();
  for (const VideoFormat& f : formats_) {
    const int key = SizeKey(f.width, f.height);
    if (f.code == code && size_->findData(key) < 0)
      size_->addItem(SizeText(f.width, f.height), key);
  }
  FillRates();
}

void PinDialog::FillRates() {
  const QSignalBlocker block(rate_);
  rate_->clear();
  const int code = layout_->currentData().toInt();
  const int size = size_->currentData().toInt();
  for (const VideoFormat& f : formats_) {
    if (f.code == code && SizeKey(f.width, f.height) == size &&
        rate_->findData(f.duration) < 0)
      rate_->addItem(RateText(f.duration), f.duration);
  }
}

VideoFormat PinDialog::Chosen() const {
  const int size = size_->currentData().toInt();
  return VideoFormat{layout_->currentData().toInt(), size / 10000, size % 10000,
                     rate_->currentData().toInt()};
}

}  // namespace vqs
