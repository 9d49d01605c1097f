#pragma once
// Tests give the main window views of their own: each function set below
// answers its question of the main window's view services; those left empty
// (and all of them after the hooks are set empty) go to the services
// installed before the first override (the program's, when a test installed
// them) or the main window's own. User-interface thread only.
#include "mainwindow/MainWindowViewServices.h"
#include "tests/support/ServiceOverrides.h"

#include <QString>

#include <atomic>
#include <functional>

struct MainWindowViewHooks {
    std::function<CWindow*(QWidget* parent)> createDataSamplingWindow;
    std::function<CWindow*(QWidget* parent)> createPowerSamplingWindow;
    std::function<CWindow*(QWidget* parent)> createTimelineWindow;
    std::function<void(CWindow* window)> resampleExpressions;
    std::function<QString(const CUserFile& file)> snapshotUserConfig;
    std::function<void(const CUserFile& file)> configureSnapshotUser;
};

namespace mainwindow_test {

class OverridingMainWindowViewServices final : public OverridesOf<MainWindowViewServices> {
public:
    MainWindowViewHooks hooks;

    CWindow* CreateDataSamplingWindow(QWidget* parent) override
    {
        return hooks.createDataSamplingWindow ? hooks.createDataSamplingWindow(parent)
                                              : Base().CreateDataSamplingWindow(parent);
    }
    CWindow* CreatePowerSamplingWindow(QWidget* parent) override
    {
        return hooks.createPowerSamplingWindow ? hooks.createPowerSamplingWindow(parent)
                                               : Base().CreatePowerSamplingWindow(parent);
    }
    CWindow* CreateTimelineWindow(QWidget* parent) override
    {
        return hooks.createTimelineWindow ? hooks.createTimelineWindow(parent) : Base().CreateTimelineWindow(parent);
    }
    void ResampleExpressions(CWindow* window) override
    {
        hooks.resampleExpressions ? hooks.resampleExpressions(window) : Base().ResampleExpressions(window);
    }
    QString SnapshotUserConfig(const CUserFile& file) override
    {
        return hooks.snapshotUserConfig ? hooks.snapshotUserConfig(file) : Base().SnapshotUserConfig(file);
    }
    void ConfigureSnapshotUser(const CUserFile& file) override
    {
        hooks.configureSnapshotUser ? hooks.configureSnapshotUser(file) : Base().ConfigureSnapshotUser(file);
    }
};

inline OverridingMainWindowViewServices& Overrides()
{
    return InstallOverrides<OverridingMainWindowViewServices>();
}

} // namespace mainwindow_test

inline void SetMainWindowViewHooks(const MainWindowViewHooks& hooks)
{
    mainwindow_test::Overrides().hooks = hooks;
}
