// A window's setting toggle and the console's Edit.Preference both reach the
// window's setting in the running program: the call stack window's layout.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/CommandHooks.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "tests/mainwindow/MainWindowStartUp.h"
#include "session/CSessionHandlers.h"
#include "views/callstack/CCallStackWindow.h"
#include "target/CDevice.h"
#include "tests/session/SessionWorld.h"
#include "ui/CTreeView.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>


#include <QAction>
#include <QHeaderView>

namespace {

class PreferenceToggle : public ::testing::Test {
protected:
    void SetUp() override
    {
        session_test::SetUpSessionWorld(device, main, session);
        if (HasFatalFailure())
            return;
        // The windows run their commands through the runner the program
        // installs at start-up.
        SetCommandRunner(&ExecuteCommandWithValues);
        mainwindow_test::ShowAndCompleteStartUp(main);
    }
    void TearDown() override
    {
        SetCommandRunner(nullptr);
        ResetSysVar(PREF_CALLSTACK_LAYOUT);
        session_test::TearDownSessionWorld(device, session);
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(PreferenceToggle, TheCallStackLayoutFollowsItsToggleAndTheConsole)
{
    auto* stack = qobject_cast<CCallStackWindow*>(main->callStackWindow);
    ASSERT_NE(stack, nullptr);
    QHeaderView* header = stack->GetView()->header();
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // "Current Frame at Top" unchecked: frame 0 last.
    stack->UpdateActions();
    ASSERT_TRUE(stack->actionCallstackCurrFrameOnTop->isChecked());
    stack->actionCallstackCurrFrameOnTop->trigger();
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_CALLSTACK_LAYOUT)), 1u);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    EXPECT_EQ(ExecuteCommand(FindCommandIdByName(QStringLiteral("Edit.Preference")),
                             QStringLiteral("PREF_CALLSTACK_LAYOUT"), QStringLiteral("0")),
              0);
    EXPECT_EQ(SysVarValue(SysVarAt(PREF_CALLSTACK_LAYOUT)), 0u);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

} // namespace
