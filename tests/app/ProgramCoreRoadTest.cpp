// A program built for another computer, as a user meets it: started on the
// command line with the simulated Cortex-M3 (an RV32 program of the test
// firmware, an x86-64 executable), it is refused when it is opened with a
// console line that names what it is built for and the device with its
// core, as readelf reads the file; nothing is opened, so Start says there
// is no program to start, and starts the program for the core opened next. An Arm program opened for the Cortex-M3 is
// refused at the download when the device has become the RV32 one since.
#include "tests/app/AppRoadFixture.h"

#include <QCoreApplication>

namespace {

using namespace app_road;

// What readelf says the file is built for, in the words of the refusal:
// "<machine> (<32|64>-bit, <little|big>-endian)"; the machine as the
// refusal names it must be part of readelf's name for it.
QString ReadelfBuiltFor(const QString& path, const QString& machine)
{
    const QString readelf = qtest_support::toolPath(QStringLiteral("arm-none-eabi-readelf"));
    if (readelf.isEmpty())
        return {};
    const QString out = qtest_support::runTool(readelf, {QStringLiteral("-h"), path});
    const auto field = [&](const char* name) {
        const QRegularExpression re(QStringLiteral("^\\s*%1:\\s*(.+)$").arg(QString::fromLatin1(name)),
                                    QRegularExpression::MultilineOption);
        return re.match(out).captured(1).trimmed();
    };
    if (!field("Machine").contains(machine, Qt::CaseInsensitive))
        return QStringLiteral("readelf names the machine %1").arg(field("Machine"));
    const QString bits = field("Class") == QLatin1String("ELF64") ? QStringLiteral("64-bit") : QStringLiteral("32-bit");
    const QString order =
        field("Data").contains(QLatin1String("big endian")) ? QStringLiteral("big-endian") : QStringLiteral("little-endian");
    return QStringLiteral("%1 (%2, %3)").arg(machine, bits, order);
}

class ProgramForAnotherCore : public AppRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("ProgramCoreRoad"); }

    // The file the command line opens, and the machine it is built for.
    virtual QString Program() const = 0;
    virtual QString Machine() const = 0;
    QStringList ProgramArguments() const override { return DevShRunArguments(Program()); }

    void RefusedAtOpenAndNothingDownloaded()
    {
        const QString builtFor = ReadelfBuiltFor(Program(), Machine());
        if (builtFor.isEmpty())
            GTEST_SKIP() << "readelf not installed";
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        const QString refusal = QStringLiteral("This ELF file cannot be executed on the selected target: the program "
                                               "file %1 is built for %2, the device QUELT_SIM_CM3 has a Cortex-M3 core "
                                               "(little-endian)")
                                    .arg(QFileInfo(Program()).fileName(), builtFor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(refusal); }, kRoadLimitMs))
            << refusal.toStdString() << "\nconsole:\n"
            << Console()->GetText().right(1500).toStdString();
        EXPECT_TRUE(session->ProgramFilePath().isEmpty()) << session->ProgramFilePath().toStdString();
        Shot(QStringLiteral("refused-") + Machine());

        // Start has no program to run: it says so and starts no session.
        QAbstractButton* button = main->connectPanel.buttonConnect;
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kRoadLimitMs));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Console()->GetText().contains(QStringLiteral("No program to start: ") + refusal); },
            kRoadLimitMs))
            << Console()->GetText().right(1500).toStdString();
        EXPECT_FALSE(device->IsConnected());
        EXPECT_TRUE(statusTexts.contains(QStringLiteral("No program to start.")))
            << statusTexts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(statusTexts.contains(QStringLiteral("Download Complete.")))
            << statusTexts.join(QStringLiteral(" | ")).toStdString();
        Shot(QStringLiteral("start-refused-") + Machine());

        // The program for the core, opened now, is downloaded by the next
        // Start, which halts at its main.
        FirmwareFacts arm;
        arm.elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        arm.nm = facts.nm;
        ASSERT_FALSE(arm.elf.isEmpty());
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.Open (\"") + arm.elf + QStringLiteral("\")"),
                                                QStringLiteral("File.Open (\"") + arm.elf));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo(session->ProgramFilePath()).canonicalFilePath() == QFileInfo(arm.elf).canonicalFilePath();
            },
            kRoadLimitMs));
        const qsizetype halts = Halts();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kRoadLimitMs));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(Pc(), arm.SymbolAddress(QStringLiteral("main")));
        EXPECT_TRUE(statusTexts.contains(QStringLiteral("Download Complete.")))
            << statusTexts.join(QStringLiteral(" | ")).toStdString();
        Shot(QStringLiteral("started-after-refusal-") + Machine());
    }
};

class Rv32ProgramOnCortexM3 : public ProgramForAnotherCore {
protected:
    QString FirmwareName() const override { return QStringLiteral("rv32_O0.elf"); }
    QString Program() const override { return facts.elf; }
    QString Machine() const override { return QStringLiteral("RISC-V"); }
};

class X86ExecutableOnCortexM3 : public ProgramForAnotherCore {
protected:
    // This test program itself: an x86-64 executable without a suffix.
    QString Program() const override { return QCoreApplication::applicationFilePath(); }
    QString Machine() const override { return QStringLiteral("x86-64"); }
};

TEST_F(Rv32ProgramOnCortexM3, IsRefusedAtOpenNamingBothCores)
{
    RefusedAtOpenAndNothingDownloaded();
}

// Connected all the same (Debug.Connect), the session has no program: the
// program for the core opened then is downloaded and runs to its main,
// rather than the session going on with what the target held.
TEST_F(Rv32ProgramOnCortexM3, AProgramOpenedInASessionWithoutOneIsDownloaded)
{
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(QStringLiteral("cannot be executed")); },
                                kRoadLimitMs));
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Debug.Connect ()"), QStringLiteral("Debug.Connect")));
    // The session is under way: connected, halted and shown so.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return device->IsConnected() && device->IsSessionReady() && device->IsTargetHaltedCopy()
                && statusTexts.contains(QStringLiteral("CPU halted"));
        },
        kRoadLimitMs))
        << statusTexts.join(QStringLiteral(" | ")).toStdString();
    FirmwareFacts arm;
    arm.elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    arm.nm = facts.nm;
    ASSERT_FALSE(arm.elf.isEmpty());
    const qsizetype halts = Halts();
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("File.Open (\"") + arm.elf + QStringLiteral("\")"),
                                            QStringLiteral("File.Open (\"") + arm.elf));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Halts() > halts && Pc() == arm.SymbolAddress(QStringLiteral("main")); },
                                kRoadLimitMs))
        << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("Download Complete.")))
        << statusTexts.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(X86ExecutableOnCortexM3, IsRefusedAtOpenNamingBothCores)
{
    RefusedAtOpenAndNothingDownloaded();
}

// The Arm program opened for the Cortex-M3; the device then becomes the
// RV32 one in the console. Start connects to the RV32 core and refuses the
// download: the session ends with the reason, and the core never ran the
// program (its PC never reached the program's main).
class ArmProgramOnADeviceChangedToRv32 : public AppRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("ProgramCoreRoad"); }
};

TEST_F(ArmProgramOnADeviceChangedToRv32, IsRefusedAtTheDownload)
{
    const QString builtFor = ReadelfBuiltFor(facts.elf, QStringLiteral("Arm"));
    if (builtFor.isEmpty())
        GTEST_SKIP() << "readelf not installed";
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Project.SetDevice (\"QUELT_SIM_RV32\")"),
                                            QStringLiteral("Project.SetDevice")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->GetCoreId() == TRAXOARM_CORE_RV32 && IsCorePluginLoaded(); },
                                kRoadLimitMs));
    const QString refusal = QStringLiteral("This ELF file cannot be executed on the selected target: the program "
                                           "file %1 is built for %2, the device QUELT_SIM_RV32 has a %3 core "
                                           "(little-endian)")
                                .arg(QFileInfo(facts.elf).fileName(), builtFor, QString::fromLatin1(device->GetCoreName()));
    QAbstractButton* button = main->connectPanel.buttonConnect;
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kRoadLimitMs));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(refusal); }, kRoadLimitMs))
        << refusal.toStdString() << "\nconsole:\n"
        << Console()->GetText().right(1500).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
    EXPECT_FALSE(statusTexts.contains(QStringLiteral("Download Complete.")))
        << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(shown->halts.contains(facts.SymbolAddress(QStringLiteral("main"))));
}

} // namespace
