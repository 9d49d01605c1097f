// Breakpoints through the GDB remote back end on QEMU's mps2-an385 board,
// compared with gdb-multiarch on the same board from a reset: a skip count
// halts in the call gdb's ignore count halts in, a condition in the call
// gdb's conditional breakpoint on the parameter halts in, a write data
// breakpoint on the line gdb's watch reports; value matches and address
// masks the target cannot carry are refused with their error.
#include "foundation/MessageLog.h"
#include "tests/session/BreakpointSessionFixture.h"
#include "tests/session/QemuSessionWorld.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/FoundationOverrides.h"

#include <map>

namespace {

QStringList& QemuBreakpointErrors()
{
    static QStringList errors;
    return errors;
}

class QemuBreakpointSession : public BreakpointSession {
protected:
    void SetUp() override
    {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
        BreakpointSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QemuBreakpointErrors().clear();
        SetLogErrorHook([](const QString& text) { QemuBreakpointErrors().append(text); });
    }

    void TearDown() override
    {
        SetLogErrorHook(nullptr);
        BreakpointSession::TearDown();
        qemu.Kill();
        // The rest of the executable talks to the simulated probe.
        if (IsTraxoApiLoaded())
            Traxo().TRAXOARM_SelectUSB(0);
    }

    // The board started with the firmware, and a project that reaches it
    // through its GDB server.
    bool OpenOnQemu(const QString& firmware)
    {
        const QString path = qtest_support::firmwarePath(firmware);
        if (path.isEmpty())
            return false;
        QString why;
        if (!qemu.Start(path, why)) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        projectLoadLines =
            QStringLiteral("  Project.SetHostIF (\"IP\", \"%1\");\r\n").arg(QString::fromStdString(qemu.HostPort()));
        return OpenProject(firmware);
    }

    // The line addr2line gives the address, "file:line".
    QString LineOf(U64 address)
    {
        int exitCode = -1;
        const QString out = qtest_support::runTool(QStringLiteral("arm-none-eabi-addr2line"),
                                                   {QStringLiteral("-e"), elf, QString::number(address, 16)},
                                                   &exitCode);
        return exitCode == 0 ? out.trimmed().section(QLatin1Char('/'), -1) : QString();
    }

    qtest_support::QemuGdbServer qemu;
};

} // namespace

TEST_F(QemuBreakpointSession, SkipCountsConditionsAndWatchesHaltWhereGdbDoes)
{
    if (!OpenOnQemu(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const QString line = QStringLiteral("work.c:10");

    // Skip count 3: the fourth call halts.
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), line), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, "", "0", "3", "", "", ""), 0);
    ASSERT_TRUE(ContinueToHalt());
    const U64 skipIndex = CallIndex();
    const U64 skipCounter = Value("g_counter");
    const U64 skipSum = Value("g_work_sum");

    // A condition that holds in call 7 (gdb's holds on the parameter).
    const QString condition = QStringLiteral("g_work_sum == %1").arg(SumBefore(7));
    ASSERT_EQ(ExecuteCommand(Id("Break.Edit"), line, condition, "0", "0", "", "", ""), 0);
    ASSERT_TRUE(ContinueToHalt());
    const U64 conditionIndex = CallIndex();
    const U64 conditionSum = Value("g_work_sum");

    // A write data breakpoint on the sum: the store in this same call.
    ASSERT_EQ(ExecuteCommand(Id("Break.ClearOnSrc"), line), 0);
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSymbol"), "g_work_sum", "AT_WRITE_ONLY"), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(ContinueToHalt());
    const U64 watched = U64(device->GetCurrentPC());
    ASSERT_EQ(ExecuteCommand(Id("Break.ClearOnSymbol"), "g_work_sum"), 0);
    ASSERT_TRUE(WaitIdle());

    // With reload every fourth call halts from here.
    ASSERT_EQ(ExecuteCommand(Id("Break.SetOnSrc"), line), 0);
    ASSERT_TRUE(WaitIdle());
    BP_PROPERTIES record = manager->GetBreakpointByLocation(line);
    record.SkipCount = 3;
    record.ReloadSkip = true;
    manager->UpdateBreakpoint(record);
    QList<U64> reloaded;
    for (int halt = 0; halt < 3; ++halt) {
        ASSERT_TRUE(ContinueToHalt());
        reloaded.append(CallIndex());
    }
    const U64 first = reloaded.first();
    EXPECT_EQ(reloaded, (QList<U64>{first, first + 4, first + 8}));
    EXPECT_EQ(first, conditionIndex + 4);

    manager->Clear();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(ExecuteCommand(Id("Debug.Stop")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kBreakLimitMs));

    // gdb from a reset: break at the function (its first line after the
    // prologue), ignore three hits, then a conditional breakpoint, then a
    // watch.
    const U64 mainAddress = GetAddrOfExpression(QStringLiteral("main")) & ~U64(1);
    const QStringList commands{
        QStringLiteral("monitor system_reset"),
        QStringLiteral("maintenance flush register-cache"),
        QStringLiteral("break *0x%1").arg(mainAddress, 0, 16),
        QStringLiteral("continue"),
        QStringLiteral("delete"),
        QStringLiteral("break work_item"),
        QStringLiteral("ignore 2 3"),
        QStringLiteral("continue"),
        QStringLiteral("printf \"SKIP_INDEX=%x\\n\", index"),
        QStringLiteral("printf \"SKIP_COUNTER=%x\\n\", g_counter"),
        QStringLiteral("printf \"SKIP_SUM=%x\\n\", g_work_sum"),
        QStringLiteral("delete"),
        QStringLiteral("break work_item if index == 7"),
        QStringLiteral("continue"),
        QStringLiteral("printf \"COND_INDEX=%x\\n\", index"),
        QStringLiteral("printf \"COND_SUM=%x\\n\", g_work_sum"),
        QStringLiteral("delete"),
        QStringLiteral("watch g_work_sum"),
        QStringLiteral("continue"),
        QStringLiteral("printf \"WATCH=%x\\n\", $pc"),
    };
    const QString output = session_test::RunGdbOn(elf, qemu.HostPort(), commands);
    if (output.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    SCOPED_TRACE(output.toStdString());
    const std::map<QString, U32> gdb = session_test::GdbValues(output);
    for (const char* key : {"SKIP_INDEX", "SKIP_COUNTER", "SKIP_SUM", "COND_INDEX", "COND_SUM", "WATCH"})
        ASSERT_TRUE(gdb.count(QLatin1String(key))) << key;
    EXPECT_EQ(skipIndex, gdb.at(QStringLiteral("SKIP_INDEX")));
    EXPECT_EQ(skipIndex, 3u);
    EXPECT_EQ(skipCounter, gdb.at(QStringLiteral("SKIP_COUNTER")));
    EXPECT_EQ(skipSum, gdb.at(QStringLiteral("SKIP_SUM")));
    EXPECT_EQ(conditionIndex, gdb.at(QStringLiteral("COND_INDEX")));
    EXPECT_EQ(conditionIndex, 7u);
    EXPECT_EQ(conditionSum, gdb.at(QStringLiteral("COND_SUM")));
    const QString watchedLine = LineOf(watched);
    EXPECT_FALSE(watchedLine.isEmpty());
    EXPECT_EQ(watchedLine, LineOf(gdb.at(QStringLiteral("WATCH"))));
}

// What the protocol cannot carry is refused with its error and never set:
// a value match, and an address mask that leaves no aligned range. A mask
// that does is set.
TEST_F(QemuBreakpointSession, DataBreakpointsTheProtocolCannotCarryAreRefused)
{
    if (!OpenOnQemu(QStringLiteral("cm3_O0.elf")))
        GTEST_SKIP() << "test firmware cm3_O0 not built";
    ASSERT_TRUE(StartAtMain());
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{QStringLiteral("g_counter"), QStringLiteral("AT_WRITE_ONLY"), QStringLiteral("AW_ANY"),
          QStringLiteral("0x5"), QStringLiteral("0xFF")},
         "Error setting data breakpoint"},
        {{QStringLiteral("0x20000100"), QStringLiteral("0x5"), QStringLiteral("AT_WRITE_ONLY")},
         "Error setting data breakpoint"},
        {{QStringLiteral("0x20000100"), QStringLiteral("0xF"), QStringLiteral("AT_WRITE_ONLY")}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QemuBreakpointErrors().clear();
        const int id = c.args.first().startsWith(QLatin1String("0x")) ? Id("Break.SetOnData") : Id("Break.SetOnSymbol");
        ExecuteCommandWithList(id, c.args);
        ASSERT_TRUE(WaitIdle());
        manager->Refresh();
        const QList<WP> set = manager->GetWatchpoints();
        if (c.error) {
            EXPECT_TRUE(QemuBreakpointErrors().join(QLatin1Char('\n')).contains(QLatin1String(c.error)))
                << QemuBreakpointErrors().join(QLatin1String(" | ")).toStdString();
            for (const WP& wp : set)
                EXPECT_NE(wp.State, BP_STATE_ON);
        } else {
            EXPECT_TRUE(QemuBreakpointErrors().isEmpty()) << QemuBreakpointErrors().join(QLatin1String(" | ")).toStdString();
            ASSERT_EQ(set.size(), 1);
            EXPECT_EQ(set.first().State, BP_STATE_ON);
        }
        manager->ClearAllWatchpoints();
        ASSERT_TRUE(WaitIdle());
    }
}
