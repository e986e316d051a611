/*
 * Writes or removes an XDG desktop entry that starts this executable with "start" in the user's
 * session. The executable's path is checked, quoted as one Exec argument, its percent signs
 * doubled, and the whole value escaped as a desktop-file string before the text is written
 * atomically under the generic config location. Removing an entry that is not there counts as
 * success.
 */
#include "autostart.h"

#include <errno.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "autostart_entry.h"
#include "port/atomic_file.h"
#include "port/log.h"
#include "program_paths.h"

namespace autostart {

namespace {

// One argument of an Exec key, in double quotes, with the four characters
// that keep a meaning inside them escaped.
QString QuoteArgument(const QString& argument) {
  // For example, /a"b$c becomes "/a\"b\$c", quotes included.
  QString quoted(QLatin1Char('"'));
  for (const QChar c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The escapes of a string value, applied after the quoting: a backslash
// of the quoting becomes two in the file.
QString EscapeStringValue(const QString& value) {
  QString escaped;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\': escaped += QLatin1String("\\\\"); break;
      // Newlines, tabs and returns, which Representable lets through, become two-character escapes
      // so that the Exec value stays on one line.
      case '\n': escaped += QLatin1String("\\n"); break;
      case '\t': escaped += QLatin1String("\\t"); break;
      case '\r': escaped += QLatin1String("\\r"); break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

bool Representable(const QString& path) {
  if (path.isEmpty()) return false;
  // A path that is not valid UTF-8 cannot be written in the entry, which
  // is UTF-8, without changing it.
  if (QFile::decodeName(QFile::encodeName(path)) != path ||
      path.contains(QChar::ReplacementCharacter)) {
    return false;
  }
  for (const QChar c : path) {
    const bool escapable = c == '\n' || c == '\t' || c == '\r';
    // Other characters below 0x20 and DEL are not escaped by EscapeStringValue, so a path holding
    // one is refused.
    if ((c.unicode() < 0x20 || c.unicode() == 0x7f) && !escapable) return false;
  }
  return true;
}

}  // namespace

QString EntryPath() {
  return QStandardPaths::writableLocation(
             QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/kestrium.desktop");
}

QString ExecValue(const QString& executablePath) {
  if (!Representable(executablePath)) return QString();
  QString exec = QuoteArgument(executablePath);
  // Done after the quoting and before the string escapes: /tmp/50% becomes "/tmp/50%%", since a
  // single % would be read as a field code.
  exec.replace(QLatin1Char('%'), QLatin1String("%%"));
  // " start" stays outside the quotes, so it is a second argument.
  return EscapeStringValue(exec + QLatin1String(" start"));
}

QString EntryText(const QString& executablePath) {
  const QString exec = ExecValue(executablePath);
  // An empty value means the path was refused; no entry text is built.
  if (exec.isEmpty()) return QString();
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Version=1.4\n"
             "Name=Kestrium\n"
             "Comment=Video capture, recording and live streaming\n"
             "Exec=%1\n"
             "Icon=kestrium\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(exec);
}

bool WriteEntry(const QString& entryPath, const QString& executablePath) {
  const QString text = EntryText(executablePath);
  if (text.isEmpty()) {
    port::LogError(
        "the program's path cannot be written in an autostart entry");
    return false;
  }
  // Makes the autostart folder when it is missing; a failure here returns false without a log
  // line.
  if (!QDir().mkpath(QFileInfo(entryPath).path())) return false;
  const QByteArray bytes = text.toUtf8();
  return port::WriteFileAtomically(QFile::encodeName(entryPath).toStdString(),
                                   bytes.constData(),
                                   static_cast<size_t>(bytes.size()));
}

bool RemoveEntry(const QString& entryPath) {
  // errno is read only when unlink fails; an entry that was already absent counts as removed.
  return unlink(QFile::encodeName(entryPath).constData()) == 0 ||
         errno == ENOENT;
}

bool SetEnabled(bool on) {
  if (!on) return RemoveEntry(EntryPath());
  return WriteEntry(EntryPath(), program_paths::ExecutablePath());
}

}  // namespace autostart
