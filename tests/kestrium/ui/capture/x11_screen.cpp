/*
 * Drives the screen from outside the application and reads it back by pixel. xdotool runs as a
 * child process with a ten-second limit to move the pointer, click and type, and import grabs the
 * whole root window into the artifact folder. The saved picture is converted to RGB32 so that
 * pixel() yields plain RGB values. Both pixel tests clip the rectangle to the image and sample it
 * on a coarse grid, so any part of a rectangle off screen is simply not counted.
 */
#include "kestrium/ui/capture/x11_screen.h"

#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "kestrium/ui/common/qt_test_env.h"

namespace capture_test {

namespace {

const QRgb kBarColours[] = {qRgb(255, 255, 0), qRgb(0, 255, 255),
                            qRgb(0, 255, 0),   qRgb(255, 0, 255),
                            qRgb(255, 0, 0),   qRgb(0, 0, 255)};

}  // namespace

bool XDo(const QStringList& args) {
  std::vector<std::string> argv{"xdotool"};
  for (const QString& a : args) argv.push_back(a.toStdString());
  return testing_support::RunProcess(argv, 10000).exitCode == 0;
}

bool ClickAt(const QPoint& p, int clicks) {
  // Button 1 is pressed clicks times with 80 ms between presses; the double-click test passes 2.
  return XDo({"mousemove", QString::number(p.x()), QString::number(p.y()),
              "click", "--repeat", QString::number(clicks), "--delay", "80",
              "1"});
}

bool Key(const QString& key) { return XDo({"key", key}); }

QImage Screenshot(const QString& name) {
  const std::string path = ui_test::ArtifactDir() + "/" + name.toStdString();
  // A failed or timed-out grab returns a null image, which callers check with isNull().
  if (testing_support::RunProcess({"import", "-window", "root", path}, 20000)
          .exitCode != 0) {
    return QImage();
  }
  return QImage(QString::fromStdString(path))
      .convertToFormat(QImage::Format_RGB32);
}

QRect GlobalRect(const QWidget* w) {
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 40 &&
         std::abs(qGreen(a) - qGreen(b)) < 40 &&
         std::abs(qBlue(a) - qBlue(b)) < 40;
}

int BarColoursIn(const QImage& shot, const QRect& r) {
  int counts[6] = {};
  int total = 0;
  const QRect inside = r.intersected(shot.rect());
  // Only the upper half of r is read, every third pixel each way; a 300 x 200 rect gives 100
  // columns by 34 rows, 3400 samples.
  for (int y = inside.top(); y < inside.top() + inside.height() / 2; y += 3) {
    for (int x = inside.left(); x <= inside.right(); x += 3) {
      const QRgb p = shot.pixel(x, y);
      ++total;
      for (int i = 0; i < 6; ++i) {
        if (Near(p, kBarColours[i])) ++counts[i];
      }
    }
  }
  int found = 0;
  for (int c : counts) {
    // A colour needs at least 3 % of the samples: 102 of 3400. An empty intersection leaves total
    // at 0 and the count at 0.
    if (total > 0 && c * 100 >= total * 3) ++found;
  }
  return found;
}

double ShareOf(const QImage& shot, const QRect& r, QRgb colour) {
  const QRect inside = r.intersected(shot.rect());
  int near = 0, total = 0;
  // Every second pixel, both bounds inclusive; no overlap with the image returns 0.0.
  for (int y = inside.top(); y <= inside.bottom(); y += 2) {
    for (int x = inside.left(); x <= inside.right(); x += 2) {
      ++total;
      if (Near(shot.pixel(x, y), colour)) ++near;
    }
  }
  return total > 0 ? static_cast<double>(near) / total : 0.0;
}

}  // namespace capture_test
