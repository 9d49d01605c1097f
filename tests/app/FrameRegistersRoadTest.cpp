// The Registers window follows the call frame a double click selects in the
// call stack, at once and without a click into it: halted in the innermost
// call of fact's recursion (-O2, where each call keeps its n in R4 / s0),
// the fourth row shows that frame's registers, the first row frame 0's
// again; docked and floating. On the simulated Cortex-M3 the values are
// gdb-multiarch's `frame 3; info registers` of the same halt on QEMU's
// mps2-an385; on the simulated RV32 they are the compiler's and objdump's:
// fact's frame size from its .su line, the call's address in fact, and the
// n that fact's `mv s0,a0` keeps.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/QemuGdbServer.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

using namespace app_road;

struct FrameRegisters {
    U64 saved = 0; // R4 or s0
    U64 sp = 0;
    U64 pc = 0;
};

class FrameRegistersRoad : public RoadSteps {
protected:
    virtual QStringList RegisterNames() const = 0; // saved, SP, PC

    CRegisterWindow* Registers() const { return qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0)); }

    // Started, the breakpoint on fact passed until its innermost call.
    void HaltInTheInnermostFact()
    {
        StartAtMain();
        ASSERT_FALSE(HasFatalFailure());
        ShowWithTheMenu(main->ui.actionWindowShowRegisters, Registers());
        ASSERT_FALSE(HasFatalFailure());
        ShowWithTheMenu(main->ui.actionWindowShowCallStack, CallStack());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.Set (\"fact\")"), QStringLiteral("Break.Set")));
        ASSERT_TRUE(WaitBreakpointsIdle());
        // main calls fact(5): the fifth halt is fact(1), under fact(2..5).
        for (int call = 0; call < 5; ++call) {
            ContinueWithF5();
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_EQ(Pc(), SymbolAddress(QStringLiteral("fact")));
        // This halt's pass is over (the last one's had a frame of fact
        // less): a row for each frame and the stop reason's row.
        QAbstractItemView* view = CallStack()->GetView();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<CCallFrame> frames = CCallStack::Instance()->GetFrames();
                const auto facts = std::count_if(frames.begin(), frames.end(), [](const CCallFrame& f) {
                    return f.GetFunctionName() == QLatin1String("fact");
                });
                return facts == 5 && view->model()->rowCount() == frames.size() + 1;
            },
            kRoadLimitMs))
            << RowTexts().join(QStringLiteral(" | ")).toStdString();
    }

    virtual U64 SymbolAddress(const QString& name) const { return facts.SymbolAddress(name); }

    // A double click on the call stack's row of `frame`; the Registers
    // window then shows that frame's values, each cell in view told to its
    // view (a view repaints what its model says has changed, nothing else;
    // a row scrolled into view later is painted then), with the frame's
    // function in its title.
    void SelectFrameAndExpect(int frame, const FrameRegisters& expected, const char* when)
    {
        SCOPED_TRACE(when);
        CRegisterWindow* registers = Registers();
        CRegistersDataModel* model = registers->GetRegisterModel();
        QAbstractItemView* view = registers->GetView();
        QList<QModelIndex> cells;
        for (const QString& name : RegisterNames()) {
            const QModelIndex row = RegisterRow(model, name);
            ASSERT_TRUE(row.isValid()) << name.toStdString();
            cells << registers->MapFromSource(row.siblingAtColumn(CRegistersDataModel::COL_VALUE));
        }
        // The saved register's row in view whatever the window's height.
        view->scrollTo(cells.last());
        view->scrollTo(cells.first());
        const auto inView = [view](const QModelIndex& cell) {
            return view->viewport()->rect().intersects(view->visualRect(cell));
        };
        ASSERT_TRUE(inView(cells.first()));
        // Floated tall, the window has them all in view: each must be told.
        if (registers->GetDock()->isFloating()) {
            view->scrollToTop();
            for (const QModelIndex& cell : cells)
                ASSERT_TRUE(inView(cell)) << cell.row();
        }
        // The window is done with what it showed before (its rows are
        // current), as seconds after a halt: also with the group's own row
        // scrolled out of view above the registers.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(cells.begin(), cells.end(), [](const QModelIndex& cell) {
                    return cell.data(UpdateStateRole).toInt() == ITEM_DATA_CURRENT;
                });
            },
            kRoadLimitMs));
        QSignalSpy changes(view->model(), &QAbstractItemModel::dataChanged);
        const auto told = [&](const QModelIndex& cell) {
            for (const QList<QVariant>& change : std::as_const(changes)) {
                const auto first = change.at(0).value<QModelIndex>();
                const auto last = change.at(1).value<QModelIndex>();
                if (first.parent() == cell.parent() && first.row() <= cell.row() && cell.row() <= last.row()
                    && first.column() <= cell.column() && cell.column() <= last.column())
                    return true;
            }
            return false;
        };
        QAbstractItemView* stackView = CallStack()->GetView();
        ASSERT_TRUE(DoubleClickCell(stackView, stackView->model()->index(frame, 0)));
        const U64 values[] = {expected.saved, expected.sp, expected.pc};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return (told(cells[i]) || !inView(cells[i])) && ShowsRegisterValue(cells[i], values[i]); },
                kRoadLimitMs))
                << RegisterNames()[i].toStdString() << ": told " << told(cells[i]) << ", in view "
                << inView(cells[i]) << ", shows " << cells[i].data().toString().toStdString() << ", expected 0x"
                << std::hex << values[i];
        }
        const QString title = registers->GetDock()->windowTitle();
        EXPECT_EQ(title.contains(QLatin1String(" @ fact")), frame != 0) << title.toStdString();
    }

    // At a caller frame, the groups of the rows collapsed and expanded
    // again: their rows show the frame's values, which nothing is asked of
    // the target for, and become current with them.
    void ReopenGroupsAndExpect(const FrameRegisters& expected)
    {
        CRegisterWindow* registers = Registers();
        CRegistersDataModel* model = registers->GetRegisterModel();
        QList<QModelIndex> cells;
        QList<QModelIndex> groups;
        for (const QString& name : RegisterNames()) {
            const QModelIndex row = RegisterRow(model, name);
            ASSERT_TRUE(row.isValid()) << name.toStdString();
            cells << registers->MapFromSource(row.siblingAtColumn(CRegistersDataModel::COL_VALUE));
            const QModelIndex group = registers->MapFromSource(row.parent());
            if (!groups.contains(group))
                groups << group;
        }
        for (const QModelIndex& group : std::as_const(groups))
            registers->GetView()->collapse(group);
        for (const QModelIndex& group : std::as_const(groups))
            registers->GetView()->expand(group);
        const U64 values[] = {expected.saved, expected.sp, expected.pc};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return cells[i].data(UpdateStateRole).toInt() == ITEM_DATA_CURRENT
                        && ShowsRegisterValue(cells[i], values[i]);
                },
                kRoadLimitMs))
                << RegisterNames()[i].toStdString() << ": state " << cells[i].data(UpdateStateRole).toInt()
                << ", shows " << cells[i].data().toString().toStdString();
        }
    }
};

class FrameRegistersCm3 : public FrameRegistersRoad {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_O2.elf"); }
    QString ShotSuite() const override { return QStringLiteral("FrameRegistersCm3"); }
    QStringList RegisterNames() const override
    {
        return {QStringLiteral("R4"), QStringLiteral("SP"), QStringLiteral("PC")};
    }

    // gdb-multiarch on QEMU's board at the same halt: `frame N; info
    // registers r4 sp pc` for each frame asked; empty when gdb or QEMU is
    // not installed.
    QList<FrameRegisters> GdbFrames(const QList<int>& frames) const
    {
        const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
        if (facts.gdb.isEmpty() || timeout.isEmpty() || qtest_support::QemuGdbServer::Program().isEmpty())
            return {};
        qtest_support::QemuGdbServer qemu;
        QString why;
        if (!qemu.Start(facts.elf, why)) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        QStringList args{QStringLiteral("60"), facts.gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                         QStringLiteral("-ex"), QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                         QStringLiteral("-ex"), QStringLiteral("break fact if n == 1"),
                         QStringLiteral("-ex"), QStringLiteral("continue")};
        for (int frame : frames) {
            args << QStringLiteral("-ex") << QStringLiteral("frame %1").arg(frame);
            args << QStringLiteral("-ex") << QStringLiteral("info registers r4 sp pc");
        }
        const QString out = qtest_support::runTool(timeout, args << facts.elf);
        static const QRegularExpression reg(QStringLiteral("^(r4|sp|pc)\\s+0x([0-9a-f]+)"),
                                            QRegularExpression::MultilineOption);
        QList<FrameRegisters> result;
        FrameRegisters current;
        for (auto it = reg.globalMatch(out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const U64 value = m.captured(2).toULongLong(nullptr, 16);
            if (m.captured(1) == QLatin1String("r4"))
                current.saved = value;
            else if (m.captured(1) == QLatin1String("sp"))
                current.sp = value;
            else {
                current.pc = value;
                result << current;
            }
        }
        EXPECT_EQ(result.size(), frames.size()) << out.toStdString();
        return result;
    }
};

TEST_F(FrameRegistersCm3, TheRegistersWindowFollowsTheSelectedFrameLikeGdb)
{
    QList<FrameRegisters> gdb = GdbFrames({3, 0});
    if (gdb.size() != 2)
        GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
    // gdb's pc of an outer frame is where it resumes; the frame's own PC is
    // the call before that, as objdump shows it.
    const U64 resume = gdb[0].pc;
    gdb[0].pc = resume - 4;
    ASSERT_EQ(facts.MnemonicAt(gdb[0].pc), QStringLiteral("bl"));
    // Each frame of the recursion keeps its own n in R4: gdb's values differ.
    ASSERT_NE(gdb[0].saved, gdb[1].saved);

    HaltInTheInnermostFact();
    ASSERT_FALSE(HasFatalFailure());
    SelectFrameAndExpect(3, gdb[0], "frame 3, docked");
    Shot(QStringLiteral("registers-of-frame-3"));
    SelectFrameAndExpect(0, gdb[1], "back to frame 0, docked");

    CDockWindow* dock = Registers()->GetDock();
    dock->setFloating(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isFloating() && dock->isVisible(); }, kRoadLimitMs));
    // Tall enough for every core register row to be in view at once.
    dock->resize(500, 900);
    SelectFrameAndExpect(3, gdb[0], "frame 3, floating");
    Shot(QStringLiteral("floating-registers-of-frame-3"), dock);
    ReopenGroupsAndExpect(gdb[0]);
    SelectFrameAndExpect(0, gdb[1], "back to frame 0, floating");
    StopAndQuit();
}

class FrameRegistersRv32 : public FrameRegistersRoad {
protected:
    QString FirmwareName() const override { return QStringLiteral("rv32_O2.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_RV32"); }
    QString ShotSuite() const override { return QStringLiteral("FrameRegistersRv32"); }
    QStringList RegisterNames() const override
    {
        return {QStringLiteral("x8"), QStringLiteral("x2"), QStringLiteral("pc")};
    }
    QString MissingPrerequisite() override
    {
        objdump = qtest_support::toolPath(QStringLiteral("riscv64-unknown-elf-objdump"));
        return objdump.isEmpty() ? QStringLiteral("the RISC-V binutils are not installed") : QString();
    }

    // objdump's lines of fact.
    QStringList FactDisassembly() const
    {
        const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), facts.elf});
        const qsizetype start = out.indexOf(QLatin1String("<fact>:"));
        return start < 0 ? QStringList() : out.mid(start).section(QLatin1String("\n\n"), 0, 0).split(QLatin1Char('\n'));
    }

    QString objdump;
};

TEST_F(FrameRegistersRv32, TheRegistersWindowFollowsTheSelectedFrame)
{
    // From the toolchain: fact's call of itself, that it keeps n in s0, and
    // its frame size (work.c's .su line).
    const QStringList fact = FactDisassembly();
    U64 call = 0;
    bool keepsN = false;
    static const QRegularExpression line(QStringLiteral("^\\s*([0-9a-f]+):\\s+[0-9a-f]+\\s+(\\S+)\\s*(\\S*)"));
    for (const QString& text : fact) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        if (m.captured(2) == QLatin1String("jal") && text.contains(QLatin1String("<fact>")))
            call = m.captured(1).toULongLong(nullptr, 16);
        keepsN = keepsN || (m.captured(2) == QLatin1String("mv") && m.captured(3) == QLatin1String("s0,a0"));
    }
    ASSERT_NE(call, 0u) << fact.join(u'\n').toStdString();
    ASSERT_TRUE(keepsN) << fact.join(u'\n').toStdString();
    QFile su(QFileInfo(facts.elf).absolutePath() + QStringLiteral("/rv32_O2_work.su"));
    ASSERT_TRUE(su.open(QIODevice::ReadOnly | QIODevice::Text)) << su.fileName().toStdString();
    static const QRegularExpression factSize(QStringLiteral(":fact\\t(\\d+)\\t"));
    const QRegularExpressionMatch size = factSize.match(QString::fromUtf8(su.readAll()));
    ASSERT_TRUE(size.hasMatch());
    const U64 frameBytes = size.captured(1).toULongLong();

    HaltInTheInnermostFact();
    ASSERT_FALSE(HasFatalFailure());
    U64 sp = 0;
    ASSERT_EQ(device->ReadReg(2, &sp), 0);
    // At fact(1)'s entry (its frame not made yet) s0 is fact(2)'s n; frame
    // 3 is fact(4), above the frames of fact(2) and fact(3).
    const FrameRegisters innermost{2, sp, Pc()};
    const FrameRegisters third{4, sp + 2 * frameBytes, call};
    SelectFrameAndExpect(3, third, "frame 3, docked");
    Shot(QStringLiteral("registers-of-frame-3"));
    SelectFrameAndExpect(0, innermost, "back to frame 0, docked");
    CDockWindow* dock = Registers()->GetDock();
    dock->setFloating(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isFloating() && dock->isVisible(); }, kRoadLimitMs));
    dock->resize(500, 1000);
    SelectFrameAndExpect(3, third, "frame 3, floating");
    ReopenGroupsAndExpect(third);
    SelectFrameAndExpect(0, innermost, "back to frame 0, floating");
    StopAndQuit();
}

} // namespace
