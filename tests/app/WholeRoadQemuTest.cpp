// The main road on QEMU's mps2-an385 board through the GDB remote back end,
// as a user reaches a board's GDB server: the program started with the
// server's address on its command line, then the steps the board supports
// (it has no SWO, no instruction trace and so no profile or timeline):
// start, step, a conditional and a data breakpoint from the breakpoint
// window, globals, locals, a watched and edited expression, quick find, a
// memory edit, a debug snapshot saved with its default selection and
// loaded back, a timer's registers of the board's SVD read and written,
// semihosting output in the terminal (QEMU passes the program's calls on
// through its GDB server), quit without stopping first. After the quit gdb
// connects to the same board and reads what the road wrote and the
// registers the window showed.
#include "tests/app/WholeRoadSteps.h"

#include "tests/session/QemuCoreRegisters.h"
#include "tests/support/QemuGdbServer.h"
#include "views/terminal/CTerminalWindow.h"

#include <vector>

namespace {

using namespace app_road;

class WholeRoadQemu : public OnQemuBoard<RoadSteps> {
protected:
    QString ShotSuite() const override { return QStringLiteral("WholeRoadQemu"); }
    // Semihosting reaches the session as the GDB protocol's file-I/O.
    QStringList QemuArgs() const override
    {
        return {QStringLiteral("-semihosting-config"), QStringLiteral("enable=on,target=gdb")};
    }

    // What gdb-multiarch prints for the commands on the board; empty when
    // gdb is not installed.
    QString GdbOutput(const QStringList& commands) const
    {
        const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
        if (facts.gdb.isEmpty() || timeout.isEmpty())
            return {};
        QStringList args{QStringLiteral("60"), facts.gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                         QStringLiteral("-ex"), QStringLiteral("target remote ") + QString::fromStdString(board.HostPort())};
        for (const QString& command : commands)
            args << QStringLiteral("-ex") << command;
        return qtest_support::runTool(timeout, args << facts.elf);
    }

    // gdb-multiarch's "x/wx" of the address on the board; ~0 when gdb is
    // not installed or read nothing.
    U32 GdbWord(U64 address) const
    {
        const QString out = GdbOutput({QStringLiteral("x/wx 0x") + QString::number(address, 16)});
        static const QRegularExpression word(QStringLiteral(":\\s+0x([0-9a-f]{8})"));
        const QRegularExpressionMatch m = word.match(out);
        return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : ~U32(0);
    }

};

TEST_F(WholeRoadQemu, TheRoadTheBoardSupports)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    // The snapshot with its default selection: the registers the board's
    // server gives.
    WalkTheDebuggingSteps();
    ASSERT_FALSE(HasFatalFailure());

    // Timer 0 of the board's SVD: its peripheral ID read, a value typed into
    // its reload register. QEMU's GDB server drops a debugger's writes to
    // device registers, so the board keeps its reload value and the window
    // shows that again.
    const QString timer = QStringLiteral("Peripherals.TIMER.TIMER0.");
    constexpr U64 kTimerPid0 = 0x40000FE0;
    constexpr U64 kTimerReload = 0x40000008;
    PeripheralRegisterThroughTheSvd(qtest_support::binDir() + QStringLiteral("/Config/SVD/MPS2_AN385.svd"),
                                    {QStringLiteral("Peripherals"), QStringLiteral("Peripherals.TIMER"),
                                     QStringLiteral("Peripherals.TIMER.TIMER0")},
                                    timer + QStringLiteral("PID0"), kTimerPid0);
    ASSERT_FALSE(HasFatalFailure());
    const U64 pid0 = RegisterRow(qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0))->GetRegisterModel(),
                                 timer + QStringLiteral("PID0"))
                         .siblingAtColumn(CRegistersDataModel::COL_VALUE)
                         .data(ValueRole)
                         .toULongLong();
    const U32 reload = PeripheralRegisterWrite(timer + QStringLiteral("RELOAD"), kTimerReload, 0x12345, false);
    ASSERT_FALSE(HasFatalFailure());

    // The program's semihosting on: the board's GDB server hands each call
    // to the debugger, whose terminal prints what the program wrote. The
    // road's code and data breakpoints go first (Breakpoints menu).
    for (QAction* clear : {main->ui.actionBreakClearAll, main->ui.actionBreakClearAllOnData}) {
        ASSERT_TRUE(clear->isEnabled()) << clear->text().toStdString();
        clear->trigger();
        ASSERT_TRUE(WaitBreakpointsIdle());
    }
    EXPECT_EQ(CBreakpointManager::Instance()->GetBreakpoints(false).size(), 0) << questions.join(QStringLiteral(" | ")).toStdString();
    auto* terminal = qobject_cast<CTerminalWindow*>(main->terminalWindow);
    ShowWithTheMenu(main->ui.actionWindowShowTerminal, terminal);
    ASSERT_FALSE(HasFatalFailure());
    SemihostingOnAndTwoRunsToItmWrite();
    ASSERT_FALSE(HasFatalFailure());
    terminal->GetDock()->raise();
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal->GetText().contains(QLatin1String("hello\n")); }, kRoadLimitMs))
        << terminal->GetText().toStdString();
    // Nothing else but the reset's marker line: the board has no SWO for the
    // ITM half of the text.
    for (const QString& line : terminal->GetText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line == QLatin1String("hello") || line.contains(QLatin1String(" TARGET RESET ")))
            << line.toStdString();
    Shot(QStringLiteral("terminal-semihosting"), terminal->GetDock());
    QuitWithoutStopping();
    ASSERT_FALSE(HasFatalFailure());

    // gdb on the same board reads what the road wrote (and so the quit let
    // go of the board's one debug connection): the memory window's byte.
    if (facts.gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed: the board was not read back";
    EXPECT_EQ(GdbWord(facts.SymbolAddress(QStringLiteral("g_array")) + 4), 0x2Au);
    EXPECT_EQ(GdbWord(kTimerPid0), pid0);
    EXPECT_EQ(GdbWord(kTimerReload), reload);
}

// The board running when the program connects: QEMU started without
// waiting for a debugger, then after the program's own Stop of a running
// session, then after gdb detached (which lets the board run on). QEMU's
// server stops the board as a connection opens and says so with a stop
// reply before the first question is asked. The README's road Start,
// Continue, Stop, Start, and a third Start after gdb: each halts at main,
// and the core registers shown there are what gdb reads from the board
// after the session.
class WholeRoadQemuRunning : public WholeRoadQemu {
protected:
    QString MissingPrerequisite() override
    {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            return QStringLiteral("qemu-system-arm not installed");
        QString why;
        EXPECT_TRUE(board.StartRunning(facts.elf, why)) << why.toStdString();
        return {};
    }

    static constexpr const auto& kRegisterNames = session_test::kQemuCoreRegisterNames;
    static constexpr U32 kRegisterCount = session_test::kQemuCoreRegisterCount;

    // The same registers as gdb reads them from the board; empty when gdb
    // printed nothing.
    std::vector<U32> GdbRegisters() const
    {
        QStringList commands;
        for (const char* name : kRegisterNames)
            commands << QStringLiteral("printf \"%1=%x\\n\", $%1").arg(QString::fromLatin1(name));
        const QString out = GdbOutput(commands);
        if (out.isEmpty())
            return {};
        std::vector<U32> values;
        for (const char* name : kRegisterNames) {
            const QRegularExpression re(QStringLiteral("^%1=([0-9a-f]+)$").arg(QString::fromLatin1(name)),
                                        QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = re.match(out);
            EXPECT_TRUE(m.hasMatch()) << name << "\n" << out.toStdString();
            values.push_back(m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : ~U32(0));
        }
        return values;
    }

    void StopWithTheButton()
    {
        QTest::mouseClick(ToolButtonOf(main->ui.actionDebugStop), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kRoadLimitMs));
    }

    // Start on the running board, the registers at main, Stop: gdb then
    // reads the same registers (and lets the board run on as it leaves).
    void StartStopAndCompareWithGdb(const char* when)
    {
        SCOPED_TRACE(when);
        StartWithTheButton();
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<U32> ours = session_test::ReadQemuCoreRegisters(*device);
        StopWithTheButton();
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<U32> gdb = GdbRegisters();
        ASSERT_EQ(gdb.size(), kRegisterCount) << "gdb read nothing";
        for (U32 i = 0; i < kRegisterCount; ++i)
            EXPECT_EQ(ours[i], gdb[i]) << kRegisterNames[i];
    }
};

TEST_F(WholeRoadQemuRunning, StartContinueStopStartOnARunningBoardAgreeWithGdb)
{
    if (facts.gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    // Start on the board running since QEMU started, Continue, Stop while
    // the program runs: the board runs on.
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype runs = statusTexts.count(QStringLiteral("CPU running..."));
    ASSERT_TRUE(main->ui.actionDebugContinue->isEnabled());
    main->ui.actionDebugContinue->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusTexts.count(QStringLiteral("CPU running...")) > runs; }, kRoadLimitMs))
        << statusTexts.join(QStringLiteral(" | ")).toStdString();
    StopWithTheButton();
    ASSERT_FALSE(HasFatalFailure());

    StartStopAndCompareWithGdb("Start after a Stop of a running session");
    ASSERT_FALSE(HasFatalFailure());
    StartStopAndCompareWithGdb("Start after gdb detached");
    EXPECT_TRUE(questions.isEmpty()) << questions.join(QStringLiteral(" | ")).toStdString();
}

// The kernel firmware on the same board: a task of the RTOS window
// activated, its registers read from the board through the GDB server.
class WholeRoadQemuKernel : public WholeRoadQemu {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_kernel.elf"); }
};

TEST_F(WholeRoadQemuKernel, RtosTaskActivated)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    main->resize(1400, 900);
    StartWithTheKernelPluginAndActivateATask();
    ASSERT_FALSE(HasFatalFailure());
    QuitWithoutStopping();
}

} // namespace
