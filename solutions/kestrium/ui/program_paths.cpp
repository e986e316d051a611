#include "program_paths.h"

#include <limits.h>
#include <unistd.h>

#include <QFile>

#include <string>

namespace program_paths {

QString ExecutablePath() {
  // readlink does not terminate and cuts silently: a result that fills the
  // buffer may be cut, so the buffer grows until the path fits.
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (n < 0) return QString();
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return QFile::decodeName(QByteArray::fromStdString(buffer));
    }
    if (buffer.size() >= (1u << 20)) return QString();
    buffer.resize(buffer.size() * 2);
  }
}

QString GetExeFolder() {
  const QString path = ExecutablePath();
  const int slash = path.lastIndexOf('/');
  if (slash < 0) return QString();
  // The root folder stays "/" rather than becoming empty.
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace program_paths
