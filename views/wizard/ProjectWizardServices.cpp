/*
 * Supplies the wizard's own answers for the time when no other services are installed. The device
 * choice lists the probe library's names in a combo box and then looks up the core of the picked
 * name; the other two answers forward to the plug-in host and the shared file dialog.
 */
#include "views/wizard/ProjectWizardServices.h"

#include "foundation/HookRegistry.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "ui/CInputDialog.h"
#include "ui/WidgetHelpers.h"

#include <QComboBox>
#include <QGroupBox>

namespace {

// The variable exists for its initialiser, which registers the hook during static initialisation.
[[maybe_unused]] const bool kWizardServicesRegistered =
    RegisterHook("SetWizardServices", &InstalledServices<WizardServices>::Installed);

QStringList ProbeDeviceNames()
{
    QStringList names;
    if (!IsTraxoApiLoaded())
        return names;
    const TraxoApi& api = Traxo();
    // Index -1 with a null record asks for the number of devices; the loop then reads them one by
    // one.
    const int count = api.TRAXOARM_DEVICE_GetInfo(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        TRAXOARM_DEVICE_INFO info = {};
        // The library reads the structure size from the record, so it must be set before the call.
        info.SizeOfStruct = sizeof info;
        if (api.TRAXOARM_DEVICE_GetInfo(i, &info) == 0 && info.sName)
            names << QString::fromLatin1(info.sName);
    }
    return names;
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
    // A name that is not in the list gives -1 and falls back to the first row.
    dialog.ui.comboBox->setCurrentIndex(row >= 0 ? row : 0);
    const QString name = dialog.GetComboText();
    if (name.isEmpty())
        return choice;
    choice.accepted = true;
    choice.name = name;
    choice.deviceRow = names.indexOf(name);
    choice.coreIndex = 0;
    U32 core = 0;
    const QByteArray latin = name.toLatin1();
    GetDeviceInfo(latin.constData(), &core);
    choice.core = core;
    return choice;
}

DeviceChoice WizardServices::ChooseDevice(const QString&, bool, const QString& preselect)
{
    return ChooseDeviceFromProbeTable(preselect);
}

int WizardServices::ReloadCorePlugin(U32 core, bool interactive)
{
    // The interactive flag is shared by the whole host, so the former value is put back after the
    // set-up.
    const bool wasInteractive = IsCorePluginInteractive();
    SetCorePluginInteractive(interactive);
    const int result = SetupCorePlugin(core);
    SetCorePluginInteractive(wasInteractive);
    return result;
}

QString WizardServices::AskOpenFileName(QWidget* caller, QWidget* parent, const QString& title,
                                        const QString& directory, const QString& filter)
{
    // Without the leading colons the call would find this method and recurse endlessly.
    return ::AskOpenFileName(caller, parent, title, directory, filter);
}
