// Binding of the core support plug-in library: its four exports, the
// exchange of the operation and host tables, and its Init.
#include "target/CoreModule.h"
#include "target/CoreModuleState.h"

#include "foundation/PluginLibrary.h"
#include "target/CorePluginHost.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Core {

using namespace detail;

namespace {

// The loader callback in force before a plug-in was bound; it comes back
// when the plug-in goes, so the program's own loads keep reporting.
LibraryLogCallback g_previousLoaderLog = nullptr;
bool g_loaderLogReplaced = false;

// The loader's messages reach the plug-in host's log as errors.
int LoaderLog(const char* text, MSG_FLAGS)
{
    Log(CORE_LOG_ERROR, text);
    return 0;
}

template <typename Fn>
Fn Export(void* library, const char* name)
{
    void* address = GetDllFunction(library, name);
    if (!address) {
        char text[160];
        std::snprintf(text, sizeof text, "invalid target core support plugin: required function '%s' not found.",
                      name);
        Log(CORE_LOG_ERROR, text);
    }
    return reinterpret_cast<Fn>(address);
}

} // namespace

int LoadPlugin(const CoreConfig* config)
{
    ModuleState& s = State();
    if (!config)
        return -1;
    if (!g_loaderLogReplaced) {
        g_previousLoaderLog = GetLibraryLogCallback();
        g_loaderLogReplaced = true;
    }
    SetLibraryLogCallback(LoaderLog);
    char path[CORE_PLUGIN_PATH_CAPACITY];
    std::memcpy(path, config->PluginPath, sizeof path);
    path[sizeof path - 1] = '\0';
    s.library = LoadLibraryAt(path);
    if (!s.library) {
        UnloadPlugin();
        return -1;
    }
    NoteCorePluginLibraryLoaded();
    if (LoadPluginFunctions() != 0 || InitPluginApi(config->CoreId) != 0) {
        UnloadPlugin();
        return -1;
    }
    if (!s.api.Init) {
        Log(CORE_LOG_ERROR, "Target core support plugin initialization failed: plugin API is missing init function");
        UnloadPlugin();
        return -1;
    }
    const int answer = s.api.Init(config);
    if (answer != 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Target core support plugin initialization failed: plugin API function 'Init' returned error "
                      "code %d",
                      answer);
        Log(CORE_LOG_ERROR, text);
        UnloadPlugin();
        return -1;
    }
    return 0;
}

int LoadPluginFunctions()
{
    ModuleState& s = State();
    // Every export is looked up, so each missing one is reported.
    s.getApi = Export<CORE_PLUGIN_GetAPI_Fn>(s.library, CORE_PLUGIN_GETAPI_NAME);
    s.setApi = Export<CORE_PLUGIN_SetAPI_Fn>(s.library, CORE_PLUGIN_SETAPI_NAME);
    s.getVersion = Export<CORE_PLUGIN_GetVersion_Fn>(s.library, CORE_PLUGIN_GETVERSION_NAME);
    s.getName = Export<CORE_PLUGIN_GetName_Fn>(s.library, CORE_PLUGIN_GETNAME_NAME);
    return s.getApi && s.setApi && s.getVersion && s.getName ? 0 : -1;
}

int InitPluginApi(U32 coreId)
{
    ModuleState& s = State();
    std::memset(&s.api, 0, sizeof(s.api));
    if (!s.getApi || s.getApi(&s.api, sizeof(s.api), coreId) != 0) {
        std::memset(&s.api, 0, sizeof(s.api));
        Log(CORE_LOG_ERROR, "Target core support plugin initialization failed: incompatible plugin API");
        return -1;
    }
    if (!s.setApi || s.setApi(GetCorePluginHostApi(), sizeof(CORE_PLUGIN_HOST_API)) != 0) {
        Log(CORE_LOG_ERROR, "Target core support plugin initialization failed: incompatible debugger API");
        return -1;
    }
    return 0;
}

void UnloadPlugin()
{
    ModuleState& s = State();
    if (g_loaderLogReplaced) {
        SetLibraryLogCallback(g_previousLoaderLog);
        g_previousLoaderLog = nullptr;
        g_loaderLogReplaced = false;
    }
    // The table goes first: nothing may call into the library once it is
    // being freed.
    std::memset(&s.api, 0, sizeof(s.api));
    s.getApi = nullptr;
    s.setApi = nullptr;
    s.getVersion = nullptr;
    s.getName = nullptr;
    if (s.library) {
        FreeLibraryAt(s.library);
        s.library = nullptr;
    }
}

bool IsPluginLoaded()
{
    return State().library != nullptr;
}

} // namespace Core
