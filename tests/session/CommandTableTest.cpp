// The command handler table as the program fills it: the main window serves
// its form's rows, it and the session fill them by id, nothing is refused,
// and a served command without handler is refused as not supported instead
// of doing nothing.
#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"
#include "target/CDevice.h"
#include "tests/session/SessionWorld.h"
#include "ui/CToolBar.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <iterator>
#include <tuple>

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

    // The session's handlers leave with it: its rows are then served by
    // nothing, as a row whose handler is still to come would be.
    void WithoutSessionHandlers()
    {
        delete session;
        session = nullptr;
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
        if (id >= 0 && GetCommandAction(id) == action) {
            EXPECT_TRUE(ServedCommandRows().contains(id)) << action->objectName().toStdString();
        }
    }

    // Every row of the catalogue has its handler.
    EXPECT_EQ(NamesOf(CommandIdsWithoutHandler()), QStringList());
}

TEST_F(CommandTable, ACommandWithoutHandlerIsRefusedAsNotSupported)
{
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy announced(main, &CWindow::ActionTriggered);
    // A command with a handler runs between its announcements; the tool
    // bar's check entry runs Toolbar.Show or Toolbar.Close, announced inside.
    const bool hidden = main->ui.toolBarFile->isHidden();
    EXPECT_EQ(ExecuteCommand(CommandId::ToolbarShowFile), 0);
    EXPECT_NE(main->ui.toolBarFile->isHidden(), hidden);
    ASSERT_EQ(announced.count(), 2);
    EXPECT_EQ(announced.at(0).at(0).value<QAction*>(), main->ui.actionToolbarShowFile);
    EXPECT_EQ(announced.at(1).at(0).value<QAction*>(),
              hidden ? main->ui.actionToolbarShow : main->ui.actionToolbarClose);
    announced.clear();

    WithoutSessionHandlers();
    ASSERT_FALSE(HasCommandHandler(CommandId::ProjAddVDXSearchRange));
    SetCommandScriptEnabled(CommandId::ProjAddVDXSearchRange, true);
    EXPECT_EQ(ExecuteCommand(CommandId::ProjAddVDXSearchRange), -1);
    EXPECT_EQ(GetCommandErrorText(CommandId::ProjAddVDXSearchRange), QStringLiteral("Command not supported: Project.AddVDXSearchRange"));
    EXPECT_EQ(GetCommandResult(CommandId::ProjAddVDXSearchRange), -1);
    // From the menu, nothing runs and nothing is announced.
    main->ui.actionProjAddVDXSearchRange->setEnabled(true);
    main->ui.actionProjAddVDXSearchRange->trigger();
    EXPECT_EQ(announced.count(), 0);
}

TEST_F(CommandTable, HandlersForRowsTheTableDoesNotServeAreRefused)
{
    ASSERT_FALSE(HasFatalFailure());
    QObject owner;
    int runs = 0;
    const auto count = [&runs] { ++runs; };
    // A row the main window serves keeps its handler.
    ASSERT_FALSE(main->CommandHandlerRows().isEmpty());
    const int served = main->CommandHandlerRows().first().id;
    WithoutSessionHandlers();
    // Outside the catalogue, a row another window serves, and a row that
    // already has its handler.
    SetCommandScriptEnabled(CommandId::ProjAddVDXSearchRange, true);
    const QList<int> refused = AddCommandHandlers(&owner, {{-1, count},
                                                           {COMMAND_COUNT, count},
                                                           {CommandId::SrcFindNext, count},
                                                           {served, count},
                                                           {CommandId::ProjAddVDXSearchRange, count}});
    EXPECT_EQ(refused, QList<int>({-1, COMMAND_COUNT, CommandId::SrcFindNext, served}));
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
    WithoutSessionHandlers();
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

TEST_F(CommandTable, VdxSearchRangesAreAddedUntilTheDeviceTableIsFull)
{
    ASSERT_FALSE(HasFatalFailure());
    const int id = CommandId::ProjAddVDXSearchRange;
    SetCommandScriptEnabled(id, true);
    EXPECT_EQ(ExecuteCommandWithValues(id, {QStringLiteral("0x20000000"), QStringLiteral("0x100")}), 0);
    // The size is kept modulo 2^32.
    EXPECT_EQ(ExecuteCommandWithValues(id, {QStringLiteral("536870912"), QStringLiteral("0x100000000")}), 0);
    DEVICE_SETTINGS settings = device->GetSettings();
    ASSERT_EQ(settings.VDXSearchRangeCount, 2);
    EXPECT_EQ(settings.VDXSearchRanges[0][0], 0x20000000u);
    EXPECT_EQ(settings.VDXSearchRanges[0][1], 0x100u);
    EXPECT_EQ(settings.VDXSearchRanges[1][1], 0u);

    for (const auto& [address, size, detail] : {std::tuple{"nowhere", "4", "nowhere"}, std::tuple{"0x10", "4k", "4k"}}) {
        I64 result = 0;
        const QString text = session_test::ConsoleOutputOf(main, [&, address = address, size = size] {
            result = ExecuteCommandWithValues(id, {QString::fromLatin1(address), QString::fromLatin1(size)});
        });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(text.contains(QLatin1String(": ") + QLatin1String(detail))) << text.toStdString();
    }
    EXPECT_EQ(device->GetSettings().VDXSearchRangeCount, 2);

    // A full table drops the range without a command error and without
    // writing past its end.
    const int capacity = int(std::size(settings.VDXSearchRanges));
    for (int i = 2; i < capacity; ++i)
        ASSERT_EQ(ExecuteCommandWithValues(id, {QString::number(0x1000 * i), QStringLiteral("16")}), 0);
    EXPECT_EQ(ExecuteCommandWithValues(id, {QStringLiteral("0x30000000"), QStringLiteral("16")}), 0);
    settings = device->GetSettings();
    EXPECT_EQ(settings.VDXSearchRangeCount, capacity);
    EXPECT_EQ(settings.VDXSearchRanges[capacity - 1][0], U64(0x1000 * (capacity - 1)));
}

} // namespace
