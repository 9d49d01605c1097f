// The window item commands and the watch commands on the main window's
// watched data window: adding, inserting and removing by window name or
// through Watch.*, the errors for an unknown window, a window whose items
// cannot be changed and an empty symbol, and the watch window's own refresh
// rate command.
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/RepeatedText.h"
#include "ui/CTreeView.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QtTest/qtestkeyboard.h>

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

// Texts too long or too deep to be an expression (a chain of 100,000 terms
// pasted, one of a million, 20,000 casts) are refused wherever they are
// added: pasted into the window's new-expression row, and by Window.Add,
// Watch.Add and Watch.Insert. Each ends with the reason in the console and
// no row; the window keeps the expressions it held.
TEST_F(WatchCommands, ExpressionsTooComplexAreRefusedWithTheReason)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(session_test::ShowMainWindow(main));
    using namespace CommandId;
    ASSERT_EQ(ExecuteCommand(WatchAdd, QStringLiteral("g_mode")), 0);
    using qtest_support::RepeatedText;
    const QString hundredThousand = RepeatedText("main", "+main", 99999);
    const QString million = RepeatedText("main", "+main", 999999);
    const QString casts = RepeatedText("", "(int)", 20000, "g_mode");
    const auto console = [this] {
        auto* window = qobject_cast<CConsoleWindow*>(main->consoleWindow);
        return window ? window->GetText() : QString();
    };
    const QString reason = QStringLiteral("cannot be watched: expression too complex");
    const auto refusals = [&] { return console().count(reason); };

    // Pasted into the new-expression row, as a person enters it.
    CWatchWindow* watch = Watch();
    main->ActivateDebugWindow(watch, true);
    CWatchDataModel* model = watch->GetWatchModel();
    const QModelIndex entry = watch->MapFromSource(model->index(model->rowCount() - 1, 0));
    ASSERT_TRUE(entry.data(EntryRowRole).toBool());
    watch->GetView()->setFocus();
    watch->GetView()->setCurrentIndex(entry);
    QTest::keyClick(watch->GetView(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no editor on the new-expression row";
    QGuiApplication::clipboard()->setText(hundredThousand);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    // The line takes what it holds (32,767 characters): still 6,554 terms.
    ASSERT_EQ(editor->text(), hundredThousand.left(editor->maxLength()));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusals() == 1; }, qtest_support::WaitLimitMs(60000)))
        << console().right(400).toStdString();
    EXPECT_EQ(Expressions(), QStringList{"g_mode"});

    // By the commands, each failing.
    const struct {
        int id;
        QStringList arguments;
    } commands[] = {
        {WindowAdd, {QStringLiteral("Watched Data"), million}},
        {WatchAdd, {hundredThousand}},
        {WatchInsert, {casts, QStringLiteral("0")}},
    };
    int expected = 1;
    for (const auto& c : commands) {
        SCOPED_TRACE(c.id);
        QVariantList values;
        for (const QString& argument : c.arguments)
            values << argument;
        EXPECT_EQ(ExecuteCommandWithValues(c.id, values), -1);
        ++expected;
        EXPECT_TRUE(QTest::qWaitFor([&] { return refusals() == expected; }, qtest_support::WaitLimitMs(60000)))
            << console().right(400).toStdString();
        EXPECT_EQ(Expressions(), QStringList{"g_mode"});
    }
}

} // namespace
