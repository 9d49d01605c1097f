#include "mainwindow/MainWindowViewHooks.h"

MainWindowViewHooks& GetMainWindowViewHooks()
{
    static MainWindowViewHooks hooks;
    return hooks;
}

void SetMainWindowViewHooks(const MainWindowViewHooks& hooks)
{
    GetMainWindowViewHooks() = hooks;
}
