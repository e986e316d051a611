// The picture shown over the preview surface when there is no live
// picture: the branding file's image, or the built-in logo. It is drawn as
// a pixmap, scaled to the widget with its aspect kept and centred on
// black; the path is never read as anything but a file name (no style
// sheet), whatever characters it holds.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_PREVIEWLOGO_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_PREVIEWLOGO_H_

#include <QPixmap>
#include <QString>
#include <QWidget>

class PreviewLogo : public QWidget {
  Q_OBJECT

 public:
  // The built-in logo, in the program's resources.
  static const char kBuiltInLogo[];

  // The picture to show for the branding image path: the file when it
  // exists and holds an image, else the built-in logo.
  static QPixmap LoadLogo(const QString& brandingImage);

  explicit PreviewLogo(const QPixmap& logo, QWidget* parent = nullptr);

  const QPixmap& logo() const { return logo_; }
  // Where the picture goes in a widget of this size: the largest rectangle
  // of the logo's aspect that fits, centred.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap logo_;
  // The logo at the size last drawn, so a repaint does not scale again.
  QPixmap scaled_;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_PREVIEWLOGO_H_
