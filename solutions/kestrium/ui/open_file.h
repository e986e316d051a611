// Opening a recording, a snapshot or a folder with the desktop's program
// for it. Where the desktop has none (no handler for the type, or no
// xdg-open at all) the user is told so in a message box that names the
// file, instead of nothing visible happening.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_OPEN_FILE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_OPEN_FILE_H_

#include <QString>

class QWidget;

namespace open_file {

// Hands path to the desktop as a file URL (no shell ever reads the name).
// False, after the message box (parent: parent), when nothing opened it.
bool Open(QWidget* parent, const QString& path);

// The message's text for path.
QString NoProgramText(const QString& path);

}  // namespace open_file

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_OPEN_FILE_H_
