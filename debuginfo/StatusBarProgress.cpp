/*
 * Forwards progress calls to one shared table of function pointers, which
 * SetStatusBarProgressHooks replaces whole; a null pointer turns its own call into a no-op, so a
 * table may be filled in part.
 */
#include "debuginfo/StatusBarProgress.h"

#include "foundation/HookRegistry.h"

namespace {
StatusBarProgressHooks g_hooks;

// The check looks at the message pointer alone, and reads it when called, not at registration.
[[maybe_unused]] const bool kRegistered =
    RegisterHook("SetStatusBarProgressHooks", [] { return g_hooks.setProgressMessage != nullptr; });
}

void SetStatusBarProgressHooks(const StatusBarProgressHooks& hooks)
{
    g_hooks = hooks;
}

const StatusBarProgressHooks& GetStatusBarProgressHooks()
{
    return g_hooks;
}

void StatusBarStartProgress(qint64 minimum, qint64 maximum, bool delayed)
{
    if (g_hooks.startProgress)
        g_hooks.startProgress(minimum, maximum, delayed);
}

void StatusBarSetProgressValue(qint64 value)
{
    if (g_hooks.setProgressValue)
        g_hooks.setProgressValue(value);
}

void StatusBarSetProgressMessage(const QString& text)
{
    if (g_hooks.setProgressMessage)
        g_hooks.setProgressMessage(text);
}

void StatusBarEndProgress()
{
    if (g_hooks.endProgress)
        g_hooks.endProgress();
}
