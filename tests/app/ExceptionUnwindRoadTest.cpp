// Halted in a function a SysTick handler called, the call stack goes on
// through the exception entry into the code the exception interrupted and
// its callers, as gdb-multiarch's bt does ("<signal handler called>"): the
// boundary row named as an exception entry, its PC the EXC_RETURN value the
// handler saw in LR. SysTick is pended by software from a recursion
// (cm3_exc_unwind.elf), once on the main stack (the frame with the
// alignment word) and once on the process stack; on the simulated
// Cortex-M3, on QEMU's mps2-an385, and with extended (FPU) frames on
// QEMU's mps2-an386 (cm4f_exc_unwind.elf). The reference is gdb's bt of
// the same halt on a board of its own. QEMU's GDB server gives no PSP (so
// neither gdb nor this program can find a frame stacked there): the
// process stack is the simulated core's case.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/QemuGdbServer.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

using namespace app_road;

// One frame of gdb's bt: the function, empty for the signal frame, and the
// frame's pc (`frame N` then `$pc`): for outer frames where it resumes.
struct GdbFrame {
    QString function;
    U64 pc = 0;
};

class ExceptionUnwindRoad : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_exc_unwind.elf"); }
    virtual QString Board() const { return QStringLiteral("mps2-an385"); }
    // Whether the interrupted instruction is the board's own: gdb's QEMU
    // and ours take the pended exception at the same instruction; the
    // simulated core may take it a barrier later.
    virtual bool SameBoardAsGdb() const { return true; }

    // gdb-multiarch's bt on a board of its own, halted at `location` (a
    // breakpoint gdb's way); `lrOfPhase` also gets the EXC_RETURN value the
    // handler stored for that phase. Empty when gdb or QEMU is missing.
    QList<GdbFrame> GdbBacktrace(const QString& location, int phase = -1, U32* lrOfPhase = nullptr) const
    {
        const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
        if (facts.gdb.isEmpty() || timeout.isEmpty() || qtest_support::QemuGdbServer::Program().isEmpty())
            return {};
        qtest_support::QemuGdbServer board;
        QString why;
        if (!board.Start(facts.elf, why, {}, Board())) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        QStringList args{QStringLiteral("60"), facts.gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                         QStringLiteral("-ex"), QStringLiteral("target remote ") + QString::fromStdString(board.HostPort()),
                         QStringLiteral("-ex"), QStringLiteral("break ") + location, QStringLiteral("-ex"),
                         QStringLiteral("continue"), QStringLiteral("-ex"), QStringLiteral("bt")};
        for (int i = 0; i < 12; ++i)
            args << QStringLiteral("-ex") << QStringLiteral("frame %1").arg(i) << QStringLiteral("-ex")
                 << QStringLiteral("printf \"pc%1=%x\\n\", $pc").arg(i);
        if (phase >= 0)
            args << QStringLiteral("-ex") << QStringLiteral("printf \"lr=%x\\n\", g_exc_unwind_lr[%1]").arg(phase);
        const QString out = qtest_support::runTool(timeout, args << facts.elf);
        static const QRegularExpression frameLine(
            QStringLiteral("^#(\\d+)\\s+(?:0x[0-9a-f]+ in )?(<signal handler called>|[A-Za-z_]\\w*)"),
            QRegularExpression::MultilineOption);
        QList<GdbFrame> frames;
        for (auto it = frameLine.globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(1).toInt() != frames.size())
                break;
            const bool signal = m.captured(2).startsWith(u'<');
            const QRegularExpression pc(QStringLiteral("^pc%1=([0-9a-f]+)$").arg(frames.size()),
                                        QRegularExpression::MultilineOption);
            frames.append({signal ? QString() : m.captured(2), pc.match(out).captured(1).toULongLong(nullptr, 16)});
        }
        if (lrOfPhase) {
            static const QRegularExpression lr(QStringLiteral("^lr=([0-9a-f]+)$"), QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = lr.match(out);
            *lrOfPhase = m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
        }
        EXPECT_GE(frames.size(), 2) << out.toStdString();
        return frames;
    }

    // F5 to the breakpoint on `function`, and the frames of the pass then.
    QList<CCallFrame> HaltAtAndUnwind(const QString& function, qsizetype atLeast)
    {
        EXPECT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"%1\")").arg(function),
                                                QStringLiteral("Break.Set")));
        EXPECT_TRUE(WaitBreakpointsIdle());
        QSignalSpy passes(CCallStack::Instance(), &CCallStack::UnwindComplete);
        ContinueWithF5();
        if (HasFailure())
            return {};
        EXPECT_EQ(facts.PlaceOf(Pc()).function, function);
        // The halt's pass is over (not the last halt's) when the window
        // shows a row for each frame and the stop-reason row.
        QAbstractItemView* view = CallStack()->GetView();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const qsizetype frames = CCallStack::Instance()->GetFrames().size();
                return !passes.isEmpty() && !CCallStack::Instance()->IsPassActive() && frames >= atLeast
                    && view->model()->rowCount() == frames + 1;
            },
            kRoadLimitMs))
            << RowTexts().join(QStringLiteral(" | ")).toStdString();
        return CCallStack::Instance()->GetFrames();
    }

    // Our frames from `first` on against gdb's: the same functions
    // (addr2line of our PCs, and the rows' texts), the boundary row an
    // exception entry at the EXC_RETURN value, the interrupted instruction
    // where gdb has it, each caller's PC the call before gdb's resume
    // address.
    void ExpectFramesOf(const QList<CCallFrame>& ours, qsizetype first, const QList<GdbFrame>& gdb, U32 excReturn)
    {
        const QStringList rows = RowTexts();
        ASSERT_GE(ours.size() - first, gdb.size()) << rows.join(QStringLiteral(" | ")).toStdString();
        for (qsizetype g = 0, i = first; g < gdb.size(); ++g, ++i) {
            SCOPED_TRACE(i);
            const CCallFrame& frame = ours[i];
            ASSERT_EQ(frame.pcState, 0);
            if (gdb[g].function.isEmpty()) {
                EXPECT_EQ(frame.pc, excReturn);
                EXPECT_TRUE(rows[i].contains(QLatin1String("<exception entry>"))) << rows[i].toStdString();
                continue;
            }
            EXPECT_EQ(facts.PlaceOf(frame.pc).function, gdb[g].function) << "0x" << std::hex << frame.pc;
            EXPECT_TRUE(rows[i].contains(gdb[g].function)) << rows[i].toStdString();
            const bool interrupted = g > 0 && gdb[g - 1].function.isEmpty();
            // Frame 0: our breakpoint halts at the function's first
            // instruction, gdb's after its prologue; the function is
            // compared.
            if (interrupted && SameBoardAsGdb())
                EXPECT_EQ(frame.pc, gdb[g].pc);
            else if (i > 0 && !interrupted && gdb[g].pc != 0)
                EXPECT_TRUE(frame.pc < gdb[g].pc && gdb[g].pc <= frame.pc + 4)
                    << "ours 0x" << std::hex << frame.pc << ", gdb's resume address 0x" << gdb[g].pc;
        }
    }

    // The handler entered from the recursion on the main stack: gdb's bt
    // through the exception is the reference, whole.
    void OnTheMainStack(U32 expectedExcReturn)
    {
        U32 excReturn = 0;
        const QList<GdbFrame> gdb = GdbBacktrace(QStringLiteral("exc_unwind_msp"), 1, &excReturn);
        if (gdb.isEmpty())
            GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
        EXPECT_EQ(excReturn, expectedExcReturn) << "the firmware's exception entry is not the one meant";
        ASSERT_TRUE(std::any_of(gdb.begin(), gdb.end(), [](const GdbFrame& f) { return f.function.isEmpty(); }));
        const QList<CCallFrame> ours = HaltAtAndUnwind(QStringLiteral("exc_unwind_msp"), gdb.size());
        ASSERT_FALSE(HasFailure());
        ExpectFramesOf(ours, 0, gdb, excReturn);
    }

    // Entered from thread code on the process stack: gdb reads no PSP from
    // QEMU's server, so its bt goes wrong below the exception frame; the
    // reference there is gdb's bt of the thread halted at the interrupted
    // instruction.
    void OnTheProcessStack(U32 excReturn)
    {
        const QList<GdbFrame> handler = GdbBacktrace(QStringLiteral("exc_unwind_psp"));
        if (handler.isEmpty())
            GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
        const qsizetype signal =
            std::find_if(handler.begin(), handler.end(), [](const GdbFrame& f) { return f.function.isEmpty(); })
            - handler.begin();
        ASSERT_LT(signal, handler.size());
        const QList<CCallFrame> ours = HaltAtAndUnwind(QStringLiteral("exc_unwind_psp"), signal + 3);
        ASSERT_FALSE(HasFailure());
        ExpectFramesOf(ours, 0, handler.mid(0, signal + 1), excReturn);
        ASSERT_FALSE(HasFailure());
        const U64 interrupted = ours[signal + 1].pc;
        ASSERT_EQ(facts.PlaceOf(interrupted).function, QStringLiteral("exc_unwind_pend"));
        const QList<GdbFrame> thread =
            GdbBacktrace(QStringLiteral("*0x%1 if g_exc_unwind_phase == 2").arg(interrupted, 0, 16));
        ASSERT_FALSE(thread.isEmpty());
        ASSERT_EQ(thread.last().function, QStringLiteral("main")) << "gdb's thread bt ends elsewhere";
        // gdb's frame 0 there is the interrupted instruction itself.
        QList<GdbFrame> below{GdbFrame{}};
        below.append(thread);
        ExpectFramesOf(ours, signal, below, excReturn);
    }

    void StartWithTheCallStackShown()
    {
        OpenAndStart();
        ASSERT_FALSE(HasFatalFailure());
        ShowWithTheMenu(main->ui.actionWindowShowCallStack, CallStack());
    }
};

class ExceptionUnwindSim : public ExceptionUnwindRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("ExceptionUnwindSim"); }
    bool SameBoardAsGdb() const override { return false; }
};

TEST_F(ExceptionUnwindSim, SysTickOnTheMainAndTheProcessStackLikeGdb)
{
    StartWithTheCallStackShown();
    ASSERT_FALSE(HasFatalFailure());
    OnTheMainStack(0xFFFFFFF9u);
    if (HasFatalFailure() || IsSkipped())
        return;
    Shot(QStringLiteral("main-stack"), CallStack()->GetDock());
    OnTheProcessStack(0xFFFFFFFDu);
    ASSERT_FALSE(HasFatalFailure());
    Shot(QStringLiteral("process-stack"), CallStack()->GetDock());
    StopAndQuit();
}

class ExceptionUnwindQemu : public ExceptionUnwindRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("ExceptionUnwindQemu"); }
    QStringList HostLink() const override { return {QStringLiteral("-ip"), QString::fromStdString(qemu.HostPort())}; }
    QString MissingPrerequisite() override
    {
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            return QStringLiteral("qemu-system-arm not installed");
        QString why;
        EXPECT_TRUE(qemu.Start(facts.elf, why, {}, Board())) << why.toStdString();
        return {};
    }
    void TearDown() override
    {
        ExceptionUnwindRoad::TearDown();
        qemu.Kill();
        // The rest of the executable talks to the simulated probe.
        if (IsTraxoApiLoaded())
            Traxo().TRAXOARM_SelectUSB(0);
    }

    qtest_support::QemuGdbServer qemu;
};

TEST_F(ExceptionUnwindQemu, SysTickOnTheMainStackLikeGdb)
{
    StartWithTheCallStackShown();
    ASSERT_FALSE(HasFatalFailure());
    OnTheMainStack(0xFFFFFFF9u);
    if (HasFatalFailure() || IsSkipped())
        return;
    Shot(QStringLiteral("main-stack"), CallStack()->GetDock());
    StopAndQuit();
}

// The Cortex-M4F: the float used just before the pend makes the processor
// stack s0-s15 and FPSCR too.
class ExceptionUnwindQemuFpu : public ExceptionUnwindQemu {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm4f_exc_unwind.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM4"); }
    QString Board() const override { return QStringLiteral("mps2-an386"); }
    QString ShotSuite() const override { return QStringLiteral("ExceptionUnwindQemuFpu"); }
};

TEST_F(ExceptionUnwindQemuFpu, ExtendedFrameOnTheMainStackLikeGdb)
{
    StartWithTheCallStackShown();
    ASSERT_FALSE(HasFatalFailure());
    OnTheMainStack(0xFFFFFFE9u);
    if (HasFatalFailure() || IsSkipped())
        return;
    Shot(QStringLiteral("extended-frame"), CallStack()->GetDock());
    StopAndQuit();
}

} // namespace
