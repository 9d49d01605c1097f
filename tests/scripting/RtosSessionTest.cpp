// RTOS awareness in whole sessions on the simulated targets: the kernel
// firmware through our plug-in library and our script, and the FreeRTOS
// layout firmware through the FreeRTOS plug-in. At several halts the task
// list equals what the firmware's own records hold (read through the
// device at the addresses nm gives); activating a switched-out task shows
// its saved program counter and registers, and a step brings back the
// processor's own context; corrupt lists end in an error row.
#include "target/memmap/MemoryMap.h"
#include "tests/scripting/RtosSessionFixture.h"

namespace {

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

// Memory a segment of the device's memory map declares may hold task
// records as the architecture's RAM does: a record pointer into the code
// region is "not in RAM" until a segment declares that memory; then the
// record is read (here it is none, so the row says what else is wrong).
TEST_F(RtosSession, RecordsInMemoryTheMemoryMapDeclaresAreRead)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    const auto errors = [](const QList<TaskRow>& rows) {
        QStringList texts;
        for (const TaskRow& row : rows) {
            if (row.name == QStringLiteral("<task list error>"))
                texts << row.status;
        }
        return texts;
    };
    // IDLE's state item in ready list 0: its owner at + 12.
    const U32 idle = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 6);
    const U64 owner = idle + 4 + 12;
    const U32 original = Word(owner);
    ASSERT_TRUE(WriteWord(owner, 0x00300000u));
    EXPECT_EQ(errors(WindowRows()), QStringList{QStringLiteral("task record at 0x00300000 not in RAM")});
    ASSERT_EQ(ExecuteCommand(Id("Target.AddMemorySegment"), QStringLiteral("CodeSram"), QStringLiteral("0x00300000"),
                             QStringLiteral("0x10000")),
              0);
    const QStringList declared = errors(WindowRows());
    ClearMemMapRegions(REGION_SEGMENT);
    ASSERT_EQ(declared.size(), 1);
    EXPECT_TRUE(declared.first().startsWith(QLatin1String("task record at 0x00300000 ")));
    EXPECT_FALSE(declared.first().endsWith(QLatin1String("not in RAM"))) << declared.first().toStdString();
    ASSERT_TRUE(WriteWord(owner, original));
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

// A task whose saved context cannot be read: its row, filled from the
// task's record, says so in place of a stack pointer, and activating it
// says so in the call stack and shows none of the frames shown before. A
// stack in memory that neither the program nor the device declares (the
// code region at 0x00300000 here) is such a context, not a damaged record.
TEST_F(RtosSession, AnUnreadableSavedContextIsToldInTheCallStack)
{
    if (qtest_support::firmwarePath(QStringLiteral("cm3_rtos_O0.elf")).isEmpty())
        GTEST_SKIP() << "test firmware cm3_rtos_O0 not built";
    ASSERT_TRUE(StartHaltedAt(QStringLiteral("cm3_rtos_O0.elf"), "QUELT_SIM_CM3", RtosFile("FreeRTOSPlugin_CM3"),
                              QStringLiteral("rtos_checkpoint")));
    const U32 busy = Word(NmAddress(QStringLiteral("g_tasks")) + 4 * 5);
    // pxStack at + 48.
    const U64 stackField = busy + 48;
    const U32 stack = Word(stackField);
    const QList<TaskRow> before = WindowRows();
    ASSERT_GE(RowOfTask(before, busy), 0);
    const QString priority = before[RowOfTask(before, busy)].priority;
    struct Case {
        const char* what;
        U32 top;
        U32 stack; // 0: as it is
        const char* shown;
    } const cases[] = {
        {"a top of stack in the SRAM region, beyond the simulated RAM", 0x3FFF0000u, 0,
         "pxTopOfStack 0x3FFF0000 unreadable"},
        {"a top of stack in flash", 0x00000100u, 0, "pxTopOfStack 0x00000100 unreadable"},
        {"a stack in memory nothing declares", 0x00300100u, 0x00300000u, "pxTopOfStack 0x00300100 unreadable"},
    };
    CRTOSWindow* window = CRTOSWindow::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteWord(busy, c.top));
        ASSERT_TRUE(WriteWord(stackField, c.stack ? c.stack : stack));
        const QList<TaskRow> rows = WindowRows();
        const int busyRow = RowOfTask(rows, busy);
        ASSERT_GE(busyRow, 0);
        EXPECT_EQ(rows.size(), before.size());
        EXPECT_EQ(rows[busyRow].sp, QLatin1String(c.shown));
        EXPECT_EQ(rows[busyRow].name, QStringLiteral("Busy"));
        EXPECT_EQ(rows[busyRow].priority, priority);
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

} // namespace
