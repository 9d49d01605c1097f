// The probe connection settings dialog reached as a user reaches it, through
// Tools.TraxoSettings: which commands OK runs for which change, what
// "  Save to Project  " writes, what Cancel leaves, and that a Start
// afterwards connects with the chosen settings.
#include "tests/session/SessionWorld.h"

#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "dialogs/CHostInterfaceDialog.h"
#include "dialogs/CTargetInterfaceDialog.h"
#include "dialogs/CTraxoSettingsDialog.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/InterfaceSpeedText.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/target/DeviceTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QtTest/qtestsystem.h>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

namespace {

using TraxoAnswer = std::function<void(CTraxoSettingsDialog&)>;
using SubAnswer = std::function<void(CDialog&)>;

// Drives the settings dialog through its command, with a dialog hook standing in for the user.
// SetUp installs one hook that hands the settings dialog to the callback in traxo and other
// dialogs to the one in sub. A test assigns both and calls RunTraxoSettings, which runs the
// command, waits for the device's posted jobs and returns the settings commands that were
// triggered. A click in traxo on a select button opens a sub-dialog, so sub runs while traxo is
// still on the stack. The tests then compare the device's settings, the dialog's summaries and the
// project file.
class ProbeSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LoadTraxoApi(qtest_support::binDir()))
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        // The hook reads traxo and sub at the time a dialog opens, so a test can assign new
        // answers between two runs without installing the hook again.
        SetDialogAnswerHook([this](CDialog& dialog) {
            if (auto* d = qobject_cast<CTraxoSettingsDialog*>(&dialog)) {
                ++opened;
                d->show();
                if (traxo)
                    traxo(*d);
            } else if (sub) {
                // With sub empty, nothing here answers the dialog, so a test that clicks a select
                // button has to set it first.
                sub(dialog);
            }
        });
    }

    // gtest calls this after a skip in SetUp as well; device and session are then still null.
    void TearDown() override
    {
        // The callbacks refer to locals of a test body that has already ended, so the hook must go
        // before the tear-down can open another dialog.
        SetDialogAnswerHook({});
        session_test::TearDownSessionWorld(device, session);
    }

    // Runs the command as the menu does and waits for the device to take
    // the settings; returns the settings commands that ran, as script calls.
    QStringList RunTraxoSettings()
    {
        QStringList commands;
        QList<QMetaObject::Connection> watches;
        // The result follows the order of triggering, not the order of this list, and a command
        // missing from the list leaves no trace in the result.
        for (const int id : {CommandId::SetDevice, CommandId::TargetSetEndianess, CommandId::SetHostInterface,
                             CommandId::SetTargetInterface, CommandId::SetTIFSpeed, CommandId::SetJTAGConfig}) {
            QAction* action = GetCommandAction(id);
            EXPECT_NE(action, nullptr) << id;
            if (action)
                watches << QObject::connect(action, &QAction::triggered,
                                            [id, &commands] { commands << GetCommandName(id); });
        }
        EXPECT_EQ(ExecuteCommand(CommandId::ToolsTraxoSettings), 0);
        // The watches are still connected here, so a command triggered while the jobs finish is
        // counted too.
        EXPECT_TRUE(target_test::FinishPostedJobs(device));
        // The connected lambdas hold a reference to the local list. A connection that outlived
        // this function would write into a destroyed object at the next trigger.
        for (const auto& watch : watches)
            QObject::disconnect(watch);
        return commands;
    }

    static void ClickOk(CDialog& dialog)
    {
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    // Answers the settings dialog; when empty, the dialog is shown but gets no answer from the
    // hook.
    TraxoAnswer traxo;
    SubAnswer sub;
    // Counts settings dialogs; sub-dialogs do not add to it.
    int opened = 0;
};

} // namespace

// The four runs share one device, and each starts from the settings the run before it left. The
// TCP/IP choice of the third run, for example, is what the cancelled fourth run must still find.
TEST_F(ProbeSettingsDialog, OkRunsOnlyTheCommandsOfChangedGroups)
{
    // Unchanged: no command, no plug-in reload.
    traxo = [](CTraxoSettingsDialog& d) { d.ui.buttonBox->button(QDialogButtonBox::Ok)->click(); };
    EXPECT_TRUE(RunTraxoSettings().isEmpty());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(IsCorePluginLoaded());

    // Only the speed: the target interface commands, without the scan chain.
    const QString fourMHz = QString::fromLatin1(FormatInterfaceSpeedText(4000000, true));
    sub = [&](CDialog& dialog) {
        auto* t = qobject_cast<CTargetInterfaceDialog*>(&dialog);
        ASSERT_NE(t, nullptr);
        t->ui.comboBoxTargetIF->setCurrentText(QStringLiteral("SWD"));
        t->ui.radioButtonSpeedManual->click();
        t->ui.comboBoxSpeed->setCurrentText(fourMHz);
        ClickOk(*t);
    };
    traxo = [&](CTraxoSettingsDialog& d) {
        d.ui.buttonSelectTargetIF->click();
        // Checked before OK: the sub-dialog's choice already shows in the settings dialog although
        // no command has run yet.
        EXPECT_TRUE(d.ui.editBoxTargetInterface->text().endsWith(fourMHz)) << d.ui.editBoxTargetInterface->text().toStdString();
        qtest_support::saveScreenshot(&d, QStringLiteral("dialogs"), QStringLiteral("probe_settings"));
        d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    };
    QStringList commands = RunTraxoSettings();
    // Fatal, and with the list printed, so that a surplus command is named in the failure.
    ASSERT_EQ(commands.size(), 2) << commands.join(" | ").toStdString();
    EXPECT_EQ(commands, QStringList({"Project.SetTargetIF", "Project.SetTIFSpeed"}));
    EXPECT_EQ(device->GetSettings().Speed, 4000000);
    // The device keeps the interface as a number; 1 is the SWD chosen above.
    EXPECT_EQ(device->GetSettings().TargetIF, 1);

    // A GDB server over TCP/IP: only the host interface command.
    sub = [](CDialog& dialog) {
        auto* h = qobject_cast<CHostInterfaceDialog*>(&dialog);
        ASSERT_NE(h, nullptr);
        h->ui.radioButtonIP->click();
        h->ui.lineEditHostName->setText(QStringLiteral("127.0.0.1:3333"));
        ClickOk(*h);
    };
    traxo = [](CTraxoSettingsDialog& d) {
        d.ui.buttonSelectHostIF->click();
        EXPECT_EQ(d.ui.editBoxHostInterface->text(), "TCP/IP: 127.0.0.1:3333");
        d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    };
    commands = RunTraxoSettings();
    // Must be fatal, because commands[0] below may not be read from an empty list.
    ASSERT_EQ(commands.size(), 1) << commands.join(" | ").toStdString();
    EXPECT_EQ(commands[0], "Project.SetHostIF");
    EXPECT_EQ(device->GetSettings().HostIF, 2);
    EXPECT_STREQ(device->GetSettings().HostName, "127.0.0.1:3333");

    // Changes in the sub-dialogs, then Cancel: nothing runs.
    sub = [](CDialog& dialog) {
        if (auto* h = qobject_cast<CHostInterfaceDialog*>(&dialog)) {
            h->ui.radioButtonUSB->click();
            ClickOk(*h);
        }
    };
    traxo = [](CTraxoSettingsDialog& d) {
        d.ui.buttonSelectHostIF->click();
        EXPECT_EQ(d.ui.editBoxHostInterface->text(), "USB");
        d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
        // The edit box had already shown USB. After Cancel the summary is back at TCP/IP, so
        // Cancel drops the working changes and does not merely hold back the commands.
        EXPECT_EQ(d.GetHostInterfaceSummary(), "TCP/IP: 127.0.0.1:3333");
    };
    EXPECT_TRUE(RunTraxoSettings().isEmpty());
    EXPECT_EQ(device->GetSettings().HostIF, 2);
}

TEST_F(ProbeSettingsDialog, DeviceChoiceReloadsThePluginBeforeSetDevice)
{
    // Holds a flag, not a count: 1 when the plug-in was loaded right after the OK click returned,
    // 0 when it was not. The initial -1 tells a callback that never got that far from either of
    // them.
    int reloadsSeenBySetDevice = -1;
    sub = [](CDialog& dialog) {
        auto* d = qobject_cast<CDeviceSelectionDialog*>(&dialog);
        ASSERT_NE(d, nullptr);
        d->SelectRow(CDeviceDataModel::FindDeviceIndex(QStringLiteral("QUELT_SIM_RV32")));
        d->ui.comboBoxEndian->setCurrentIndex(1);
        d->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    };
    traxo = [&](CTraxoSettingsDialog& d) {
        d.ui.buttonSelectDevice->click();
        EXPECT_EQ(d.ui.editBoxTargetDevice->text(), "QUELT_SIM_RV32, Big Endian");
        d.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        reloadsSeenBySetDevice = IsCorePluginLoaded() ? 1 : 0;
    };
    const QStringList commands = RunTraxoSettings();
    ASSERT_EQ(commands.size(), 2) << commands.join(" | ").toStdString();
    EXPECT_EQ(commands, QStringList({"Project.SetDevice", "Target.SetEndianess"}));
    EXPECT_EQ(device->GetSettings().Endian, 1);
    EXPECT_EQ(reloadsSeenBySetDevice, 1);
    EXPECT_STREQ(device->GetSettings().DeviceName, "QUELT_SIM_RV32");

    // A cancelled selection afterwards keeps the core of the accepted one.
    const int core = CTraxoSettingsDialog::RememberedCoreId();
    // Makes sure that the comparison after the cancelled run is not between two negative values.
    EXPECT_GE(core, 0);
    sub = [](CDialog& dialog) { FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click(); };
    traxo = [](CTraxoSettingsDialog& d) {
        d.ui.buttonSelectDevice->click();
        d.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
    };
    RunTraxoSettings();
    EXPECT_EQ(CTraxoSettingsDialog::RememberedCoreId(), core);
}

// Makes a full round trip: a project without probe settings is opened, the dialog's choices are
// saved into it, and the reopened file has to bring the same settings to the device and to a
// started session.
TEST_F(ProbeSettingsDialog, SavedSettingsReachTheProjectAndAStartUsesThem)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.tqproj"));
    {
        // The inner scope ends the QFile, which writes out and closes the project before the
        // session opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("void OnProjectLoad (void)\r\n{\r\n  File.Open (\"%1\");\r\n}\r\n").arg(elf).toUtf8());
    }
    // Opening is asynchronous, so the helper polls until the program is there and, if asked, the
    // core plug-in too.
    const auto openProject = [&](bool withDevice) {
        session->OpenProjectAsync(path);
        return QTest::qWaitFor(
            [&] { return session->ProgramFilePath() == elf && (!withDevice || IsCorePluginLoaded()); }, 60000);
    };
    // The file names no device yet, so only the program path is awaited here. Once the settings
    // are saved, the same helper waits for the plug-in as well.
    ASSERT_TRUE(openProject(false));

    // The simulated probe, SWD at 4 MHz and the Cortex-M3 device.
    const QString fourMHz = QString::fromLatin1(FormatInterfaceSpeedText(4000000, true));
    // One callback serves the three sub-dialogs that traxo opens in a row, told apart by their
    // type.
    sub = [&](CDialog& dialog) {
        if (auto* d = qobject_cast<CDeviceSelectionDialog*>(&dialog)) {
            d->SelectRow(CDeviceDataModel::FindDeviceIndex(QStringLiteral("QUELT_SIM_CM3")));
            d->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        } else if (auto* t = qobject_cast<CTargetInterfaceDialog*>(&dialog)) {
            t->ui.comboBoxTargetIF->setCurrentText(QStringLiteral("SWD"));
            t->ui.radioButtonSpeedManual->click();
            t->ui.comboBoxSpeed->setCurrentText(fourMHz);
            ClickOk(*t);
        } else if (auto* h = qobject_cast<CHostInterfaceDialog*>(&dialog)) {
            h->ui.radioButtonUSB->click();
            h->ui.lineEditSerialNo->clear();
            ClickOk(*h);
        }
    };
    traxo = [](CTraxoSettingsDialog& d) {
        d.ui.buttonSelectDevice->click();
        d.ui.buttonSelectHostIF->click();
        d.ui.buttonSelectTargetIF->click();
        // Save runs the commands of the changed groups as OK does, and writes the project in
        // addition.
        d.ui.buttonBox->button(QDialogButtonBox::Save)->click();
    };
    const QStringList commands = RunTraxoSettings();
    // USB mode writes the empty address field, so the host group changed too.
    EXPECT_EQ(commands,
              QStringList({"Project.SetDevice", "Project.SetTargetIF", "Project.SetTIFSpeed", "Project.SetHostIF"}));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The order in the file differs from the order in which the commands ran: the host interface
    // stands second here but ran last.
    const QStringList expected = {QStringLiteral("Project.SetDevice (\"QUELT_SIM_CM3\");"),
                                  QStringLiteral("Project.SetHostIF (\"USB\", \"\");"),
                                  QStringLiteral("Project.SetTargetIF (\"SWD\");"),
                                  QStringLiteral("Project.SetTIFSpeed (\"%1\");").arg(fourMHz)};
    // Each line has to start after the one before it; -1 lets the first stand at offset 0. A
    // missing line gives -1 from indexOf, which is never greater than last, so it fails the same
    // check.
    qsizetype last = -1;
    for (const QString& line : expected) {
        const qsizetype at = text.indexOf(line);
        EXPECT_GT(at, last) << line.toStdString() << "\n" << text.toStdString();
        last = at;
    }

    // The project as saved, opened afresh: a Start connects with it.
    ExecuteCommand(CommandId::SetTIFSpeed, QStringLiteral("1 MHz"));
    // The command above set 1 MHz, so the 4 MHz expected below can only come from the saved
    // project and not from the earlier run.
    ASSERT_TRUE(openProject(true));
    EXPECT_TRUE(target_test::FinishPostedJobs(device));
    EXPECT_EQ(device->GetSettings().Speed, 4000000);
    // The symbol of a Thumb function may carry bit 0 as the instruction set mark, while the halted
    // program counter is even: 0x101 becomes 0x100.
    const U64 mainAddress = GetAddrOfExpression(QStringLiteral("main")) & ~U64(1);
    EXPECT_TRUE(session_test::StartAndWaitAt(device, main, mainAddress, 60000));
    EXPECT_TRUE(session_test::StopSessionAndWait(device, 60000)) << "the session did not end";
}

// Works on a dialog that is constructed but not run, so neither the hook nor a command takes part.
// The working settings are XML text in which one element is exchanged for another of the same
// name.
TEST_F(ProbeSettingsDialog, SummariesAndElementSplicing)
{
    CTraxoSettingsDialog d;
    const QString before = d.WorkingSettings();
    // Nothing that is one whole element changes the working text.
    for (const QString& bad : {QString(), QStringLiteral("<HostInterface>"),
                               QStringLiteral("<HostInterface><ConnectMode>2</ConnectMode></HostInterfaceX>")}) {
        // The three refused texts are an empty one, a start tag without its end tag, and an
        // element whose end tag has another name.
        d.ReplaceSettingsElement(bad);
        EXPECT_EQ(d.WorkingSettings(), before) << bad.toStdString();
    }
    d.ReplaceSettingsElement(QStringLiteral("<TargetInterface><TargetIF>0x0</TargetIF><DRPre>1</DRPre><IRPre>4</IRPre>"
                                            "<MultipleTargets>1</MultipleTargets><Speed>4000</Speed>"
                                            "<UseAdaptive>0</UseAdaptive><UseMaxSpeed>0</UseMaxSpeed>"
                                            "</TargetInterface>"));
    EXPECT_EQ(d.GetTargetInterfaceSummary(),
              QStringLiteral("JTAG: ") + QString::fromLatin1(FormatInterfaceSpeedText(4000000, true))
                  + QStringLiteral(", DRPre=1, IRPRE=4"));
    d.ReplaceSettingsElement(QStringLiteral("<HostInterface><ConnectMode>1</ConnectMode><USBSerialNo>0x7B</USBSerialNo>"
                                            "<HostName></HostName><UseSerialNo>1</UseSerialNo></HostInterface>"));
    // The serial number is stored in hexadecimal and shown in decimal: 0x7B is 7 * 16 + 11 = 123.
    EXPECT_EQ(d.GetHostInterfaceSummary(), "USB: SN=123");
    // The other elements are untouched.
    EXPECT_TRUE(d.WorkingSettings().contains(QLatin1String("<TargetDevice>")));
    const ProbeSettingsValues v = CTraxoSettingsDialog::ParseProbeSettings(d.WorkingSettings());
    // The element holds the speed in kHz and the parsed value is in Hz, so 4000 becomes 4000000.
    EXPECT_EQ(v.speed, 4000000);
    EXPECT_EQ(v.usbSerialNo, 123);
    EXPECT_TRUE(v.multipleTargets);
}
