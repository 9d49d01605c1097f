#pragma once
// Road steps of the call stack: gdb-multiarch on a QEMU board of its own
// as the reference, a halt by breakpoint with its unwinding pass waited
// for, and a frame selected in the Call Stack window with the Registers
// window's values.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/QemuGdbServer.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>

namespace app_road {

class CallStackRoad : public RoadSteps {
protected:
    // The QEMU board gdb's reference runs on.
    virtual QString Board() const { return QStringLiteral("mps2-an385"); }

    // gdb-multiarch on a board of its own, halted at `location` (a
    // breakpoint gdb's way), then `commands`: its output. Empty when gdb or
    // QEMU is missing.
    QString RunGdb(const QString& location, const QStringList& commands) const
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
                         QStringLiteral("continue")};
        for (const QString& command : commands)
            args << QStringLiteral("-ex") << command;
        return qtest_support::runTool(timeout, args << facts.elf);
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

    CRegisterWindow* Registers() const { return qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0)); }

    // A double click on the call stack's row of `frame`; the Registers
    // window then shows each register (gdb's lower-case name) as expected.
    void SelectFrameAndExpectRegisters(int frame, const QMap<QString, U64>& expected)
    {
        SCOPED_TRACE(frame);
        QAbstractItemView* stackView = CallStack()->GetView();
        ASSERT_TRUE(DoubleClickCell(stackView, stackView->model()->index(frame, 0)));
        const CRegistersDataModel* model = Registers()->GetRegisterModel();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString name = it.key() == QLatin1String("xpsr") ? QStringLiteral("xPSR") : it.key().toUpper();
            const QModelIndex row = RegisterRow(model, name);
            ASSERT_TRUE(row.isValid()) << name.toStdString();
            const QModelIndex cell = row.siblingAtColumn(CRegistersDataModel::COL_VALUE);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsRegisterValue(cell, it.value()); }, kRoadLimitMs))
                << name.toStdString() << " shows " << cell.data().toString().toStdString() << ", expected 0x"
                << std::hex << it.value();
        }
    }

    void StartWithTheCallStackShown()
    {
        OpenAndStart();
        ASSERT_FALSE(HasFatalFailure());
        ShowWithTheMenu(main->ui.actionWindowShowCallStack, CallStack());
        // Wide enough for every column to be read in the shots.
        CDockWindow* dock = CallStack()->GetDock();
        dock->setFloating(true);
        dock->resize(1000, 300);
    }

    // The call stack's rows, every column wide enough to be read.
    void ShotTheCallStack(const QString& name)
    {
        auto* view = qobject_cast<QTreeView*>(CallStack()->GetView());
        const int widths[] = {170, 120, 190, 90, 220, 90};
        for (int column = 0; view && column < 6; ++column)
            view->header()->resizeSection(column, widths[column]);
        Shot(name, CallStack()->GetDock());
    }
};

} // namespace app_road
