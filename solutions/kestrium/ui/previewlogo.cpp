#include "previewlogo.h"

#include <QFileInfo>
#include <QPainter>

// In the resources of the user interface (capture_images.qrc).
const char PreviewLogo::kBuiltInLogo[] = ":/images/logo.jpg";

QPixmap PreviewLogo::LoadLogo(const QString& brandingImage) {
  if (!brandingImage.isEmpty() && QFileInfo(brandingImage).isFile()) {
    QPixmap own(brandingImage);
    // A branding file naming something that is no picture shows the
    // built-in logo rather than nothing.
    if (!own.isNull()) return own;
  }
  return QPixmap(QString::fromLatin1(kBuiltInLogo));
}

PreviewLogo::PreviewLogo(const QPixmap& logo, QWidget* parent)
    : QWidget(parent), logo_(logo) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect PreviewLogo::PictureRect() const {
  if (logo_.isNull() || width() <= 0 || height() <= 0) return QRect();
  const QSize fitted = logo_.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(
      QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
      fitted);
}

void PreviewLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QRect target = PictureRect();
  if (target.isEmpty()) return;
  if (scaled_.size() != target.size()) {
    // Scaled by a painter (bilinear) rather than QPixmap::scaled, whose
    // smooth scaling hands the rows to Qt's thread pool: a logo needs no
    // threads, and the paint stays on the GUI thread alone.
    scaled_ = QPixmap(target.size());
    scaled_.fill(Qt::black);
    QPainter scaler(&scaled_);
    scaler.setRenderHint(QPainter::SmoothPixmapTransform);
    scaler.drawPixmap(scaled_.rect(), logo_);
  }
  painter.drawPixmap(target.topLeft(), scaled_);
}
