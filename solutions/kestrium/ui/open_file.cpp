/*
 * Opens a path with the desktop's program for it; when none accepts it, shows a critical box
 * naming the path with native separators and returns false.
 */
#include "open_file.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "kestrium_globals.h"
#include "message_boxes.h"

namespace open_file {

// Separators are converted only for the message; Open hands the path unchanged to openUrl.
QString NoProgramText(const QString& path) {
  return QCoreApplication::translate("OpenFile",
                                     "No program to open \"%1\" was found.")
      .arg(QDir::toNativeSeparators(path));
}

bool Open(QWidget* parent, const QString& path) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
  message_boxes::Critical(parent, ProductTitle, NoProgramText(path));
  return false;
}

}  // namespace open_file
