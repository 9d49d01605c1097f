/*
 * Loads a plug-in library, swaps function tables with it and forwards debugger events to it. The
 * state sits in one static record: LoadOsPlugin fills it, UnloadOsPlugin clears it, and the
 * wrappers and getters read it. A zeroed entry point table means that nothing can be called, so
 * each wrapper tests its pointer first and the table is zeroed before a library is let go. The
 * debugger's own table is handed over before the plug-in is asked for its entry points.
 */
#include "scripting/OsPluginHost.h"

#include "commands/ScriptCommandServices.h"
#include "foundation/MessageLog.h"
#include "scripting/plugins/CJavaScriptManager.h"

#include <QLibrary>
#include <QMap>

#include <cstring>

namespace {

constexpr int kPlugin = 1;
constexpr int kNameBufferSize = 500;

// The maps are keyed by plug-in number. A library that failed after binding can have a file entry
// without a loaded entry, so the file entry alone does not mean that it can be used.
struct OsPluginRecords {
    QMap<int, QString> file;
    QMap<int, QString> name;
    QMap<int, QString> message;
    QMap<int, int> version;
    QMap<int, bool> loaded;
    bool sessionReported = false;
    OsPluginApi api{};
    char coreName[64] = {};
};

OsPluginRecords& Records()
{
    static OsPluginRecords records;
    return records;
}

int Logged(const char* entry, int result)
{
    WriteLogVerbose(QLatin1String(entry) + QStringLiteral(" returns ") + QString::number(result));
    return result;
}

// Keeps the text for GetOsPluginMessage and returns false, so that a failing step of the load can
// return it directly.
bool Fail(const QString& text)
{
    Records().message.insert(kPlugin, text);
    WriteLogWarning(text);
    return false;
}

// A library that failed after it was bound is let go at once: none of its
// entry points is ever called.
bool FailBound(QLibrary& library, const QString& text)
{
    // The table goes first: its pointers lead into the library and would dangle after the unload.
    std::memset(&Records().api, 0, sizeof(OsPluginApi));
    library.unload();
    return Fail(text);
}

} // namespace

bool LoadOsPlugin(const QString& path)
{
    OsPluginRecords& r = Records();
    WriteLogVerbose(QStringLiteral("Unloading previous plugin"));
    // Also clears what an earlier failed load left in the records, since the path is stored before
    // the later checks run.
    if (r.file.contains(kPlugin))
        UnloadOsPlugin(kPlugin);
    WriteLogVerbose(QStringLiteral("Loading plugin from ") + path);
    // Destroying a QLibrary object does not unload the library, so the entry points stay callable
    // after this local is gone.
    QLibrary library(path);
    if (!library.load())
        return Fail(QStringLiteral("Plugin libary was not found or could not be loaded"));
    const auto setApi = reinterpret_cast<PLUGIN_SetAPIFn>(library.resolve("PLUGIN_SetAPI"));
    const auto getApi = reinterpret_cast<PLUGIN_GetAPIFn>(library.resolve("PLUGIN_GetAPI"));
    const auto getVersion = reinterpret_cast<PLUGIN_GetVersionFn>(library.resolve("PLUGIN_GetVersion"));
    const auto getName = reinterpret_cast<PLUGIN_GetNameFn>(library.resolve("PLUGIN_GetName"));
    if (!setApi || !getApi || !getVersion || !getName)
        return FailBound(library, QStringLiteral("Plugin does not provide all required functions"));
    r.file.insert(kPlugin, path);
    char name[kNameBufferSize] = {};
    if (getName(name, kNameBufferSize) != 0) {
        r.name.insert(kPlugin, QString());
        return FailBound(library, QStringLiteral("Plugin does not provide a valid name"));
    }
    // The plug-in may have filled the whole buffer without a terminator.
    name[kNameBufferSize - 1] = 0;
    r.name.insert(kPlugin, QString::fromLatin1(name));
    int version = 0;
    // A failing version query does not stop the load; version 0 is recorded instead.
    r.version.insert(kPlugin, getVersion(&version) == 0 ? version : 0);
    setApi(GetDebuggerApi());
    if (const auto setMemoryQuery = reinterpret_cast<PLUGIN_SetMemoryQueryFn>(library.resolve("PLUGIN_SetMemoryQuery")))
        setMemoryQuery(GetDeclaredMemoryQuery());
    // Entries that the plug-in leaves alone stay null, which the wrappers take as a missing entry
    // point.
    std::memset(&r.api, 0, sizeof r.api);
    r.api.count = RTOS_PLUGIN_API_COUNT;
    if (getApi(&r.api, RTOS_PLUGIN_API_COUNT) < 0)
        return FailBound(library, QStringLiteral("Plugin does not provide required API structure"));
    r.loaded.insert(kPlugin, true);
    return true;
}

// A number other than 1 has no file record, so nothing is unloaded and the result is false.
bool UnloadOsPlugin(int plugin)
{
    OsPluginRecords& r = Records();
    if (plugin == kPlugin) {
        std::memset(&r.api, 0, sizeof r.api);
        r.sessionReported = false;
    }
    bool result = false;
    const QString path = r.file.value(plugin);
    if (!path.isEmpty()) {
        QLibrary library(path);
        result = library.unload();
    }
    r.file.remove(plugin);
    r.name.remove(plugin);
    r.message.remove(plugin);
    r.version.remove(plugin);
    r.loaded.remove(plugin);
    WriteLogVerbose(QStringLiteral("Plugin unloaded."));
    return result;
}

bool UnloadAllOsPlugins()
{
    OsPluginRecords& r = Records();
    UnloadOsPlugin(kPlugin);
    r.file.clear();
    r.name.clear();
    r.message.clear();
    r.version.clear();
    r.loaded.clear();
    return true;
}

bool IsOsPluginLoaded()
{
    return Records().loaded.value(kPlugin, false);
}

QString GetOsPluginName()
{
    return Records().name.value(kPlugin);
}

QString GetOsPluginFile()
{
    return Records().file.value(kPlugin);
}

QString GetOsPluginMessage()
{
    return Records().message.value(kPlugin);
}

int OsPluginOnDebugEnd()
{
    OsPluginRecords& r = Records();
    // Cleared even when the entry point is missing, so that the next debug start is reported
    // again.
    r.sessionReported = false;
    if (!r.api.OnDebugEnd)
        return -1;
    return Logged("OnDebugEnd", r.api.OnDebugEnd());
}

int OsPluginOnDebugStart()
{
    OsPluginRecords& r = Records();
    if (r.sessionReported)
        return 0;
    // Set before the entry point is looked up: without OnDebugStart the first call returns -1 and
    // further calls in the same session return 0.
    r.sessionReported = true;
    if (!r.api.OnDebugStart)
        return -1;
    return Logged("OnDebugStart", r.api.OnDebugStart());
}

int OsPluginOnUpdate(unsigned int argument)
{
    OsPluginRecords& r = Records();
    if (!r.api.OnUpdate || IsMainWindowClosing())
        return -1;
    return Logged("OnUpdate", r.api.OnUpdate(argument));
}

int OsPluginGetTaskRegs(unsigned int task, uint64_t* values, unsigned char* states, const char* names, int count)
{
    OsPluginRecords& r = Records();
    if (!r.api.GetTaskRegs)
        return -1;
    return Logged("GetTaskRegs", r.api.GetTaskRegs(task, r.coreName, values, states, names, count));
}

int OsPluginGetTaskRegsV2(unsigned int task, uint64_t* values, unsigned char* states, const char* names, int count)
{
    OsPluginRecords& r = Records();
    if (!r.api.GetTaskRegsV2)
        return -1;
    return Logged("GetTaskRegsV2", r.api.GetTaskRegsV2(task, r.coreName, values, states, names, count));
}

bool OsPluginOnInit(int* result)
{
    OsPluginRecords& r = Records();
    if (!r.api.OnInit)
        return false;
    const int answer = r.api.OnInit();
    if (result)
        *result = answer;
    return true;
}

int OsPluginGetContextSwitchInfo(RtosContextSwitchInfo* info)
{
    OsPluginRecords& r = Records();
    if (!r.api.pfGetContextSwitchInfo || !info)
        return -1;
    // A plug-in that fills only part of the structure leaves zeros, not old values, in the rest.
    std::memset(info, 0, sizeof *info);
    const int result = Logged("pfGetContextSwitchInfo", r.api.pfGetContextSwitchInfo(info));
    // The count comes from the plug-in; capping it keeps a caller that loops over the addresses
    // inside the array.
    if (info->count > RTOS_CONTEXT_SWITCH_ADDRS)
        info->count = RTOS_CONTEXT_SWITCH_ADDRS;
    return result;
}

const OsPluginApi& GetOsPluginApi()
{
    return Records().api;
}

void SetOsPluginCoreName(const QByteArray& name)
{
    char* text = Records().coreName;
    // 63 characters plus the terminator fill coreName: of a 70-byte name the first 63 are kept.
    const qsizetype n = std::min<qsizetype>(name.size(), 63);
    std::memcpy(text, name.constData(), size_t(n));
    text[n] = 0;
}

bool IsRtosPluginActive()
{
    return CJavaScriptManager::Instance()->GetContext(CJavaScriptManager::RTOS_SCRIPT) || IsOsPluginLoaded();
}
