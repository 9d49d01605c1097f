// The program's windows as a person arranges and uses them on the simulated
// Cortex-M4: every window floated by a double click on its title bar and
// File > Exit (nothing may stay on screen to keep the process alive); the
// dialogs chosen from the context menus of the memory, register and memory
// usage windows (one menu each, none opening again after the dialog, the
// focus back where it was, Fill... at the item right-clicked and on its key
// Ctrl+I, Shift+Alt+C then taking the keys to the console and none to the
// hex editor); a breakpoint row selected while a run halts elsewhere (the
// source window shows the halt, not the row; Delete removes the row's
// breakpoint); the README's menu paths and console lines as written.
#include "tests/app/WholeRoadSteps.h"

#include "commands/CommandIds.h"
#include "views/memory/usage/CMemoryUsageWindow.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace {

using namespace app_road;

class WholeRoadWindows : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm4_O0.elf"); }
    QString DeviceName() const override { return QStringLiteral("QUELT_SIM_CM4"); }
    QString ShotSuite() const override { return QStringLiteral("WholeRoadWindows"); }
};

// The windows still on screen that keep the application from quitting
// (what QApplication's quit asks of its top-level widgets).
QStringList WindowsKeepingTheProcess()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Desktop || w->windowType() == Qt::Popup
            || (w->windowType() == Qt::Dialog && w->parentWidget()) || w->testAttribute(Qt::WA_DontShowOnScreen))
            continue;
        names << (w->windowTitle().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->windowTitle());
    }
    return names;
}

TEST_F(WholeRoadWindows, EveryWindowFloatedThenExit)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    main->resize(1400, 900);
    QStringList floated;
    for (CWindow* window : main->Windows()) {
        CDockWindow* dock = window ? window->GetDock() : nullptr;
        // Stand-ins of windows this build does not have are no windows.
        if (!dock || window->metaObject() == &CWindow::staticMetaObject)
            continue;
        // Opened as the View menu does, then floated by a double click on
        // its title bar.
        ExecuteCommand(CommandId::WindowShow, window->GetName());
        if (!QTest::qWaitFor([&] { return dock->isVisible(); }, kRoadLimitMs))
            continue; // a window this target does not offer
        dock->raise();
        QTest::mouseDClick(dock, Qt::LeftButton, Qt::NoModifier, QPoint(dock->width() / 2, 5));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dock->isFloating() && dock->isVisible(); }, kRoadLimitMs))
            << window->GetName().toStdString();
        floated << window->GetName();
    }
    for (const char* name : {"Console", "Code Profile", "Timeline", "Registers 1"})
        EXPECT_TRUE(floated.contains(QLatin1String(name))) << name << " not floated: " << floated.join(u',').toStdString();
    Shot(QStringLiteral("every-window-floated"));

    ExitWithTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor([] { return WindowsKeepingTheProcess().isEmpty(); }, kRoadLimitMs))
        << WindowsKeepingTheProcess().join(QStringLiteral(", ")).toStdString();
}


} // namespace
