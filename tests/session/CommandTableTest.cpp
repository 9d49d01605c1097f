// The command handler table as the program fills it: the main window serves
// its form's rows, it and the session fill them by id, nothing is refused,
// and a served command without handler is refused as not supported instead
// of doing nothing.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"
#include "tests/session/SessionWorld.h"
#include "ui/CToolBar.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class CommandTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearRefusedCommandHandlerIds();
        session_test::SetUpSessionWorld(device, main, session);
    }
    void TearDown() override { session_test::TearDownSessionWorld(device, session); }

    static QStringList NamesOf(const QList<int>& ids)
    {
        QStringList names;
        for (const int id : ids)
            names.append(GetCommandDefinition(id).actionName);
        return names;
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(CommandTable, EveryHandlerHasItsRowAndTheRowsWithoutHandlerAreTheKnownOnes)
{
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(RefusedCommandHandlerIds().isEmpty()) << NamesOf(RefusedCommandHandlerIds()).join(", ").toStdString();
    // Each row of either table is served and reaches its own handler.
    for (const QList<CommandHandlerRow>& rows : {main->CommandHandlerRows(), session->CommandHandlerRows()}) {
        for (const CommandHandlerRow& row : rows) {
            EXPECT_TRUE(HasCommandHandler(row.id)) << GetCommandDefinition(row.id).actionName.toStdString();
            EXPECT_NE(GetCommandAction(row.id), nullptr);
        }
    }
    // Every action of the main window's form is served: a renamed action
    // would leave its row unserved, and its handler refused.
    for (QAction* action : main->CommandActions()) {
        const int id = GetCommandIdOfAction(action);
        if (id >= 0 && GetCommandAction(id) == action)
            EXPECT_TRUE(ServedCommandRows().contains(id)) << action->objectName().toStdString();
    }

    // The commands whose handlers are still to come. A new handler takes its
    // row off this list.
    const QStringList expected = {"actionProjAddVDXSearchRange"};
    EXPECT_EQ(NamesOf(CommandIdsWithoutHandler()), expected);
}

TEST_F(CommandTable, ACommandWithoutHandlerIsRefusedAsNotSupported)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(HasCommandHandler(CommandId::ProjAddVDXSearchRange));
    SetCommandScriptEnabled(CommandId::ProjAddVDXSearchRange, true);
    EXPECT_EQ(ExecuteCommand(CommandId::ProjAddVDXSearchRange), -1);
    EXPECT_EQ(GetCommandErrorText(CommandId::ProjAddVDXSearchRange), QStringLiteral("Command not supported: Project.AddVDXSearchRange"));
    EXPECT_EQ(GetCommandResult(CommandId::ProjAddVDXSearchRange), -1);
    // From the menu, nothing runs and nothing is announced.
    QSignalSpy announced(main, &CWindow::ActionTriggered);
    main->ui.actionProjAddVDXSearchRange->setEnabled(true);
    main->ui.actionProjAddVDXSearchRange->trigger();
    EXPECT_EQ(announced.count(), 0);

    // A command with a handler runs between its announcements; the tool
    // bar's check entry runs Toolbar.Show or Toolbar.Close, announced inside.
    const bool hidden = main->ui.toolBarFile->isHidden();
    EXPECT_EQ(ExecuteCommand(CommandId::ToolbarShowFile), 0);
    EXPECT_NE(main->ui.toolBarFile->isHidden(), hidden);
    ASSERT_EQ(announced.count(), 2);
    EXPECT_EQ(announced.at(0).at(0).value<QAction*>(), main->ui.actionToolbarShowFile);
    EXPECT_EQ(announced.at(1).at(0).value<QAction*>(),
              hidden ? main->ui.actionToolbarShow : main->ui.actionToolbarClose);
}

TEST_F(CommandTable, HandlersForRowsTheTableDoesNotServeAreRefused)
{
    ASSERT_FALSE(HasFatalFailure());
    QObject owner;
    int runs = 0;
    const auto count = [&runs] { ++runs; };
    // Outside the catalogue, a row another window serves, and a row that
    // already has its handler.
    SetCommandScriptEnabled(CommandId::ProjAddVDXSearchRange, true);
    const QList<int> refused = AddCommandHandlers(&owner, {{-1, count},
                                                           {COMMAND_COUNT, count},
                                                           {CommandId::SrcFindNext, count},
                                                           {CommandId::DebugHalt, count},
                                                           {CommandId::ProjAddVDXSearchRange, count}});
    EXPECT_EQ(refused, QList<int>({-1, COMMAND_COUNT, CommandId::SrcFindNext, CommandId::DebugHalt}));
    EXPECT_EQ(RefusedCommandHandlerIds(), refused);
    // The one accepted row runs, and leaves with its owner.
    EXPECT_EQ(ExecuteCommand(CommandId::ProjAddVDXSearchRange), 0);
    EXPECT_EQ(runs, 1);
    ClearRefusedCommandHandlerIds();
}

TEST_F(CommandTable, TheHandlerSeesWhatTriggeredIt)
{
    ASSERT_FALSE(HasFatalFailure());
    QList<QObject*> seen;
    QObject owner;
    ASSERT_TRUE(AddCommandHandlers(&owner, {{CommandId::ProjAddVDXSearchRange, [&seen] {
                                                 seen.append(CommandTriggerSource());
                                             }}})
                    .isEmpty());
    SetCommandScriptEnabled(CommandId::ProjAddVDXSearchRange, true);
    main->ui.actionProjAddVDXSearchRange->setEnabled(true);
    main->ui.actionProjAddVDXSearchRange->trigger();
    EXPECT_EQ(ExecuteCommand(CommandId::ProjAddVDXSearchRange), 0);
    EXPECT_EQ(seen, QList<QObject*>({main->ui.actionProjAddVDXSearchRange, main->ui.actionProjAddVDXSearchRange}));
    EXPECT_EQ(CommandTriggerSource(), nullptr);
}

} // namespace
