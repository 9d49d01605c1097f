// The project hints about the target, on projects opened as the program
// opens them: a known device whose CPU register set file ships raises no
// "file not found" hint; the same core plug-in installed without its
// register files does; programs built for another core or byte order raise
// the hints that say so.
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "foundation/FileServices.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "session/ProjectHintServices.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int kHintsLimitMs = qtest_support::WaitLimitMs(30000);
const char kHintRegisterFile[] = "CPU register set description file not found";
const char kHintNotExecutable[] = "This ELF file cannot be executed on the selected target";
const char kHintDataOrder[] = "The ELF file's data endianess does not match the target configuration";
const char kHintCodeOrder[] = "The ELF file's instruction endianess does not match the target configuration";

class ProjectHintServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        // The plug-in an earlier test's project named lies in a folder that
        // is gone: each test's project starts from the installed plug-ins.
        SetProjectCorePluginPath(QString());
        ProjectServices services;
        CDevice* d = device;
        services.targetSettings = [d] {
            const DEVICE_SETTINGS s = d->GetSettings();
            return ProjectTargetSettings{QString::fromLatin1(s.DeviceName), s.HostIF, s.TargetIF, s.Speed};
        };
        services.isDeviceKnown = [](const QString& name) {
            const auto getIndex = Traxo().TRAXOARM_DEVICE_GetIndex;
            return getIndex && getIndex(name.toLatin1().constData()) >= 0;
        };
        services.corePluginLoaded = [] { return IsCorePluginLoaded(); };
        services.rtosAwarenessLoaded = [] { return IsRtosPluginActive(); };
        services.currentCpuRegisterFile = [] { return CurrentCoreCpuRegisterFile(); };
        services.programFit = [d] { return OpenProgramFit(*d); };
        SetProjectServices(services);
    }
    void TearDown() override
    {
        SetProjectServices({});
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }

    // Opens a project for the simulated Cortex-M3 with the firmware; extra
    // lines go into OnProjectLoad first. The hints it then gives.
    QString OpenProject(const QString& firmware, const QString& extra = QString())
    {
        const QString elf = QFileInfo(firmware).isAbsolute() ? firmware : qtest_support::firmwarePath(firmware);
        if (elf.isEmpty())
            return QStringLiteral("firmware missing");
        const QString path = dir.filePath(QStringLiteral("hints.tqproj"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out << "void OnProjectLoad (void)\r\n{\r\n" << extra << "  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
            << "  File.Open (\"" << elf << "\");\r\n}\r\n";
        file.close();
        session->OpenProjectAsync(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf; }, kHintsLimitMs));
        return CProject::Instance()->BuildProjectHints().join('\n');
    }

    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(ProjectHintServices, RegisterFileOfAKnownDevice)
{
    const QString hints = OpenProject(QStringLiteral("cm3_O0.elf"));
    EXPECT_FALSE(hints.contains(kHintRegisterFile)) << hints.toStdString();
    EXPECT_FALSE(hints.contains(kHintNotExecutable)) << hints.toStdString();
    EXPECT_FALSE(hints.contains(kHintDataOrder)) << hints.toStdString();
    EXPECT_TRUE(FindCpuRegisterFile(Core::GetConfig().CoreId).endsWith(QStringLiteral("/Config/CPU/ARMv7-M.xml")));
}

TEST_F(ProjectHintServices, PluginWithoutItsRegisterFiles)
{
    // The plug-in alone in a folder of its own: no Config/CPU beside it.
    const QString plugin = dir.filePath(QStringLiteral("Core/libQuelt_Arm.so"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Core"))));
    ASSERT_TRUE(QFile::copy(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"), plugin));
    const QString hints =
        OpenProject(QStringLiteral("cm3_O0.elf"), QStringLiteral("  Project.SetCorePlugin (\"%1\");\r\n").arg(plugin));
    ASSERT_EQ(GetCurrentCorePluginPath(), plugin);
    EXPECT_TRUE(hints.contains(kHintRegisterFile)) << hints.toStdString();
}

TEST_F(ProjectHintServices, ProgramForAnotherCoreOrByteOrder)
{
    // A program for another core is not opened at all: the refusal says why.
    const QString rv32 = qtest_support::firmwarePath(QStringLiteral("rv32_O0.elf"));
    if (rv32.isEmpty())
        GTEST_SKIP() << "test firmware rv32_O0 not built";
    const QString project = dir.filePath(QStringLiteral("rv32.tqproj"));
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n  Project.SetDevice (\"QUELT_SIM_CM3\");\r\n"
                           << "  File.Open (\"" << rv32 << "\");\r\n}\r\n";
    }
    session->OpenProjectAsync(project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentProjectFilePath() == project && IsCorePluginLoaded(); },
                                kHintsLimitMs));
    EXPECT_TRUE(session->ProgramFilePath().isEmpty()) << session->ProgramFilePath().toStdString();
    const QString refusal = ProgramCoreMismatch(rv32, *device);
    EXPECT_TRUE(refusal.startsWith(kHintNotExecutable)) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("RISC-V (32-bit, little-endian)"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("QUELT_SIM_CM3 has a Cortex-M3 core"))) << refusal.toStdString();

    // An open program the device changed under: the hint tells of it.
    QString hints = OpenProject(QStringLiteral("cm3_O0.elf"));
    EXPECT_FALSE(hints.contains(kHintNotExecutable)) << hints.toStdString();
    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Project.SetDevice")), QStringLiteral("QUELT_SIM_RV32")),
              0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            hints = CProject::Instance()->BuildProjectHints().join('\n');
            return hints.contains(kHintNotExecutable);
        },
        kHintsLimitMs))
        << hints.toStdString();
    EXPECT_FALSE(hints.contains(kHintDataOrder)) << hints.toStdString();
    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Project.SetDevice")), QStringLiteral("QUELT_SIM_CM3")),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->GetCoreId() == TRAXOARM_CORE_CORTEX_M3; }, kHintsLimitMs));

    // A big-endian program: opening it configures the target for its data
    // order, so no hint; with the target set back to little-endian the data
    // order differs. Its BE8 code is little-endian, and an unconnected
    // target is no reason for the instruction-order hint.
    hints = OpenProject(QStringLiteral("cm3_be.elf"));
    EXPECT_FALSE(hints.contains(kHintNotExecutable)) << hints.toStdString();
    EXPECT_FALSE(hints.contains(kHintDataOrder)) << hints.toStdString();
    EXPECT_FALSE(hints.contains(kHintCodeOrder)) << hints.toStdString();
    ASSERT_EQ(device->SetConfigParam(DCP_ENDIAN, I64(0)), 0);
    hints = CProject::Instance()->BuildProjectHints().join('\n');
    EXPECT_TRUE(hints.contains(kHintDataOrder)) << hints.toStdString();
    const QByteArray header = ReadFileBytes(qtest_support::firmwarePath(QStringLiteral("cm3_be.elf")), 52);
    const ProjectProgramFit fit = ProgramFitOfHeader(header, *device);
    EXPECT_TRUE(fit.executable);
    EXPECT_TRUE(fit.byteOrderKnown);
    EXPECT_TRUE(fit.dataOrderDiffers);
}

TEST_F(ProjectHintServices, InstructionOrderOfAConnectedTarget)
{
    // The big-endian firmware without its BE8 flag: big-endian code, which
    // the little-endian simulated core does not run.
    const QString be8 = qtest_support::firmwarePath(QStringLiteral("cm3_be.elf"));
    if (be8.isEmpty())
        GTEST_SKIP() << "test firmware cm3_be not built";
    const QString be32 = dir.filePath(QStringLiteral("cm3_be32.elf"));
    QFile in(be8);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    constexpr int kFlagsOffset = 36;     // e_flags, big-endian
    constexpr char kBe8FlagByte = 0x80; // EF_ARM_BE8 is 0x00800000
    ASSERT_GT(bytes.size(), kFlagsOffset + 4);
    ASSERT_TRUE(bytes[kFlagsOffset + 1] & kBe8FlagByte);
    bytes[kFlagsOffset + 1] = char(bytes[kFlagsOffset + 1] & ~kBe8FlagByte);
    QFile out(be32);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    QString hints = OpenProject(be32);
    EXPECT_FALSE(hints.contains(kHintCodeOrder)) << "not connected: " << hints.toStdString();
    ASSERT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Exec.Connect"))), 0);
    // The connection reads the core's byte order after it is made.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            hints = CProject::Instance()->BuildProjectHints().join('\n');
            return device->IsConnected() && hints.contains(kHintCodeOrder);
        },
        kHintsLimitMs))
        << hints.toStdString();
    // The main window takes the disconnection before the world goes.
    EXPECT_TRUE(session_test::StopSessionAndWait(device, kHintsLimitMs));
}

} // namespace
