// Halted in a function a SysTick handler called, the call stack goes on
// through the exception entry into the code the exception interrupted and
// its callers, as gdb-multiarch's bt does ("<signal handler called>"): the
// boundary row named as an exception entry, its PC the EXC_RETURN value the
// handler saw in LR, its return address the word the processor stacked.
// Selected, the interrupted frame shows in the Registers window the
// registers the processor stacked (r0-r3, r12, LR, PC, xPSR) and the
// exception entry the EXC_RETURN value in LR, as gdb's `frame N; info
// registers` does. SysTick is pended by software from a recursion
// (cm3_exc_unwind.elf), once on the main stack (the frame with the
// alignment word) and once on the process stack; on the simulated
// Cortex-M3, on QEMU's mps2-an385, and with extended (FPU) frames on
// QEMU's mps2-an386 (cm4f_exc_unwind.elf). The reference is gdb's bt of
// the same halt on a board of its own. QEMU's GDB server gives no PSP (so
// neither gdb nor this program can find a frame stacked there): there the
// stack ends at the exception entry and says its stack cannot be read;
// the process stack unwound is the simulated core's case.
#include "tests/app/CallStackRoadSteps.h"

#include "tests/support/QemuGdbServer.h"
#include "views/callstack/CCallStackDataModel.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>

#include <algorithm>

namespace {

using namespace app_road;

// One frame of gdb's bt: the function, empty for the signal frame, and the
// frame's pc (`frame N` then `$pc`): for outer frames where it resumes.
struct GdbFrame {
    QString function;
    U64 pc = 0;
};

class ExceptionUnwindRoad : public CallStackRoad {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_exc_unwind.elf"); }
    // Whether the interrupted instruction is the board's own: gdb's QEMU
    // and ours take the pended exception at the same instruction; the
    // simulated core may take it a barrier later.
    virtual bool SameBoardAsGdb() const { return true; }

    // gdb's `frame N; info registers` at that halt: each register's value
    // by its lower-case name.
    QMap<QString, U64> GdbFrameRegisters(const QString& location, int frame) const
    {
        const QString out = RunGdb(location, {QStringLiteral("frame %1").arg(frame), QStringLiteral("info registers")});
        static const QRegularExpression reg(QStringLiteral("^(r\\d+|sp|lr|pc|xpsr)\\s+0x([0-9a-f]+)"),
                                            QRegularExpression::MultilineOption);
        QMap<QString, U64> values;
        for (auto it = reg.globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            values.insert(m.captured(1), m.captured(2).toULongLong(nullptr, 16));
        }
        EXPECT_EQ(values.size(), 17) << out.toStdString();
        return values;
    }

    // gdb-multiarch's bt on a board of its own, halted at `location`;
    // `lrOfPhase` also gets the EXC_RETURN value the handler stored for that
    // phase. Empty when gdb or QEMU is missing.
    QList<GdbFrame> GdbBacktrace(const QString& location, int phase = -1, U32* lrOfPhase = nullptr) const
    {
        QStringList commands{QStringLiteral("bt")};
        for (int i = 0; i < 12; ++i)
            commands << QStringLiteral("frame %1").arg(i) << QStringLiteral("printf \"pc%1=%x\\n\", $pc").arg(i);
        if (phase >= 0)
            commands << QStringLiteral("printf \"lr=%x\\n\", g_exc_unwind_lr[%1]").arg(phase);
        const QString out = RunGdb(location, commands);
        if (out.isEmpty())
            return {};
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

    // The index of gdb's signal frame (the exception entry); the count when
    // there is none.
    static qsizetype SignalFrameOf(const QList<GdbFrame>& frames)
    {
        return std::find_if(frames.begin(), frames.end(), [](const GdbFrame& f) { return f.function.isEmpty(); })
            - frames.begin();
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

    // The exception entry's return address is the word the processor
    // stacked, in memory where its row says: the interrupted frame's PC.
    // The address of that word.
    U64 ExpectTheStackedReturnAddress(qsizetype signal, const QList<CCallFrame>& ours)
    {
        QAbstractItemView* view = CallStack()->GetView();
        const QString text =
            view->model()->index(int(signal), CCallStackDataModel::COLUMN_RETURN_ADDRESS).data().toString();
        // "[address]: value", the digits grouped by the hex-block separator.
        const qsizetype split = text.indexOf(QLatin1String("]: "));
        EXPECT_TRUE(text.startsWith(u'[') && split > 0) << text.toStdString();
        if (!text.startsWith(u'[') || split <= 0)
            return 0;
        const auto digits = [](QString part) {
            part.remove(QRegularExpression(QStringLiteral("^0x|[^0-9A-Fa-f]")));
            return part.toULongLong(nullptr, 16);
        };
        const U64 address = digits(text.mid(1, split - 1));
        const U64 shown = digits(text.mid(split + 3));
        EXPECT_EQ(shown, TargetWord(address)) << text.toStdString();
        EXPECT_EQ(shown, ours[signal + 1].pc) << text.toStdString();
        return address;
    }

    // Selected, the interrupted frame shows the registers the processor
    // stacked (r0-r3, r12, LR, the return address, xPSR: the words where
    // the entry's return address lies, as the processor lays its frame out)
    // and, where the interrupted instruction is the board's own, every
    // register as gdb's `frame N; info registers` shows it (the simulated
    // core may take the exception a barrier later: there gdb's LR, which
    // the leaf that pends the exception keeps). gdb makes xPSR's T bit from
    // the return address's lowest bit, which a stacked return address never
    // has: the word the processor stacked has it. The exception entry shows
    // the EXC_RETURN value in LR and PC, as gdb does.
    void ExpectTheStackedRegisters(const QString& location, qsizetype signal, const QList<CCallFrame>& ours)
    {
        ShowWithTheMenu(main->ui.actionWindowShowRegisters, Registers());
        ASSERT_FALSE(HasFatalFailure());
        const U64 returnSlot = ExpectTheStackedReturnAddress(signal, ours);
        ASSERT_NE(returnSlot, 0u);
        const QMap<QString, U64> entry = GdbFrameRegisters(location, int(signal));
        const QMap<QString, U64> interrupted = GdbFrameRegisters(location, int(signal) + 1);
        ASSERT_FALSE(entry.isEmpty() || interrupted.isEmpty());
        QMap<QString, U64> expected = SameBoardAsGdb() ? interrupted : QMap<QString, U64>{};
        expected.insert(QStringLiteral("lr"), interrupted.value(QStringLiteral("lr")));
        const U64 frame = returnSlot - 0x18;
        const char* const stacked[] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};
        for (int i = 0; i < 8; ++i) {
            const QString name = QLatin1String(stacked[i]);
            const U64 word = TargetWord(frame + 4 * U64(i));
            if (expected.contains(name) && name == QLatin1String("xpsr"))
                EXPECT_EQ(word & ~U64(kXpsrThumbBit), expected.value(name) & ~U64(kXpsrThumbBit));
            else if (expected.contains(name))
                EXPECT_EQ(word, expected.value(name)) << name.toStdString();
            expected.insert(name, word);
        }
        SelectFrameAndExpectRegisters(int(signal) + 1, expected);
        CDockWindow* dock = Registers()->GetDock();
        dock->setFloating(true);
        dock->resize(420, 520);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isFloating() && dock->isVisible(); }, kRoadLimitMs));
        Shot(QStringLiteral("interrupted-frame-registers"), dock);
        SelectFrameAndExpectRegisters(int(signal), {{QStringLiteral("lr"), entry.value(QStringLiteral("lr"))},
                                                    {QStringLiteral("pc"), entry.value(QStringLiteral("pc"))}});
        SelectFrameAndExpectRegisters(0, {});
    }

    static constexpr U32 kXpsrThumbBit = 1u << 24;

    // The handler entered from the recursion on the main stack: gdb's bt
    // through the exception is the reference, whole.
    void OnTheMainStack(U32 expectedExcReturn)
    {
        U32 excReturn = 0;
        const QList<GdbFrame> gdb = GdbBacktrace(QStringLiteral("exc_unwind_msp"), 1, &excReturn);
        if (gdb.isEmpty())
            GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
        EXPECT_EQ(excReturn, expectedExcReturn) << "the firmware's exception entry is not the one meant";
        ASSERT_LT(SignalFrameOf(gdb), gdb.size());
        const QList<CCallFrame> ours = HaltAtAndUnwind(QStringLiteral("exc_unwind_msp"), gdb.size());
        ASSERT_FALSE(HasFailure());
        ExpectFramesOf(ours, 0, gdb, excReturn);
        ASSERT_FALSE(HasFailure());
        ExpectTheStackedRegisters(QStringLiteral("exc_unwind_msp"), SignalFrameOf(gdb), ours);
    }

    // Entered from thread code on the process stack: gdb reads no PSP from
    // QEMU's server, so its bt goes wrong below the exception frame; the
    // reference there is gdb's bt of the thread halted at the interrupted
    // instruction. Where the board's GDB server gives no PSP (`pspRead`
    // false) ours ends at the exception entry and says why.
    void OnTheProcessStack(U32 excReturn, bool pspRead = true)
    {
        const QList<GdbFrame> handler = GdbBacktrace(QStringLiteral("exc_unwind_psp"));
        if (handler.isEmpty())
            GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
        const qsizetype signal = SignalFrameOf(handler);
        ASSERT_LT(signal, handler.size());
        const QList<CCallFrame> ours = HaltAtAndUnwind(QStringLiteral("exc_unwind_psp"), signal + (pspRead ? 3 : 1));
        ASSERT_FALSE(HasFailure());
        ExpectFramesOf(ours, 0, handler.mid(0, signal + 1), excReturn);
        if (!pspRead) {
            EXPECT_EQ(ours.size(), signal + 1) << RowTexts().join(QStringLiteral(" | ")).toStdString();
            EXPECT_EQ(RowTexts().constLast(),
                      QStringLiteral("Top of stack - the stack the exception used cannot be read"));
            return;
        }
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
    ShotTheCallStack(QStringLiteral("main-stack"));
    OnTheProcessStack(0xFFFFFFFDu);
    ASSERT_FALSE(HasFatalFailure());
    ShotTheCallStack(QStringLiteral("process-stack"));
    StopAndQuit();
}

class ExceptionUnwindQemu : public OnQemuBoard<ExceptionUnwindRoad> {
protected:
    QString ShotSuite() const override { return QStringLiteral("ExceptionUnwindQemu"); }
    QString QemuMachine() const override { return Board(); }
};

TEST_F(ExceptionUnwindQemu, SysTickOnTheMainStackLikeGdb)
{
    StartWithTheCallStackShown();
    ASSERT_FALSE(HasFatalFailure());
    OnTheMainStack(0xFFFFFFF9u);
    if (HasFatalFailure() || IsSkipped())
        return;
    ShotTheCallStack(QStringLiteral("main-stack"));
    OnTheProcessStack(0xFFFFFFFDu, false);
    ASSERT_FALSE(HasFatalFailure());
    ShotTheCallStack(QStringLiteral("process-stack-not-read"));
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
    ShotTheCallStack(QStringLiteral("extended-frame"));
    OnTheProcessStack(0xFFFFFFEDu, false);
    ASSERT_FALSE(HasFatalFailure());
    StopAndQuit();
}

} // namespace
