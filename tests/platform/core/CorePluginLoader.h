#pragma once
// Loads a core support plug-in from the build's Core/ folder the way the
// debugger does: dlopen, the four exports, the operation table.
#include <QString>

#include "platform/core/CorePluginApi.h"

struct LoadedCorePlugin {
    void* handle = nullptr;
    CORE_PLUGIN_GetAPI_Fn getApi = nullptr;
    CORE_PLUGIN_SetAPI_Fn setApi = nullptr;
    CORE_PLUGIN_GetVersion_Fn getVersion = nullptr;
    CORE_PLUGIN_GetName_Fn getName = nullptr;
    CORE_PLUGIN_API api{};
    QString error;

    bool ok() const { return handle && getApi && setApi && getVersion && getName; }
};

// "Quelt_Arm" or "Quelt_RISCV". The library stays loaded for the process.
LoadedCorePlugin LoadCorePlugin(const char* baseName);

// Loads, exchanges the tables (with the fake host) and initialises the
// plug-in for a core id; the result's error says what failed.
LoadedCorePlugin SetUpCorePlugin(const char* baseName, uint32_t coreId, uint32_t regNameFormat = CORE_REG_NAMES_ABI);

// The checks the debugger makes on a static core description; an empty
// text when it passes, else the first failure.
QString CheckStaticCoreInfo(const CoreStaticInfo& info);
