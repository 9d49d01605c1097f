// The window item commands and the watch commands on the main window's
// watched data window: adding, inserting and removing by window name or
// through Watch.*, the errors for an unknown window, a window whose items
// cannot be changed and an empty symbol, and the watch window's own refresh
// rate command.
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "tests/session/SessionWorld.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <gtest/gtest.h>

namespace {

class WatchCommands : public ::testing::Test {
protected:
    void SetUp() override { session_test::SetUpSessionWorld(device, main, session); }
    void TearDown() override { session_test::TearDownSessionWorld(device, session); }

    CWatchWindow* Watch() const { return qobject_cast<CWatchWindow*>(main->watchWindow); }

    QStringList Expressions() const
    {
        QStringList texts;
        for (const CExpression& e : Watch()->GetWatchModel()->expressions)
            texts << e.GetText();
        return texts;
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

TEST_F(WatchCommands, AddInsertAndRemoveReachTheWatchedDataWindow)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(Watch(), nullptr);
    using namespace CommandId;
    EXPECT_EQ(ExecuteCommand(WindowAdd, QStringLiteral("Watched Data"), QStringLiteral("g_counter")), 0);
    EXPECT_TRUE(Watch()->IsOpen());
    EXPECT_EQ(ExecuteCommand(WatchAdd, QStringLiteral("g_mode")), 0);
    EXPECT_EQ(ExecuteCommand(WatchInsert, QStringLiteral("g_state"), QStringLiteral("0")), 0);
    EXPECT_EQ(Expressions(), (QStringList{"g_state", "g_counter", "g_mode"}));
    EXPECT_EQ(ExecuteCommand(WatchRemove, QStringLiteral("g_counter")), 0);
    EXPECT_EQ(Expressions(), (QStringList{"g_state", "g_mode"}));

    EXPECT_EQ(ExecuteCommand(EditRefreshRate, QStringLiteral("g_mode"), QStringLiteral("3")), 0);
    EXPECT_EQ(Watch()->GetWatchModel()->index(1, 0).data(RefreshRateRole).toInt(), 2);
    EXPECT_EQ(ExecuteCommand(EditRefreshRate, QStringLiteral("nothing"), QStringLiteral("1")), -1);

    // A window whose items cannot be changed, one that does not exist, and
    // no symbol: each refused.
    const struct {
        QString window;
        QString symbol;
    } refused[] = {{"Call Stack", "x"}, {"NoSuchWindow", "x"}, {"Watched Data", ""}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.window.toStdString());
        EXPECT_EQ(ExecuteCommand(WindowAdd, r.window, r.symbol), -1);
    }
    EXPECT_EQ(Expressions(), (QStringList{"g_state", "g_mode"}));
}

} // namespace
