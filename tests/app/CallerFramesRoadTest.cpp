// Caller frames of the optimised hard-float build on the simulated
// Cortex-M4, selected in the Call Stack window, against gdb-multiarch's
// `frame N` on QEMU's mps2-an386 halted at the same function: the callers
// of a call made from code inlined two deep show the lines of the calls in
// the Source column and the physical frame's LR in the Registers window;
// the callers that keep a float in s16, saved by their callees (vpush
// {d8}), show the saved s16, each its own.
#include "tests/app/CallStackRoadSteps.h"

#include "views/callstack/CCallStackDataModel.h"

namespace {

using namespace app_road;

// What gdb shows for one frame: its line and the registers asked for (the
// raw bits of a floating register).
struct GdbShownFrame {
    int line = 0;
    QMap<QString, U64> registers;
};

class CallerFramesRoad : public CallStackRoad {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm4f_callerforms_O2.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM4"); }
    QString Board() const override { return QStringLiteral("mps2-an386"); }
    QString ShotSuite() const override { return QStringLiteral("CallerFramesRoad"); }

    // gdb's `frame N` and `info registers` of each name, halted at the
    // function.
    GdbShownFrame GdbShows(const QString& function, int frame, const QStringList& names) const
    {
        QStringList commands{QStringLiteral("frame %1").arg(frame)};
        for (const QString& name : names)
            commands << QStringLiteral("info registers ") + name;
        const QString out = RunGdb(function, commands);
        GdbShownFrame shown;
        const QRegularExpression line(QStringLiteral("^#%1\\s.* at [^:]+:(\\d+)$").arg(frame),
                                      QRegularExpression::MultilineOption);
        shown.line = line.match(out).captured(1).toInt();
        for (const QString& name : names) {
            // "lr  0x10b  267", "s16  2  (raw 0x40000000)".
            const QRegularExpression value(
                QStringLiteral("^%1\\s+(?:0x([0-9a-f]+)|\\S+\\s+\\(raw 0x([0-9a-f]+)\\))").arg(name),
                QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = value.match(out);
            EXPECT_TRUE(m.hasMatch()) << out.toStdString();
            shown.registers.insert(name, (m.captured(1) + m.captured(2)).toULongLong(nullptr, 16));
        }
        EXPECT_NE(shown.line, 0) << out.toStdString();
        return shown;
    }

    QString SourceCell(int frame) const
    {
        QAbstractItemView* view = CallStack()->GetView();
        return view->model()->index(frame, CCallStackDataModel::COLUMN_SOURCE).data().toString();
    }

    // The Registers window's row of a floating register holds the raw bits.
    void ExpectFloatRegister(const QString& name, U64 bits)
    {
        const QModelIndex cell =
            RegisterRow(Registers()->GetRegisterModel(), name).siblingAtColumn(CRegistersDataModel::COL_VALUE);
        ASSERT_TRUE(cell.isValid()) << name.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cell.data(ValueRole).toULongLong() == bits; }, kRoadLimitMs))
            << name.toStdString() << " shows " << cell.data().toString().toStdString() << ", gdb's bits 0x"
            << std::hex << bits;
    }
};

TEST_F(CallerFramesRoad, CallerFramesShowGdbsLinesAndRegisters)
{
    if (facts.gdb.isEmpty())
        GTEST_SKIP() << "tool gdb-multiarch not installed";
    if (qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "qemu-system-arm not installed";
    // (At -O2 main's first address has rows of two lines, which the code
    // views and addr2line choose between differently: the road's usual
    // check at main is left to the roads of unoptimised programs.)
    StartAtMain();
    ASSERT_FALSE(HasFatalFailure());
    ShowWithTheMenu(main->ui.actionWindowShowCallStack, CallStack());
    ASSERT_FALSE(HasFatalFailure());
    ShowWithTheMenu(main->ui.actionWindowShowRegisters, Registers());
    ASSERT_FALSE(HasFatalFailure());
    for (CDockWindow* dock : {CallStack()->GetDock(), Registers()->GetDock()}) {
        dock->setFloating(true);
        dock->resize(dock == CallStack()->GetDock() ? QSize(1000, 300) : QSize(420, 900));
    }

    // cf_leaf called from cf_inner inlined into cf_outer inlined into
    // cf_caller: frames 1-3 share cf_caller's registers.
    const QList<CCallFrame> inlined = HaltAtAndUnwind(QStringLiteral("cf_leaf"), 5);
    ASSERT_GE(inlined.size(), 5);
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        const GdbShownFrame gdbFrame = GdbShows(QStringLiteral("cf_leaf"), frame, {QStringLiteral("lr")});
        EXPECT_TRUE(SourceCell(frame).contains(QStringLiteral(":%1").arg(gdbFrame.line)))
            << SourceCell(frame).toStdString() << ", gdb's line " << gdbFrame.line;
        SelectFrameAndExpectRegisters(frame, gdbFrame.registers);
    }
    ShotTheCallStack(QStringLiteral("inline-callers"));

    // cf_fleaf called by cf_fmid called by cf_fouter: each keeps its float
    // in s16, which its callee saved.
    const QList<CCallFrame> floats = HaltAtAndUnwind(QStringLiteral("cf_fleaf"), 4);
    ASSERT_GE(floats.size(), 4);
    QList<U64> seen;
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        const GdbShownFrame gdbFrame = GdbShows(QStringLiteral("cf_fleaf"), frame, {QStringLiteral("s16")});
        SelectFrameAndExpectRegisters(frame, {});
        ExpectFloatRegister(QStringLiteral("S16"), gdbFrame.registers.value(QStringLiteral("s16")));
        seen << gdbFrame.registers.value(QStringLiteral("s16"));
    }
    EXPECT_NE(seen.value(0), seen.value(1));
    Shot(QStringLiteral("saved-s16"), Registers()->GetDock());
    SelectFrameAndExpectRegisters(0, {});
    StopAndQuit();
}

} // namespace
