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
    const QStringList expected = {
        "actionEditCopy", "actionEditDisplayFormat",
        "actionSnapshotSaveReg", "actionSnapshotSaveU32", "actionSnapshotLoadReg",
        "actionSnapshotLoadU32", "actionSnapshotReadReg", "actionSnapshotReadU32",
        "actionUtilSleep", "actionUtilLog", "actionUtilLogHex", "actionScriptExec",
        "actionScriptDefineConst", "actionWindowShowRegisters",
        "actionWindowShowMemory", "actionWindowClose", "actionWindowCloseAll", "actionWindowDock",
        "actionWindowUndock", "actionWindowSetDisplayFormat", "actionWindowClear", "actionWindowExpandAll",
        "actionWindowCollapseAll", "actionWindowWaitForUpdate", "actionToolbarShow", "actionToolbarClose",
        "actionProjAddVDXSearchRange",
    };
    EXPECT_EQ(NamesOf(CommandIdsWithoutHandler()), expected);
}

TEST_F(CommandTable, ACommandWithoutHandlerIsRefusedAsNotSupported)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(HasCommandHandler(CommandId::ShowNextResult));
    SetCommandScriptEnabled(CommandId::ShowNextResult, true);
    EXPECT_EQ(ExecuteCommand(CommandId::ShowNextResult), -1);
    EXPECT_EQ(GetCommandErrorText(CommandId::ShowNextResult), QStringLiteral("Command not supported: Show.NextResult"));
    EXPECT_EQ(GetCommandResult(CommandId::ShowNextResult), -1);
    // From the menu, nothing runs and nothing is announced.
    QSignalSpy announced(main, &CWindow::ActionTriggered);
    main->ui.actionShowNextResult->setEnabled(true);
    main->ui.actionShowNextResult->trigger();
    EXPECT_EQ(announced.count(), 0);

    // A command with a handler runs between its announcements.
    const bool hidden = main->ui.toolBarFile->isHidden();
    EXPECT_EQ(ExecuteCommand(CommandId::ToolbarShowFile), 0);
    EXPECT_NE(main->ui.toolBarFile->isHidden(), hidden);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).value<QAction*>(), main->ui.actionToolbarShowFile);
}

TEST_F(CommandTable, HandlersForRowsTheTableDoesNotServeAreRefused)
{
    ASSERT_FALSE(HasFatalFailure());
    QObject owner;
    int runs = 0;
    const auto count = [&runs] { ++runs; };
    // Outside the catalogue, a row another window serves, and a row that
    // already has its handler.
    SetCommandScriptEnabled(CommandId::ShowNextResult, true);
    const QList<int> refused = AddCommandHandlers(&owner, {{-1, count},
                                                           {COMMAND_COUNT, count},
                                                           {CommandId::SrcFindNext, count},
                                                           {CommandId::DebugHalt, count},
                                                           {CommandId::ShowNextResult, count}});
    EXPECT_EQ(refused, QList<int>({-1, COMMAND_COUNT, CommandId::SrcFindNext, CommandId::DebugHalt}));
    EXPECT_EQ(RefusedCommandHandlerIds(), refused);
    // The one accepted row runs, and leaves with its owner.
    EXPECT_EQ(ExecuteCommand(CommandId::ShowNextResult), 0);
    EXPECT_EQ(runs, 1);
    ClearRefusedCommandHandlerIds();
}

TEST_F(CommandTable, TheHandlerSeesWhatTriggeredIt)
{
    ASSERT_FALSE(HasFatalFailure());
    QList<QObject*> seen;
    QObject owner;
    ASSERT_TRUE(AddCommandHandlers(&owner, {{CommandId::ShowPrevResult, [&seen] {
                                                 seen.append(CommandTriggerSource());
                                             }}})
                    .isEmpty());
    SetCommandScriptEnabled(CommandId::ShowPrevResult, true);
    main->ui.actionShowPrevResult->setEnabled(true);
    main->ui.actionShowPrevResult->trigger();
    EXPECT_EQ(ExecuteCommand(CommandId::ShowPrevResult), 0);
    EXPECT_EQ(seen, QList<QObject*>({main->ui.actionShowPrevResult, main->ui.actionShowPrevResult}));
    EXPECT_EQ(CommandTriggerSource(), nullptr);
}

} // namespace
