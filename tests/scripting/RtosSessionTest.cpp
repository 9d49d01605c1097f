// RTOS awareness in whole sessions on the simulated targets: the kernel
// firmware through our plug-in library and our script, and the FreeRTOS
// layout firmware through the FreeRTOS plug-in. At several halts the task
// list equals what the firmware's own records hold (read through the
// device at the addresses nm gives); activating a switched-out task shows
// its saved program counter and registers, and a step brings back the
// processor's own context; corrupt lists end in an error row.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CProject.h"
#include "foundation/AllOnes.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "views/rtos/CPluginDataModel.h"
#include "views/rtos/CRTOSWindow.h"
#include "views/memory/registers/CRegistersDataModel.h"
#include "views/source/CDisassemblyWindow.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "session/CSessionHandlers.h"
#include "symbols/CCallFrame.h"
#include "symbols/CCallStack.h"
#include "target/ActiveTask.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/TraxoApi.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "ui/CTreeView.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kLimitMs = qtest_support::WaitLimitMs(60000);

struct TaskRow {
    QString id, name, priority, status, sp;
    bool operator==(const TaskRow& o) const
    {
        return id == o.id && name == o.name && priority == o.priority && status == o.status && sp == o.sp;
    }
};

void PrintTo(const TaskRow& r, std::ostream* os)
{
    *os << qPrintable(QStringList({r.id, r.name, r.priority, r.status, r.sp}).join(QLatin1Char('|')));
}

QString Hex8(U32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// The row of the task whose record is at tcb, -1 when none.
int RowOfTask(const QList<TaskRow>& rows, U32 tcb)
{
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].id == Hex8(tcb))
            return r;
    }
    return -1;
}

QStringList& RtosConsoleLines()
{
    static QStringList lines;
    return lines;
}

void RecordRtosConsoleLine(const QString& text, RgbaColor, int)
{
    RtosConsoleLines().append(text);
}

int Id(const char* name)
{
    return FindCommandIdByName(QString::fromLatin1(name));
}

class RtosSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (nm.isEmpty())
            GTEST_SKIP() << "tool arm-none-eabi-nm not installed";
        session_test::SetUpSessionWorld(device, main, session);
        SetConsoleWindowExists();
            SetConsoleLineReceiver(&RecordRtosConsoleLine);
    }

    void TearDown() override
    {
        EndSession();
        SetConsoleLineReceiver(nullptr);
    }

    void CheckKernelTaskList(const char* firmware, const char* deviceName, const char* plugin, U32 contextBytes);

    // Stops the session, forgets its breakpoints and the world.
    void EndSession()
    {
        if (breakpointSet)
            ExecuteCommand(Id("Break.ClearAll"));
        breakpointSet = false;
        // The main window takes the disconnection before the world goes.
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kLimitMs)) << "the session did not end";
        if (session)
            session_test::TearDownSessionWorld(device, session);
        if (qemu.port()) {
            qemu.Kill();
            // The rest of the executable talks to the simulated probe.
            Traxo().TRAXOARM_SelectUSB(0);
        }
        device = nullptr;
        session = nullptr;
        CJavaScriptManager::Instance()->UnloadAll();
        UnloadAllOsPlugins();
    }

    // Opens the firmware on the device with the RTOS plug-in and halts at
    // the first entry of the symbol.
    bool StartHaltedAt(const QString& firmware, const char* deviceName, const QString& plugin, const QString& symbol,
                       const QString& hostIf = QStringLiteral("\"USB\", \"\""))
    {
        if (!OpenProject(firmware, deviceName, plugin, hostIf))
            return false;
        SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, symbol.toLatin1().constData());
        session->UpdateBreakAtSymbolAddress(symbol);
        stop = NmAddress(symbol);
        stopSymbol = symbol;
        counter = firmware.contains(QLatin1String("rtos")) ? NmAddress(QStringLiteral("xTickCount"))
                                                               : NmAddress(QStringLiteral("qk")) + 20;
        return session_test::StartAndWaitAt(device, main, stop & ~U64(1), kLimitMs);
    }

    // Opens the firmware on the device with the RTOS plug-in, no more.
    bool OpenProject(const QString& firmware, const char* deviceName, const QString& plugin, const QString& hostIf)
    {
        elf = qtest_support::firmwarePath(firmware);
        if (elf.isEmpty())
            return false;
        const QString path = folder.filePath(QStringLiteral("rtos.tqproj"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream(&file) << "void OnProjectLoad (void)\r\n{\r\n"
                           << "  Project.SetDevice (\"" << deviceName << "\");\r\n"
                           << "  Project.SetHostIF (" << hostIf << ");\r\n"
                           << "  Project.SetTargetIF (\"" << (QByteArray(deviceName).contains("RV") ? "JTAG" : "SWD")
                           << "\");\r\n"
                           << "  File.Open (\"" << elf << "\");\r\n"
                           << "  Project.SetOSPlugin (\"" << plugin << "\");\r\n"
                           << "}\r\n";
        file.close();
        session->OpenProjectAsync(path);
        return QTest::qWaitFor([&] { return session->ProgramFilePath() == elf && IsCorePluginLoaded(); }, kLimitMs);
    }

    // Runs on to the next entry of the stop symbol: the firmware's counter
    // of steps has moved on (the target may halt again before a poll sees
    // it run).
    bool ContinueToStop()
    {
        if (!breakpointSet) {
            // Breakpoints of an earlier session in this process go first.
            ExecuteCommand(Id("Break.ClearAll"));
            if (ExecuteCommand(Id("Break.Set"), stopSymbol) != 0)
                return false;
            breakpointSet = true;
        }
        return ContinueUntil(stop, counter);
    }

    // Continues and waits until the target has halted at address with the
    // word at watch changed, and the session has taken that halt ("CPU
    // halted" shown): the device's own flags come first, and until the
    // session has heard the halt the windows are stale and Continue is
    // refused.
    bool ContinueUntil(U64 address, U64 watch)
    {
        const U32 before = Word(watch);
        watchBefore = before;
        if (!QTest::qWaitFor([&] { return IsCommandEnabled(Id("Debug.Continue")); }, kLimitMs)) {
            ADD_FAILURE() << "Debug.Continue stayed disabled";
            return false;
        }
        const session_test::StatusTextWatch halted(QStringLiteral("CPU halted"));
        if (ExecuteCommand(Id("Debug.Continue")) != 0) {
            ADD_FAILURE() << "Debug.Continue was refused";
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                return halted.Seen() && device->IsTargetHaltedCopy()
                       && (U64(device->GetCurrentPC()) & ~U64(1)) == address && Word(watch) != before;
            },
            kLimitMs);
    }

    // Runs on to the next entry of the symbol, where the word at watch
    // has changed since the last halt.
    bool ContinueToSymbol(const QString& symbol, U64 watch)
    {
        if (symbol != breakSymbol) {
            ExecuteCommand(Id("Break.ClearAll"));
            if (ExecuteCommand(Id("Break.Set"), symbol) != 0)
                return false;
            breakpointSet = true;
            breakSymbol = symbol;
        }
        return ContinueUntil(NmAddress(symbol), watch);
    }

    // Starts the QEMU board (mps2-an385, or the one named) with the
    // firmware; the host interface of a project that connects to it, empty
    // when the board did not start.
    QString StartQemu(const QString& firmware, const QString& machine = QStringLiteral("mps2-an385"))
    {
        QString why;
        if (!qemu.Start(qtest_support::firmwarePath(firmware), why, {}, machine)) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        return QStringLiteral("\"IP\", \"") + QString::fromStdString(qemu.HostPort()) + '"';
    }

    // Activates the row's task, whose saved context cannot be read: the
    // call stack says so and keeps none of the frames shown before.
    void ExpectUnreadableContext(int row)
    {
        CRTOSWindow* window = CRTOSWindow::Instance();
        window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(row, 0));
        EXPECT_EQ(window->ActiveTaskRow(), row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetFrames().isEmpty(); }, kLimitMs));
        EXPECT_EQ(CCallStack::Instance()->FormatUnwindStopReason(),
                  QStringLiteral("The task's saved context cannot be read"));
    }

    void CheckFreeRtosStates(const QString& firmware, bool onQemu);
    void CheckOtherPortIsTold(const QString& firmware, bool onQemu, const QString& plugin, const QString& message,
                              const QString& machine = QStringLiteral("mps2-an386"),
                              const char* qemuDevice = "QUELT_SIM_CM4");
    // The watched word when the last run to a symbol started.
    U32 watchBefore = 0;

    U64 NmAddress(const QString& symbol)
    {
        const QString out = qtest_support::runTool(nm, {elf});
        const QRegularExpression row(QStringLiteral("^([0-9a-f]+) \\w ") + QRegularExpression::escape(symbol) + '$',
                                     QRegularExpression::MultilineOption);
        const auto m = row.match(out);
        EXPECT_TRUE(m.hasMatch()) << symbol.toStdString();
        return m.captured(1).toULongLong(nullptr, 16) & ~U64(1);
    }

    U32 Word(U64 address)
    {
        U8 bytes[4] = {};
        EXPECT_EQ(device->ReadMemDirect(address, nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(), bytes, nullptr),
                  4);
        return U32(bytes[0]) | U32(bytes[1]) << 8 | U32(bytes[2]) << 16 | U32(bytes[3]) << 24;
    }

    QString Text(U64 address)
    {
        QByteArray text;
        for (int i = 0; i < 32; ++i) {
            U8 byte = 0;
            device->ReadMemDirect(address + U64(i), nullptr, 1, 0, 0, device->GetDefaultMemAccessFlags(), &byte,
                                  nullptr);
            if (!byte)
                break;
            text.append(char(byte));
        }
        return QString::fromLatin1(text);
    }

    // The command posts the write to the device thread: wait until it landed.
    bool WriteWord(U64 address, U32 value)
    {
        return ExecuteCommand(Id("Target.WriteU32"), QVariant::fromValue(qlonglong(address)),
                              QVariant::fromValue(qlonglong(value)))
                   == 0
               && QTest::qWaitFor([&] { return Word(address) == value; }, 10000);
    }

    // The rows of the window's task list, refreshed.
    QList<TaskRow> WindowRows()
    {
        CRTOSWindow* window = CRTOSWindow::Instance();
        window->Refresh(true);
        QList<TaskRow> rows;
        CPluginDataModel* model = window->GetModel(QStringLiteral("Task List"));
        if (!model)
            return rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            const auto cell = [&](const char* header) { return model->GetText(r, model->FindColumn(QLatin1String(header))); };
            rows << TaskRow{cell("ID"), cell("Name"), cell("Priority"), cell("Status"), cell("Stack Pointer")};
        }
        return rows;
    }

    // The kernel's tasks as its records hold them: the running one, the
    // ready list, the delayed list.
    QList<TaskRow> KernelRows(U32 contextBytes)
    {
        const U64 qk = NmAddress(QStringLiteral("qk"));
        QList<TaskRow> rows;
        const auto add = [&](U32 task, const char* status) {
            const bool running = QLatin1String(status) == QLatin1String("Running");
            rows << TaskRow{Hex8(task), Text(Word(task + 4)), QString::number(Word(task + 8)), QLatin1String(status),
                            running ? QString() : QStringLiteral("0x") + Hex8(Word(task) + contextBytes)};
        };
        if (const U32 current = Word(qk))
            add(current, "Running");
        for (U32 t = Word(qk + 4); t; t = Word(t + 20))
            add(t, "Ready");
        for (U32 t = Word(qk + 8); t; t = Word(t + 20))
            add(t, "Waiting");
        return rows;
    }

    QTemporaryDir folder;
    QString elf, nm;
    U64 stop = 0;
    QString stopSymbol;
    // Where ContinueToSymbol's breakpoint is.
    QString breakSymbol;
    // A word of the firmware that changes at every stop.
    U64 counter = 0;
    bool breakpointSet = false;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    qtest_support::QemuGdbServer qemu;
};

QString RtosFile(const char* name)
{
    return qtest_support::binDir() + QStringLiteral("/RTOS/") + QLatin1String(name);
}

// The kernel's tasks through one plug-in: at several halts the rows equal
// the kernel's records.
void RtosSession::CheckKernelTaskList(const char* firmware, const char* deviceName, const char* plugin,
                                      U32 contextBytes)
{
    if (qtest_support::firmwarePath(QLatin1String(firmware)).isEmpty())
        GTEST_SKIP() << "test firmware " << firmware << " not built";
    ASSERT_TRUE(StartHaltedAt(QLatin1String(firmware), deviceName, RtosFile(plugin), QStringLiteral("qk_switched")));
    EXPECT_TRUE(IsRtosPluginActive());
    EXPECT_EQ(CRTOSWindow::Instance()->GetName(), QStringLiteral("QueltKernel"));
    for (int halt = 0; halt < 6; ++halt) {
        SCOPED_TRACE(halt);
        const QList<TaskRow> expected = KernelRows(contextBytes);
        ASSERT_EQ(expected.size(), 4);
        EXPECT_EQ(WindowRows(), expected) << qPrintable(RtosConsoleLines().join(QLatin1Char('\n')));
        EXPECT_EQ(CRTOSWindow::Instance()->RunningTaskRow(), 0);
        ASSERT_TRUE(ContinueToStop());
    }
}

// The script in a suite of its own, so in a process of its own: a second
// main window in one process does not keep the RTOS script to its first
// halt.
class RtosScriptSession : public RtosSession {};

TEST_F(RtosScriptSession, TheKernelsTaskListThroughTheScriptOnCortexM3)
{
    CheckKernelTaskList("cm3_kernel.elf", "QUELT_SIM_CM3", "QueltKernel.js", 36);
}

// Task names from hostile memory through the script, in a process of its
// own as above: one that does not end within its 32 characters, one that
// cannot be read and one with an unprintable character each give a name,
// as the plug-in library shows them, not an empty one and script errors.
class RtosScriptNames : public RtosSession {};

TEST_F(RtosScriptNames, NamesWithoutEndOrUnreadableStillNameTheTask)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_kernel.elf"), "QUELT_SIM_CM3", RtosFile("QueltKernel.js"),
                              QStringLiteral("qk_switched")));
    const U32 task = Word(NmAddress(QStringLiteral("qk")) + 4);
    ASSERT_NE(task, 0u);
    // The bottom of the idle task's stack, far below what it uses.
    const U32 spare = U32(NmAddress(QStringLiteral("g_stack_idle")));
    struct Case {
        const char* what;
        U32 name;
        QList<U32> words;
        QString shown;
    } const cases[] = {
        {"no end within 32 characters", spare, QList<U32>(10, 0x41414141u), QString(32, QLatin1Char('A'))},
        {"an unreadable name", 0xDEADBEE0u, {}, QStringLiteral("<unreadable name>")},
        {"an unprintable character", spare, {0x00420941u}, QStringLiteral("A?B")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int w = 0; w < c.words.size(); ++w)
            ASSERT_TRUE(WriteWord(c.name + 4 * U64(w), c.words[w]));
        ASSERT_TRUE(WriteWord(task + 4, c.name));
        RtosConsoleLines().clear();
        const QList<TaskRow> rows = WindowRows();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const TaskRow& r) { return r.id == Hex8(task); });
        ASSERT_NE(row, rows.end()) << testing::PrintToString(rows);
        EXPECT_EQ(row->name.toStdString(), c.shown.toStdString());
        EXPECT_FALSE(RtosConsoleLines().join(QLatin1Char('\n')).contains(QLatin1String("QueltKernel.js")))
            << qPrintable(RtosConsoleLines().join(QLatin1Char('\n')));
    }
}

TEST_F(RtosSession, TheKernelsTaskListThroughThePluginLibraryOnCortexM3)
{
    CheckKernelTaskList("cm3_kernel.elf", "QUELT_SIM_CM3", "QueltKernelPlugin.so", 36);
}

TEST_F(RtosSession, TheKernelsTaskListThroughThePluginLibraryOnRv32)
{
    CheckKernelTaskList("rv32_kernel.elf", "QUELT_SIM_RV32", "QueltKernelPlugin.so", 64);
}

// Activating a switched-out task shows the program counter and registers it
// saved; a step brings the processor's own context back everywhere.
TEST_F(RtosSession, ActivatingAWaitingTaskShowsItsSavedContextUntilTheNextStep)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    const QString addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
    if (addr2line.isEmpty())
        GTEST_SKIP() << "tool arm-none-eabi-addr2line not installed";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_kernel.elf"), "QUELT_SIM_CM3", RtosFile("QueltKernelPlugin.so"),
                              QStringLiteral("qk_switched")));
    // Let every task run once, so each has a context saved by a switch.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(ContinueToStop());
    const QList<TaskRow> rows = WindowRows();
    CRTOSWindow* window = CRTOSWindow::Instance();
    const int row = 1;
    ASSERT_GT(rows.size(), row);
    ASSERT_NE(rows[row].status, QStringLiteral("Running"));
    const U32 task = rows[row].id.toUInt(nullptr, 16);
    const U32 saved = Word(task);
    const U32 pc = Word(saved + 32) & ~1u;
    const U64 cpuPc = U64(device->GetCurrentPC());

    window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(row, 0));
    EXPECT_EQ(GetActiveTaskId(), task);
    EXPECT_EQ(window->ActiveTaskRow(), row);
    // The table itself: the window sits in a hidden dock here.
    CTreeView* table = window->GetMainView();
    table->setParent(nullptr);
    table->resize(620, 130);
    table->show();
    EXPECT_FALSE(qtest_support::saveScreenshot(table, QStringLiteral("scripting"), QStringLiteral("rtos_tasks")).isEmpty());
    window->findChild<QSplitter*>()->insertWidget(0, table);
    ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == pc; }, kLimitMs));
    // Frame 0 is the task's: its function is where the saved return address
    // lies, and its registers are the saved ones.
    const CCallFrame& frame = CCallStack::Instance()->GetFrames().first();
    EXPECT_EQ(frame.pc, pc);
    EXPECT_EQ(frame.sp, saved + 36);
    const QString function = qtest_support::runTool(addr2line, {"-f", "-e", elf, QString::number(pc, 16)})
                                 .section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(frame.GetFunctionName(), function);
    const CoreRegTable* registers = GetTaskRegTable();
    ASSERT_NE(registers, nullptr);
    for (U32 r = 4; r <= 11; ++r) {
        EXPECT_EQ(registers->States[r], 0) << r;
        EXPECT_EQ(registers->Values[r], Word(saved + 4 * (r - 4))) << r;
    }
    EXPECT_EQ(registers->States[0], 3) << "r0 is not saved by a switch";
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetFrames().size() > 1; }, kLimitMs));

    ASSERT_EQ(ExecuteCommand(Id("Debug.StepInto")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->IsTargetHaltedCopy() && U64(device->GetCurrentPC()) != pc
                                             && U64(device->GetCurrentPC()) != cpuPc && GetActiveTaskId() == 0; },
                                kLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetFrames().first().pc
                                             == U64(device->GetCurrentPC()); },
                                kLimitMs));
}

// The FreeRTOS plug-in lists the tasks of the FreeRTOS-layout firmware as
// its lists hold them, and activates a task from the frame the port saved.
TEST_F(RtosSession, TheFreeRtosPluginFollowsTheTaskListsAndTheStackedFrames)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_freertos.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_freertos not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_freertos.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("freertos_step")));
    EXPECT_EQ(CRTOSWindow::Instance()->GetName(), QStringLiteral("FreeRTOS"));
    // xLIST: uxNumberOfItems, pxIndex, xListEnd (value, next, previous);
    // ListItem_t: value, next, previous, owner, container; TCB_t:
    // pxTopOfStack, two list items, uxPriority, pxStack, pcTaskName.
    const auto listRows = [&](U64 list, const char* status, U32 current, QList<TaskRow>& rows) {
        const U64 end = list + 8;
        for (U32 item = Word(end + 4); item != end; item = Word(item + 4)) {
            const U32 tcb = Word(item + 12);
            if (tcb != current)
                rows << TaskRow{Hex8(tcb), Text(tcb + 52), QString::number(Word(tcb + 44)), QLatin1String(status),
                                QStringLiteral("0x") + Hex8(Word(tcb) + 64)};
        }
    };
    for (int halt = 0; halt < 5; ++halt) {
        SCOPED_TRACE(halt);
        const U32 current = Word(NmAddress(QStringLiteral("pxCurrentTCB")));
        QList<TaskRow> expected{{Hex8(current), Text(current + 52), QString::number(Word(current + 44)),
                                 QStringLiteral("Running"), QString()}};
        const U64 ready = NmAddress(QStringLiteral("pxReadyTasksLists"));
        for (int p = 4; p >= 0; --p)
            listRows(ready + 20 * U64(p), "Ready", current, expected);
        listRows(Word(NmAddress(QStringLiteral("pxDelayedTaskList"))), "Blocked", current, expected);
        listRows(Word(NmAddress(QStringLiteral("pxOverflowDelayedTaskList"))), "Blocked", current, expected);
        listRows(NmAddress(QStringLiteral("xSuspendedTaskList")), "Suspended", current, expected);
        EXPECT_EQ(expected.size(), 4);
        EXPECT_EQ(WindowRows(), expected);
        ASSERT_TRUE(ContinueToStop());
    }
    // The port's frame: the task's entry is its saved program counter.
    const QList<TaskRow> rows = WindowRows();
    CRTOSWindow* window = CRTOSWindow::Instance();
    ASSERT_GE(rows.size(), 2);
    const U32 tcb = rows[1].id.toUInt(nullptr, 16);
    const U32 top = Word(tcb);
    window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == Word(top + 56); }, kLimitMs));
    const CoreRegTable* registers = GetTaskRegTable();
    EXPECT_EQ(registers->Values[0], 0xA0u);
    EXPECT_EQ(registers->Values[4], 0xB4u);
    EXPECT_EQ(registers->Values[14], 0xFFFFFFFDu);
    EXPECT_EQ(registers->Values[13], top + 64);
    const QString entry = rows[1].name == QStringLiteral("IDLE") ? QStringLiteral("prvIdleTask")
                                                                 : QStringLiteral("vTask") + rows[1].name;
    EXPECT_EQ(U64(Word(top + 56)), NmAddress(entry));
    // Member offsets come from the program's types.
    int offset = 0;
    unsigned size = 0;
    EXPECT_EQ(GetDebuggerApi()->GetSymInfo("xLIST", "xListEnd", &offset, &size), 0);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(GetDebuggerApi()->GetSymInfo("tskTaskControlBlock", "no_such_member", &offset, &size), -1);
}

// Corrupt lists end in an error row, never in a hang or a crash.
TEST_F(RtosSession, CorruptTaskListsEndInAnErrorRow)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    {
        ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_kernel.elf"), "QUELT_SIM_CM3", RtosFile("QueltKernelPlugin.so"),
                                  QStringLiteral("qk_switched")));
        const U64 qk = NmAddress(QStringLiteral("qk"));
        const U32 first = Word(qk + 4);
        ASSERT_NE(first, 0u);
        struct Corruption {
            const char* what;
            U64 address;
            U32 value;
        } const corruptions[] = {
            {"a ready task that points to itself", first + 20, first},
            {"a wild list head", qk + 4, 0xDEADBEE0u},
            {"a wild task link", first + 20, 0x3FFFFFF0u},
        };
        for (const Corruption& c : corruptions) {
            SCOPED_TRACE(c.what);
            const U32 original = Word(c.address);
            ASSERT_TRUE(WriteWord(c.address, c.value));
            const QList<TaskRow> rows = WindowRows();
            ASSERT_FALSE(rows.isEmpty());
            EXPECT_EQ(rows.last().name, QStringLiteral("<task list error>"));
            EXPECT_LE(rows.size(), 66);
            ASSERT_TRUE(WriteWord(c.address, original));
            EXPECT_EQ(WindowRows().last().name == QStringLiteral("<task list error>"), false);
        }
    }
}

// The states of the FreeRTOS-layout kernel's tasks by the kernel's own
// rule, at every halt: none before the first task exists, none running
// before the scheduler starts, then what eTaskGetState answered for each
// task right before the halt (the firmware records it in g_task_state),
// deleted tasks included. The busy task was switched out inside a leaf
// whose stack pointer is 4 mod 8: its frame is padded and its call stack
// still reaches the task's function.
void RtosSession::CheckFreeRtosStates(const QString& firmware, bool onQemu)
{
    if (qtest_support::firmwarePath(firmware).isEmpty())
        GTEST_SKIP() << "test firmware " << firmware.toStdString() << " not built";
    QString hostIf = QStringLiteral("\"USB\", \"\"");
    if (onQemu) {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
        hostIf = StartQemu(firmware);
        ASSERT_FALSE(hostIf.isEmpty());
    }
    // The plug-in by the name the project hint gives, as the user writes it.
    ASSERT_TRUE(StartHaltedAt(firmware, "QUELT_SIM_CM3", QStringLiteral("FreeRTOSPlugin_CM3"), QStringLiteral("main"),
                              hostIf));
    CRTOSWindow* window = CRTOSWindow::Instance();
    EXPECT_EQ(window->GetName(), QStringLiteral("FreeRTOS"));
    EXPECT_EQ(WindowRows(), QList<TaskRow>()) << "no task exists yet";

    // Inside vTaskStartScheduler the six tasks exist and none has run.
    ASSERT_TRUE(ContinueToSymbol(QStringLiteral("vTaskStartScheduler"), NmAddress(QStringLiteral("uxCurrentNumberOfTasks"))));
    QList<TaskRow> rows = WindowRows();
    EXPECT_EQ(rows.size(), 6);
    const U32 first = Word(NmAddress(QStringLiteral("pxCurrentTCB")));
    for (int r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].status, QStringLiteral("Ready")) << qPrintable(rows[r].name);
        if (rows[r].id.toUInt(nullptr, 16) == first) {
            // Its context is the one it will start from, not main's.
            window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(r, 0));
            EXPECT_EQ(GetActiveTaskId(), first);
            ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == NmAddress(QStringLiteral("vTaskQueue")); },
                                        kLimitMs));
        }
    }
    EXPECT_EQ(window->RunningTaskRow(), -1);

    static const char* const stateNames[] = {"Running", "Ready", "Blocked", "Suspended", "Deleted"};
    const U64 tasks = NmAddress(QStringLiteral("g_tasks"));
    const U64 states = NmAddress(QStringLiteral("g_task_state"));
    // The delaying task sleeps three ticks between two checkpoints.
    const U64 ticks = NmAddress(QStringLiteral("xTickCount"));
    for (int halt = 0; halt < 4; ++halt) {
        SCOPED_TRACE(halt);
        ASSERT_TRUE(ContinueToSymbol(QStringLiteral("rtos_checkpoint"), ticks))
            << "halted " << device->IsTargetHaltedCopy() << " at 0x" << std::hex << device->GetCurrentPC() << std::dec
            << ", ticks " << watchBefore << " before the run, " << Word(ticks) << " now, checkpoints "
            << Word(NmAddress(QStringLiteral("g_checkpoints")));
        rows = WindowRows();
        ASSERT_EQ(rows.size(), 8);
        QMap<QString, QString> stateOfId;
        for (const TaskRow& row : rows)
            stateOfId.insert(row.id, row.status);
        for (int t = 0; t < 8; ++t) {
            const U32 tcb = Word(tasks + 4 * U64(t));
            const U32 state = Word(states + 4 * U64(t));
            ASSERT_LT(state, 5u);
            EXPECT_EQ(stateOfId.value(Hex8(tcb)), QLatin1String(stateNames[state])) << Text(tcb + 52).toStdString();
        }
    }

    // The busy task's frame: padded by the processor, its stack pointer
    // above the padding word.
    const U32 busy = Word(tasks + 4 * 5);
    const U32 top = Word(busy);
    ASSERT_NE(Word(top + 60) & (1u << 9), 0u) << "the switch did not stack a padded frame";
    int busyRow = -1;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].id == Hex8(busy))
            busyRow = r;
    }
    ASSERT_GE(busyRow, 0);
    EXPECT_EQ(rows[busyRow].sp, QStringLiteral("0x") + Hex8(top + 68));
    // The frames of the task's own pass, not those of the halt before.
    QSignalSpy unwound(CCallStack::Instance(), &CCallStack::UnwindComplete);
    window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(busyRow, 0));
    // Until the task's own pass only its frame 0 is known: the callers of
    // the context shown before never stand beside it.
    EXPECT_EQ(CCallStack::Instance()->GetFrames().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == (Word(top + 56) & ~1u); }, kLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unwound.isEmpty() && CCallStack::Instance()->GetFrames().size() >= 2; },
                                kLimitMs));
    const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
    EXPECT_EQ(frames[0].GetFunctionName(), QStringLiteral("busy_spin"));
    EXPECT_EQ(frames[0].sp, top + 68);
    EXPECT_EQ(frames[1].GetFunctionName(), QStringLiteral("vTaskBusy"));
    EXPECT_FALSE(CCallStack::Instance()->FormatUnwindStopReason().contains(QLatin1String("A5A5A5A5")));
}

TEST_F(RtosSession, FreeRtosTaskStatesFollowTheKernelsRuleAtO0)
{
    CheckFreeRtosStates(QStringLiteral("cm3_rtos_O0.elf"), false);
}

TEST_F(RtosSession, FreeRtosTaskStatesFollowTheKernelsRuleAtO2)
{
    CheckFreeRtosStates(QStringLiteral("cm3_rtos_O2.elf"), false);
}

// On QEMU too. Its GDB server now and then reports a step it has not made;
// a run from the checkpoint's breakpoint must still pass it.
TEST_F(RtosSession, FreeRtosTaskStatesFollowTheKernelsRuleOnQemuAtO0)
{
    CheckFreeRtosStates(QStringLiteral("cm3_rtos_O0.elf"), true);
}

TEST_F(RtosSession, FreeRtosTaskStatesFollowTheKernelsRuleOnQemuAtO2)
{
    CheckFreeRtosStates(QStringLiteral("cm3_rtos_O2.elf"), true);
}

// Damaged FreeRTOS records: a record that cannot be a task gets an error
// row of its own, a damaged list or an unreadable pxCurrentTCB its own
// error, and every other task is still listed.
TEST_F(RtosSession, DamagedFreeRtosRecordsGetTheirOwnErrorRows)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    const U64 tasks = NmAddress(QStringLiteral("g_tasks"));
    // Ready list 0 holds IDLE alone; its state item lies at TCB + 4, the
    // item's owner at + 12; the priority at + 44, the name at + 52.
    const U32 idle = Word(tasks + 4 * 6);
    const U32 busy = Word(tasks + 4 * 5);
    const U64 ready0 = NmAddress(QStringLiteral("pxReadyTasksLists"));
    ASSERT_EQ(Word(ready0 + 12), idle + 4) << "IDLE is not first in ready list 0";
    const auto errors = [](const QList<TaskRow>& rows) {
        QStringList texts;
        for (const TaskRow& row : rows) {
            if (row.name == QStringLiteral("<task list error>"))
                texts << row.status;
        }
        return texts;
    };
    struct Damage {
        const char* what;
        U64 address;
        U32 value;
        int words;
        const char* error;
        int tasks;
    } const damages[] = {
        {"an owner in flash", idle + 4 + 12, 0x00000100u, 1, "task record at 0x00000100 not in RAM", 7},
        {"a wild pointer in ready list 0", ready0 + 12, 0xDEADBEE0u, 1, "pxReadyTasksLists[0] item unreadable", 7},
        {"a wild pxCurrentTCB", NmAddress(QStringLiteral("pxCurrentTCB")), 0xDEADBEE0u, 1,
         "task record at 0xDEADBEE0 not in RAM", 8},
        {"a priority beyond the ready lists", busy + 44, 1627065627u, 1, "priority out of range", 7},
        {"a name without its end", busy + 52 + 4, 0x41414141u, 3, "name not terminated", 7},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        QList<U32> original;
        for (int w = 0; w < d.words; ++w) {
            original << Word(d.address + 4 * U64(w));
            ASSERT_TRUE(WriteWord(d.address + 4 * U64(w), d.value));
        }
        const QList<TaskRow> rows = WindowRows();
        const QStringList texts = errors(rows);
        ASSERT_EQ(texts.size(), 1) << qPrintable(texts.join(QLatin1Char('|')));
        EXPECT_TRUE(texts.first().contains(QLatin1String(d.error))) << qPrintable(texts.first());
        EXPECT_EQ(rows.size() - 1, d.tasks);
        for (int w = 0; w < d.words; ++w)
            ASSERT_TRUE(WriteWord(d.address + 4 * U64(w), original[w]));
        EXPECT_TRUE(errors(WindowRows()).isEmpty());
    }
}

// The port is told from what the program's PendSV handler stores: a
// store no port makes leaves a plug-in of an FPU port showing no stacks
// (the Cortex-M3 one keeps to its port, as it always did).
TEST_F(RtosSession, AProgramWhosePortIsNotRecognisedShowsNoStacks)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM4F"),
                              QStringLiteral("rtos_checkpoint")));
    const auto half = [&](U64 address) { return (Word(address & ~U64(3)) >> (8 * (address & 2))) & 0xFFFFu; };
    const auto errors = [](const QList<TaskRow>& rows) {
        QStringList texts;
        for (const TaskRow& row : rows) {
            if (row.name == QStringLiteral("<task list error>"))
                texts << row.status;
        }
        return texts;
    };
    // stmdb r0!, {r4-r11}: its register list becomes {r3-r11}.
    const U64 handler = NmAddress(QStringLiteral("PendSV_Handler"));
    U64 list = 0;
    for (U64 a = handler; a < handler + 32 && !list; a += 2) {
        if (half(a) == 0xE920u && half(a + 2) == 0x0FF0u)
            list = a + 2;
    }
    ASSERT_NE(list, 0u) << "no stmdb r0!, {r4-r11} in PendSV_Handler";
    EXPECT_EQ(errors(WindowRows()), QStringList{QStringLiteral("the program uses the Cortex-M3 port: "
                                                                "load FreeRTOSPlugin_CM3 to see its tasks' stacks")});
    const auto writeHalf = [&](U64 address, U32 value) {
        return ExecuteCommand(Id("Target.WriteU16"), QVariant::fromValue(qlonglong(address)),
                              QVariant::fromValue(qlonglong(value)))
                   == 0
               && QTest::qWaitFor([&] { return half(address) == value; }, 10000);
    };
    ASSERT_TRUE(writeHalf(list, 0x0FF8u));
    const QList<TaskRow> rows = WindowRows();
    EXPECT_EQ(errors(rows), QStringList{QStringLiteral("the program's port is not one FreeRTOSPlugin_CM4F reads: "
                                                        "its tasks' stacks are not shown")});
    for (const TaskRow& row : rows) {
        if (row.name != QStringLiteral("<task list error>"))
            EXPECT_EQ(row.sp, QString()) << row.name.toStdString();
    }
    ASSERT_TRUE(writeHalf(list, 0x0FF0u));
}

// A task's name shows UTF-8 as it is and every other byte outside
// printable ASCII as \xNN: the task keeps its row.
TEST_F(RtosSession, FreeRtosNamesShowUtf8AndEscapeOtherBytes)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    // The name of Busy at + 52, its first four bytes replaced; the fifth
    // ends it.
    const U32 busy = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 5);
    const U64 name = busy + 52;
    const U32 original = Word(name);
    ASSERT_EQ(Word(name + 4) & 0xFFu, 0u);
    struct Case {
        U32 bytes;
        const char16_t* shown;
    } const cases[] = {
        {0x41A9C341u, u"A\u00E9A"},           // a two-byte letter
        {0x41FF4141u, u"AA\\xFFA"},           // never in UTF-8
        {0x4182E241u, u"A\\xE2\\x82A"},      // a sequence cut short
        {0x7F094141u, u"AA\\x09\\x7F"},      // a tab and DEL
        {0x00989FF0u, u"\\xF0\\x9F\\x98"},      // four bytes cut short by the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.shown).toStdString());
        ASSERT_TRUE(WriteWord(name, c.bytes));
        const QList<TaskRow> rows = WindowRows();
        const int row = RowOfTask(rows, busy);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rows[row].name, QString::fromUtf16(c.shown));
        EXPECT_NE(rows[row].status, QString());
        if (&c == &cases[0]) {
            // The table itself: the window sits in a hidden dock here.
            CRTOSWindow* window = CRTOSWindow::Instance();
            CTreeView* table = window->GetMainView();
            table->setParent(nullptr);
            table->resize(620, 200);
            table->show();
            EXPECT_FALSE(
                qtest_support::saveScreenshot(table, QStringLiteral("scripting"), QStringLiteral("rtos_task_names"))
                    .isEmpty());
            window->findChild<QSplitter*>()->insertWidget(0, table);
        }
    }
    ASSERT_TRUE(WriteWord(name, original));
}

// A task whose saved context cannot be read: its row says so in place of
// a stack pointer, and activating it says so in the call stack and shows
// none of the frames shown before.
TEST_F(RtosSession, AnUnreadableSavedContextIsToldInTheCallStack)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    const U32 busy = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 5);
    struct Case {
        const char* what;
        U32 top;
        const char* shown;
    } const cases[] = {
        {"a top of stack in the SRAM region, beyond the simulated RAM", 0x3FFF0000u,
         "pxTopOfStack 0x3FFF0000 unreadable"},
        {"a top of stack in flash", 0x00000100u, "pxTopOfStack 0x00000100 unreadable"},
    };
    CRTOSWindow* window = CRTOSWindow::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteWord(busy, c.top));
        const QList<TaskRow> rows = WindowRows();
        const int busyRow = RowOfTask(rows, busy);
        ASSERT_GE(busyRow, 0);
        EXPECT_EQ(rows[busyRow].sp, QLatin1String(c.shown));
        EXPECT_EQ(rows[busyRow].name, QStringLiteral("Busy"));
        EXPECT_EQ(rows[busyRow].status, QStringLiteral("Ready"));
        // The processor's context first, with its frames.
        window->OnItemActivated(window->GetMainView(),
                                window->GetModel(QStringLiteral("Task List"))->index(window->RunningTaskRow(), 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetFrames().size() > 1; }, kLimitMs));
        ExpectUnreadableContext(busyRow);
        EXPECT_EQ(GetActiveTaskId(), busy);
    }
}

// The processor's context read as one: while the device still shows a
// task's program counter that the session has left (a halt was heard after
// the task was chosen, and the device took the task's context after the
// halt), the processor's call stack is the processor's in every frame, never
// the task's frame 0 with the processor's return address.
TEST_F(RtosSession, TheProcessorsCallStackNeverStartsFromATasksShownContext)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsCommandEnabled(Id("Debug.Continue")); }, kLimitMs));
    // The busy task spins in a leaf that keeps its return address in lr;
    // the processor halts in another leaf whose lr leads to vTaskDelayer.
    const U32 busy = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 5);
    const U32 top = Word(busy);
    const U64 taskPc = Word(top + 56) & ~1u;
    const U64 taskSp = top + 68;
    ASSERT_EQ(GetActiveTaskId(), 0u);
    ASSERT_EQ(device->SetExecStateAsync(taskPc, 0, taskSp, 0), 0);
    // No events meanwhile: the pass starts while the device shows the task,
    // before any window could ask for the processor's context again.
    QDeadlineTimer limit(kLimitMs);
    while (U64(device->GetCurrentPC()) != taskPc && !limit.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(U64(device->GetCurrentPC()), taskPc);
    QSignalSpy unwound(CCallStack::Instance(), &CCallStack::UnwindComplete);
    CCallStack::Instance()->UnwindAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unwound.isEmpty(); }, kLimitMs));
    const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames[0].GetFunctionName(), QStringLiteral("rtos_checkpoint"));
    EXPECT_EQ(frames[0].pc, stop);
    EXPECT_NE(frames[0].sp, taskSp);
    EXPECT_EQ(frames[1].GetFunctionName(), QStringLiteral("vTaskDelayer"));
}

// The kernel firmware halted at qk_switched after every task has run once
// (so each waiting task has a context saved by a switch), with its task
// list shown; row 1 is a waiting task.
class RtosTaskShown : public RtosSession {
protected:
    bool StartWithSavedContexts()
    {
        if (!StartHaltedAt(QStringLiteral("cm3_kernel.elf"), "QUELT_SIM_CM3", RtosFile("QueltKernelPlugin.so"),
                           QStringLiteral("qk_switched")))
            return false;
        for (int i = 0; i < 5; ++i) {
            if (!ContinueToStop())
                return false;
        }
        const QList<TaskRow> rows = WindowRows();
        return rows.size() > kRow && rows[kRow].status != QStringLiteral("Running");
    }

    // Activates the task of row 1 as a double click does; its saved program
    // counter, shown by the device.
    U64 ShowWaitingTask()
    {
        CRTOSWindow* window = CRTOSWindow::Instance();
        const U32 task = WindowRows().value(kRow).id.toUInt(nullptr, 16);
        const U64 shown = Word(Word(task) + 32) & ~1u;
        window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(kRow, 0));
        const bool onShow = QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == shown; }, kLimitMs);
        return onShow && GetActiveTaskId() == task ? shown : U64_ALL_ONES;
    }

    // Shows another context at pc as the RTOS window shows a task's, with
    // the stack pointer of row 1's saved context: what the code views and
    // the session see of it is the device's shown state.
    bool ShowContextAt(U64 pc)
    {
        const U32 task = WindowRows().value(kRow).id.toUInt(nullptr, 16);
        const U64 sp = Word(task) + 36;
        return device->SetExecStateAsync(pc, 0, sp, 0) == 0
               && QTest::qWaitFor([&] { return U64(device->GetCurrentPC()) == pc; }, kLimitMs)
               && U64(device->GetProcessorPC()) != pc;
    }

    // One whole pass of the call stack over the context shown now.
    bool Unwind()
    {
        QSignalSpy unwound(CCallStack::Instance(), &CCallStack::UnwindComplete);
        CCallStack::Instance()->UnwindAll();
        return QTest::qWaitFor([&] { return !unwound.isEmpty(); }, kLimitMs);
    }

    // Runs the command and waits until the session has taken the halt that
    // ends it, the step done.
    bool StepAndWait(const char* command)
    {
        const session_test::StatusTextWatch halted(QStringLiteral("CPU halted"));
        if (ExecuteCommand(Id(command)) != 0)
            return false;
        return QTest::qWaitFor(
            [&] { return halted.Seen() && device->IsTargetHaltedCopy() && !device->IsSourceStepActive(); }, kLimitMs);
    }

    // The addresses after each call of the function, from the disassembly.
    QSet<U64> ReturnsFromCallsOf(const QString& objdump, const QString& function)
    {
        const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
        const QRegularExpression call(QStringLiteral("^\\s*([0-9a-f]+):\\s+([0-9a-f]{4} ?)+\\s+bl\\s+[0-9a-f]+ <")
                                          + QRegularExpression::escape(function) + QStringLiteral(">$"),
                                      QRegularExpression::MultilineOption);
        QSet<U64> returns;
        for (auto it = call.globalMatch(out); it.hasNext();)
            returns.insert(it.next().captured(1).toULongLong(nullptr, 16) + 4);
        return returns;
    }

    // The address of the instruction after the one at address, from the
    // disassembly; all ones when there is none.
    U64 NextInstruction(const QString& objdump, U64 address)
    {
        const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
        const QRegularExpression row(QStringLiteral("^\\s*([0-9a-f]+):\\s"), QRegularExpression::MultilineOption);
        U64 next = U64_ALL_ONES;
        for (auto it = row.globalMatch(out); it.hasNext();) {
            const U64 at = it.next().captured(1).toULongLong(nullptr, 16);
            if (at > address && at < next)
                next = at;
        }
        return next;
    }

    static constexpr int kRow = 1;
};

// Step Out leaves the function the processor runs: a waiting task shown
// with its own frames does not lend it its return address.
TEST_F(RtosTaskShown, StepOutLeavesTheProcessorsFunction)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    const QString objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));
    if (objdump.isEmpty())
        GTEST_SKIP() << "tool arm-none-eabi-objdump not installed";
    ASSERT_TRUE(StartWithSavedContexts());
    const QSet<U64> returns = ReturnsFromCallsOf(objdump, QStringLiteral("qk_switched"));
    ASSERT_EQ(returns.size(), 2) << "schedule and qk_start call it";

    ASSERT_TRUE(Unwind());
    const U64 processorReturn = CCallStack::Instance()->GetFrames().value(0).returnAddress;
    ASSERT_TRUE(returns.contains(processorReturn)) << std::hex << processorReturn;

    ASSERT_NE(ShowWaitingTask(), U64_ALL_ONES);
    ASSERT_TRUE(Unwind());
    const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
    ASSERT_GE(frames.size(), 2);
    ASSERT_EQ(frames[0].returnAddressState, 0);
    ASSERT_NE(frames[0].returnAddress, processorReturn) << "the task returns elsewhere";
    const EXEC_STATE state = device->GetProcessorExecState();
    EXPECT_EQ(state.ReturnAddressState, 0);
    EXPECT_EQ(state.ReturnAddress, processorReturn) << std::hex << state.ReturnAddress;

    ASSERT_TRUE(StepAndWait("Debug.StepOut"));
    EXPECT_EQ(U64(device->GetProcessorPC()), processorReturn) << std::hex << device->GetProcessorPC();
    EXPECT_EQ(GetActiveTaskId(), 0u);
}

// A step decides between a line and an instruction by where the processor
// stands: a context shown at code without lines (the vector table) does not
// make a line step one instruction.
TEST_F(RtosTaskShown, AStepOverStepsTheProcessorsLine)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    const QString addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
    if (addr2line.isEmpty())
        GTEST_SKIP() << "tool arm-none-eabi-addr2line not installed";
    const auto lineOf = [&](U64 address) {
        return qtest_support::runTool(addr2line, {QStringLiteral("-e"), elf, QString::number(address, 16)}).trimmed();
    };
    ASSERT_TRUE(StartWithSavedContexts());
    const U32 noLines = 0x40;
    ASSERT_TRUE(lineOf(noLines).startsWith(QLatin1String("??"))) << lineOf(noLines).toStdString();
    const U64 start = U64(device->GetProcessorPC());
    ASSERT_EQ(start, stop);
    ASSERT_FALSE(lineOf(start).startsWith(QLatin1String("??")));

    CSourceWindow* source = CSourceWindow::Instance(main);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(ShowContextAt(noLines));
    source->SetActive(true);
    ASSERT_TRUE(StepAndWait("Debug.StepOver"));
    const U64 after = U64(device->GetProcessorPC());
    EXPECT_NE(lineOf(after).toStdString(), lineOf(start).toStdString()) << std::hex << after;
    EXPECT_EQ(U64(device->GetCurrentPC()), after) << "the step shows the processor's context again";
}

// An instruction step over starts from the processor's instruction: a
// context shown at a call does not make the step run to that call's return.
TEST_F(RtosTaskShown, AnInstructionStepOverStepsTheProcessorsInstruction)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    const QString objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));
    if (objdump.isEmpty())
        GTEST_SKIP() << "tool arm-none-eabi-objdump not installed";
    ASSERT_TRUE(StartWithSavedContexts());
    const QSet<U64> returns = ReturnsFromCallsOf(objdump, QStringLiteral("qk_switched"));
    ASSERT_FALSE(returns.isEmpty());
    const U64 call = *returns.cbegin() - 4;
    const U64 start = U64(device->GetProcessorPC());
    const U64 next = NextInstruction(objdump, start);
    ASSERT_NE(next, U64_ALL_ONES);

    // No active source window: the disassembly window takes the step.
    if (CSourceWindow* source = CSourceWindow::ExistingInstance())
        source->SetActive(false);
    ASSERT_NE(CDisassemblyWindow::Instance(main), nullptr);
    ASSERT_TRUE(ShowContextAt(call));
    ASSERT_TRUE(StepAndWait("Debug.StepOver"));
    EXPECT_EQ(U64(device->GetProcessorPC()), next) << std::hex << device->GetProcessorPC();
}

// The run to the break symbol starts from where the processor stands: a
// context shown at the symbol does not make the session think the processor
// is there already.
TEST_F(RtosTaskShown, TheRunToTheBreakSymbolStartsFromTheProcessor)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_kernel.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    ASSERT_TRUE(StartWithSavedContexts());
    ExecuteCommand(Id("Break.ClearAll"));
    breakpointSet = false;
    const U64 sample = NmAddress(QStringLiteral("sensor_sample"));
    ASSERT_TRUE(ShowContextAt(sample));
    session->UpdateBreakAtSymbolAddress(QStringLiteral("sensor_sample"));
    // The device takes the address on its thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (device->GetSettings().BreakAddress & ~U64(1)) == sample; }, kLimitMs));

    const session_test::StatusTextWatch halted(QStringLiteral("CPU halted"));
    device->RequestHaltNotification();
    ASSERT_EQ(session->RunToBreakSymbol(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return halted.Seen() && device->IsTargetHaltedCopy() && U64(device->GetProcessorPC()) == sample; },
        kLimitMs))
        << std::hex << device->GetProcessorPC();
}

// Before any connection the window's refresh reads nothing: no memory
// errors in the console, no rows.
TEST_F(RtosSession, NothingReadsTheTargetBeforeAConnection)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(OpenProject(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                            QStringLiteral("\"USB\", \"\"")));
    ASSERT_TRUE(IsOsPluginLoaded());
    ASSERT_FALSE(device->IsConnected());
    RtosConsoleLines().clear();
    CRTOSWindow::Instance()->Refresh(true);
    EXPECT_TRUE(RtosConsoleLines().filter(QStringLiteral("Could not read target memory")).isEmpty())
        << qPrintable(RtosConsoleLines().join(QLatin1Char('\n')));
    EXPECT_TRUE(WindowRows().isEmpty());
}

// Closing the project takes its plug-in away: the window drops the plug-in's
// tables and name at once, the task context it showed goes back to the
// processor's, and the note says again how to load one.
TEST_F(RtosSession, ClosingTheProjectEmptiesTheWindowAtOnce)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    const QList<TaskRow> rows = WindowRows();
    ASSERT_EQ(rows.size(), 8);
    CRTOSWindow* window = CRTOSWindow::Instance();
    auto* note = window->findChild<QLabel*>(QStringLiteral("rtosNoPluginNote"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isHidden());
    const int row = rows[0].status == QStringLiteral("Running") ? 1 : 0;
    window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(row, 0));
    ASSERT_EQ(GetActiveTaskId(), rows[row].id.toUInt(nullptr, 16));
    const U64 cpuPc = NmAddress(QStringLiteral("rtos_checkpoint"));

    CProject::Instance()->Close();
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(window->GetName(), QStringLiteral("RTOS"));
    EXPECT_EQ(window->GetViewCount(), 0);
    EXPECT_EQ(window->GetMainView(), nullptr);
    EXPECT_EQ(GetActiveTaskId(), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (U64(device->GetCurrentPC()) & ~U64(1)) == cpuPc; }, kLimitMs));
}

// ---------------------------------------------------------------- Cortex-M4F

// gdb's reading of a FreeRTOS program halted on QEMU: the tasks by the
// kernel's lists and its eTaskGetState rule (every notification slot, the
// array's length from the program's type), each task's priority with its
// base priority when a mutex raised it, its name (UTF-8 as it is, any other
// byte as \xNN; hexadecimal in the output), and the context the port
// saved: the port's words at pxTopOfStack (r4-r11, and where the port keeps
// them EXC_RETURN and PSPLIM), s16-s31 above them when EXC_RETURN's bit 4
// is clear, then the basic or extended frame the processor stacked, one
// word of padding above it when the stacked xPSR's bit 9 is set. gdb then
// unwinds each task from those registers. A kernel without debug
// information is read through the application's StaticTask_t, its ready
// lists counted by uxTopUsedPriority.
const char kFreeRtosReference[] = R"PY(
import gdb

def u32(v):
    return int(v) & 0xffffffff

def words(address, count):
    data = bytes(gdb.selected_inferior().read_memory(address, 4 * count))
    return [int.from_bytes(data[4 * i:4 * i + 4], 'little') for i in range(count)]

def value(expression):
    return gdb.parse_and_eval(expression)

def word_at(symbol):
    return u32(value('*(unsigned int *) &%s' % symbol))

def name_text(raw):
    out = ''
    i = 0
    while i < len(raw):
        ch = None
        for n in (1, 2, 3, 4):
            try:
                ch = raw[i:i + n].decode('utf-8')
                break
            except UnicodeDecodeError:
                pass
        if ch is not None and (ord(ch) >= 0x80 or 0x20 <= ord(ch) < 0x7f):
            out += ch
            i += n
        else:
            out += '\\x%02X' % raw[i]
            i += 1
    return out

class Record:
    def __init__(self, address, opaque, slots):
        if opaque == 2:
            # No type of the record at all: the words where the untyped
            # firmware's kernel keeps them (a 24-byte name, the trace
            # facility's two numbers, then uxBasePriority, uxMutexesHeld,
            # three notification values and their states).
            w = words(address, 22)
            self.state = w[1 + 4]
            self.event = w[6 + 4]
            self.priority = w[11]
            self.base = w[21]
            self.top = w[0]
            raw = bytes(gdb.selected_inferior().read_memory(address + 52, 24))
            self.name = name_text(raw.split(b'\0')[0])
            self.notify = list(bytes(gdb.selected_inferior().read_memory(address + 104, slots)))
            return
        if opaque:
            t = value('*(StaticTask_t *) %d' % address)
            self.state = u32(t['xDummy3'][0]['pvDummy3'][3])
            self.event = u32(t['xDummy3'][1]['pvDummy3'][3])
            self.priority = int(t['uxDummy5'])
            self.base = int(t['uxDummy12'][0])
            self.top = u32(t['pxDummy1'])
            name = t['ucDummy7']
            self.notify = [int(t['ucDummy19'][n]) for n in range(slots)]
        else:
            t = value('*(TCB_t *) %d' % address)
            self.state = u32(t['xStateListItem']['pxContainer'])
            self.event = u32(t['xEventListItem']['pxContainer'])
            self.priority = int(t['uxPriority'])
            self.base = int(t['uxBasePriority'])
            self.top = u32(t['pxTopOfStack'])
            name = t['pcTaskName']
            self.notify = [int(t['ucNotifyState'][n]) for n in range(slots)]
        raw = bytes(gdb.selected_inferior().read_memory(u32(name.address), name.type.sizeof))
        self.name = name_text(raw.split(b'\0')[0])

def quelt_reference(saved_words, first_r4, exc_index, fpu_port, opaque):
    print('CPU 0x%x' % u32(value('$pc')))
    current = word_at('pxCurrentTCB')
    scheduler = word_at('xSchedulerRunning')
    if opaque == 2:
        priorities = word_at('uxTopUsedPriority') + 1
        slots = 3
    elif opaque:
        priorities = word_at('uxTopUsedPriority') + 1
        slots = int(value('sizeof(((StaticTask_t *) 0)->ucDummy19)'))
    else:
        priorities = int(value('sizeof(pxReadyTasksLists) / sizeof(pxReadyTasksLists[0])'))
        slots = int(value('sizeof(((TCB_t *) 0)->ucNotifyState)'))
    delayed = word_at('pxDelayedTaskList')
    overflow = word_at('pxOverflowDelayedTaskList')
    suspended = u32(value('&xSuspendedTaskList'))
    pending = u32(value('&xPendingReadyList'))
    terminating = u32(value('&xTasksWaitingTermination'))
    ready = u32(value('&pxReadyTasksLists'))
    list_size = int(value('sizeof(List_t)'))
    lists = [ready + p * list_size for p in range(priorities - 1, -1, -1)]
    lists += [delayed, overflow, suspended, terminating]
    tasks = []
    if current and scheduler:
        tasks.append(current)
    for address in lists:
        the_list = value('*(List_t *) %d' % address)
        end = u32(the_list['xListEnd'].address)
        item = the_list['xListEnd']['pxNext']
        while u32(item) != end:
            owner = u32(item['pvOwner'])
            if owner != current or not scheduler:
                tasks.append(owner)
            item = item['pxNext']
    contexts = []
    for address in tasks:
        t = Record(address, opaque, slots)
        state_list = t.state
        event_list = t.event
        if address == current and scheduler:
            state = 'Running'
        elif event_list == pending:
            state = 'Ready'
        elif state_list in (delayed, overflow):
            state = 'Blocked'
        elif state_list == suspended:
            state = 'Suspended'
            if event_list or any(n == 1 for n in t.notify):
                state = 'Blocked'
        elif state_list in (terminating, 0):
            state = 'Deleted'
        else:
            state = 'Ready'
        priority = '%d' % t.priority
        if t.base != t.priority:
            priority += ' (base %d)' % t.base
        name = t.name.encode('utf-8').hex()
        if state == 'Running':
            print('TASK %08X|%s|%s|%s|' % (address, name, priority, state))
            continue
        top = t.top
        saved = words(top, saved_words)
        exc_return = saved[exc_index] if exc_index >= 0 else 0xFFFFFFFD
        fp = fpu_port and not (exc_return & 0x10)
        frame_at = top + 4 * len(saved) + (64 if fp else 0)
        frame = words(frame_at, 26 if fp else 8)
        sp = frame_at + 4 * len(frame) + (4 if frame[7] & 0x200 else 0)
        print('TASK %08X|%s|%s|%s|0x%08X' % (address, name, priority, state, sp))
        regs = {}
        for r in range(4):
            regs['r%d' % r] = frame[r]
        for r in range(4, 12):
            regs['r%d' % r] = saved[first_r4 + r - 4]
        regs['r12'] = frame[4]
        regs['sp'] = sp
        regs['lr'] = frame[5]
        regs['pc'] = frame[6]
        regs['xpsr'] = frame[7]
        if fp:
            high = words(top + 4 * saved_words, 16)
            for r in range(16):
                regs['s%d' % r] = frame[8 + r]
                regs['s%d' % (16 + r)] = high[r]
            regs['fpscr'] = frame[24]
        for r, v in regs.items():
            print('REG %08X %s 0x%08X' % (address, r, v))
        contexts.append((address, regs))
    for address, regs in contexts:
        for r in ['r%d' % n for n in range(13)] + ['sp', 'lr', 'pc']:
            gdb.execute('set $%s = %d' % (r, regs[r]))
        f = gdb.newest_frame()
        n = 0
        while f is not None and n < 12:
            print('FRAME %08X %s 0x%x 0x%x %d' % (address, f.name(), f.pc(), u32(f.read_register('sp')), f.type()))
            f = f.older()
            n += 1
)PY";

struct FreeRtosGdbFrame {
    QString name;
    U64 pc = 0;
    U64 sp = 0;
    bool inlined = false;
};

struct FreeRtosGdbTask {
    TaskRow row;
    QMap<QString, U32> registers;
    QList<FreeRtosGdbFrame> frames;
};

struct FreeRtosGdbReading {
    U64 cpuPc = 0;
    QList<FreeRtosGdbTask> tasks;
    int Find(const QString& id) const
    {
        for (int i = 0; i < tasks.size(); ++i) {
            if (tasks[i].row.id == id)
                return i;
        }
        return -1;
    }
};

// Where a port keeps a switched-out task's words, as its PendSV handler
// stores them: how many, where r4 and EXC_RETURN (-1: not kept) lie among
// them, and whether s16-s31 may lie above them.
struct FreeRtosPortLayout {
    int words;
    int firstR4;
    int excReturn;
    bool fp;
};

constexpr FreeRtosPortLayout kCm4fLayout{9, 0, 8, true};
constexpr FreeRtosPortLayout kCm0Layout{9, 1, 0, false};
constexpr FreeRtosPortLayout kCm0ClassicLayout{8, 0, -1, false};
constexpr FreeRtosPortLayout kCm33Layout{10, 2, 1, true};

// gdb on the board as it is (halted): its reading of the kernel's tasks.
// opaque: the kernel has no debug information (1), nor has the program a
// type of the task record (2).
FreeRtosGdbReading ReadFreeRtosWithGdb(const QString& gdb, const QString& elf, const std::string& hostPort,
                                       const FreeRtosPortLayout& layout, int opaque)
{
    FreeRtosGdbReading reading;
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/freertos_reference_XXXXXX.py"));
    if (!script.open())
        return reading;
    script.write(kFreeRtosReference);
    script.close();
    const QStringList args{QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                           QStringLiteral("set pagination off"), QStringLiteral("-ex"),
                           QStringLiteral("target remote ") + QString::fromStdString(hostPort), QStringLiteral("-ex"),
                           QStringLiteral("source ") + script.fileName(), QStringLiteral("-ex"),
                           QStringLiteral("python quelt_reference(%1, %2, %3, %4, %5)")
                               .arg(layout.words)
                               .arg(layout.firstR4)
                               .arg(layout.excReturn)
                               .arg(QLatin1String(layout.fp ? "True" : "False"),
                                    QString::number(opaque)),
                           QStringLiteral("-ex"), QStringLiteral("disconnect"), elf};
    static const QRegularExpression task(QStringLiteral(R"(^TASK ([0-9A-F]{8})\|(.*)\|(.*)\|(.*)\|(.*)$)"));
    static const QRegularExpression reg(QStringLiteral(R"(^REG ([0-9A-F]{8}) (\w+) 0x([0-9A-F]+)$)"));
    static const QRegularExpression frame(
        QStringLiteral(R"(^FRAME ([0-9A-F]{8}) (\S+) 0x([0-9a-f]+) 0x([0-9a-f]+) (\d+)$)"));
    static const QRegularExpression cpu(QStringLiteral(R"(^CPU 0x([0-9a-f]+)$)"));
    for (const QString& line : qtest_support::runTool(gdb, args).split(QLatin1Char('\n'))) {
        if (const auto m = task.match(line); m.hasMatch()) {
            FreeRtosGdbTask t;
            t.row = {m.captured(1), QString::fromUtf8(QByteArray::fromHex(m.captured(2).toLatin1())), m.captured(3),
                     m.captured(4), m.captured(5)};
            reading.tasks.append(t);
        } else if (const auto r = reg.match(line); r.hasMatch()) {
            const int t = reading.Find(r.captured(1));
            if (t >= 0)
                reading.tasks[t].registers.insert(r.captured(2), r.captured(3).toUInt(nullptr, 16));
        } else if (const auto f = frame.match(line); f.hasMatch()) {
            const int t = reading.Find(f.captured(1));
            if (t >= 0)
                reading.tasks[t].frames.append(FreeRtosGdbFrame{f.captured(2), f.captured(3).toULongLong(nullptr, 16),
                                                                f.captured(4).toULongLong(nullptr, 16),
                                                                f.captured(5).toInt() == 2});
        } else if (const auto c = cpu.match(line); c.hasMatch()) {
            reading.cpuPc = c.captured(1).toULongLong(nullptr, 16);
        }
    }
    return reading;
}

// What the window showed of one switched-out task once activated.
struct ShownTask {
    QList<CCallFrame> frames;
    QMap<QString, U64> registers;
};

// A FreeRTOS program on QEMU through the plug-in of its port: at a halt
// every task's row and, activated, its call stack and saved registers
// equal gdb's reading of the same board.
struct FreeRtosProgram {
    const char* name;
    const char* firmware;
    const char* machine;
    const char* device;
    const char* plugin;
    FreeRtosPortLayout layout;
    // The tasks of rtos_fpu_main.c (ten, the mutex holder's priority as
    // given), else those of rtos_main.c (eight).
    bool fpuTasks;
    const char* holderPriority;
    // The kernel built without debug information (1), and no type of the
    // task record in the program's (2).
    int opaque;
    bool insideScheduler;
};

class FreeRtosCm4fSession : public RtosSession {
protected:
    // Halts after the third checkpoint (every task has been switched out
    // at least once), and with insideScheduler at the next entry of
    // vTaskSwitchContext: the outgoing task's context saved, pxCurrentTCB
    // not yet changed.
    bool StartOnQemu(const QString& firmware, const QString& plugin, bool insideScheduler,
                     const QString& machine = QStringLiteral("mps2-an386"), const char* device = "QUELT_SIM_CM4",
                     bool fpuTasks = true)
    {
        const QString hostIf = StartQemu(firmware, machine);
        if (hostIf.isEmpty() || !StartHaltedAt(firmware, device, plugin, QStringLiteral("main"), hostIf))
            return false;
        const U64 ticks = NmAddress(QStringLiteral("xTickCount"));
        for (int i = 0; i < 3; ++i) {
            if (!ContinueToSymbol(QStringLiteral("rtos_checkpoint"), ticks))
                return false;
        }
        // The tick runs in real time: on a slow host the lowest tasks may
        // not have run by then. On until the spinning task has run and the
        // waiter has gone for the mutex, and one checkpoint more.
        const U64 spins = NmAddress(QLatin1String(fpuTasks ? "g_fpu_count" : "g_busy_count"));
        const U64 waits = fpuTasks ? NmAddress(QStringLiteral("g_waiter_waits")) : spins;
        for (int i = 0; i < 100 && (Word(spins) == 0 || Word(waits) == 0); ++i) {
            if (!ContinueToSymbol(QStringLiteral("rtos_checkpoint"), ticks))
                return false;
        }
        if (!ContinueToSymbol(QStringLiteral("rtos_checkpoint"), ticks))
            return false;
        if (!insideScheduler)
            return true;
        // The delaying task's wake time moves on before it yields.
        const U64 delayTask = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 2);
        return ContinueToSymbol(QStringLiteral("vTaskSwitchContext"), delayTask + 4);
    }

    // Activates the row's task and waits for its own call stack.
    ShownTask Activate(int row)
    {
        ShownTask shown;
        CRTOSWindow* window = CRTOSWindow::Instance();
        QSignalSpy unwound(CCallStack::Instance(), &CCallStack::UnwindComplete);
        window->OnItemActivated(window->GetMainView(), window->GetModel(QStringLiteral("Task List"))->index(row, 0));
        const CoreRegTable* registers = GetTaskRegTable();
        if (!registers || registers->States[15] != 0) {
            ADD_FAILURE() << "no program counter delivered for row " << row;
            return shown;
        }
        const U64 pc = registers->Values[15] & ~U64(1);
        const U64 sp = registers->Values[13];
        if (!QTest::qWaitFor(
                [&] {
                    const QList<CCallFrame>& frames = CCallStack::Instance()->GetFrames();
                    return !unwound.isEmpty() && !frames.isEmpty() && frames.first().pc == pc
                           && frames.first().sp == sp && (U64(device->GetCurrentPC()) & ~U64(1)) == pc;
                },
                kLimitMs)) {
            ADD_FAILURE() << "the task's context of row " << row << " was not shown";
            return shown;
        }
        shown.frames = CCallStack::Instance()->GetFrames();
        // The core registers as the plug-in delivered them.
        static const char* const core[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                             "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
        for (U32 r = 0; r < 16; ++r) {
            U64 value = 0;
            if (FindTaskRegister(r, &value))
                shown.registers.insert(QLatin1String(core[r]), value);
        }
        // What the register window shows of the task's own frame beyond
        // those: xPSR and the FPU's registers.
        CRegItem* xpsr = registerModel->FindItem(QStringLiteral("CPU.Core Registers.xPSR"), true);
        QList<CRegItem*> others = registerModel->CollectRegisters(
            registerModel->FindItem(QStringLiteral("CPU.Floating-Point Registers"), true), false);
        others << xpsr;
        for (CRegItem* item : others) {
            U64 value = 0;
            if (item && registerModel->GetCachedRegisterValue(AsRegister(item), &value))
                shown.registers.insert(item->name.toLower(), value);
        }
        return shown;
    }

    // The register window's model of a Cortex-M with FPU, or without.
    bool LoadRegisterModel(bool fpu = true)
    {
        registerModel = std::make_unique<CRegistersDataModel>(nullptr);
        registerModel->LoadRegisterFiles({qtest_support::binDir() + QStringLiteral("/Config/CPU/")
                                          + QLatin1String(fpu ? "ARMv7-M-FPU.xml" : "ARMv7-M.xml")});
        return registerModel->HasCpuRegisterFile(QString());
    }

    // Ends the session, leaving the board halted where it was, and reads it
    // with gdb.
    FreeRtosGdbReading ReadWithGdb(const FreeRtosPortLayout& layout, int opaque)
    {
        if (breakpointSet)
            ExecuteCommand(Id("Break.ClearAll"));
        breakpointSet = false;
        EXPECT_TRUE(session_test::StopSessionAndWait(device, kLimitMs)) << "the session did not end";
        return ReadFreeRtosWithGdb(gdb, elf, qemu.HostPort(), layout, opaque);
    }

    void CheckAgainstGdb(const FreeRtosProgram& program);

    QString gdb = qtest_support::toolPath(QStringLiteral("gdb-multiarch"));
    std::unique_ptr<CRegistersDataModel> registerModel;
};

void FreeRtosCm4fSession::CheckAgainstGdb(const FreeRtosProgram& program)
{
    const QString firmware = QLatin1String(program.firmware);
    const bool insideScheduler = program.insideScheduler;
    if (qtest_support::firmwarePath(firmware).isEmpty())
        GTEST_SKIP() << "test firmware " << firmware.toStdString() << " not built";
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    if (gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    // The plug-in by the name the project hint leads to.
    ASSERT_TRUE(LoadRegisterModel(program.layout.fp));
    ASSERT_TRUE(StartOnQemu(firmware, QLatin1String(program.plugin), insideScheduler,
                            QLatin1String(program.machine), program.device, program.fpuTasks));
    const U64 haltPc = U64(device->GetCurrentPC()) & ~U64(1);
    const QList<TaskRow> rows = WindowRows();
    QMap<QString, ShownTask> shown;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].status != QStringLiteral("Running") && rows[r].name != QStringLiteral("<task list error>"))
            shown.insert(rows[r].id, Activate(r));
    }
    const U64 taskExit = NmAddress(QStringLiteral("prvTaskExitError"));
    QList<U32> fpuValues;
    for (int r = 0; program.fpuTasks && r < 32; ++r)
        fpuValues << Word(NmAddress(QStringLiteral("g_fpu_values")) + 4 * U64(r));
    // At a checkpoint the kernel's own eTaskGetState answer for each task.
    QMap<QString, QString> kernelStates;
    static const char* const stateNames[] = {"Running", "Ready", "Blocked", "Suspended", "Deleted"};
    const U64 tasks = NmAddress(QStringLiteral("g_tasks"));
    const U32 holderTask = program.holderPriority ? Word(tasks + 4 * 6) : 0;
    for (int t = 0; !insideScheduler && t < rows.size(); ++t) {
        const U32 state = Word(NmAddress(QStringLiteral("g_task_state")) + 4 * U64(t));
        if (state < 5)
            kernelStates.insert(Hex8(Word(tasks + 4 * U64(t))), QLatin1String(stateNames[state]));
    }

    const FreeRtosGdbReading reference = ReadWithGdb(program.layout, program.opaque);
    ASSERT_EQ(reference.cpuPc, haltPc) << "the board moved after the session ended";
    ASSERT_EQ(reference.tasks.size(), program.fpuTasks ? 10 : 8);
    QList<TaskRow> expected;
    for (const FreeRtosGdbTask& t : reference.tasks) {
        expected << t.row;
        if (!insideScheduler)
            EXPECT_EQ(kernelStates.value(t.row.id), t.row.status) << "the rule applied, " << t.row.name.toStdString();
    }
    QList<TaskRow> taskRows = rows;
    QList<TaskRow> readable = expected;
    if (program.opaque == 2) {
        // Read by FreeRTOS's documented layout, which the table says first:
        // it has no base priority and no notification state, so the raised
        // holder shows its priority alone and the task waiting for ever on
        // a notification shows as Suspended.
        ASSERT_FALSE(taskRows.isEmpty());
        EXPECT_EQ(taskRows.first().name, QStringLiteral("<task list error>"));
        EXPECT_TRUE(taskRows.first().status.startsWith(QLatin1String("the FreeRTOS kernel has no debug information")))
            << taskRows.first().status.toStdString();
        taskRows.removeFirst();
        static const QRegularExpression base(QStringLiteral(" \\(base \\d+\\)$"));
        for (TaskRow& row : readable) {
            row.priority.remove(base);
            if (row.name == QStringLiteral("NotifyWaitsForEver"))
                row.status = QStringLiteral("Suspended");
        }
    }
    EXPECT_EQ(taskRows, readable);
    // The mutex holder runs at its waiter's priority.
    if (program.holderPriority) {
        const int holder = RowOfTask(expected, holderTask);
        ASSERT_GE(holder, 0);
        EXPECT_EQ(expected[holder].priority, QLatin1String(program.holderPriority));
    }
    QStringList names, stacks;
    for (const TaskRow& row : rows) {
        names << row.name;
        stacks << row.sp;
    }
    // Names beyond printable ASCII: a UTF-8 letter as it is, a tab escaped.
    if (firmware == QLatin1String("cm4f_rtos56.elf")) {
        EXPECT_TRUE(names.contains(QStringLiteral("Notif\u00E9"))) << qPrintable(names.join(QLatin1Char('|')));
        EXPECT_TRUE(names.contains(QStringLiteral("Self\\x09Susp"))) << qPrintable(names.join(QLatin1Char('|')));
    }
    // The Cortex-M0 program's stacks lie in RAM of the code region.
    if (firmware == QLatin1String("cm0_rtos.elf"))
        EXPECT_GE(stacks.filter(QStringLiteral("0x003")).size(), 4) << qPrintable(stacks.join(QLatin1Char('|')));

    for (const FreeRtosGdbTask& t : reference.tasks) {
        if (t.row.status == QStringLiteral("Running"))
            continue;
        SCOPED_TRACE(t.row.name.toStdString());
        const ShownTask& ours = shown[t.row.id];
        // The saved registers, the FPU's of a task that saved them, and no
        // FPU register of one that did not.
        for (auto it = t.registers.cbegin(); it != t.registers.cend(); ++it) {
            ASSERT_TRUE(ours.registers.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(ours.registers.value(it.key()), U64(it.value())) << it.key().toStdString();
        }
        for (auto it = ours.registers.cbegin(); it != ours.registers.cend(); ++it) {
            if (it.key().startsWith(QLatin1Char('s')) && it.key() != QLatin1String("sp"))
                EXPECT_TRUE(t.registers.contains(it.key())) << it.key().toStdString();
        }
        if (t.row.name == QStringLiteral("FpuSpin")) {
            // The values the task loaded, saved lazily by the processor
            // (s0-s15) and by the port (s16-s31), in a padded frame.
            for (int r = 0; r < 32; ++r)
                EXPECT_EQ(t.registers.value(QStringLiteral("s%1").arg(r)), fpuValues[r]) << r;
            EXPECT_NE(t.registers.value(QStringLiteral("xpsr")) & (1u << 9), 0u);
        }
        // The task's frames up to the one that returns into the kernel's
        // prvTaskExitError, where every task's outermost function returns.
        // A kernel without debug information has no unwind rules either:
        // there the innermost frame is compared.
        int outermost = program.opaque ? 0 : -1;
        for (int i = 0; i + 1 < t.frames.size() && outermost < 0; ++i) {
            if (t.frames[i + 1].pc == taskExit)
                outermost = i;
        }
        ASSERT_GE(outermost, 0) << "gdb did not reach the task's outermost frame";
        ASSERT_FALSE(t.frames.isEmpty());
        ASSERT_GT(ours.frames.size(), outermost);
        for (int i = 0; i <= outermost; ++i) {
            SCOPED_TRACE(i);
            const CCallFrame& f = ours.frames[i];
            EXPECT_EQ(f.GetFunctionName(), t.frames[i].name);
            EXPECT_EQ(f.sp, t.frames[i].sp);
            EXPECT_EQ(f.inlined, t.frames[i].inlined);
            if (i == 0)
                EXPECT_EQ(f.pc, t.frames[i].pc);
            else if (!ours.frames[i - 1].inlined)
                EXPECT_EQ(ours.frames[i - 1].returnAddress, t.frames[i].pc);
        }
    }
}

// The halts: outside the scheduler (at a checkpoint) and inside it. The
// Cortex-M4F port at -O0 and -O2, with 56 priorities (tasks at 41-44 and
// 55: running, ready, blocked, one raised by a mutex) and names in UTF-8,
// and with a kernel built without debug information and names of more
// than 16 characters; the Cortex-M0 port (on the Cortex-M3 board, its
// stacks in RAM of the code region) and the Cortex-M33 port without
// TrustZone; the older Cortex-M0 port.
const FreeRtosProgram kFreeRtosHalts[] = {
    {"Cm4fOutsideTheSchedulerAtO0", "cm4f_rtos_O0.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "4 (base 1)", false, false},
    {"Cm4fInsideTheSchedulerAtO0", "cm4f_rtos_O0.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "4 (base 1)", false, true},
    {"Cm4fOutsideTheSchedulerAtO2", "cm4f_rtos_O2.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "4 (base 1)", false, false},
    {"Cm4fInsideTheSchedulerAtO2", "cm4f_rtos_O2.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "4 (base 1)", false, true},
    {"Cm4f56PrioritiesOutsideTheScheduler", "cm4f_rtos56.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "44 (base 41)", false, false},
    {"Cm4f56PrioritiesInsideTheScheduler", "cm4f_rtos56.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "44 (base 41)", false, true},
    {"Cm4fKernelWithoutDebugInformation", "cm4f_rtos_nodebug.elf", "mps2-an386", "QUELT_SIM_CM4",
     "FreeRTOSPlugin_CM4F", kCm4fLayout, true, "4 (base 1)", true, false},
    {"Cm4fNoTypeOfTheTaskRecord", "cm4f_rtos_untyped.elf", "mps2-an386", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM4F",
     kCm4fLayout, true, "4 (base 1)", 2, false},
    {"Cm0OutsideTheScheduler", "cm0_rtos.elf", "mps2-an385", "QUELT_SIM_CM3", "FreeRTOSPlugin_CM0", kCm0Layout,
     false, nullptr, false, false},
    {"Cm0InsideTheScheduler", "cm0_rtos.elf", "mps2-an385", "QUELT_SIM_CM3", "FreeRTOSPlugin_CM0", kCm0Layout,
     false, nullptr, false, true},
    {"Cm0ClassicOutsideTheScheduler", "cm0_rtos_classic.elf", "mps2-an385", "QUELT_SIM_CM3", "FreeRTOSPlugin_CM0",
     kCm0ClassicLayout, false, nullptr, false, false},
    {"Cm33OutsideTheScheduler", "cm33_rtos.elf", "mps2-an505", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM33", kCm33Layout,
     true, "4 (base 1)", false, false},
    {"Cm33InsideTheScheduler", "cm33_rtos.elf", "mps2-an505", "QUELT_SIM_CM4", "FreeRTOSPlugin_CM33", kCm33Layout,
     true, "4 (base 1)", false, true},
};

void PrintTo(const FreeRtosProgram& program, std::ostream* os)
{
    *os << program.name;
}

class FreeRtosHalts : public FreeRtosCm4fSession, public ::testing::WithParamInterface<FreeRtosProgram> {};

TEST_P(FreeRtosHalts, TasksEqualGdbsReading)
{
    CheckAgainstGdb(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Qemu, FreeRtosHalts, ::testing::ValuesIn(kFreeRtosHalts),
                         [](const ::testing::TestParamInfo<FreeRtosProgram>& info) { return info.param.name; });

// A program of one port with the other port's plug-in: an error row says
// which plug-in to load, no row shows a stack pointer, and an activated
// task's call stack says its context cannot be read.
void RtosSession::CheckOtherPortIsTold(const QString& firmware, bool onQemu, const QString& plugin,
                                       const QString& message, const QString& machine, const char* qemuDevice)
{
    if (qtest_support::firmwarePath(firmware).isEmpty())
        GTEST_SKIP() << "test firmware " << firmware.toStdString() << " not built";
    QString hostIf = QStringLiteral("\"USB\", \"\"");
    if (onQemu) {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
        hostIf = StartQemu(firmware, machine);
        ASSERT_FALSE(hostIf.isEmpty());
    }
    ASSERT_TRUE(StartHaltedAt(firmware, onQemu ? qemuDevice : "QUELT_SIM_CM3", plugin,
                              QStringLiteral("rtos_checkpoint"), hostIf));
    const QList<TaskRow> rows = WindowRows();
    int errors = 0;
    int waiting = -1;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].name == QStringLiteral("<task list error>")) {
            ++errors;
            EXPECT_EQ(rows[r].status, message);
            continue;
        }
        EXPECT_EQ(rows[r].sp, QString()) << rows[r].name.toStdString();
        if (waiting < 0 && rows[r].status != QStringLiteral("Running"))
            waiting = r;
    }
    EXPECT_EQ(errors, 1);
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CCallStack::Instance()->GetFrames().size() > 1; }, kLimitMs));
    ExpectUnreadableContext(waiting);
}

TEST_F(RtosSession, ACortexM4fProgramWithTheCortexM3PluginIsTold)
{
    CheckOtherPortIsTold(QStringLiteral("cm4f_rtos_O0.elf"), true, QStringLiteral("FreeRTOSPlugin_CM3"),
                         QStringLiteral("the program uses the Cortex-M4F/M7 port: "
                                        "load FreeRTOSPlugin_CM4F to see its tasks' stacks"));
}

TEST_F(RtosSession, ACortexM3ProgramWithTheCortexM4fPluginIsTold)
{
    CheckOtherPortIsTold(QStringLiteral("cm3_rtos_O0.elf"), false, QStringLiteral("FreeRTOSPlugin_CM4F"),
                         QStringLiteral("the program uses the Cortex-M3 port: "
                                        "load FreeRTOSPlugin_CM3 to see its tasks' stacks"));
}

// The Cortex-M7 port saves as the Cortex-M4F port does: its plug-in is the
// same.
TEST_F(RtosSession, ACortexM3ProgramWithTheCortexM7PluginIsTold)
{
    CheckOtherPortIsTold(QStringLiteral("cm3_rtos_O0.elf"), false, QStringLiteral("FreeRTOSPlugin_CM7"),
                         QStringLiteral("the program uses the Cortex-M3 port: "
                                        "load FreeRTOSPlugin_CM3 to see its tasks' stacks"));
}

// The ports told from the programs' own switch: the Cortex-M33 port is not
// the Cortex-M4F port (which the user might take for it), and the
// Cortex-M0 port is not the Cortex-M3 port though it runs on that core.
TEST_F(RtosSession, ACortexM33ProgramWithTheCortexM4fPluginIsTold)
{
    CheckOtherPortIsTold(QStringLiteral("cm33_rtos.elf"), true, QStringLiteral("FreeRTOSPlugin_CM4F"),
                         QStringLiteral("the program uses the Cortex-M33 port: "
                                        "load FreeRTOSPlugin_CM33 to see its tasks' stacks"),
                         QStringLiteral("mps2-an505"));
}

TEST_F(RtosSession, ACortexM0ProgramWithTheCortexM3PluginIsTold)
{
    CheckOtherPortIsTold(QStringLiteral("cm0_rtos.elf"), true, QStringLiteral("FreeRTOSPlugin_CM3"),
                         QStringLiteral("the program uses the Cortex-M0 port: "
                                        "load FreeRTOSPlugin_CM0 to see its tasks' stacks"),
                         QStringLiteral("mps2-an385"), "QUELT_SIM_CM3");
}

TEST_F(RtosSession, ACortexM4fProgramWithTheCortexM33PluginIsTold)
{
    CheckOtherPortIsTold(QStringLiteral("cm4f_rtos56.elf"), true, QStringLiteral("FreeRTOSPlugin_CM33"),
                         QStringLiteral("the program uses the Cortex-M4F/M7 port: "
                                        "load FreeRTOSPlugin_CM4F to see its tasks' stacks"));
}

// A saved exception return value the port never writes (not 0xFFFFFFxx)
// is said in the task's row, and the task's context cannot be read; put
// back, the row shows the stack pointer again.
TEST_F(FreeRtosCm4fSession, AnExceptionReturnValueThePortNeverSavesIsToldInTheRow)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm4f_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm4f_rtos_O0 not built";
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    ASSERT_TRUE(StartOnQemu(QStringLiteral("cm4f_rtos_O0.elf"), QStringLiteral("FreeRTOSPlugin_CM4F"), false));
    const U32 calc = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 1);
    const U64 excReturn = U64(Word(calc)) + 32;
    const U32 saved = Word(excReturn);
    ASSERT_EQ(saved & 0xFFFFFF00u, 0xFFFFFF00u);
    const QList<TaskRow> shown = WindowRows();
    const TaskRow before = shown.value(RowOfTask(shown, calc));
    ASSERT_TRUE(before.sp.startsWith(QLatin1String("0x")));
    ASSERT_TRUE(WriteWord(excReturn, 0x0000ABCDu));
    const QList<TaskRow> rows = WindowRows();
    const int row = RowOfTask(rows, calc);
    ASSERT_GE(row, 0);
    EXPECT_EQ(rows[row].sp, QStringLiteral("EXC_RETURN 0x0000ABCD not saved by the port"));
    EXPECT_EQ(rows[row].status, before.status);
    ExpectUnreadableContext(row);
    ASSERT_TRUE(WriteWord(excReturn, saved));
    EXPECT_EQ(WindowRows().value(row).sp, before.sp);
}

} // namespace
