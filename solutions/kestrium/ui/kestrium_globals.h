// The program's globals: the one engine and settings object, the identity
// texts start-up fills from the branding file, and the main window.
//
// Start-up (main) creates the settings, then the engine, before the window,
// and destroys them in the reverse order after the event loop; tests set
// the two pointers to objects of their own. Everything here is read and
// written on the GUI thread, except MainFrame, which the instance-command
// listener reads (start-up sets it before starting the listener and clears
// it after joining it).
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_KESTRIUM_GLOBALS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_KESTRIUM_GLOBALS_H_

#include <QString>

#include <atomic>

class VQDevice;
class VQFrame;
class VQSettings;

extern VQDevice* TheDevice;
extern VQSettings* TheSettings;

// Identity texts, empty until start-up fills them.
extern QString ProductTitle;  // "%1 %2" of ProductName and ProductVersion
extern QString ProductName;
extern QString CompanyName;
extern QString WebAddress;
extern QString ProductVersion;
extern QString LogoImagePath;
extern QString RightsNotice;

extern std::atomic<VQFrame*> MainFrame;

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_KESTRIUM_GLOBALS_H_
