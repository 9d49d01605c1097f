// FreeRTOS programs of every Cortex-M port layout halted on QEMU: the
// rows, saved registers and call stacks the plug-in of the program's port
// shows equal gdb's reading of the same board by the kernel's own rules,
// and a plug-in facing a port it does not serve says so in a row.
#include "tests/scripting/RtosSessionFixture.h"

namespace {

// ---------------------------------------------------------------- gdb reference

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
            last = f
            f = f.older()
            n += 1
        print('STOP %08X %s' % (address, gdb.frame_stop_reason_string(last.unwind_stop_reason())))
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
    // Why gdb's frames end.
    QString stopReason;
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
    static const QRegularExpression stop(QStringLiteral(R"(^STOP ([0-9A-F]{8}) (.*)$)"));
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
        } else if (const auto e = stop.match(line); e.hasMatch()) {
            const int t = reading.Find(e.captured(1));
            if (t >= 0)
                reading.tasks[t].stopReason = e.captured(2);
        } else if (const auto c = cpu.match(line); c.hasMatch()) {
            reading.cpuPc = c.captured(1).toULongLong(nullptr, 16);
        }
    }
    return reading;
}

// What the window showed of one switched-out task once activated.
struct ShownTask {
    QList<CCallFrame> frames;
    QString stopReason;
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
        shown.stopReason = CCallStack::Instance()->FormatUnwindStopReason();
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
        // gdb's frames reach the one that returns into the kernel's
        // prvTaskExitError, where every task's outermost function returns,
        // and end where the task's first registers lead nowhere: the frame
        // pointer the newer Cortex-M0 port seeds (r7 = 0x07070707) puts the
        // next caller below a stack in RAM, or the return address read there
        // (for a stack in the code region) is 0. gdb shows a last frame at
        // PC 0 then, the zero PC it stops at; 0 is no code (the vector
        // table), so ours ends at the frame that returns there and says so.
        // Ours end where gdb's do. A kernel without debug information has no
        // unwind rules either: there the innermost frame is compared.
        int outermost = program.opaque ? 0 : -1;
        for (int i = 0; i + 1 < t.frames.size() && outermost < 0; ++i) {
            if (t.frames[i + 1].pc == taskExit)
                outermost = i;
        }
        ASSERT_GE(outermost, 0) << "gdb did not reach the task's outermost frame";
        ASSERT_FALSE(t.frames.isEmpty());
        QList<FreeRtosGdbFrame> gdbFrames = t.frames;
        const bool returnsToZero = gdbFrames.last().pc == 0;
        if (returnsToZero)
            gdbFrames.removeLast();
        const int compared = program.opaque ? 1 : int(gdbFrames.size());
        ASSERT_GE(ours.frames.size(), compared) << ours.stopReason.toStdString();
        if (!program.opaque) {
            EXPECT_EQ(ours.frames.size(), gdbFrames.size()) << ours.stopReason.toStdString();
            if (returnsToZero)
                EXPECT_EQ(ours.stopReason.toStdString(), "Top of stack - return address out of range: 0");
            if (t.stopReason == QLatin1String("previous frame inner to this frame (corrupt stack?)"))
                EXPECT_TRUE(ours.stopReason.endsWith(QLatin1String(" lies below the frame's (corrupt stack?)")))
                    << ours.stopReason.toStdString();
        }
        for (int i = 0; i < compared; ++i) {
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
