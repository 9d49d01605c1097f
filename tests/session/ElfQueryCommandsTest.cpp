// The program-file queries from the console and scripts on the Cortex-M3
// test firmware, against what readelf and nm say of the same file.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/ConsoleHooks.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/WaitLimit.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/qtestsystem.h>

namespace {

// Runs the Elf commands by name and compares their stored results with the output of the binutils
// programs or with values worked out by hand. A project naming the firmware is opened
// asynchronously, and the queries on the program follow once both its path and the core plug-in
// are there. The fixture owns the session for one test and puts the global reader word back to 0
// afterwards.
constexpr int kElfQueryLimitMs = qtest_support::WaitLimitMs(60000);

class ElfQueryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call returns the reason when something is missing, or an empty string, and fills in
        // elf. Skipping here leaves session null, which is why TearDown tests it before closing
        // the session.
        if (const std::string missing = session_test::SimulatedFirmwareMissing(QStringLiteral("cm3_O0.elf"), &elf);
            !missing.empty())
            GTEST_SKIP() << missing;
        session_test::SetUpSessionWorld(device, main, session);
    }
    void TearDown() override
    {
        SetProgramReaderConfigWord(0);
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }
    // The return value of the dispatch is dropped; what the query answered is read back under the
    // command's id. Addresses come as I64 and are cast to U64 by the tests.
    static I64 Run(const char* name, const QStringList& arguments = {})
    {
        const int id = FindCommandIdByName(QString::fromLatin1(name));
        ExecuteCommandWithList(id, arguments);
        return GetCommandResult(id);
    }
    // False means that the project could not be written or that the program or plug-in did not
    // arrive within the limit.
    bool OpenProgram()
    {
        const QString project = dir.filePath(QStringLiteral("elf.tqproj"));
        if (!session_test::WriteSimulatedProject(project, elf))
            return false;
        session->OpenProjectAsync(project);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); },
                               kElfQueryLimitMs);
    }
    // The first hexadecimal number after the label in a tool's output.
    static U64 HexAfter(const QString& text, const QString& label)
    {
        // The label is escaped because it is plain text, not a pattern. The second group holds the
        // digits without the 0x: "Entry point address: 0x8000141" gives 0x8000141. Without a match
        // the group is empty and the result is 0.
        const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral("\\s*(0x)?([0-9a-fA-F]+)"));
        return pattern.match(text).captured(2).toULongLong(nullptr, 16);
    }

    QString elf;
    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(ElfQueryCommands, AnswersEqualTheToolsOnTheFirmware)
{
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    QUELT_REQUIRE_TOOL(nm, "arm-none-eabi-nm");
    // Nothing open: little endian, no image.
    EXPECT_EQ(Run("Elf.GetEndianess"), 0);
    // Both queries must come before OpenProgram, since they check the answers given while no
    // program is loaded.
    EXPECT_EQ(Run("Elf.GetBaseAddr"), 0);
    ASSERT_TRUE(OpenProgram());

    const QString header = qtest_support::runTool(readelf, {QStringLiteral("-h"), elf});
    // The PC the program starts at: a Thumb entry's mode bit is not part of it.
    EXPECT_EQ(U64(Run("Elf.GetEntryPointPC")), HexAfter(header, QStringLiteral("Entry point address:")) & ~U64(1));
    EXPECT_EQ(Run("Elf.GetEndianess"), header.contains(QLatin1String("big endian")) ? 1 : 0);

    U64 mainAddress = 0;
    for (const QString& line : qtest_support::runTool(nm, {elf}).split(QLatin1Char('\n'))) {
        // A defined symbol has three fields, as in "08000140 T main": address, type and name. Bit
        // 0 is cleared as for the entry point.
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 3 && parts[2] == QLatin1String("main"))
            mainAddress = parts[0].toULongLong(nullptr, 16) & ~U64(1);
    }
    // Stops here if nm lists no main, so that 0 is not taken for its address.
    ASSERT_NE(mainAddress, 0u);
    EXPECT_EQ(U64(Run("Elf.GetEntryFuncPC")), mainAddress);

    // The lowest virtual address among the loadable segments with bytes.
    U64 lowest = ~U64(0);
    // The four groups are file offset, virtual address, physical address and size in the file.
    // Group 2 is compared and group 4 must be above 0, so a segment that only reserves memory does
    // not count.
    const QRegularExpression load(
        QStringLiteral("^\\s*LOAD\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)"));
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("-lW"), elf}).split(QLatin1Char('\n'))) {
        const auto m = load.match(line);
        if (m.hasMatch() && m.captured(4).toULongLong(nullptr, 16) > 0)
            lowest = std::min<U64>(lowest, m.captured(2).toULongLong(nullptr, 16));
    }
    EXPECT_EQ(U64(Run("Elf.GetBaseAddr")), lowest);
}

TEST_F(ElfQueryCommands, ExpressionValuesAndTheReaderWord)
{
    ASSERT_TRUE(OpenProgram());
    SetConsoleWindowExists();
    command_test::ConsoleCapture console;
    EXPECT_EQ(Run("Elf.GetExprValue", {QStringLiteral("6*7")}), 42);
    const QString report = console.lines().join(u'\n');
    EXPECT_TRUE(report.contains(QLatin1String("value as dec int: 42"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("value as hex int: 0x2a"))) << report.toStdString();
    // 42 is 0x2A, and its four bytes are shown in target order, lowest first.
    EXPECT_TRUE(report.contains(QLatin1String("value bytes: 2A 00 00 00"))) << report.toStdString();
    // 6*7 is an int, as in C.
    EXPECT_TRUE(report.contains(QLatin1String("data type: int"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("byte size: 0x4"))) << report.toStdString();

    console.clear();
    // -1 could also be the value of a valid expression, so the console text is checked as well.
    EXPECT_EQ(Run("Elf.GetExprValue", {QStringLiteral("(((")}), -1);
    EXPECT_TRUE(console.lines().join(u'\n').contains(QLatin1String("Error evaluating expression.")))
        << console.lines().join(u'\n').toStdString();

    EXPECT_EQ(Run("Elf.SetConfig", {QStringLiteral("0x1")}), 0);
    EXPECT_EQ(GetProgramReaderConfigWord(), 1u);
    // The word is 1 at this point. A text that is no number sets it to 0 and does not leave the
    // old value in place.
    Run("Elf.SetConfig", {QStringLiteral("many")});
    EXPECT_EQ(GetProgramReaderConfigWord(), 0u);
}
