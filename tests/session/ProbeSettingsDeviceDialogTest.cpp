// The device selection dialog reached through the program's own wiring:
// Project.SetDevice without a name as the main window runs it, and the
// device choice the main window hands the new-project wizard.
#include "tests/session/SessionWorld.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "views/wizard/ProjectWizardServices.h"
#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "target/TraxoApi.h"
#include "tests/target/DeviceTestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace {

class ProbeSettingsDeviceDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LoadTraxoApi(qtest_support::binDir()))
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
    }

    void TearDown() override
    {
        SetDialogAnswerHook({});
        delete session;
        CMainWindow::DeleteInstance();
        ReleaseScriptInterpreter();
        DeinitCorePlugin();
        CDeviceDataManager::DeleteInstance();
        delete device;
        ClearAppSettings();
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(ProbeSettingsDeviceDialog, SetDeviceCommandAndWizardOpenTheDialog)
{
    const int setDevice = FindCommandIdByName(QStringLiteral("Project.SetDevice"));
    QString seenLabel;
    int seenEndian = -1;
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* d = qobject_cast<CDeviceSelectionDialog*>(&dialog);
        ASSERT_NE(d, nullptr) << dialog.metaObject()->className();
        seenLabel = d->ui.labelSelectedDevice->text();
        seenEndian = d->ui.comboBoxEndian->currentIndex();
        d->SelectRow(CDeviceDataModel::FindDeviceIndex(QStringLiteral("QUELT_SIM_RV32")));
        d->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    });

    // The command as a script or the console runs it.
    EXPECT_EQ(ExecuteCommand(setDevice), 0);
    EXPECT_TRUE(target_test::FinishPostedJobs(device));
    EXPECT_STREQ(device->GetSettings().DeviceName, "QUELT_SIM_RV32");
    EXPECT_EQ(seenLabel, "QUELT_SIM_CM3");
    EXPECT_EQ(seenEndian, 0);

    // The wizard's choice: the device it names is preselected, and the
    // chosen device's core comes back with it.
    seenLabel.clear();
    const DeviceChoice choice =
        Wizard().ChooseDevice(QString(), true, QStringLiteral("QUELT_SIM_CM4"));
    EXPECT_EQ(seenLabel, "QUELT_SIM_CM4");
    EXPECT_EQ(seenEndian, 1);
    EXPECT_TRUE(choice.accepted);
    EXPECT_TRUE(choice.bigEndian);
    EXPECT_EQ(choice.name, "QUELT_SIM_RV32");
    EXPECT_EQ(choice.deviceRow, 2);
    EXPECT_EQ(choice.coreIndex, 0);
    EXPECT_EQ(TRAXOARM_CORE_FAMILY(choice.core), 19u);
}

} // namespace
