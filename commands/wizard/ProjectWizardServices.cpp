#include "commands/wizard/ProjectWizardServices.h"

#include "foundation/HookRegistry.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "ui/CInputDialog.h"
#include "ui/WidgetHelpers.h"

#include <QComboBox>
#include <QGroupBox>

namespace {

ProjectWizardServices& Installed()
{
    static ProjectWizardServices services;
    return services;
}

// The hook looks at the stored set; the result of GetProjectWizardServices would be no test, as
// its chooseDevice is filled in.
[[maybe_unused]] const bool kWizardServicesRegistered =
    RegisterHook("SetProjectWizardServices", [] { return bool(Installed().chooseDevice); });

QStringList ProbeDeviceNames()
{
    QStringList names;
    if (!IsTraxoApiLoaded())
        return names;
    const TraxoApi& api = Traxo();
    // Called with -1 and no record, the function gives the count that bounds the loop.
    const int count = api.TRAXOARM_DEVICE_GetInfo(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        TRAXOARM_DEVICE_INFO info = {};
        info.SizeOfStruct = sizeof info;
        if (api.TRAXOARM_DEVICE_GetInfo(i, &info) == 0 && info.sName)
            names << QString::fromLatin1(info.sName);
    }
    return names;
}

int ReloadCorePluginStandIn(U32 core, bool interactive)
{
    const bool wasInteractive = IsCorePluginInteractive();
    SetCorePluginInteractive(interactive);
    const int result = SetupCorePlugin(core);
    // The flag belongs to the plug-in host and outlives this call, so the earlier value is put
    // back whether or not the setup succeeded.
    SetCorePluginInteractive(wasInteractive);
    return result;
}

} // namespace

DeviceChoice ChooseDeviceFromProbeTable(const QString& preselect)
{
    DeviceChoice choice;
    const QStringList names = ProbeDeviceNames();
    CInputDialog dialog(GetMainWindowWidget());
    dialog.SetTitle(QStringLiteral("Select Device"));
    dialog.ui.groupBox->setTitle(QStringLiteral("Device"));
    dialog.ui.comboBox->addItems(names);
    const int row = names.indexOf(preselect);
    dialog.ui.comboBox->setCurrentIndex(row >= 0 ? row : 0);
    const QString name = dialog.GetComboText();
    // An empty text counts as cancelled: accepted stays false and the row -1.
    if (name.isEmpty())
        return choice;
    choice.accepted = true;
    choice.name = name;
    // Looked up by name, so a text that is not in the list gives -1.
    choice.deviceRow = names.indexOf(name);
    choice.coreIndex = 0;
    U32 core = 0;
    const QByteArray latin = name.toLatin1();
    GetDeviceInfo(latin.constData(), &core);
    choice.core = core;
    return choice;
}

void SetProjectWizardServices(const ProjectWizardServices& services)
{
    Installed() = services;
}

ProjectWizardServices GetProjectWizardServices()
{
    ProjectWizardServices services = Installed();
    if (!services.chooseDevice)
        services.chooseDevice = [](const QString&, bool, const QString& preselect) {
            return ChooseDeviceFromProbeTable(preselect);
        };
    if (!services.reloadCorePlugin)
        services.reloadCorePlugin = ReloadCorePluginStandIn;
    if (!services.askOpenFileName)
        services.askOpenFileName = AskOpenFileName;
    return services;
}
