// Choosing, locating, configuring and (re)initialising the core support
// plug-in.
#include "target/CorePluginHost.h"

#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "target/CoreModuleServices.h"
#include "target/CoreModule.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr int kMaxNotFoundText = 256;
constexpr U32 kFamilyRiscV = 19;

// The atomic members are the ones the getters read without taking pluginMutex. That mutex
// serialises the calls into the core module; the path and option members are plain values with no
// lock of their own.
struct HostState {
    QMutex pluginMutex;
    std::atomic<bool> loaded{false};
    std::atomic<U32> currentCoreId{0};
    QString currentPath;
    bool interactive = false;
    bool chosenByDialog = false;
    QString projectPath;
    QString folderOverride;
    U32 dataByteOrder = 0;
    U32 codeByteOrder = 0;
    std::atomic<U32> loadCount{0};
};

HostState& Host()
{
    // Being local to the function, the state is built on first use, so callers in other source
    // files do not depend on the order of static initialisation.
    static HostState state;
    return state;
}

// The plug-in is swapped only while the device thread is between batches.
std::unique_lock<std::recursive_mutex> LockDeviceThread()
{
    // The mutex is recursive, so a thread that already holds it can come through here again
    // without blocking itself.
    if (std::recursive_mutex* m = CoreServices().DeviceThreadLock())
        return std::unique_lock<std::recursive_mutex>(*m);
    // Without a device thread mutex the returned lock owns nothing, and callers can hold it just
    // the same.
    return {};
}

QString FileNameOf(const QString& path)
{
    // Both searches give -1 when nothing is found, so a bare file name is cut at 0 and returned
    // whole. In "C:\a/b.so" the later separator is at 4, which leaves "b.so".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

bool IsRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

void CopyPath(CoreConfig& config, const QString& path)
{
    const QByteArray bytes = path.toLocal8Bit();
    // One byte is held back for the terminator. A longer path is cut at the field's size less one,
    // and the memset supplies the zeros after it.
    const size_t n = std::min<size_t>(size_t(bytes.size()), sizeof config.PluginPath - 1);
    std::memset(config.PluginPath, 0, sizeof config.PluginPath);
    std::memcpy(config.PluginPath, bytes.constData(), n);
}

QString PathOf(const CoreConfig& config)
{
    // The length is bounded by the field's size, so the read ends inside the record even if no
    // terminator is there.
    return QString::fromLocal8Bit(config.PluginPath, int(strnlen(config.PluginPath, sizeof config.PluginPath)));
}

} // namespace

// ---------------------------------------------------------------- Plug-in file

QString CorePluginFileName(U32 coreId)
{
    const U32 family = CORE_ID_FAMILY(coreId);
    QString base;
    // Several core families share the Arm plug-in, so moving between them can be a reconfiguration
    // instead of a reload. Family 13 lies in neither range and gets the empty name, which
    // SelectCorePluginFile turns into -1.
    if (family == 3 || (family >= 6 && family <= 12) || family == 14 || family == 15 || family == 20)
        base = QStringLiteral("libQuelt_Arm");
    else if (family == kFamilyRiscV)
        base = QStringLiteral("libQuelt_RISCV");
    else
        return {};
    return base + QLatin1Char('.') + LibraryFileSuffix();
}

QString CorePluginFolder()
{
    const HostState& h = Host();
    if (!h.folderOverride.isEmpty())
        return h.folderOverride;
    return GetInstallDir() + QLatin1String("/Core");
}

void SetCorePluginFolder(const QString& folder)
{
    Host().folderOverride = folder;
}

int SelectCorePluginFile(U32 coreId, QString* path)
{
    const QString name = CorePluginFileName(coreId);
    if (name.isEmpty()) {
        if (path)
            path->clear();
        return -1;
    }
    if (path)
        *path = NormalizePath(CorePluginFolder() + QLatin1Char('/') + name);
    return 0;
}

bool IsSameCorePluginFile(const QString& a, const QString& b)
{
    return FileNameOf(a).compare(FileNameOf(b), Qt::CaseInsensitive) == 0;
}

bool IsProjectCorePluginDefault(U32 coreId)
{
    const QString project = Host().projectPath;
    QString defaultPath;
    // The test for an empty project path comes first, so no default is worked out when there is
    // nothing to compare it with.
    return !project.isEmpty() && SelectCorePluginFile(coreId, &defaultPath) == 0
        && IsSameCorePluginFile(project, defaultPath);
}

// Only a path picked in the dialog can be dropped here; one set through SetProjectCorePluginPath
// stays whatever its file name is. For example, a picked libQuelt_Arm.so is cleared when the core
// is of family 19, whose default is libQuelt_RISCV, and LocateCorePlugin then goes on to the
// default.
int GetCorePluginPath(U32 coreId, QString* path)
{
    HostState& h = Host();
    // A file the user picked for another core does not carry over to a core
    // that has a different plug-in.
    if (h.chosenByDialog && !IsProjectCorePluginDefault(coreId))
        h.projectPath.clear();
    if (h.projectPath.isEmpty())
        return -1;
    if (path)
        *path = h.projectPath;
    return 0;
}

int AskCorePluginLocation(QString* path)
{
    HostState& h = Host();
    if (!h.interactive)
        return -1;
    QString chosen = CoreServices().AskCorePluginLocation(QStringLiteral("Project Warning"),
                           QStringLiteral("Quelt could not locate the target core support plugin for the selected "
                                          "device.\nPlease specify the file location manually."),
                           QStringLiteral("exclamation.png"));
    if (chosen.isEmpty())
        return -1;
    chosen.truncate(CORE_PLUGIN_PATH_CAPACITY);
    // The choice takes the place of the project's path, so later lookups find it through
    // GetCorePluginPath. The flag beside it marks it as one that may be dropped for another core.
    h.projectPath = chosen;
    h.chosenByDialog = true;
    if (path)
        *path = chosen;
    return 0;
}

// The order of preference is the project's path, the default file, then the user. The project's
// path is taken without looking at the disk; CheckCorePluginFile does that later.
int LocateCorePlugin(U32 coreId, QString* path)
{
    QString found;
    if (GetCorePluginPath(coreId, &found) == 0) {
        if (path)
            *path = found;
        return 0;
    }
    // When no dialog may be shown, the default path is accepted even if the file is missing.
    // CheckCorePluginFile can then name that path in its warning instead of reporting that no
    // plug-in was specified.
    if (SelectCorePluginFile(coreId, &found) == 0 && (IsRegularFile(found) || !Host().interactive)) {
        if (path)
            *path = found;
        return 0;
    }
    if (AskCorePluginLocation(&found) == 0) {
        if (path)
            *path = found;
        return 0;
    }
    if (path)
        path->clear();
    return -1;
}

int CheckCorePluginFile(const CoreConfig& config)
{
    const QString path = PathOf(config);
    // The signed view rejects 0 and also ids with the top bit set, such as 0x80000000.
    if (static_cast<I32>(config.CoreId) <= 0) {
        WriteLogMessage("Project Warning: unknown target device specified.", kCorePluginHostErrorFlags);
        return -1;
    }
    if (path.isEmpty()) {
        WriteLogMessage("Project Warning: target core support plugin not specified and could not determine default.",
                        kCorePluginHostErrorFlags);
        return -1;
    }
    if (!IsRegularFile(path)) {
        // The text is cut at 256 characters, as the message buffer was.
        const QByteArray path(config.PluginPath, int(strnlen(config.PluginPath, sizeof config.PluginPath)));
        // The limit covers the prefix too: at most 255 bytes are logged, and a long path loses its
        // end.
        const QByteArray text =
            (QByteArray("Project Warning: target core support plugin not found at ") + path).left(kMaxNotFoundText - 1);
        WriteLogMessage(text.constData(), kCorePluginHostErrorFlags);
        return -1;
    }
    return 0;
}

CoreConfig BuildCorePluginConfig(U32 coreId)
{
    const HostState& h = Host();
    CoreConfig config;
    // Clearing the whole record first gives members not assigned below a defined value of zero.
    std::memset(&config, 0, sizeof config);
    config.CoreId = coreId;
    config.DataByteOrder = h.dataByteOrder;
    config.CodeByteOrder = h.codeByteOrder;
    const SysVarEntry* format = SysVarAt(PREF_DASM_REG_NAME_FORMAT);
    // A missing preference entry counts as the ABI names; only the value 1 selects the numeric
    // ones.
    config.RegNameFormat = format && SysVarValue(format) == 1 ? CORE_REG_NAMES_NUMERIC : CORE_REG_NAMES_ABI;
    QString path;
    // This may open the location dialog, so the life cycle functions build the record before they
    // take any lock. The result is not tested: a failure leaves the path empty, which
    // CheckCorePluginFile reports.
    LocateCorePlugin(coreId, &path);
    CopyPath(config, path);
    return config;
}

// ---------------------------------------------------------------- Life cycle

int SetupCorePlugin(U32 coreId)
{
    HostState& h = Host();
    const CoreConfig config = BuildCorePluginConfig(coreId);
    if (CheckCorePluginFile(config) != 0) {
        // A plug-in still loaded for the previous core is shut down, so it does not go on serving
        // after a failed change of device.
        DeinitCorePlugin();
        return -1;
    }
    // ReconfigureCorePlugin takes the core id from the host state, so the new id has to be stored
    // before it is called.
    h.currentCoreId = coreId;
    const QString path = PathOf(config);
    // Only file names are compared, so a file of the same name in another folder is reconfigured,
    // not loaded anew. Any answer other than 0 or 1 falls through to a full shutdown and
    // initialisation.
    if (h.loaded && IsSameCorePluginFile(path, h.currentPath)) {
        const int answer = ReconfigureCorePlugin();
        if (answer == 1)
            return 1;
        if (answer == 0)
            return 2;
    }
    if (DeinitCorePlugin() < 0) {
        WriteLogMessage("Failed to deinitialize target core support plugin prior to initialization", kCorePluginHostErrorFlags);
        return -1;
    }
    // A successful DeinitCorePlugin has just reset the id to 0 and cleared the path, so both are
    // set again here.
    h.currentCoreId = coreId;
    h.currentPath = path.left(CORE_PLUGIN_PATH_CAPACITY - 1);
    return InitCorePlugin(config);
}

int ReconfigureCorePlugin()
{
    HostState& h = Host();
    if (!h.loaded) {
        if (GetLogFilePath())
            WriteLogMessage("Target core support plugin reconfiguration requested but plugin is not initialized",
                            kCorePluginHostWarningFlags);
        return -1;
    }
    const CoreConfig config = BuildCorePluginConfig(h.currentCoreId);
    if (CheckCorePluginFile(config) != 0)
        return -1;
    // The device thread's lock is taken before pluginMutex here, in InitCorePlugin and in
    // DeinitCorePlugin. Keeping one order prevents two threads from each waiting for the lock the
    // other holds.
    const auto deviceLock = LockDeviceThread();
    QMutexLocker lock(&h.pluginMutex);
    return Core::ReconfigureStaticCoreInfo(&config);
}

int InitCorePlugin(const CoreConfig& config)
{
    HostState& h = Host();
    const auto deviceLock = LockDeviceThread();
    QMutexLocker lock(&h.pluginMutex);
    const int result = Core::InitStaticCoreInfo(&config);
    // Any result from 0 up counts as loaded; a negative one leaves the plug-in marked as not
    // loaded.
    h.loaded = result >= 0;
    return result;
}

// Calling this with nothing initialised is valid: the shutdown is skipped, the result is 0 and the
// id and path are still cleared.
int DeinitCorePlugin()
{
    HostState& h = Host();
    const auto deviceLock = LockDeviceThread();
    QMutexLocker lock(&h.pluginMutex);
    int result = 0;
    if (Core::IsInitialized())
        result = Core::Shutdown();
    if (result < 0) {
        WriteLogMessage("Target core support plugin deinitialization failed", kCorePluginHostErrorFlags);
    } else {
        h.currentCoreId = 0;
        h.currentPath.clear();
    }
    // After a failed shutdown the plug-in still counts as loaded and keeps its id and path, and
    // SetupCorePlugin refuses to initialise over it.
    h.loaded = result < 0;
    return result;
}

bool IsCorePluginLoaded()
{
    return Host().loaded;
}

U32 GetCurrentCoreId()
{
    return Host().currentCoreId;
}

QString GetCurrentCorePluginPath()
{
    return Host().currentPath;
}

U32 GetCorePluginLoadCount()
{
    return Host().loadCount;
}

void NoteCorePluginLibraryLoaded()
{
    ++Host().loadCount;
}

// ---------------------------------------------------------------- Inputs

void SetCorePluginInteractive(bool interactive)
{
    Host().interactive = interactive;
}

bool IsCorePluginInteractive()
{
    return Host().interactive;
}

void SetProjectCorePluginPath(const QString& path)
{
    HostState& h = Host();
    h.projectPath = path.left(CORE_PLUGIN_PATH_CAPACITY);
    // A path set by the project is not a dialog choice, so GetCorePluginPath keeps it when the
    // core changes.
    h.chosenByDialog = false;
}

QString GetProjectCorePluginPath()
{
    return Host().projectPath;
}

// The orders are only stored. A loaded plug-in sees them once SetupCorePlugin or
// ReconfigureCorePlugin builds its next record.
void SetCoreDeviceByteOrders(U32 dataByteOrder, U32 codeByteOrder)
{
    HostState& h = Host();
    h.dataByteOrder = dataByteOrder;
    h.codeByteOrder = codeByteOrder;
}

