#include "foundation/HookRegistry.h"

#include <QMutex>

namespace {
struct Registry {
    QMutex mutex;
    QList<HookInfo> hooks;
};

// Built on first use: the hooks register from static initialisers of other
// files, in whatever order the linker runs them.
Registry& R()
{
    static Registry registry;
    return registry;
}
} // namespace

bool RegisterHook(const char* name, bool (*installed)())
{
    Registry& r = R();
    QMutexLocker lock(&r.mutex);
    r.hooks.append({name, installed});
    return true;
}

QList<HookInfo> RegisteredHooks()
{
    Registry& r = R();
    QMutexLocker lock(&r.mutex);
    return r.hooks;
}
