// Where the running program lives. The executable's folder is where the
// branding file and Qt's plugin folder are looked for; its full path is
// what the autostart entry runs.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_PROGRAM_PATHS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_PROGRAM_PATHS_H_

#include <QString>

namespace program_paths {

// The absolute path of the running executable, read from /proc/self/exe
// (so it needs no QCoreApplication); empty when that cannot be read.
QString ExecutablePath();

// The executable's folder, without a final separator; empty when the path
// cannot be read.
QString GetExeFolder();

}  // namespace program_paths

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_PROGRAM_PATHS_H_
