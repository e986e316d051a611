/*
 * Defines the globals: the pointers start null and the texts empty until start-up sets them.
 */
#include "kestrium_globals.h"

VQDevice* TheDevice = nullptr;
VQSettings* TheSettings = nullptr;

QString ProductTitle;
QString ProductName;
QString CompanyName;
QString WebAddress;
QString ProductVersion;
QString LogoImagePath;
QString RightsNotice;

std::atomic<VQFrame*> MainFrame{nullptr};
