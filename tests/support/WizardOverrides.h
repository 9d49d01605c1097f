#pragma once
// Tests replace the new-project wizard's answers one at a time: each member
// of the structure below overrides one question; an empty member keeps the
// answer of the services installed before the first override (the main
// window's, when a test installed them) or the wizard's own. Setting an
// empty structure takes the overrides back.
#include "views/wizard/ProjectWizardServices.h"
#include "tests/support/ServiceOverrides.h"

#include <atomic>
#include <functional>
#include <mutex>

struct ProjectWizardServices {
    std::function<DeviceChoice(const QString& settings, bool preset, const QString& preselect)> chooseDevice;
    std::function<int(U32 core, bool interactive)> reloadCorePlugin;
    std::function<QString(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
                          const QString& filter)>
        askOpenFileName;
};

namespace wizard_test {

class OverridingWizardServices final : public OverridesOf<WizardServices> {
public:
    std::mutex mutex;
    ProjectWizardServices overrides;

    DeviceChoice ChooseDevice(const QString& settings, bool preset, const QString& preselect) override
    {
        const auto f = Current().chooseDevice;
        return f ? f(settings, preset, preselect) : Base().ChooseDevice(settings, preset, preselect);
    }
    int ReloadCorePlugin(U32 core, bool interactive) override
    {
        const auto f = Current().reloadCorePlugin;
        return f ? f(core, interactive) : Base().ReloadCorePlugin(core, interactive);
    }
    QString AskOpenFileName(QWidget* caller, QWidget* parent, const QString& title, const QString& directory,
                            const QString& filter) override
    {
        const auto f = Current().askOpenFileName;
        return f ? f(caller, parent, title, directory, filter)
                 : Base().AskOpenFileName(caller, parent, title, directory, filter);
    }


    ProjectWizardServices Current()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return overrides;
    }
};

inline OverridingWizardServices& Overrides()
{
    return InstallOverrides<OverridingWizardServices>();
}

} // namespace wizard_test

inline void SetProjectWizardServices(const ProjectWizardServices& services)
{
    auto& o = wizard_test::Overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.overrides = services;
}
