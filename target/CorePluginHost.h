#pragma once
// The host side of the core support plug-in contract: which plug-in file
// serves a core, where it is found (project setting, default, or the user's
// choice), the configuration record, and the initialisation, reconfiguration
// and deinitialisation of the plug-in under one mutex. The nine host
// callbacks the plug-in is handed are in CorePluginHostCallbacks.cpp.
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

#include <QByteArray>
#include <QString>

// The message flags of the host's own errors and warnings in the log.
constexpr U32 kCorePluginHostErrorFlags = 0x2044;
constexpr U32 kCorePluginHostWarningFlags = 0x2012;

// ---- Plug-in file --------------------------------------------------------
// File name of the plug-in for a core id ("libQuelt_Arm.so"), empty when
// the core's family has none.
QString CorePluginFileName(U32 coreId);
// The folder the default plug-in files are looked for in: the Core folder
// beside the program, where the build puts them.
QString CorePluginFolder();
// Another folder for the default files (tests, relocated installations);
// empty returns to the standard one.
void SetCorePluginFolder(const QString& folder);

// 0 with the default path, or -1 with an empty text when the core id
// selects no plug-in.
int SelectCorePluginFile(U32 coreId, QString* path);
// Whether the file names (after the last "/" or "\") are equal ignoring
// case; folders are not compared.
bool IsSameCorePluginFile(const QString& a, const QString& b);
bool IsProjectCorePluginDefault(U32 coreId);
// 0 with the project's plug-in path, -1 when the project names none.
int GetCorePluginPath(U32 coreId, QString* path);
// 0 with the path the user chose, -1 when not interactive or cancelled.
int AskCorePluginLocation(QString* path);
int LocateCorePlugin(U32 coreId, QString* path);
// 0 when the core id is known and the path names an existing regular file;
// otherwise -1 after a project warning.
int CheckCorePluginFile(const CoreConfig& config);

// The configuration record for a core id as the host builds it (device byte
// orders, register name format, the located path).
CoreConfig BuildCorePluginConfig(U32 coreId);

// ---- Life cycle (user-interface thread) ----------------------------------
// 2 reconfigured, 1 the plug-in's Reconfigure answered 1, 0 loaded, -1 failed.
int SetupCorePlugin(U32 coreId);
int ReconfigureCorePlugin();
int InitCorePlugin(const CoreConfig& config);
int DeinitCorePlugin();

bool IsCorePluginLoaded();
U32 GetCurrentCoreId();
QString GetCurrentCorePluginPath();
// How many times a plug-in library has been bound since start-up.
U32 GetCorePluginLoadCount();
// Called by the core module each time it has bound a library.
void NoteCorePluginLibraryLoaded();

// ---- Inputs of the host ----------------------------------------------------
// Whether the location dialog may be shown.
void SetCorePluginInteractive(bool interactive);
bool IsCorePluginInteractive();
// The project's core plug-in path (Project.SetCorePlugin); empty: none.
void SetProjectCorePluginPath(const QString& path);
QString GetProjectCorePluginPath();
// The device's data and code byte orders (1 = big endian) for the next
// configuration record.
void SetCoreDeviceByteOrders(U32 dataByteOrder, U32 codeByteOrder);

// ---- Host callbacks ----------------------------------------------------------
// The constant table handed to CORE_PLUGIN_SetAPI.
const CORE_PLUGIN_HOST_API* GetCorePluginHostApi();

int CoreHostGetItemRange(uint64_t address, const char** name, uint64_t* start, uint64_t* end);
int CoreHostGetSymbolAt(uint64_t address, const char** name, uint64_t* start, uint64_t* end);
int CoreHostReadMem(uint64_t address, uint32_t length, uint8_t* destination);
int CoreHostGetRegTables(CoreRegTable** frames);
int CoreHostReadFrameReg(const uint32_t* frameNo, uint32_t reg, uint32_t unused, uint64_t* value);
int CoreHostLogMessage(const char* text, int severity);
int CoreHostPrintInstAsm(uint64_t address, uint32_t size, uint32_t mode, uint32_t flag, char* buffer,
                         uint32_t capacity);
int CoreHostGetInstInfo(uint64_t address, uint32_t size, uint32_t mode, uint32_t flag, INST_INFO* info);
// The target part of CoreHostReadMem: the data manager's memory image, then
// the target itself when it can be read now.
int CoreHostReadMemCached(uint64_t address, uint32_t length, uint8_t* destination);
// The memory zone of those reads; null for the default zone.
QByteArray CoreHostReadMemZone();
