// The main window's ties between windows and the project once start-up has
// completed: an edited preference reaches the call stack window, the
// project's per-user file is written when the project closes and read when
// it opens, and the first start shows the windows a first session needs.
#include "commands/CProject.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "tests/mainwindow/MainWindowStartUp.h"
#include "views/callstack/CCallStackWindow.h"
#include "ui/CDockWindow.h"
#include "ui/CTreeView.h"

#include <gtest/gtest.h>


#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>

namespace {

class MainWindowWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        SaveAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        main = CMainWindow::Instance();
        mainwindow_test::ShowAndCompleteStartUp(main);
    }
    void TearDown() override
    {
        CProject::Instance()->Close();
        CMainWindow::DeleteInstance();
        ResetSysVar(PREF_CALLSTACK_LAYOUT);
        ClearAppSettings();
        SaveAppSettings();
    }

    CMainWindow* main = nullptr;
};

TEST_F(MainWindowWiring, FirstStartShowsTheSessionWindows)
{
    for (CWindow* w : {main->consoleWindow, main->callStackWindow, main->disassemblyWindow})
        EXPECT_FALSE(w->GetDock()->isHidden()) << w->GetName().toStdString();
}

TEST_F(MainWindowWiring, AnEditedPreferenceReachesTheCallStackWindow)
{
    auto* stack = qobject_cast<CCallStackWindow*>(main->callStackWindow);
    ASSERT_NE(stack, nullptr);
    QHeaderView* header = stack->GetView()->header();
    // Current frame on top: frame 0 first.
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    SysVarSetValue(SysVarAt(PREF_CALLSTACK_LAYOUT), 1, false);
    emit main->UserPreferenceEdited(PREF_CALLSTACK_LAYOUT, 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    SysVarSetValue(SysVarAt(PREF_CALLSTACK_LAYOUT), 0, false);
    emit main->UserPreferenceEdited(PREF_CALLSTACK_LAYOUT, 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(MainWindowWiring, TheUserFileFollowsTheProject)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("board.tqproj"));
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("void OnProjectLoad (void) {\r\n}\r\n");
    }
    const QString userFile = CProject::MakeUserFilePath(project);
    CProject* p = CProject::Instance();
    p->OpenProjectFile(project);
    // No user file yet: the layout stays.
    EXPECT_FALSE(main->callStackWindow->GetDock()->isHidden());

    main->ActivateDebugWindow(main->breakpointWindow);
    main->callStackWindow->GetDock()->hide();
    p->Close();
    QFile written(userFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "no user file written on close";
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("OpenWindow=\"Break & Tracepoints\""));
    EXPECT_FALSE(text.contains("OpenWindow=\"Call Stack\""));

    // Opened again, the project brings its layout back.
    main->breakpointWindow->GetDock()->hide();
    main->callStackWindow->GetDock()->show();
    p->OpenProjectFile(project);
    EXPECT_FALSE(main->breakpointWindow->GetDock()->isHidden());
    EXPECT_TRUE(main->callStackWindow->GetDock()->isHidden());
}

} // namespace
