// Edit.SysVar and Edit.Preference: a system variable or preference set by
// name and value text, its changed mark, the saved copy, the echo, and the
// errors of a name or value it does not know.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/CommandHooks.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "session/CSessionHandlers.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sends name and value text through ExecuteCommand to the two session handlers, then reads the
// result back from the variable storage and the captured console. The storage is shared by the
// whole process, so it is initialised before and after a test, and SysVarAt gives access to the
// same entries the handlers change. Within a test, later checks build on values and console lines
// left by earlier calls, so the order of calls and of console.clear() matters.
class EditSysVarCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The refusal test expects VAR_ALLOW_BMA_EMULATION to be 0 and unmarked. This call makes
        // that hold even when an earlier test in the same process has set it to 1.
        InitSysVarStorage();
        SetConsoleWindowExists();
        commands.add(kId, [this] { session.OnActionEditSysVarTriggered(); });
        commands.add(kPreferenceId, [this] { session.OnActionEditPreferenceTriggered(); });
        commands.link();
    }
    void TearDown() override { InitSysVarStorage(); }

    // The same two ids register the handlers and run the commands, so a call reaches the handler
    // meant for it.
    static constexpr int kId = 23;
    static constexpr int kPreferenceId = 22;
    // Declared before the command table, so it is destroyed after it: the handlers in the table
    // reach the session through the fixture.
    CSessionHandlers session;
    command_test::CommandWindow commands;
    command_test::ConsoleCapture console;
};

TEST_F(EditSysVarCommand, SetsTheVariableMarksItAndEchoesTheCall)
{
    // Name and index are given separately, so the lookup by name is checked against the enum. The
    // second row shows that case does not matter, the third that hexadecimal is read: 0x100 is
    // stored as 256. The echo repeats name and value as typed, not in a normal form.
    const struct {
        const char* name;
        const char* value;
        int index;
        U64 expected;
    } cases[] = {
        {"VAR_ALLOW_BMA_EMULATION", "1", VAR_ALLOW_BMA_EMULATION, 1},
        {"var_verify_download", "0", VAR_VERIFY_DOWNLOAD, 0},
        {"VAR_TRACE_MAX_INST_CNT", "0x100", VAR_TRACE_MAX_INST_CNT, 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list of lines is compared below, so the echo of the previous row must be gone.
        console.clear();
        EXPECT_EQ(ExecuteCommand(kId, QString::fromLatin1(c.name), QString::fromLatin1(c.value)), 0);
        EXPECT_EQ(SysVarValue(SysVarAt(c.index)), c.expected);
        EXPECT_TRUE(IsSysVarChanged(SysVarAt(c.index)));
        EXPECT_EQ(console.lines(), QStringList({QStringLiteral("Edit.SysVar (%1, %2);")
                                                    .arg(QLatin1String(c.name), QLatin1String(c.value))}));
    }
    // The value as the variable shows it, as a script's call passes it on.
    for (const int index : {int(VAR_CONNECT_MODE), int(VAR_ALLOW_BMA_EMULATION), int(VAR_TRACE_SOURCE)}) {
        SCOPED_TRACE(index);
        SysVarEntry* entry = SysVarAt(index);
        // A round trip: the text shown for the value 1 goes back in as the argument and must be
        // read as 1 again, whatever wording the variable uses for it.
        const QString shown = SysVarValueText(entry, 1);
        EXPECT_EQ(ExecuteCommand(kId, SysVarName(index), shown), 0) << shown.toStdString();
        EXPECT_EQ(SysVarValue(entry), 1u) << shown.toStdString();
    }
    // A text variable takes the text itself.
    EXPECT_EQ(ExecuteCommand(kId, QStringLiteral("VAR_BREAK_AT_THIS_SYMBOL"), QStringLiteral("fact")), 0);
    EXPECT_EQ(SysVarText(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL)), QStringLiteral("fact"));
    // A false word as third argument leaves the call out of the console.
    console.clear();
    // Edit.SysVar takes its echo flag third. Edit.Preference takes it fourth, after the flag for
    // the saved copy.
    EXPECT_EQ(ExecuteCommand(kId, QStringLiteral("VAR_VERIFY_DOWNLOAD"), QStringLiteral("1"), QStringLiteral("off")), 0);
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_VERIFY_DOWNLOAD)), 1u);
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join(" | ").toStdString();
}

TEST_F(EditSysVarCommand, AnUnknownNameOrValueChangesNothing)
{
    console.clear();
    EXPECT_EQ(ExecuteCommand(kId, QStringLiteral("VAR_NO_SUCH_THING"), QStringLiteral("1")), -1);
    EXPECT_EQ(ExecuteCommand(kId, QStringLiteral("VAR_ALLOW_BMA_EMULATION"), QStringLiteral("maybe so")), -1);
    // The value is still the initial 0 and the mark is unset, so a refused text leaves no partial
    // change behind.
    EXPECT_EQ(SysVarValue(SysVarAt(VAR_ALLOW_BMA_EMULATION)), 0u);
    EXPECT_FALSE(IsSysVarChanged(SysVarAt(VAR_ALLOW_BMA_EMULATION)));
    // Two refused calls give two lines each, with the error as the second of its pair, hence the
    // indexes 1 and 3 below.
    ASSERT_EQ(console.lines().size(), 4) << console.lines().join(" | ").toStdString();
    EXPECT_EQ(console.lines().at(1), QStringLiteral("Edit.SysVar (VAR_NO_SUCH_THING, 1): Unknown system variable: "
                                                    "VAR_NO_SUCH_THING"));
    // A text that cannot be read stands in quotes in the message; the numbers refused in the range
    // test end the message without quotes.
    EXPECT_EQ(console.lines().at(3), QStringLiteral("Edit.SysVar (VAR_ALLOW_BMA_EMULATION, maybe so): Invalid "
                                                    "parameter: \"maybe so\""));
}

// A value outside the range the registry declares is refused as one the
// variable does not know; the bounds themselves are taken.
TEST_F(EditSysVarCommand, ValuesOutOfTheDeclaredRangeAreRefused)
{
    // The expected column counts only in rows that are taken. 100000 is the last depth accepted
    // and 100001 the first refused. 4294967296 is 2^32, which would become 0 if cut to 32 bits, so
    // it must be refused before it is narrowed. The accepted -100000 is compared in its
    // sign-extended 64-bit form, 0xFFFFFFFFFFFE7960.
    const struct {
        int id;
        int index;
        const char* value;
        bool taken;
        U64 expected;
    } cases[] = {
        {kPreferenceId, PREF_CALLSTACK_DEPTH_LIMIT, "4294967295", false, 0},
        {kPreferenceId, PREF_CALLSTACK_DEPTH_LIMIT, "100001", false, 0},
        {kPreferenceId, PREF_CALLSTACK_DEPTH_LIMIT, "100000", true, 100000},
        {kPreferenceId, PREF_MAX_SYMBOL_MEMBERS, "-1", false, 0},
        {kPreferenceId, PREF_TERMINAL_DATA_LIMIT, "4294967296", false, 0},
        {kPreferenceId, PREF_TERMINAL_DATA_LIMIT, "4294967295", true, 4294967295u},
        {kId, VAR_TRACE_PORT_DELAY_0, "100001", false, 0},
        {kId, VAR_TRACE_PORT_DELAY_0, "-100000", true, U64(I64(-100000))},
        {kId, VAR_TIF_SCAN_CHAIN_LEN, "1000000001", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SysVarAt(c.index)->key) + " " + c.value);
        // Several rows use the same variable, so each starts from the initial values and not from
        // what the row before it stored.
        InitSysVarStorage();
        const U64 before = SysVarValue(SysVarAt(c.index));
        console.clear();
        EXPECT_EQ(ExecuteCommand(c.id, SysVarName(c.index), QString::fromLatin1(c.value)), c.taken ? 0 : -1);
        EXPECT_EQ(SysVarValue(SysVarAt(c.index)), c.taken ? c.expected : before);
        if (!c.taken)
            EXPECT_TRUE(console.lines().join('|').endsWith(QStringLiteral("Invalid parameter: %1").arg(c.value)))
                << console.lines().join(" | ").toStdString();
    }
}

TEST_F(EditSysVarCommand, PreferencesTakeTheSavedCopyAndEchoFlags)
{
    // Reads the saved copy directly, apart from the live value that SysVarValue returns. The copy
    // is only as wide as the variable, so it goes into a zeroed U64 and the bytes beyond that
    // width stay 0.
    const auto savedValue = [](int index) {
        const SysVarEntry* entry = SysVarAt(index);
        U64 saved = 0;
        std::memcpy(&saved, entry->saved, size_t(SysVarValueWidth(entry)));
        return saved;
    };
    console.clear();
    EXPECT_EQ(ExecuteCommand(kPreferenceId, QStringLiteral("PREF_SHOW_ASM_SOURCE"), QStringLiteral("0")), 0);
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_SHOW_ASM_SOURCE)), 0u);
    EXPECT_EQ(console.lines(), QStringList({QStringLiteral("Edit.Preference (PREF_SHOW_ASM_SOURCE, 0);")}));
    // Not asked to, the saved copy keeps its value; asked to, it follows.
    const U64 savedBefore = savedValue(PREF_TAB_SPACING);
    // The third argument decides about the saved copy: with "false" the live value becomes 3 while
    // the saved one stays as it was.
    EXPECT_EQ(ExecuteCommand(kPreferenceId, QStringLiteral("PREF_TAB_SPACING"), QStringLiteral("3"),
                             QStringLiteral("false")),
              0);
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_TAB_SPACING)), 3u);
    EXPECT_EQ(savedValue(PREF_TAB_SPACING), savedBefore);
    console.clear();
    // With "true" third and "false" fourth, the value 6 reaches both the live and the saved copy
    // and the call is not echoed.
    EXPECT_EQ(ExecuteCommand(kPreferenceId, QStringLiteral("PREF_TAB_SPACING"), QStringLiteral("6"),
                             QStringLiteral("true"), QStringLiteral("false")),
              0);
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_TAB_SPACING)), 6u);
    EXPECT_EQ(savedValue(PREF_TAB_SPACING), 6u);
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join(" | ").toStdString();

    // What the windows call when a setting of theirs is toggled, through the
    // runner the program installs.
    SetCommandRunner(&ExecuteCommandWithValues);
    EXPECT_TRUE(SetPreferenceAndRun(PREF_SHOW_ASM_SOURCE, 1, false, false));
    // The runner is global state, so it is taken out again right after the call that needs it.
    SetCommandRunner(nullptr);
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_SHOW_ASM_SOURCE)), 1u);
    EXPECT_FALSE(SetPreferenceAndRun(PREF_SHOW_ASM_SOURCE + 1000, 1, false, false));
    console.clear();
    // Five arguments are one more than name, value, save flag and echo flag, and the call is
    // refused as a whole.
    EXPECT_EQ(ExecuteCommand(kPreferenceId, QStringLiteral("PREF_SHOW_ASM_SOURCE"), QStringLiteral("1"),
                             QStringLiteral("false"), QStringLiteral("true"), QStringLiteral("extra")),
              -1);
    // A system variable is no preference.
    EXPECT_EQ(ExecuteCommand(kPreferenceId, QStringLiteral("VAR_VERIFY_DOWNLOAD"), QStringLiteral("0")), -1);
    ASSERT_EQ(console.lines().size(), 4) << console.lines().join(" | ").toStdString();
    EXPECT_EQ(console.lines().at(3), QStringLiteral("Edit.Preference (VAR_VERIFY_DOWNLOAD, 0): Unknown preference: "
                                                    "VAR_VERIFY_DOWNLOAD"));
}

} // namespace
