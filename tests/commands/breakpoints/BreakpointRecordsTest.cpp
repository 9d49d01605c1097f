// The breakpoint records and their per-user lines: what is written, what
// reads back, the lenient readers' fallbacks, and data breakpoints and
// tracepoints built from texts against the symbols of the test firmware.
#include "commands/CommandLayerServices.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/ConsoleHooks.h"
#include "commands/breakpoints/BreakpointTextForms.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "symbols/SourceLocation.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QColor>


#include <QHash>

#include <iterator>
#include <mutex>
#include <optional>

namespace {

QStringList& RecordsConsoleLines()
{
    static QStringList lines;
    return lines;
}

void RecordRecordsConsoleLine(const QString& text, RgbaColor, int)
{
    RecordsConsoleLines().append(text);
}

class BreakpointRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConsoleWindowExists();
        RecordsConsoleLines().clear();
        SetConsoleLineReceiver(RecordRecordsConsoleLine);
    }
    void TearDown() override { SetConsoleLineReceiver(nullptr); }
    static bool Logged(const QString& text) { return RecordsConsoleLines().join('\n').contains(text); }
};

bool SameWatchpoint(const WP& a, const WP& b)
{
    return a.Addr == b.Addr && a.AddrMask == b.AddrMask && a.Data == b.Data && a.DataMask == b.DataMask
           && a.State == b.State && a.AccessType == b.AccessType && a.AccessWidth == b.AccessWidth
           && qstrcmp(a.Expression, b.Expression) == 0;
}

BP_PROPERTIES AddressBreakpoint(U64 address, BP_STATES state)
{
    return BP_PROPERTIES::ConstructAt(address, state, BP_TYPE_ANY);
}

} // namespace

TEST_F(BreakpointRecords, DefaultRecordStandsForNoBreakpoint)
{
    const BP_PROPERTIES record;
    EXPECT_FALSE(record.Exists());
    EXPECT_EQ(record.PermittedType, BP_TYPE_ANY);
    EXPECT_EQ(record.ActualType, BP_TYPE_HARD);
    EXPECT_EQ(record.LastCondValue, ~U64(0));
    QList<TextColorRange> ranges;
    EXPECT_TRUE(record.GetDescription(&ranges).isEmpty());
    EXPECT_TRUE(ranges.isEmpty());
    // A line with no usable pair reads as the default record.
    EXPECT_FALSE(ParseBreakpointConfigLine(QStringLiteral("Unknown=1, , Condition")).Exists());
}

TEST_F(BreakpointRecords, MergeDefaultsFillsOnlyDefaultFields)
{
    BP_PROPERTIES record = AddressBreakpoint(0x100, BP_STATE_DISABLED);
    BP_PROPERTIES other = AddressBreakpoint(0x200, BP_STATE_ON);
    other.Condition = QStringLiteral("x > 1");
    other.SkipCount = 4;
    record.MergeDefaults(other);
    EXPECT_EQ(record.Address, 0x100u);
    EXPECT_EQ(record.State, BP_STATE_DISABLED);
    EXPECT_EQ(record.Condition, QStringLiteral("x > 1"));
    EXPECT_EQ(record.SkipCount, 4);
}

TEST_F(BreakpointRecords, DescriptionPiecesAndColours)
{
    BP_PROPERTIES record = AddressBreakpoint(0x100, BP_STATE_ON);
    record.Condition = QStringLiteral("cnt > 3");
    record.TriggerOnChange = true;
    record.TaskName = QStringLiteral("2");
    record.SkipCount = 5;
    record.ReloadSkip = true;
    record.ScriptCallback = QStringLiteral("OnHit");
    record.PopupMsg = QStringLiteral("stop");
    QList<TextColorRange> ranges;
    EXPECT_EQ(record.GetDescription(&ranges),
              QStringLiteral("When cnt > 3 changes in task 2 and 5 skipped (reload), call OnHit, show message"));
    // Every piece but the separators is coloured; the first is "When".
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges.first().start, 0);
    EXPECT_EQ(ranges.first().length, 4);
    // Values take the keyword colour (here the table's default, 0000FA),
    // darkened.
    ASSERT_GE(ranges.size(), 2);
    EXPECT_EQ(ranges[1].start, 4);
    EXPECT_EQ(ranges[1].color, QColor(0x0000FA).darker(115).rgb() & 0xFFFFFFu);

    // The task piece opens the text or follows the condition; a skip count
    // of 0 or below adds nothing, " (reload)" included.
    struct Case {
        QString condition;
        QString task;
        int skip;
        QString text;
    } cases[] = {
        {QString(), QStringLiteral("idle"), 0, QStringLiteral("Task idle")},
        {QString(), QString(), 3, QStringLiteral("Skip 3 (reload)")},
        {QString(), QString(), -2, QString()},
        {QStringLiteral("a"), QString(), 1, QStringLiteral("When a and 1 skipped (reload)")},
    };
    for (const Case& c : cases) {
        BP_PROPERTIES one = AddressBreakpoint(0x100, BP_STATE_ON);
        one.Condition = c.condition;
        one.TaskName = c.task;
        one.SkipCount = c.skip;
        one.ReloadSkip = true;
        EXPECT_EQ(one.GetDescription(nullptr), c.text) << c.text.toStdString();
    }
}

TEST_F(BreakpointRecords, CodeBreakpointLinesWriteOnlyWhatDiffers)
{
    EXPECT_EQ(BreakpointConfigLine(AddressBreakpoint(0x8000, BP_STATE_ON)),
              QStringLiteral("Breakpoint=0x00008000, State=BP_STATE_ON"));
    EXPECT_EQ(BreakpointConfigLine(AddressBreakpoint(0x8000, BP_STATE_OFF)), QStringLiteral("Breakpoint=0x00008000"));

    BP_PROPERTIES record = AddressBreakpoint(0x8000, BP_STATE_DISABLED);
    record.PermittedType = BP_TYPE_SOFT;
    record.SkipCount = -3;
    record.TaskName = QStringLiteral("idle");
    const QString line = BreakpointConfigLine(record);
    EXPECT_EQ(line, QStringLiteral("Breakpoint=0x00008000, Permitted Impl.=BP_TYPE_SOFT, State=BP_STATE_DISABLED, "
                                   "TaskName=idle, SkipCount=-3"));
    const BP_PROPERTIES back = ParseBreakpointConfigLine(line);
    EXPECT_EQ(back.Address, 0x8000u);
    EXPECT_EQ(back.PermittedType, BP_TYPE_SOFT);
    EXPECT_EQ(back.State, BP_STATE_DISABLED);
    EXPECT_EQ(back.TaskName, QStringLiteral("idle"));
    // A negative skip count is written with its sign and reads back as 0.
    EXPECT_EQ(back.SkipCount, 0);
}

TEST_F(BreakpointRecords, TextsWithCommasQuotesAndEqualSignsSurviveALine)
{
    BP_PROPERTIES record = AddressBreakpoint(0x400, BP_STATE_ON);
    record.Condition = QStringLiteral("f(a,b) == 2");
    record.TaskName = QStringLiteral("main task");
    record.ConsoleMsg = QStringLiteral("hit, again");
    record.PopupMsg = QStringLiteral("a==b");
    record.ScriptCallback = QStringLiteral("OnHit");
    record.TriggerOnChange = true;
    record.ReloadSkip = true;
    record.SkipCount = 9;
    const BP_PROPERTIES back = ParseBreakpointConfigLine(BreakpointConfigLine(record));
    EXPECT_EQ(back.Condition, record.Condition);
    EXPECT_EQ(back.TaskName, record.TaskName);
    EXPECT_EQ(back.ConsoleMsg, record.ConsoleMsg);
    EXPECT_EQ(back.PopupMsg, record.PopupMsg);
    EXPECT_EQ(back.ScriptCallback, record.ScriptCallback);
    EXPECT_TRUE(back.TriggerOnChange);
    EXPECT_TRUE(back.ReloadSkip);
    EXPECT_EQ(back.SkipCount, 9);
    // A condition that is itself quoted keeps its quotes.
    record.Condition = QStringLiteral("\"abc\"");
    EXPECT_EQ(ParseBreakpointConfigLine(BreakpointConfigLine(record)).Condition, QStringLiteral("\"abc\""));
}

TEST_F(BreakpointRecords, EnumeratedValuesReadByTextNameOrNumber)
{
    struct Case {
        const char* pair;
        int type;
        int state;
        bool warned;
    } cases[] = {
        {"Permitted Impl.=Software", BP_TYPE_SOFT, BP_STATE_OFF, false},
        {"Permitted Impl.=bp_type_soft", BP_TYPE_SOFT, BP_STATE_OFF, false},
        {"Permitted Impl.=2", BP_TYPE_SOFT, BP_STATE_OFF, false},
        {"Actual Impl.=BP_TYPE_SOFT", BP_TYPE_SOFT, BP_STATE_OFF, false},
        // The first row with the display text "Mixed" is the state's.
        {"Permitted Impl.=Mixed", 5, BP_STATE_OFF, false},
        {"Permitted Impl.=Sometimes", BP_TYPE_ANY, BP_STATE_OFF, true},
        {"State=0x105", BP_TYPE_ANY, BP_STATE_MIXED, false},
        {"State=9", BP_TYPE_ANY, BP_STATE_OFF, true},
    };
    for (const Case& c : cases) {
        RecordsConsoleLines().clear();
        const BP_PROPERTIES record =
            ParseBreakpointConfigLine(QStringLiteral("Breakpoint=0x10, ") + QLatin1String(c.pair));
        EXPECT_EQ(int(record.PermittedType), c.type) << c.pair;
        EXPECT_EQ(int(record.State), c.state) << c.pair;
        EXPECT_EQ(Logged(QStringLiteral("Configuration error.")), c.warned) << c.pair;
    }
    RecordsConsoleLines().clear();
    ParseBreakpointConfigLine(QStringLiteral("Breakpoint=0x10, stray"));
    EXPECT_TRUE(Logged(QStringLiteral("Syntax error in user preference file (.tqproj.user): ")));
}

TEST_F(BreakpointRecords, DataBreakpointAndTracepointLines)
{
    WP record = InvalidWatchpoint();
    record.Addr = 0x20000100;
    EXPECT_EQ(WatchpointConfigLine(record), QStringLiteral("DataBreakpoint=0x20000100"));
    record.Addr = 0;
    EXPECT_TRUE(WatchpointConfigLine(record).isEmpty());

    const WP read = ParseWatchpointConfigLine(
        QStringLiteral("DataBreakpoint=0x20000040, AccessType=Read/Write, State=On, ValueMask=FF, Bogus"));
    EXPECT_EQ(read.Addr, 0x20000040u);
    EXPECT_EQ(read.AccessType, AT_READ_WRITE);
    EXPECT_EQ(read.AccessWidth, AW_ANY);
    EXPECT_EQ(read.State, BP_STATE_ON);
    EXPECT_EQ(read.DataMask, 0xFFu);
    EXPECT_EQ(read.AddrMask, 0u);
    const WP back = ParseWatchpointConfigLine(WatchpointConfigLine(read));
    EXPECT_TRUE(SameWatchpoint(back, read));

    TP tp = MakeTracepoint(TP_OP_START_TRACE, QStringLiteral("1F0"));
    EXPECT_EQ(TracepointConfigLine(tp), QStringLiteral("Tracepoint=0x000001F0"));
    tp.Op = TP_OP_STOP_TRACE;
    tp.State = BP_STATE_ON;
    const TP tpBack = ParseTracepointConfigLine(TracepointConfigLine(tp));
    EXPECT_EQ(tpBack.Addr, 0x1F0u);
    EXPECT_EQ(tpBack.Op, TP_OP_STOP_TRACE);
    EXPECT_EQ(tpBack.State, BP_STATE_ON);
}

TEST_F(BreakpointRecords, DataBreakpointMasksInTheirTexts)
{
    WP record = InvalidWatchpoint();
    record.Addr = 0x20000104;
    // Unmasked, the window writes the address as it does a code
    // breakpoint's at the same place.
    EXPECT_EQ(WatchpointDisplayLocation(record).toStdString(),
              AddressBreakpoint(record.Addr, BP_STATE_ON).GetDisplayLocation().toStdString());
    record.AddrMask = 0xFF;
    // Grouped when the preference says so: compare the digits.
    EXPECT_EQ(WatchpointDisplayLocation(record).remove(QChar(0x2008)).remove(' '), QStringLiteral("200001XX"));
    EXPECT_EQ(WatchpointDescription(record), QStringLiteral("Write, Automatic"));
    record.AddrMask = 0x3;
    EXPECT_EQ(WatchpointDescription(record), QStringLiteral("Write, Automatic, Addr & 0xFFFFFFFC = 0x20000104"));
    record.AddrMask = 0;
    record.Data = 0x12;
    record.DataMask = ~U64(0xFF);
    EXPECT_EQ(WatchpointDescription(record), QStringLiteral("Write, Automatic, Value = 0x12"));
}

// The task list a filter is matched against, as the command layer's services
// give it; installed for one test, the services before it put back after.
class TaskListAnswers final : public CommandLayerServices {
public:
    TaskListAnswers() : m_before(InstalledServices<CommandLayerServices>::Find()) { SetCommandLayerServices(this); }
    ~TaskListAnswers() { SetCommandLayerServices(m_before); }
    std::optional<U32> RefreshedRunningTaskId() override
    {
        ++refreshes;
        return running;
    }
    std::optional<U32> TaskIdOfName(const QString& name) override
    {
        const auto found = ids.constFind(name);
        return found == ids.constEnd() ? std::nullopt : std::optional<U32>(*found);
    }
    std::optional<U32> running;
    QHash<QString, U32> ids;
    int refreshes = 0;

private:
    CommandLayerServices* m_before;
};

// A number names a task's id (0x hexadecimal, a leading 0 octal, else
// decimal), any other text a task's own name; a name no task has matches
// none; without a task list, and without a filter, every hit counts.
TEST_F(BreakpointRecords, TaskFilterMatchesTheRunningTaskByIdOrName)
{
    TaskListAnswers tasks;
    tasks.ids = {{QStringLiteral("idle"), 1u}, {QStringLiteral("logger"), 0x20000100u}};
    const struct {
        std::optional<U32> running;
        const char* filter;
        bool matches;
    } cases[] = {
        {std::nullopt, "logger", true},
        {1u, "", true},
        {1u, "idle", true},
        {0x20000100u, "idle", false},
        {0x20000100u, "logger", true},
        {0x20000100u, "0x20000100", true},
        {0x20000100u, "536871168", true},
        {8u, " 010 ", true},
        {10u, "010", false},
        {1u, "nobody", false},
        {1u, "Idle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        tasks.running = c.running;
        BP_PROPERTIES record = AddressBreakpoint(0x100, BP_STATE_ON);
        record.TaskName = QLatin1String(c.filter);
        EXPECT_EQ(record.MatchesTaskFilter(), c.matches);
    }
    // The list is refreshed for each hit that has a filter, not for others.
    EXPECT_EQ(tasks.refreshes, int(std::size(cases)) - 1);
}

// ---------------------------------------------------------------- With the firmware's symbols

class BreakpointRecordsOnFirmware : public BreakpointRecords {
protected:
    void SetUp() override
    {
        BreakpointRecords::SetUp();
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
    }
    void TearDown() override
    {
        CloseProgramSymbols();
        BreakpointRecords::TearDown();
    }

    // The symbol's address as nm prints it.
    U64 NmAddress(const QString& symbol)
    {
        int exitCode = -1;
        const QString symbols = qtest_support::runTool(QStringLiteral("arm-none-eabi-nm"), {elf}, &exitCode);
        if (exitCode != 0)
            return ~U64(0);
        for (const QString& line : symbols.split('\n')) {
            const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
            if (fields.size() == 3 && fields[2] == symbol)
                return fields[0].toULongLong(nullptr, 16);
        }
        return ~U64(0);
    }

    QString elf;
};

TEST_F(BreakpointRecordsOnFirmware, CommandArgumentsBuildDataBreakpoints)
{
    const U64 counter = NmAddress(QStringLiteral("g_counter"));
    if (counter == ~U64(0))
        GTEST_SKIP() << "arm-none-eabi-nm not available";
    WP record = InvalidWatchpoint();
    EXPECT_EQ(ParseWatchpointArgs(record, {"0x20000000", "0xFF", "AT_READ_WRITE"}), 0);
    EXPECT_EQ(record.Addr, 0x20000000u);
    EXPECT_EQ(record.AddrMask, 0xFFu);
    EXPECT_EQ(record.AccessType, AT_READ_WRITE);
    EXPECT_EQ(record.AccessWidth, AW_ANY);
    EXPECT_EQ(record.DataMask, ~U64(0));

    EXPECT_EQ(ParseWatchpointArgs(record, {"g_counter", "Write", "4"}), 1);
    EXPECT_EQ(record.Addr, counter);
    EXPECT_EQ(WatchpointExpressionText(record), QStringLiteral("g_counter"));
    EXPECT_EQ(record.AccessType, AT_WRITE_ONLY);
    EXPECT_EQ(record.AccessWidth, AW_WORD);

    // The low 32 bits of an address, all 64 of a value mask.
    EXPECT_EQ(ParseWatchpointArgs(record, {"0x120000010", "0", "1", "0", "0", "0xFFFFFFFF00000000"}), 0);
    EXPECT_EQ(record.Addr, 0x20000010u);
    EXPECT_EQ(record.DataMask, 0xFFFFFFFF00000000u);

    // A text without "0x" that is no name is a hexadecimal address.
    EXPECT_EQ(ParseWatchpointArgs(record, {"20000000"}), 0);
    EXPECT_EQ(record.Addr, 0x20000000u);

    // The failing argument, counted from -1; out stays as it was.
    const WP before = record;
    EXPECT_EQ(ParseWatchpointArgs(record, {"g_counter", "Sideways"}), -2);
    EXPECT_EQ(ParseWatchpointArgs(record, {"0x20000000", "0", "Sideways"}), -3);
    EXPECT_EQ(ParseWatchpointArgs(record, {"no_such_thing_xyz"}), -1);
    EXPECT_TRUE(SameWatchpoint(before, record));

    // Functions name no data.
    EXPECT_FALSE(IsWatchpointValid(MakeWatchpointOnSymbol("main", BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~U64(0))));
    const QString longText = QStringLiteral("g_counter") + QString(300, ' ');
    EXPECT_EQ(qstrnlen(MakeWatchpointOnSymbol(longText, BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~U64(0)).Expression,
                       256),
              255u);
}

TEST_F(BreakpointRecordsOnFirmware, ArgumentsMatchOnlyWhatTheyGive)
{
    WP onCounter = InvalidWatchpoint();
    ASSERT_EQ(ParseWatchpointArgs(onCounter, {"g_counter", "AT_READ_WRITE", "AW_WORD", "0x5", "0"}), 1);
    WP atAddress = InvalidWatchpoint();
    ASSERT_EQ(ParseWatchpointArgs(atAddress, {"0x20000100", "0xF", "AT_READ_ONLY"}), 0);
    EXPECT_TRUE(WatchpointMatchesArgs(onCounter, {"g_counter"}));
    EXPECT_TRUE(WatchpointMatchesArgs(onCounter, {"g_counter", "AT_READ_WRITE"}));
    EXPECT_FALSE(WatchpointMatchesArgs(onCounter, {"g_counter", "AT_WRITE_ONLY"}));
    EXPECT_TRUE(WatchpointMatchesArgs(atAddress, {"0x20000100"}));
    EXPECT_FALSE(WatchpointMatchesArgs(atAddress, {"0x20000100", "0x3"}));
    // The argument list a record gives reads back to the same record.
    WP back = InvalidWatchpoint();
    ASSERT_GE(ParseWatchpointArgs(back, WatchpointToArgs(onCounter)), 0);
    EXPECT_TRUE(WatchpointMatchesArgs(onCounter, WatchpointToArgs(onCounter)));
    EXPECT_TRUE(WatchpointMatchesArgs(atAddress, WatchpointToArgs(atAddress)));
}

TEST_F(BreakpointRecordsOnFirmware, TracepointsOnAddressesAndLines)
{
    const TP stop = MakeTracepoint(TP_OP_STOP_TRACE, QStringLiteral("0x1F0"));
    EXPECT_EQ(stop.Addr, 0x1F0u);
    EXPECT_FALSE(stop.SrcLoc.IsValid());
    EXPECT_EQ(stop.Op, TP_OP_STOP_TRACE);
    EXPECT_EQ(stop.State, BP_STATE_OFF);
    // Nine digits are no 32-bit number: read as a location, which it is not.
    EXPECT_EQ(MakeTracepoint(TP_OP_START_TRACE, QStringLiteral("123456789")).Addr, ~U64(0));
    // A line of the program reads back through its text.
    const U64 mainAddress = GetAddrOfExpression(QStringLiteral("main")) & ~U64(1);
    const TP onMain = MakeTracepoint(TP_OP_START_TRACE, QStringLiteral("main.c:13"));
    ASSERT_TRUE(onMain.SrcLoc.IsValid());
    const TP again = MakeTracepoint(TP_OP_START_TRACE, TracepointLocationText(onMain));
    EXPECT_EQ(again.SrcLoc, onMain.SrcLoc);
    EXPECT_EQ(again.Addr, onMain.Addr);
    EXPECT_NE(onMain.Addr, ~U64(0));
    EXPECT_LE(mainAddress, onMain.Addr);
}

// A line that starts its function is shown by the function's name, any other
// line as file and line, a breakpoint with no line by its address (as many
// digits as it needs while no target gives an address size; that short a
// value is written with "0x" even where grouping is on). The lines are
// those of the firmware's line table (addr2line): work_item starts with the
// row of line 9, level3 with that of line 14.
TEST_F(BreakpointRecordsOnFirmware, DisplayLocationNamesTheFunctionOnlyOnItsFirstLine)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"work.c:9", "work_item"},
        {"work.c:10", "work.c:10"},
        {"work.c:14", "level3"},
        {"work.c:15", "work.c:15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CSrcLoc location = ParseSourceLocation(QLatin1String(c.text), false);
        ASSERT_TRUE(location.IsValid());
        // A function's name may come scope-qualified ("work.c::work_item").
        const QString shown = BP_PROPERTIES::ConstructOnSrcLoc(location).GetDisplayLocation();
        EXPECT_TRUE(shown == QLatin1String(c.shown) || shown.endsWith(QStringLiteral("::") + QLatin1String(c.shown)))
            << shown.toStdString();
    }
    const U64 workItem = NmAddress(QStringLiteral("work_item"));
    if (workItem == ~U64(0))
        GTEST_SKIP() << "arm-none-eabi-nm not available";
    const BP_PROPERTIES atAddress = AddressBreakpoint(workItem, BP_STATE_ON);
    ASSERT_LT(workItem, 0x100000u);
    EXPECT_EQ(atAddress.GetDisplayLocation(), QStringLiteral("0x") + QString::number(workItem, 16).toUpper());
}
