// The Threads object on a recording task view: tables, columns, rows with
// their handles or register lists, task activation through getregs, and
// the argument errors.
#include "tests/scripting/plugins/PluginTestSupport.h"

using namespace plugin_test;

namespace {

// Runs short scripts against the Threads object of an RTOS script and checks what reaches a
// recording task view. SetUp registers the view, loads a script and calls its init, so a test
// starts with a shown task list and two columns. Tests then add rows through Run, activate them
// through Activate, and compare the view's tables, handles and register calls with the console
// lines. Script globals such as asked live on between Run calls, so results build up within a
// test.
class ThreadsTest : public PluginHostFixture {
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        // The view has to be registered before init runs: without one, newqueue and setColumns do
        // nothing and the tests would start without a table.
        RegisterRtosTaskView(&view);
        // getregs logs the handles it is asked for. It answers 7 with a plain number, to provoke
        // the return value error, and other handles with a two-entry list, so 42 gives 42 and 43.
        ASSERT_EQ(Load(CJavaScriptManager::RTOS_SCRIPT,
                       QStringLiteral("var asked = [];\n"
                                      "function getregs(h) { asked.push(h); return h == 7 ? 5 : [h, h + 1]; }\n"
                                      "function init() {\n"
                                      "  Threads.newqueue(\"Task List\");\n"
                                      "  Threads.setColumns(\"Name\", \"Priority\");\n"
                                      "}\n"),
                       QStringLiteral("kernel.js")),
                  0);
        ASSERT_EQ(host->CallFunction(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_INIT, {}, nullptr), 0);
        ConsoleLines().clear();
    }

    // Returns the value of the code as text. An exception also comes back this way, as the array
    // argument check relies on.
    QString Run(const QString& code) { return Value(CJavaScriptManager::RTOS_SCRIPT, code); }
    // Activation as the RTOS window asks for it.
    int Activate(int row)
    {
        return host->CallFunction(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_SETACTIVETASK,
                                  {QString::number(row)}, nullptr);
    }
    // A table that does not exist reads as an empty one, so an empty result alone does not prove
    // that the table is there.
    QList<QStringList> Rows() { return view.tables.value(view.kMain).rows; }

    RecordingTaskView view;
};

TEST_F(ThreadsTest, RowsCarryHandlesOrRegistersAndActivationUsesThem)
{
    EXPECT_TRUE(view.tables.value(view.kMain).shown);
    EXPECT_EQ(view.tables.value(view.kMain).columns, QStringList({"Name", "Priority"}));

    // The last argument of add is the handle or register list and the ones before it are the
    // column texts. So add("bad", 7) makes a row with the single text bad and the handle 7.
    Run(QStringLiteral("Threads.add(\"idle\", 7, 42);"
                       "Threads.add(\"regs\", 1, [0x10, 0x11, -1]);"
                       "Threads.add(\"nohandle\", 2, null);"
                       "Threads.add(\"zero\", 3, 0);"
                       "Threads.add();"
                       "Threads.add(\"bad\", 7);"));
    EXPECT_EQ(Rows(), QList<QStringList>({{"idle", "7"}, {"regs", "1"}, {"nohandle", "2"}, {"zero", "3"}, {}, {"bad"}}));
    // Rows 1 and 2 have no entry, as one carries a register list and the other null. The call
    // without arguments gives row 4 the handle -1.
    EXPECT_EQ(view.handles, (QMap<int, int>{{0, 42}, {3, 0}, {4, -1}, {5, 7}}));
    EXPECT_TRUE(ConsoleLines().isEmpty()) << ConsoleLines().join(QLatin1Char('\n')).toStdString();

    struct Case {
        int row;
        QList<unsigned int> registers; // the list set after the empty one
        // The cases must run in this order because asked is never emptied. Row 1 has its own list
        // and rows 3 and 4 hold 0 and -1, so getregs is not called for them and the text stays 42
        // until row 5.
        const char* asked;             // getregs arguments so far
        const char* error;
    } cases[] = {
        {0, {42, 43}, "42", nullptr},
        {1, {0x10, 0x11, 0xFFFFFFFF}, "42", nullptr},
        {2, {}, "42", "cannot activate task with undefined handle"},
        {3, {}, "42", nullptr},
        {4, {}, "42", nullptr},
        {5, {}, "42,7", "function return value must be a register list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        view.registerCalls.clear();
        ConsoleLines().clear();
        // The call returns 0 even for rows 2 and 5, whose errors show up only on the console.
        EXPECT_EQ(Activate(c.row), 0);
        // Activation first sets an empty list, then the registers if there are any. Row 0 gives an
        // empty list followed by 42 and 43; row 2 gives the empty list alone.
        QList<QList<unsigned int>> expected{{}};
        if (!c.registers.isEmpty())
            expected.append(c.registers);
        EXPECT_EQ(view.registerCalls, expected);
        EXPECT_EQ(Run(QStringLiteral("asked.join()")), c.asked);
        if (c.error) {
            EXPECT_EQ(LinesWith(QStringLiteral("kernel.js:1: ") + QLatin1String(c.error)).size(), 1)
                << ConsoleLines().join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(ConsoleLines().isEmpty()) << ConsoleLines().join(QLatin1Char('\n')).toStdString();
        }
    }

    // clear empties the rows and what they carried.
    Run(QStringLiteral("Threads.clear()"));
    EXPECT_TRUE(Rows().isEmpty());
    view.registerCalls.clear();
    // Row 1 had a register list before the clear. Now it acts like a row with an undefined handle:
    // one empty list and the error.
    Activate(1);
    EXPECT_EQ(view.registerCalls, QList<QList<unsigned int>>({{}}));
    EXPECT_EQ(LinesWith(QStringLiteral("cannot activate task with undefined handle")).size(), 1);
}

TEST_F(ThreadsTest, ArgumentErrorsStopTheMethod)
{
    struct Case {
        const char* call;
        // Argument numbers in the messages count from 0, so argument 1 is the second one.
        const char* error; // after "kernel.js:1: "
    } cases[] = {
        // The handle given last is stored before the texts are checked.
        {"Threads.add(\"a\", {}, 9)", "function argument 1 has invalid type OBJECT"},
        {"Threads.add(\"a\", true)", "function argument 1 has invalid type BOOL"},
        {"Threads.setColumns(\"A\", 5)", "function argument 1 has invalid type NUMBER"},
        {"Threads.setColor(\"x\")", "invalid number of function argument(s)"},
        {"Threads.newqueue(\"\")", "empty function argument"},
        {"Threads.newqueue(\"a\", \"b\")", "invalid number of function argument(s)"},
        {"Threads.setColumns2(\"Timers\")", "invalid number of function argument(s)"},
        {"Threads.add2(\"None\", 1)", "invalid function argument None"},
        {"Threads.setActiveTask(\"1\")", "invalid number of function argument(s)"},
        {"Threads.setSortByNumber(3)", "invalid number of function argument(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ConsoleLines().clear();
        Run(QLatin1String(c.call));
        EXPECT_EQ(ConsoleLines().size(), 1) << ConsoleLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(LinesWith(QStringLiteral("kernel.js:1: ") + QLatin1String(c.error)).size(), 1)
            << ConsoleLines().join(QLatin1Char('\n')).toStdString();
    }
    // No row was added, but the first case stored its handle for row 0; the
    // rejected columns left the table without any.
    EXPECT_TRUE(Rows().isEmpty());
    // A missing entry would read as 0, so 9 proves that the handle was stored.
    EXPECT_EQ(view.handles.value(0), 9);
    EXPECT_TRUE(view.tables.value(view.kMain).columns.isEmpty());
    // A non-array object as the last argument is a script error.
    EXPECT_TRUE(Run(QStringLiteral("Threads.add(\"a\", {})")).contains(QStringLiteral("array argument expected")));
}

TEST_F(ThreadsTest, OtherTablesColoursAndVisibility)
{
    // setColumns2 makes Timers the current table, so the sort header and colour patterns that
    // follow land there. Only the first argument of setSortByNumber counts.
    Run(QStringLiteral("Threads.setColumns2(\"Timers\", \"Timer\", \"Period\");"
                       "Threads.add2(\"Timers\", \"blink\", 500);"
                       "Threads.setSortByNumber(\"Period\", \"ignored\");"
                       "Threads.setColor(\"^run\", \"^wait\", 7);"
                       "Threads.add(\"main task\", 1, 5);"));
    const TaskTable timers = view.tables.value(QStringLiteral("Timers"));
    EXPECT_FALSE(timers.defaultColumns);
    EXPECT_EQ(timers.columns, QStringList({"Timer", "Period"}));
    EXPECT_EQ(timers.rows, QList<QStringList>({{"blink", "500"}}));
    EXPECT_EQ(timers.sortHeader, "Period");
    ASSERT_EQ(timers.patterns.size(), 3);
    // A number is accepted as a colour pattern and turned into its text.
    EXPECT_EQ(timers.patterns[2].pattern(), "7");
    // add goes to the task list whatever table was current.
    EXPECT_EQ(Rows(), QList<QStringList>({{"main task", "1"}}));
    // Filling Timers through setColumns2 and add2 does not show it.
    EXPECT_EQ(Run(QStringLiteral("Threads.shown(\"Task List\") + \",\" + Threads.shown(\"Timers\")")), "true,false");

    // Without the window every method but clear is silent and does nothing.
    RegisterRtosTaskView(nullptr);
    ConsoleLines().clear();
    // With a view registered, the empty queue name and the single colour would print errors. The
    // silence shows that the missing view is noticed before the arguments are checked.
    EXPECT_EQ(Run(QStringLiteral("Threads.add(\"x\", {}); Threads.newqueue(\"\"); Threads.setColor(1);"
                                 "typeof Threads.shown(\"Timers\")")),
              "string");
    EXPECT_TRUE(ConsoleLines().isEmpty());
    Run(QStringLiteral("Threads.clear()"));
    RegisterRtosTaskView(&view);
    // The row left is main task: x was never added, and the clear made while no view was
    // registered did not touch this one.
    EXPECT_EQ(Rows().size(), 1);
}

} // namespace
