/*
 * Binds the probe library's entry points into one process-wide table. LoadTraxoApi works under a
 * mutex and fills a local table first, publishing it only when every name was found; the release
 * store to g_loaded then pairs with the acquire load in IsTraxoApiLoaded. Traxo() takes no lock,
 * so callers check IsTraxoApiLoaded before using an entry.
 */
#include "target/TraxoApi.h"

#include "foundation/PluginLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace {

std::mutex g_loadMutex;
std::atomic<bool> g_loaded{false};
TraxoApi g_api;
QString g_path;

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the folder comes from the running executable's link:
    // /opt/app/bin/tool gives /opt/app/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

bool Resolve(void* library, TraxoApi& api)
{
    bool complete = true;
// The lookup comes before the test of complete, so the remaining names are still looked up after a
// miss.
#define QUELT_TRAXO_RESOLVE(name)                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(GetDllFunction(library, #name));           \
    complete = complete && api.name != nullptr;
    QUELT_TRAXO_FUNCTIONS(QUELT_TRAXO_RESOLVE)
#undef QUELT_TRAXO_RESOLVE
    return complete;
}

} // namespace

const char* TraxoLibraryFileName()
{
    return "libTraxo_x64.so";
}

bool LoadTraxoApi(const QString& folder)
{
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_loaded.load(std::memory_order_relaxed))
        return true;

    const QString dir = folder.isEmpty() ? ProgramFolder() : folder;
    QString path = QDir(dir).filePath(QString::fromLatin1(TraxoLibraryFileName()));
    void* library = nullptr;
    if (QFileInfo::exists(path)) {
        library = LoadLibraryAt(QFile::encodeName(path).constData());
    } else if (folder.isEmpty()) {
        // Not beside the program: let the dynamic loader search its path.
        library = LoadLibraryAt(TraxoLibraryFileName());
        path = QString::fromLatin1(TraxoLibraryFileName());
    } else {
        // The file was just found missing; the call is made for the loader's failure report, and
        // library stays null.
        LoadLibraryAt(QFile::encodeName(path).constData());
    }
    if (!library)
        return false;

    TraxoApi api;
    if (!Resolve(library, api)) {
        FreeLibraryAt(library);
        return false;
    }
    // The library stays loaded for the rest of the process: the simulated
    // target it holds outlives every connection.
    g_api = api;
    g_path = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Must come after g_api is filled: a thread that sees true may read the table without the
    // mutex.
    g_loaded.store(true, std::memory_order_release);
    return true;
}

bool IsTraxoApiLoaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

const TraxoApi& Traxo()
{
    return g_api;
}

QString TraxoLibraryPath()
{
    std::lock_guard<std::mutex> lock(g_loadMutex);
    return g_path;
}
