// The pieces of the autostart entry (autostart.h), apart for the tests:
// where it lives, and the file's text with the executable's path quoted as
// the desktop-entry format asks.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_AUTOSTART_ENTRY_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_AUTOSTART_ENTRY_H_

#include <QString>

namespace autostart {

// $XDG_CONFIG_HOME/autostart/kestrium.desktop (~/.config when the variable
// is unset).
QString EntryPath();

// The Exec value: the path as one quoted argument, then " start". Inside
// the quotes '"', '`', '$' and '\' are escaped with a backslash, '%' is
// doubled, and the result is escaped once more as a string value ('\'
// doubled, line breaks and tabs as \n, \r, \t). Empty when the path cannot
// be written in a desktop entry at all (empty, not UTF-8, or holding other
// control characters).
QString ExecValue(const QString& executablePath);

// The whole entry; empty when ExecValue is.
QString EntryText(const QString& executablePath);

// Writes the entry for this executable at entryPath, atomically (a reader
// sees the old file or the new one), creating the folder when missing.
bool WriteEntry(const QString& entryPath, const QString& executablePath);

// Removes the entry; true when none is left.
bool RemoveEntry(const QString& entryPath);

}  // namespace autostart

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_AUTOSTART_ENTRY_H_
