#pragma once
// The host of RTOS awareness plug-in libraries: loads one library with
// QLibrary, binds its four exports, exchanges the debugger's service table
// and the plug-in's entry point table, and calls the entry points for the
// rest of the system through wrappers that log every result. At most one
// library is loaded; its records are kept under the plug-in number 1.
// User-interface thread only.
#include "platform/rtos/RtosPluginApi.h"

#include <QString>

bool LoadOsPlugin(const QString& path);
bool UnloadOsPlugin(int plugin);
bool UnloadAllOsPlugins();
bool IsOsPluginLoaded();
QString GetOsPluginName();
QString GetOsPluginFile();
QString GetOsPluginMessage();

// -1 when the entry point is missing; else its result, logged.
int OsPluginOnDebugEnd();
// 0 without calling while a debug session is reported to the plug-in.
int OsPluginOnDebugStart();
int OsPluginOnUpdate(unsigned int argument);
int OsPluginGetTaskRegs(unsigned int task, uint64_t* values, unsigned char* states, const char* names, int count);
int OsPluginGetTaskRegsV2(unsigned int task, uint64_t* values, unsigned char* states, const char* names, int count);
// OnInit when the library has one: false without calling when it has none.
bool OsPluginOnInit(int* result);
// The addresses where task switches complete (at most 19); -1 without the
// entry point or when the plug-in reports none.
int OsPluginGetContextSwitchInfo(RtosContextSwitchInfo* info);

// The entry point table as the plug-in filled it (tests look at it).
const OsPluginApi& GetOsPluginApi();
// The service table handed to plug-ins.
const DebuggerApi* GetDebuggerApi();
// What the optional export PLUGIN_SetMemoryQuery is handed.
RtosDeclaredMemoryFn GetDeclaredMemoryQuery();
// The core name text the register calls carry (at most 63 characters).
void SetOsPluginCoreName(const QByteArray& name);
// Whether an RTOS awareness script or plug-in library is loaded.
bool IsRtosPluginActive();
