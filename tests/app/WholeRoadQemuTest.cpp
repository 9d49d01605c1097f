// The main road on QEMU's mps2-an385 board through the GDB remote back end,
// as a user reaches a board's GDB server: the program started with the
// server's address on its command line, then the steps the board supports
// (it has no SWO, no instruction trace and so no profile or timeline):
// start, step, a conditional and a data breakpoint from the breakpoint
// window, globals, locals, a watched and edited expression, quick find, a
// memory edit, a timer's registers of the board's SVD read and written, quit
// without stopping first. After the quit gdb connects to the same board and
// reads what the road wrote and the registers the window showed.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/QemuGdbServer.h"

namespace {

using namespace app_road;

class WholeRoadQemu : public RoadSteps {
protected:
    QString ShotSuite() const override { return QStringLiteral("WholeRoadQemu"); }
    QStringList HostLink() const override
    {
        return {QStringLiteral("-ip"), QString::fromStdString(qemu.HostPort())};
    }
    QString MissingPrerequisite() override
    {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            return QStringLiteral("qemu-system-arm not installed");
        QString why;
        EXPECT_TRUE(qemu.Start(facts.elf, why)) << why.toStdString();
        return {};
    }

    void TearDown() override
    {
        RoadSteps::TearDown();
        qemu.Kill();
        // The rest of the executable talks to the simulated probe.
        if (IsTraxoApiLoaded())
            Traxo().TRAXOARM_SelectUSB(0);
    }

    // gdb-multiarch's "x/wx" of the address on the board; ~0 when gdb is
    // not installed or read nothing.
    U32 GdbWord(U64 address) const
    {
        const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
        if (facts.gdb.isEmpty() || timeout.isEmpty())
            return ~U32(0);
        const QString out = qtest_support::runTool(
            timeout, {QStringLiteral("60"), facts.gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                      QStringLiteral("-ex"), QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                      QStringLiteral("-ex"), QStringLiteral("x/wx 0x") + QString::number(address, 16), facts.elf});
        static const QRegularExpression word(QStringLiteral(":\\s+0x([0-9a-f]{8})"));
        const QRegularExpressionMatch m = word.match(out);
        return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : ~U32(0);
    }

    qtest_support::QemuGdbServer qemu;
};

TEST_F(WholeRoadQemu, TheRoadTheBoardSupports)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitStatusBar(QStringLiteral("CPU halted"), QStringLiteral("Connected @ ")))
        << StatusBarTexts().toStdString();
    // The road on the board leaves its snapshot step out.
    WalkTheDebuggingSteps(false);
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

} // namespace
