// The probe and target-interface settings commands: what reaches the
// device's probe settings, and the errors of bad arguments.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileServices.h"
#include "session/CSessionHandlers.h"
#include "target/CDevice.h"
#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceSelectionDialog.h"
#include "target/TraxoApi.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ProbeSettingsSpeedText, KiloHertzNumbersUnitsAndRounding)
{
    const struct {
        const char* text;
        I64 hz;
    } cases[] = {
        {"4000", 4000000},   {"0", 0},          {"Automatic", 0},  {"Adaptive", 0xFFFF}, {"500 Hz", 1000},
        {"1500 Hz", 1000},   {"1501 Hz", 2000}, {"4000500 Hz", 4000000}, {"4000501 Hz", 4001000},
        {"4 MHz", 4000000},  {"0x10", 16000},   {"fast", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTIFSpeedArgument(QString::fromLatin1(c.text)), c.hz) << c.text;
}

class ProbeSettingsCommands : public target_test::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetConsoleWindowExists();
        static const char* const kCommands[] = {"Project.SetHostIF",     "Project.SetTargetIF",
                                                "Project.SetTIFSpeed",   "Project.SetJTAGConfig",
                                                "Target.SetEndianess",   "Project.SetDevice",
                                                "Project.SetTraxoLogFile"};
        for (const char* name : kCommands) {
            const int id = FindCommandIdByName(QString::fromLatin1(name));
            QByteArray slot = "OnAction" + GetCommandDefinition(id).actionName.mid(6).toLatin1() + "Triggered";
            slot.replace("SetHostInterface", "SetHostIF").replace("SetTargetInterface", "SetTargetIF");
            commands.add(id, [this, slot] { QMetaObject::invokeMethod(&session, slot.constData()); });
        }
        commands.link();
    }

    // Runs the command and waits until the device has applied its jobs.
    I64 Run(const char* name, const QString& a1 = QString(), const QString& a2 = QString())
    {
        const int id = FindCommandIdByName(QString::fromLatin1(name));
        const I64 result = a1.isNull() ? ExecuteCommand(id) : a2.isNull() ? ExecuteCommand(id, a1) : ExecuteCommand(id, a1, a2);
        EXPECT_TRUE(target_test::FinishPostedJobs(device));
        return result;
    }
    // The error the console printed for the last call.
    QString Error(const char*) { return console.lines().value(console.lines().size() - 1); }

    CSessionHandlers session;
    command_test::CommandWindow commands;
    command_test::ConsoleCapture console;
};

TEST_F(ProbeSettingsCommands, HostInterfaceSerialNumbersAndHosts)
{
    EXPECT_EQ(Run("Project.SetHostIF", "USB", "123456"), 0);
    DEVICE_SETTINGS s = device->GetSettings();
    EXPECT_EQ(s.HostIF, 1);
    EXPECT_EQ(s.USBSerialNo, 123456);
    EXPECT_EQ(s.UseSerialNo, 1);

    // A bad serial number: the interface is still set, the serial cleared,
    // and with two arguments the error makes the result -1.
    EXPECT_EQ(Run("Project.SetHostIF", "USB", "12ab"), -1);
    EXPECT_TRUE(Error("Project.SetHostIF").endsWith(QStringLiteral("Invalid parameter: 12ab"))) << Error("").toStdString();
    s = device->GetSettings();
    EXPECT_EQ(s.USBSerialNo, 0);
    EXPECT_EQ(s.UseSerialNo, 0);

    EXPECT_EQ(Run("Project.SetHostIF", "IP", "localhost:3333"), 0);
    s = device->GetSettings();
    EXPECT_EQ(s.HostIF, 2);
    EXPECT_STREQ(s.HostName, "localhost:3333");

    EXPECT_EQ(Run("Project.SetHostIF", "SERIAL"), -1);
    EXPECT_TRUE(Error("Project.SetHostIF").contains(QStringLiteral("Unknown host interface"))) << Error("").toStdString();
    EXPECT_EQ(device->GetSettings().HostIF, 2);
}

TEST_F(ProbeSettingsCommands, TargetInterfaceSpeedScanChainAndByteOrder)
{
    EXPECT_EQ(Run("Project.SetTargetIF", "SWD"), 0);
    EXPECT_EQ(device->GetSettings().TargetIF, 1);
    EXPECT_EQ(Run("Project.SetTargetIF", "7"), 0);
    EXPECT_EQ(device->GetSettings().TargetIF, 7);
    EXPECT_EQ(Run("Project.SetTargetIF", "USB3"), -1);
    EXPECT_TRUE(Error("Project.SetTargetIF").contains(QStringLiteral("Unknown target interface")));

    EXPECT_EQ(Run("Project.SetTIFSpeed", "1501 Hz"), 0);
    EXPECT_EQ(device->GetSettings().Speed, 2000);
    Run("Project.SetTIFSpeed", "fast");
    EXPECT_TRUE(Error("Project.SetTIFSpeed").contains(QStringLiteral("Invalid number")));
    EXPECT_EQ(device->GetSettings().Speed, 2000);

    EXPECT_EQ(Run("Project.SetJTAGConfig", "1", "4"), 0);
    DEVICE_SETTINGS s = device->GetSettings();
    EXPECT_EQ(s.DRPre, 1);
    EXPECT_EQ(s.IRPre, 4);
    EXPECT_EQ(s.MultipleTargets, 1);
    EXPECT_EQ(Run("Project.SetJTAGConfig", "0", "0"), 0);
    EXPECT_EQ(device->GetSettings().MultipleTargets, 0);

    Run("Target.SetEndianess", "big");
    EXPECT_TRUE(Error("Target.SetEndianess").contains(QStringLiteral("Invalid parameter")));
}

// The probe's log file: a path that can be written is taken; the check
// creates no file of its own and never truncates one that is there; a
// path in a missing folder is refused as an invalid file name.
TEST_F(ProbeSettingsCommands, ProbeLogFileIsCheckedWithoutTouchingFiles)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("probe.log"));
    ASSERT_TRUE(WriteTextFile(existing, QStringLiteral("earlier lines\n"), false));
    const QString fresh = dir.filePath(QStringLiteral("fresh.log"));
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/probe.log"));
    const struct {
        QString path;
        bool accepted;
    } cases[] = {{existing, true}, {fresh, true}, {missing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        console.clear();
        Run("Project.SetTraxoLogFile", c.path);
        const QString error = GetCommandErrorText(FindCommandIdByName("Project.SetTraxoLogFile"));
        if (c.accepted) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(QString::fromUtf8(device->GetSettings().LogFile), c.path);
        } else {
            EXPECT_TRUE(Error("Project.SetTraxoLogFile").contains(QStringLiteral("Invalid filename ") + c.path))
                << Error("").toStdString();
        }
        // Whatever the probe writes to its log comes after what was there.
        EXPECT_TRUE(ReadFileBytes(existing).startsWith("earlier lines\n"));
    }
    EXPECT_FALSE(QFile::exists(missing));
}

// Answers the device selection dialog of Project.SetDevice without a name:
// notes the byte order it starts on, then picks the named device and
// confirms, or cancels when no name is given.
class DeviceDialogReply {
public:
    explicit DeviceDialogReply(const QString& pick)
    {
        SetDialogAnswerHook([this, pick](CDialog& dialog) {
            auto* d = qobject_cast<CDeviceSelectionDialog*>(&dialog);
            if (!d)
                return;
            ++asked;
            startEndian = d->ui.comboBoxEndian->currentIndex();
            if (pick.isEmpty()) {
                d->ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            d->SelectRow(CDeviceDataModel::FindDeviceIndex(pick));
            d->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        });
    }
    ~DeviceDialogReply() { SetDialogAnswerHook({}); }

    int asked = 0;
    int startEndian = -1;
};

TEST_F(ProbeSettingsCommands, DeviceWithoutANameIsChosenInTheDialog)
{
    ASSERT_TRUE(LoadTraxoApi(qtest_support::binDir()));
    EXPECT_EQ(Run("Project.SetDevice", "QUELT_SIM_RV32"), 0);
    ASSERT_STREQ(device->GetSettings().DeviceName, "QUELT_SIM_RV32");

    // Cancelled: nothing queued, no error, nothing printed after the call.
    {
        DeviceDialogReply reply{QString()};
        console.clear();
        EXPECT_EQ(Run("Project.SetDevice"), 0);
        EXPECT_EQ(reply.asked, 1);
        EXPECT_EQ(reply.startEndian, 0);
        EXPECT_EQ(GetCommandErrorText(FindCommandIdByName("Project.SetDevice")), "");
        // Only the call's echo: no error line follows it.
        EXPECT_EQ(console.lines().filter(QRegularExpression("^Project\\.SetDevice")),
                  QStringList({"Project.SetDevice();"}));
        EXPECT_STREQ(device->GetSettings().DeviceName, "QUELT_SIM_RV32");
    }
    // Accepted: the chosen name becomes the device name; a device set to big
    // endian starts the dialog on "Big Endian".
    EXPECT_EQ(Run("Target.SetEndianess", "1"), 0);
    {
        DeviceDialogReply reply{"QUELT_SIM_CM4"};
        EXPECT_EQ(Run("Project.SetDevice", ""), 0);
        EXPECT_EQ(reply.asked, 1);
        EXPECT_EQ(reply.startEndian, 1);
        EXPECT_STREQ(device->GetSettings().DeviceName, "QUELT_SIM_CM4");
    }
    // A name given runs no dialog.
    {
        DeviceDialogReply reply{"QUELT_SIM_CM3"};
        EXPECT_EQ(Run("Project.SetDevice", "MK66FN2M0XXX18"), 0);
        EXPECT_EQ(reply.asked, 0);
        EXPECT_STREQ(device->GetSettings().DeviceName, "MK66FN2M0XXX18");
    }
}

} // namespace
