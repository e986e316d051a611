// What the Capture tab's X11 suite does as a person: xdotool moves, clicks
// and types on the private X server, import takes the whole screen, and
// the screenshots are read by pixel.
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_CAPTURE_X11_SCREEN_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_CAPTURE_X11_SCREEN_H_

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QStringList>

class QWidget;

namespace capture_test {

// Runs xdotool with the arguments; true when it succeeded.
bool XDo(const QStringList& args);
bool ClickAt(const QPoint& p, int clicks = 1);
bool Key(const QString& key);

// The whole screen, kept under name in the build folder; null when import
// failed.
QImage Screenshot(const QString& name);

QRect GlobalRect(const QWidget* w);

// Channels within 40 of each other.
bool Near(QRgb a, QRgb b);
// How many of the six saturated bar colours of the synthetic picture cover
// at least 3 % of the upper half of r (the bars fill the upper three
// quarters of the picture).
int BarColoursIn(const QImage& shot, const QRect& r);
// Share (0..1) of the pixels of r near colour.
double ShareOf(const QImage& shot, const QRect& r, QRgb colour);

}  // namespace capture_test

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_CAPTURE_X11_SCREEN_H_
