#pragma once
// Names, version and folders of the application. Folder texts use "/".
#include <QString>

QString OrganizationName();
// "Quelt", then " - The Traxo Debugger" with the title, then a blank and the
// version text with the version.
QString GetApplicationName(bool withVersion, bool withTitle);
QString GetVersionText();
// major * 10000 + minor * 100 + revision
unsigned GetVersionNumber();
// "" for 0 or less, "a".."z" for 1..26, "z" and revision - 26 as at least
// two decimal digits above.
QString RevisionLetters(int revision);

// Creation date (yyyy-MM-dd) and time of day (hh:mm:ss) of the program
// file; its modification time where the file system keeps no birth time.
QString GetBuildDate();
QString GetBuildTime();

// Canonical folder of the program file, without a trailing "/". Computed
// once.
QString GetInstallDir();
// The per-user data folder (crash reports): the desktop's generic data
// folder followed by "/MORVIK/Quelt".
QString GetAppDataDir();
// Sub-folders of the installation folder, each with a trailing "/".
QString GetConfigDir();
QString GetLibDir();
QString GetDocDir();
// The user guide's file name; it ships in GetDocDir().
QString UserGuideFileName();
QString GetPluginDir();
// The RTOS awareness plug-ins and scripts the program ships, by name.
QString GetRtosPluginDir();
QString GetPeripheralsDir();
QString GetCpuDir();
// Folder of the open project file.
QString GetProjectDir();
