#include "foundation/CrashHandler.h"

#include "foundation/AppFolders.h"
#include "platform/crash/CrashHook.h"

#include <QDir>

#include <cerrno>
#include <unistd.h>

namespace {

CCrashHook* g_crashHandler = nullptr;

// strcat into a fixed buffer, cutting what does not fit.
void Append(char* buf, size_t cap, size_t& len, const char* s)
{
    while (s && *s && len + 1 < cap)
        buf[len++] = *s++;
    buf[len] = '\0';
}

} // namespace

void InstallCrashHandler()
{
    if (g_crashHandler)
        return;
    const QString folder = GetAppDataDir();
    // A folder that cannot be created still gets the hook; the report then
    // fails and the hook says so on standard error.
    QDir().mkpath(folder);
    g_crashHandler = new CCrashHook(folder.toUtf8().constData(), OnCrashDumpWritten);
}

void ReleaseCrashHandler()
{
    delete g_crashHandler;
    g_crashHandler = nullptr;
}

bool IsCrashHandlerInstalled()
{
    return g_crashHandler && g_crashHandler->IsInstalled();
}

bool OnCrashDumpWritten(const char* dumpFolder, const char* dumpId)
{
    // "An unexpected exception occurred and Quelt needs to close.\nA crash
    // report was stored to:\n%S/%S.dmp", composed without allocating.
    char text[2048];
    size_t len = 0;
    Append(text, sizeof text, len, "An unexpected exception occurred and Quelt needs to close.\nA crash report was stored to:\n");
    Append(text, sizeof text, len, dumpFolder);
    Append(text, sizeof text, len, "/");
    Append(text, sizeof text, len, dumpId);
    Append(text, sizeof text, len, ".dmp");
    size_t off = 0;
    while (off < len) {
        const ssize_t w = write(STDERR_FILENO, text + off, len - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        off += static_cast<size_t>(w);
    }
    (void)!write(STDERR_FILENO, "\n", 1);
    return false;
}
