// Breakpoints in a debug session on the simulated Cortex-M3 with the test
// firmware: source lines set on every statement address of the line table,
// skip counts and conditions decided at each hit, the actions at a halt,
// data breakpoints, the Break.* commands' texts from the console, and the
// breakpoints following edits and a rebuilt program.
#include "tests/session/BreakpointSessionFixture.h"
#include "tests/support/RepeatedText.h"

#include "scripting/OsPluginHost.h"
#include "symbols/CCallStack.h"

#include <QDir>


TEST_F(BreakpointSession, SourceLinesSetEveryStatementAddressOfTheLine)
{
    if (!OpenProject(QStringLiteral("cm3_O2.elf")))
        GTEST_SKIP() << "test firmware cm3_O2 not built";
    const auto rows = StatementRows(elf);
    if (rows.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-objdump not available";
    ASSERT_TRUE(StartAtMain());
    int checked = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // The lines with code in several blocks.
        if (it.value().size() < 2)
            continue;
        const QString location = QStringLiteral("%1:%2").arg(it.key().first).arg(it.key().second);
        ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), location), 0) << location.toStdString();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(DeviceAddresses(), it.value()) << location.toStdString();
        ExecuteCommand(Id("Break.ClearOnSrc"), location);
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(DeviceAddresses().isEmpty()) << location.toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

TEST_F(BreakpointSession, SkipCountsAndConditionsDecideEachHit)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const QString line = QStringLiteral("work.c:10");
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), line), 0);
    ASSERT_TRUE(WaitIdle());
    recorder->halts.clear();

    // Skip count 3 without reload: calls 1 to 3 pass, every later one halts.
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, "", "0", "3", "", "", ""), 0);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(CallIndex(), 3u);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(CallIndex(), 4u);

    // With reload every fourth call from here: the hit count is 5 now.
    BP_PROPERTIES record = manager->GetBreakpointOnSrcLoc(manager->GetBreakpoints(true).first().SrcLoc);
    record.ReloadSkip = true;
    manager->UpdateBreakpoint(record);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(CallIndex(), 7u);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(CallIndex(), 11u);

    // A condition: halts exactly where it holds.
    const QString condition = QStringLiteral("g_work_sum == %1").arg(SumBefore(20));
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, condition, "0", "0", "", "", ""), 0);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(CallIndex(), 20u);

    // Trigger on change: an edit keeps the value the condition had at the
    // last test (1 at the halt above), and the next halt comes at the call
    // where the value differs from it. Each hit is a question to the
    // session, so the value changes a few calls on.
    const QString flips = QStringLiteral("g_work_sum < %1").arg(SumBefore(25));
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, flips, "1", "0", "", "", ""), 0);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(CallIndex(), 25u);

    // A condition that does not compile halts at the next hit, with its
    // error in the log.
    BreakpointConsoleLines().clear();
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, "g_counter ==(", "0", "0", "", "", ""), 0);
    const U64 sum = Value("g_work_sum");
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_GT(Value("g_work_sum"), sum);
    EXPECT_TRUE(BreakpointConsoleLines().join('\n').contains(QStringLiteral("Error: ")));
    // So does one too complex to be an expression (a chain of 100,000 terms),
    // refused before it is evaluated.
    BreakpointConsoleLines().clear();
    const QString chain = qtest_support::RepeatedText("g_counter", "+g_counter", 99999);
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, chain, "0", "0", "", "", ""), 0);
    const U64 sumBefore = Value("g_work_sum");
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_GT(Value("g_work_sum"), sumBefore);
    EXPECT_TRUE(BreakpointConsoleLines().contains(QStringLiteral("Error: expression too complex")))
        << BreakpointConsoleLines().join('\n').right(400).toStdString();
    // Every halt was reported at the breakpoint.
    for (const auto& halt : recorder->halts)
        EXPECT_EQ(halt.second, HR_BREAKPOINT) << std::hex << halt.first;
}

TEST_F(BreakpointSession, ActionsRunAtTheHalt)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf"),
                     QStringLiteral("void OnHit (void) { Target.WriteU32 (0x2000FF00, 0x1234); }\n")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    ui_test::MessageBoxAnswerer boxes;
    const QString line = QStringLiteral("work.c:10");
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), line), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ExecuteCommand(Id("Break.SetCommand"), line, "OnHit"), 0);
    // Edit leaves the script function in place.
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, "", "0", "0", "", "reached work", "stopped in work"), 0);
    BreakpointConsoleLines().clear();
    ASSERT_TRUE(ContinueToHalt());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.asked.isEmpty(); }, kBreakLimitMs));
    EXPECT_EQ(boxes.asked.first().title.trimmed(), QStringLiteral("Breakpoint"));
    EXPECT_EQ(boxes.asked.first().text, QStringLiteral("stopped in work"));
    EXPECT_TRUE(BreakpointConsoleLines().contains(QStringLiteral("reached work")));
    U32 word = 0;
    ASSERT_EQ(device->ReadMemDirect(0x2000FF00, nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(),
                                    reinterpret_cast<U8*>(&word), nullptr),
              4);
    EXPECT_EQ(word, 0x1234u);
}

TEST_F(BreakpointSession, DataBreakpointsHaltOnTheWriteAndMatchValues)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const U64 before = Value("g_counter");
    BreakpointConsoleLines().clear();
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSymbol"), "g_counter"), 0)
        << GetCommandErrorText(Id("Break.SetOnSymbol")).toStdString() << BreakpointConsoleLines().join(" | ").toStdString();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(manager->GetWatchpoints().size(), 1);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(Value("g_counter"), before + 1);
    // The PC has just left the write of "g_counter++".
    const CSrcLoc at = GetSourceLocAtAddr(U64(device->GetCurrentPC()));
    EXPECT_TRUE(at.line == 13 || at.line == 15) << at.line;
    ASSERT_EQ(ExecuteCommand(Id("Break.ClearOnSymbol"), "g_counter"), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(manager->GetWatchpoints().isEmpty());

    // A value match: only the write of 5 halts.
    const QString address = QStringLiteral("0x%1").arg(EvaluateAddressExpression(QStringLiteral("g_counter")), 0, 16);
    const U64 target = Value("g_counter") + 3;
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnData"), address, "0", "AT_WRITE_ONLY", "AW_ANY",
                             QString::number(target, 16), "0"),
              0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(Value("g_counter"), target);
}

TEST_F(BreakpointSession, CommandsReportTheirTextsFromTheConsole)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"Break.Set fact", ""},
        {"Break.Set fact", "Breakpoint already set"},
        {"Break.Enable fact", "Breakpoint not disabled"},
        {"Break.Disable fact", ""},
        {"Break.Disable fact", "Breakpoint not set"},
        {"Break.Set fact", ""},
        {"Break.SetEx (fact, 7)", "Invalid parameter: 7"},
        {"Break.Set no_such_symbol", "Invalid parameter"},
        {"Break.Clear 0x1230", "Breakpoint not set"},
        {"Break.Clear fact", ""},
        {"Break.SetOnSrc \"work.c:10\"", ""},
        {"Break.SetOnSrc \"work.c:10\"", "Breakpoint already set"},
        {"Break.ClearOnData 0x20000300", "No breakpoint matches the given parameters"},
        {"Break.EnableOnData 0x20000200", ""},
        {"Break.ClearAllOnData", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Console(QString::fromLatin1(c.line)), QString::fromLatin1(c.error))
            << c.line << ": " << BreakpointConsoleLines().join(" | ").toStdString();
    }
    // A derived address cannot be cleared on its own.
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), "work.c:10"), 0);
    ASSERT_TRUE(WaitIdle());
    const QList<BP_PROPERTIES> derived = manager->GetBreakpoints(false);
    ASSERT_EQ(derived.size(), 2);
    EXPECT_TRUE(derived.last().IsDerived);
    EXPECT_EQ(Console(QStringLiteral("Break.Clear 0x%1").arg(derived.last().Address, 0, 16)),
              QStringLiteral("Derived instruction breakpoints cannot be cleared"));
    // An address given as a name is no address for this command.
    BreakpointConsoleLines().clear();
    EXPECT_EQ(ExecuteCommand(Id("Break.SetCmdOnAddr"), "main", "OnHit"), -1);
    EXPECT_TRUE(BreakpointConsoleLines().join('\n').contains(QStringLiteral("Invalid parameter: main")))
        << BreakpointConsoleLines().join(" | ").toStdString();
}

TEST_F(BreakpointSession, EditsMoveTheLinesBehindThem)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    const CSrcLoc work10 = ParseSourceLocation(QStringLiteral("work.c:10"), false);
    const CSrcLoc work38 = ParseSourceLocation(QStringLiteral("work.c:38"), false);
    const CSrcLoc main16 = ParseSourceLocation(QStringLiteral("main.c:16"), false);
    ASSERT_TRUE(work10.IsValid() && work38.IsValid() && main16.IsValid());
    for (const CSrcLoc& at : {work10, work38, main16})
        manager->SetBreakpointOnSrcLoc(at, BP_STATE_ON, BP_TYPE_ANY);
    ASSERT_TRUE(WaitIdle());
    manager->AdjustBreakpointsToEdit(CSrcLoc{work10.fileId, 10, 0, 0}, 3);
    ASSERT_TRUE(WaitIdle());
    QList<U32> lines;
    for (const BP_PROPERTIES& record : manager->GetBreakpoints(true)) {
        if (record.SrcLoc.fileId == work10.fileId)
            lines.append(record.SrcLoc.line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, QList<U32>({13, 41}));
    EXPECT_TRUE(manager->GetBreakpointOnSrcLoc(main16).Exists());
    // Lines removed at line 12: both move up by two.
    manager->AdjustBreakpointsToEdit(CSrcLoc{work10.fileId, 12, 0, 0}, -2);
    ASSERT_TRUE(WaitIdle());
    lines.clear();
    for (const BP_PROPERTIES& record : manager->GetBreakpoints(true)) {
        if (record.SrcLoc.fileId == work10.fileId)
            lines.append(record.SrcLoc.line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, QList<U32>({11, 39}));
}

TEST_F(BreakpointSession, ARebuiltProgramMovesItsBreakpoints)
{
    const QString o0 = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    const QString o2 = qtest_support::firmwarePath(QStringLiteral("cm3_O2.elf"));
    if (o0.isEmpty() || o2.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O0 / cm3_O2 not built";
    const U64 counterAfter = NmAddressOf(o2, QStringLiteral("g_counter"));
    if (counterAfter == ~U64(0))
        GTEST_SKIP() << "arm-none-eabi-nm not available";
    const QString program = dir.filePath(QStringLiteral("prog.elf"));
    ASSERT_TRUE(QFile::copy(o0, program));
    session->OpenProgramFile(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == program; }, kBreakLimitMs));

    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), "work.c:10"), 0);
    ASSERT_EQ(ExecuteCommand(Id("Break.Set"), "level3"), 0);
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSymbol"), "g_counter"), 0);
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnData"), "0x20000100"), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), "work.c:10", "index == 2", "0", "0", "", "", ""), 0);
    // The instruction texts are decoded at the first reload and read at the
    // next.
    manager->Refresh();
    const U64 level3Before = GetAddrOfExpression(QStringLiteral("level3")) & ~U64(1);
    const QString level3Text = manager->GetBreakpoint(level3Before).Source;

    // The same path again, now holding the -O2 build.
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(o2, program));
    session->OpenProgramFile(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return EvaluateAddressExpression(QStringLiteral("g_counter")) == counterAfter; },
                                kBreakLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->GetWatchpoints().size() == 1 && !manager->IsUpdating(); },
                                kBreakLimitMs));
    manager->Refresh();
    // The data breakpoint on the variable follows it; the one on a bare
    // address is gone.
    const QList<WP> data = manager->GetWatchpoints();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data.first().Addr, counterAfter);
    // The source line keeps its state, its condition and gets the new
    // build's addresses.
    const BP_PROPERTIES source = manager->GetBreakpointByLocation(QStringLiteral("work.c:10"));
    ASSERT_TRUE(source.Exists());
    EXPECT_EQ(source.State, BP_STATE_ON);
    EXPECT_EQ(source.Condition, QStringLiteral("index == 2"));
    const QList<U64> addresses = SourceLineStartAddrs(source.SrcLoc);
    ASSERT_FALSE(addresses.isEmpty());
    for (const U64 address : addresses) {
        EXPECT_TRUE(DeviceAddresses().contains(address));
        EXPECT_EQ(manager->GetBreakpoint(address).Condition, QStringLiteral("index == 2"));
    }
    // The address breakpoint stays where it was, disabled when the
    // instruction there is another one now.
    const BP_PROPERTIES level3 = manager->GetBreakpoint(level3Before);
    ASSERT_TRUE(level3.Exists());
    EXPECT_EQ(level3.State, level3.Source == level3Text ? BP_STATE_ON : BP_STATE_DISABLED);

    // Another program drops everything.
    session->OpenProgramFile(o0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceAddresses().isEmpty() && manager->GetWatchpoints().isEmpty(); },
                                kBreakLimitMs));
    EXPECT_TRUE(manager->GetBreakpoints(false).isEmpty());
}

// Conditions on locals read them in the frame the target halted in: a
// local of main's stack frame, a parameter of the innermost of several
// recursive frames, a parameter of a callee.
TEST_F(BreakpointSession, ConditionsReadTheLocalsOfTheHaltedFrame)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const auto local = [](const char* name) {
        // At a halt the windows read the registers into the cache the
        // frame rules read; the test has no windows.
        CDeviceDataManager::Instance()->ReadCoreRegs();
        CExpression expression;
        EXPECT_GE(expression.Compile(QLatin1String(name)), 0) << name;
        EXPECT_GE(expression.Evaluate(CSrcLoc{}), 0) << name << ": " << expression.GetErrorText().toStdString();
        bool ok = false;
        const U64 value = expression.GetResult().GetUnsignedValue(&ok, false);
        EXPECT_TRUE(ok) << name;
        return value;
    };
    const struct {
        const char* line;
        const char* condition;
        const char* local;
        U64 value;
        // The work_item call the halt comes before (main) or in (work_item);
        // -1 when not checked.
        U64 call;
    } cases[] = {
        {"main.c:16", "i == 7", "i", 7, 7},
        {"work.c:10", "index == 5 || index == 9", "index", 9, 9},
        {"work.c:36", "n == 2", "n", 2, ~U64(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), c.line), 0);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), c.line, c.condition, "0", "0", "", "", ""), 0);
        ASSERT_TRUE(ContinueToHalt()) << BreakpointConsoleLines().join(" | ").left(500).toStdString();
        EXPECT_EQ(local(c.local), c.value);
        if (c.call != ~U64(0)) {
            EXPECT_EQ(Value("g_work_sum"), SumBefore(c.call));
        }
        ASSERT_EQ(ExecuteCommand(Id("Break.ClearOnSrc"), c.line), 0);
        ASSERT_TRUE(WaitIdle());
    }
}

// A condition is decided in the frame the target stopped in, with that
// stop's registers: a caller frame the user selected at the last halt does
// not lend it its locals. fact(5) recurses down to 1; with frame 2 (n == 5)
// selected at n == 3, "n == 5" must pass the deeper calls and halt only at
// the next fact(5), after the first one has returned its 120.
TEST_F(BreakpointSession, ConditionsIgnoreTheFrameSelectedAtTheLastHalt)
{
    if (!OpenProject(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const auto local = [](const char* name) {
        CDeviceDataManager::Instance()->ReadCoreRegs();
        CExpression expression;
        EXPECT_GE(expression.Compile(QLatin1String(name)), 0) << name;
        EXPECT_GE(expression.Evaluate(CSrcLoc{}), 0) << name << ": " << expression.GetErrorText().toStdString();
        bool ok = false;
        const U64 value = expression.GetResult().GetUnsignedValue(&ok, false);
        EXPECT_TRUE(ok) << name;
        return value;
    };
    const QString line = QStringLiteral("work.c:36");
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), line), 0);
    ASSERT_TRUE(WaitIdle());
    for (int hit = 0; hit < 3; ++hit)
        ASSERT_TRUE(ContinueToHalt());
    ASSERT_EQ(local("n"), 3u);
    ASSERT_EQ(Value("g_result"), 0u) << "the first fact(5) has not returned";

    CCallStack* stack = CCallStack::Instance();
    CDeviceDataManager::Instance()->ReadCoreRegs();
    bool unwound = false;
    const auto connection = QObject::connect(stack, &CCallStack::UnwindComplete, [&] { unwound = true; });
    stack->UnwindAll();
    const bool finished = QTest::qWaitFor([&] { return unwound; }, kBreakLimitMs);
    QObject::disconnect(connection);
    ASSERT_TRUE(finished);
    ASSERT_GE(stack->GetFrames().size(), 3);
    ASSERT_EQ(stack->GetFrames()[2].GetFunctionName(), QStringLiteral("fact"));
    stack->SelectFrame(2);
    ASSERT_EQ(local("n"), 5u) << "frame 2 is the outermost fact";

    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, "n == 5", "0", "0", "", "", ""), 0);
    ASSERT_TRUE(ContinueToHalt());
    EXPECT_EQ(local("n"), 5u);
    EXPECT_EQ(Value("g_result"), 120u) << "halted inside the first fact(5)";
}

namespace {

// Builds the test firmware at -O0 from the sources in the folder into the
// program path; false when the compiler fails.
bool BuildRelocationFirmware(const QString& gcc, const QString& sources, const QString& program)
{
    QStringList args{QStringLiteral("-mcpu=cortex-m3"), QStringLiteral("-mthumb"), QStringLiteral("-O0"),
                     QStringLiteral("-g"), QStringLiteral("-gdwarf-4"), QStringLiteral("-nostdlib"),
                     QStringLiteral("-nostartfiles"), QStringLiteral("-ffreestanding"),
                     QStringLiteral("-fno-tree-loop-distribute-patterns"), QStringLiteral("-fno-common"),
                     QStringLiteral("-T"), sources + QStringLiteral("/cm.ld"), QStringLiteral("-o"), program};
    for (const char* file : {"main.c", "work.c", "io.c", "data.c", "libc_min.c", "startup_cm.c"})
        args.append(sources + QLatin1Char('/') + QLatin1String(file));
    int exitCode = -1;
    qtest_support::runTool(gcc, args, &exitCode);
    return exitCode == 0;
}

} // namespace

// A rebuilt program opened again: a breakpoint whose line now reads
// otherwise comes back disabled with its condition, one on an unchanged
// line keeps its state. The sources are copied to a folder of the test and
// one line's text is changed between the two builds. Neither file is shown
// before the reload: the texts compared come from the files themselves.
TEST_F(BreakpointSession, ALineWhoseTextChangedComesBackDisabled)
{
    const QString gcc = qtest_support::toolPath(QStringLiteral("arm-none-eabi-gcc"));
    if (gcc.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-gcc not installed";
    const QString sources = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(sources));
    const QString firmware = qtest_support::sourceDir() + QStringLiteral("/firmware/");
    for (const QString& name : QDir(firmware + QStringLiteral("src")).entryList({QStringLiteral("*.[ch]")}))
        ASSERT_TRUE(QFile::copy(firmware + QStringLiteral("src/") + name, sources + QLatin1Char('/') + name));
    for (const char* name : {"startup_cm.c", "cm.ld"})
        ASSERT_TRUE(QFile::copy(firmware + QStringLiteral("arm/") + QLatin1String(name),
                                sources + QLatin1Char('/') + QLatin1String(name)));
    const QString program = dir.filePath(QStringLiteral("rebuilt.elf"));
    ASSERT_TRUE(BuildRelocationFirmware(gcc, sources, program));
    session->OpenProgramFile(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == program; }, kBreakLimitMs));

    // Line 10 stays as it is, line 15 gets another text.
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), "work.c:10"), 0);
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), "work.c:15"), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), "work.c:15", "v == 3", "0", "0", "", "", ""), 0);
    QFile work(sources + QStringLiteral("/work.c"));
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(work.readAll());
    work.close();
    const QString before = QStringLiteral("return v * 7u + (uint32_t)QUELT_TEST_MACRO(2);");
    ASSERT_EQ(text.split(QLatin1Char('\n')).value(14).trimmed(), before);
    text.replace(before, QStringLiteral("return v * 9u + (uint32_t)QUELT_TEST_MACRO(2);"));
    ASSERT_TRUE(work.open(QIODevice::WriteOnly | QIODevice::Truncate));
    work.write(text.toUtf8());
    work.close();
    ASSERT_TRUE(BuildRelocationFirmware(gcc, sources, program));

    session->OpenProgramFile(program);
    const auto stateOf = [&](const char* line) {
        return manager->GetBreakpointByLocation(QLatin1String(line)).State;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !manager->IsUpdating() && stateOf("work.c:15") == BP_STATE_DISABLED; }, kBreakLimitMs))
        << int(stateOf("work.c:15"));
    manager->Refresh();
    EXPECT_EQ(stateOf("work.c:10"), BP_STATE_ON);
    const BP_PROPERTIES changed = manager->GetBreakpointByLocation(QStringLiteral("work.c:15"));
    EXPECT_EQ(changed.Condition, QStringLiteral("v == 3"));
    EXPECT_EQ(changed.Source, QStringLiteral("return v * 9u + (uint32_t)QUELT_TEST_MACRO(2);"));
    for (const U64 address : SourceLineStartAddrs(changed.SrcLoc))
        EXPECT_EQ(manager->GetBreakpoint(address).State, BP_STATE_DISABLED) << std::hex << address;
}

// Task filters on the small kernel's tasks through its awareness plug-in:
// a filter by name and one by task id (the task record's address) halt only
// while their task runs; a name no task has never halts.
TEST_F(BreakpointSession, TaskFiltersHaltOnlyInTheirTask)
{
    const QString plugin = qtest_support::binDir() + QStringLiteral("/RTOS/QueltKernelPlugin.so");
    if (!QFile::exists(plugin))
        GTEST_SKIP() << "kernel awareness plug-in not built";
    projectLoadLines = QStringLiteral("  Project.SetOSPlugin (\"%1\");\r\n").arg(plugin);
    if (!OpenProject(QStringLiteral("cm3_kernel.elf")))
        GTEST_SKIP() << "test firmware cm3_kernel not built";
    const U64 kernel = NmAddressOf(elf, QStringLiteral("qk"));
    const U64 blinker = NmAddressOf(elf, QStringLiteral("g_task_blinker"));
    if (kernel == ~U64(0) || blinker == ~U64(0))
        GTEST_SKIP() << "arm-none-eabi-nm not available";
    ASSERT_TRUE(StartAtMain());
    ASSERT_TRUE(IsOsPluginLoaded());
    const auto word = [&](U64 address) {
        U32 value = 0;
        device->ReadMemDirect(address, nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(),
                              reinterpret_cast<U8*>(&value), nullptr);
        return U64(value);
    };
    // The name of the task the kernel runs.
    const auto running = [&] {
        QByteArray name;
        const U64 text = word(word(kernel) + 4);
        for (U64 at = text; at < text + 16; ++at) {
            U8 byte = 0;
            device->ReadMemDirect(at, nullptr, 1, 0, 0, device->GetDefaultMemAccessFlags(), &byte, nullptr);
            if (!byte)
                break;
            name.append(char(byte));
        }
        return QString::fromLatin1(name);
    };
    const auto setFiltered = [&](const char* function, const QString& task) {
        ASSERT_EQ(ExecuteCommand(Id("Break.Set"), function), 0);
        ASSERT_TRUE(WaitIdle());
        BP_PROPERTIES record = manager->GetBreakpoint(GetAddrOfExpression(QLatin1String(function)) & ~U64(1));
        ASSERT_TRUE(record.Exists()) << function;
        record.TaskName = task;
        manager->UpdateBreakpoint(record);
    };

    // qk_delay runs in the blinker and the logger, qk_yield in the sensor
    // and the idle task.
    const struct {
        QString task;
        const char* expected;
    } cases[] = {
        {QStringLiteral("logger"), "logger"},
        {QStringLiteral("0x%1").arg(blinker, 0, 16), "blinker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        setFiltered("qk_delay", c.task);
        for (int halt = 0; halt < 3; ++halt) {
            ASSERT_TRUE(ContinueToHalt());
            EXPECT_EQ(U64(device->GetCurrentPC()), GetAddrOfExpression(QStringLiteral("qk_delay")) & ~U64(1));
            EXPECT_EQ(running(), QLatin1String(c.expected));
        }
        ASSERT_EQ(ExecuteCommand(Id("Break.Clear"), "qk_delay"), 0);
        ASSERT_TRUE(WaitIdle());
    }
    // A task nobody has: qk_delay never halts, while the idle task's
    // qk_yield does.
    setFiltered("qk_delay", QStringLiteral("nobody"));
    setFiltered("qk_yield", QStringLiteral("idle"));
    for (int halt = 0; halt < 3; ++halt) {
        ASSERT_TRUE(ContinueToHalt());
        EXPECT_EQ(U64(device->GetCurrentPC()), GetAddrOfExpression(QStringLiteral("qk_yield")) & ~U64(1));
        EXPECT_EQ(running(), QStringLiteral("idle"));
    }
    manager->Clear();
    EXPECT_TRUE(WaitIdle());
    UnloadAllOsPlugins();
}
