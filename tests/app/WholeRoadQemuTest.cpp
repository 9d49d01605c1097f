// The main road on QEMU's mps2-an385 board through the GDB remote back end,
// as a user reaches a board's GDB server: the program started with the
// server's address on its command line, then the steps the board supports
// (it has no SWO, no instruction trace and so no profile or timeline):
// start, step, a conditional and a data breakpoint from the breakpoint
// window, globals, locals, a watched and edited expression, quick find, a
// memory edit, quit without stopping first. After the quit gdb connects to
// the same board and reads what the road wrote.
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
    QuitWithoutStopping();
    ASSERT_FALSE(HasFatalFailure());

    // gdb on the same board reads what the road wrote (and so the quit let
    // go of the board's one debug connection): the memory window's byte.
    if (facts.gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed: the board was not read back";
    EXPECT_EQ(GdbWord(facts.SymbolAddress(QStringLiteral("g_array")) + 4), 0x2Au);
}

} // namespace
