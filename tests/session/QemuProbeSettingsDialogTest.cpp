// The way a user reaches a board's GDB server: the probe settings dialog's
// host interface lists the configured server, the user picks it, and Start
// connects through it and halts at main.
#include "tests/session/QemuSessionWorld.h"

#include "commands/CommandIds.h"
#include "dialogs/CHostInterfaceDialog.h"
#include "dialogs/CTargetInterfaceDialog.h"
#include "dialogs/CTraxoSettingsDialog.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/ProbeList.h"
#include "tests/support/Screenshot.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>

namespace {

class QemuProbeSettingsDialog : public session_test::QemuSessionWorld {};

} // namespace

TEST_F(QemuProbeSettingsDialog, PickedGdbServerConnectsAndStartHaltsAtMain)
{
    // A project that names the device and the program, but no host: opening
    // it starts from the default settings, so the host is chosen afterwards.
    const QString path = dir.filePath(QStringLiteral("board.tqproj"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("void OnProjectLoad (void)\r\n{\r\n  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                              "  File.Open (\"%1\");\r\n}\r\n").arg(elf).toUtf8());
    file.close();
    session->OpenProjectAsync(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                                session_test::kQemuWorldLimitMs));

    const QString server = QString::fromStdString(qemu.HostPort());
    SetConfiguredGdbServers({server});
    SetDialogAnswerHook([&](CDialog& dialog) {
        if (auto* d = qobject_cast<CTraxoSettingsDialog*>(&dialog)) {
            d->ui.buttonSelectHostIF->click();
            d->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        } else if (auto* h = qobject_cast<CHostInterfaceDialog*>(&dialog)) {
            h->ui.radioButtonIP->click();
            h->UpdateIPProbeList();
            for (int row = 0; row < h->ui.tableWidgetIP->rowCount(); ++row) {
                if (h->ui.tableWidgetIP->item(row, 1)->text() == server)
                    h->ui.tableWidgetIP->setCurrentCell(row, 0);
            }
            EXPECT_EQ(h->ui.lineEditHostName->text(), server);
            h->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        }
    });
    ASSERT_EQ(ExecuteCommand(CommandId::ToolsTraxoSettings), 0);
    SetDialogAnswerHook({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromLatin1(device->GetSettings().HostName) == server; },
                                session_test::kQemuWorldLimitMs));
    EXPECT_EQ(device->GetSettings().HostIF, 2);

    const U64 mainAddress = GetAddrOfExpression(QStringLiteral("main")) & ~U64(1);
    EXPECT_TRUE(session_test::StartAndWaitAt(device, main, mainAddress, session_test::kQemuWorldLimitMs))
        << texts.join(" | ").toStdString();
    // Through QEMU's server, not the simulated probe.
    EXPECT_FALSE(device->GetTraxoFirmwareText().startsWith("Traxo Sim")) << device->GetTraxoFirmwareText().constData();

    // While connected: the probe facts show, the device and host only
    // inform, and the target interface keeps interface and scan chain.
    QStringList informed;
    bool interfaceLocked = false;
    const QByteArray before = device->GetTraxoSettingsText();
    SetDialogAnswerHook([&](CDialog& dialog) {
        if (auto* d = qobject_cast<CTraxoSettingsDialog*>(&dialog)) {
            d->show();
            EXPECT_TRUE(d->IsLocked());
            EXPECT_TRUE(d->ui.frameTraxoInfo->isVisible());
            EXPECT_FALSE(d->ui.labelModel->text().isEmpty());
            qtest_support::saveScreenshot(d, QStringLiteral("dialogs"), QStringLiteral("probe_settings_connected"));
            d->ui.buttonSelectDevice->click();
            d->ui.buttonSelectHostIF->click();
            d->ui.buttonSelectTargetIF->click();
            d->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        } else if (auto* t = qobject_cast<CTargetInterfaceDialog*>(&dialog)) {
            interfaceLocked = !t->ui.groupBoxTargetIF->isEnabled() && !t->ui.groupBoxMultipleTargets->isEnabled()
                              && t->ui.groupBoxSpeed->isEnabled();
            t->ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
        } else {
            informed << dialog.windowTitle().trimmed();
            dialog.close();
        }
    });
    ASSERT_EQ(ExecuteCommand(CommandId::ToolsTraxoSettings), 0);
    SetDialogAnswerHook({});
    EXPECT_EQ(informed, QStringList({"Target Device", "Host Interface"}));
    EXPECT_TRUE(interfaceLocked);
    EXPECT_EQ(device->GetTraxoSettingsText(), before);
}
