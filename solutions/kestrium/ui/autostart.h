// The program's start with the user's session: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/kestrium.desktop, that runs this executable
// with the argument "start".
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_AUTOSTART_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_AUTOSTART_H_

namespace autostart {

// Writes the entry (on) or removes it (off). False when that failed.
bool SetEnabled(bool on);

}  // namespace autostart

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_AUTOSTART_H_
