/*
 * Holds the hooks in a function-local static, so they exist on first use, even during static
 * initialisation; setting them replaces all entries at once.
 */
#include "mainwindow/MainWindowViewHooks.h"

#include "foundation/HookRegistry.h"

namespace {
[[maybe_unused]] const bool kViewHooksRegistered =
    RegisterHook("SetMainWindowViewHooks", [] { return bool(GetMainWindowViewHooks().findSymbolById); });
} // namespace

MainWindowViewHooks& GetMainWindowViewHooks()
{
    static MainWindowViewHooks hooks;
    return hooks;
}

void SetMainWindowViewHooks(const MainWindowViewHooks& hooks)
{
    GetMainWindowViewHooks() = hooks;
}
