// Edit.DisplayFormat on the Cortex-M3 test firmware: the item of the focused
// window first, a window by its title, a variable in every window that shows
// it, and the refusals; Edit.Copy's text on the clipboard.
#include "tests/session/SessionWorld.h"
#include "tests/support/WaitLimit.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "target/TraxoApi.h"
#include "ui/ItemDataRoles.h"
#include "views/data/CSymbolsWindow.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

constexpr int kDisplayFormatLimitMs = qtest_support::WaitLimitMs(60000);

class EditDisplayFormatCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        LoadTraxoApi(qtest_support::binDir());
        session_test::SetUpSessionWorld(device, main, session);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(session_test::ShowMainWindow(main));
        const QString project = dir.filePath(QStringLiteral("format.tqproj"));
        ASSERT_TRUE(session_test::WriteSimulatedProject(project, elf));
        session->OpenProjectAsync(project);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->ProgramFilePath() == elf; }, kDisplayFormatLimitMs));
    }
    void TearDown() override
    {
        if (session)
            session_test::TearDownSessionWorld(device, session);
    }

    // The stored display format of the window's item of that name; -1 when
    // the window shows no such item.
    static int ItemFormat(CWindow* window, const QString& name)
    {
        auto* items = qobject_cast<CModelViewWindow*>(window);
        const QModelIndex item = items ? items->FindItem(name, Qt::CaseSensitive) : QModelIndex();
        return item.isValid() ? item.data(DisplayFormatRole).toInt() : -1;
    }
    // Shows the window and waits until it lists the item.
    bool Shown(CWindow* window, const QString& name)
    {
        main->ActivateDebugWindow(window, false);
        return QTest::qWaitFor([&] { return ItemFormat(window, name) >= 0; }, kDisplayFormatLimitMs);
    }

    QString elf;
    QTemporaryDir dir;
    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
};

} // namespace

TEST_F(EditDisplayFormatCommand, FocusedItemFirstThenWindowTitleThenEveryWindowShowingIt)
{
    using namespace CommandId;
    const QString counter = QStringLiteral("g_counter");
    CWindow* watch = main->watchWindow;
    CWindow* globals = main->globalsWindow;
    ASSERT_NE(watch, nullptr);
    ASSERT_NE(globals, nullptr);
    ASSERT_EQ(ExecuteCommand(WindowAdd, QStringLiteral("Watched Data"), counter), 0);
    ASSERT_TRUE(Shown(watch, counter));
    ASSERT_TRUE(Shown(globals, counter));

    // No debug window focused: every window that shows it.
    main->setFocus();
    EXPECT_EQ(ExecuteCommand(EditDisplayFormat, counter, QStringLiteral("DISPLAY_FORMAT_HEX")), 0);
    EXPECT_EQ(ItemFormat(watch, counter), 16);
    EXPECT_EQ(ItemFormat(globals, counter), 16);

    // The focused window's own item, and no other.
    watch->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->isAncestorOf(QApplication::focusWidget()) || watch->hasFocus(); },
                                kDisplayFormatLimitMs));
    EXPECT_EQ(ExecuteCommand(EditDisplayFormat, counter, QStringLiteral("2")), 0);
    EXPECT_EQ(ItemFormat(watch, counter), 2);
    EXPECT_EQ(ItemFormat(globals, counter), 16);

    struct Refusal {
        QString name;
        QString format;
        QString error;
    };
    for (const Refusal& row : {Refusal{counter, QStringLiteral(", 3"), QStringLiteral("Invalid parameter: 3")},
                               Refusal{counter, QString(), QStringLiteral("Invalid parameter")},
                               Refusal{QStringLiteral("no_such_thing"), QStringLiteral(", 16"),
                                       QStringLiteral("Unknown symbol: no_such_thing")}}) {
        SCOPED_TRACE(row.name.toStdString() + row.format.toStdString());
        const QString output = session_test::ConsoleOutputOf(
            main, QStringLiteral("Edit.DisplayFormat (\"%1\"%2);").arg(row.name, row.format));
        EXPECT_TRUE(output.contains(row.error)) << output.toStdString();
    }
    EXPECT_EQ(ItemFormat(watch, counter), 2);
    EXPECT_EQ(ItemFormat(globals, counter), 16);

    // A window's title sets the window's own format.
    EXPECT_EQ(ExecuteCommand(EditDisplayFormat, QStringLiteral("Global Data"), QStringLiteral("10")), 0);
    EXPECT_EQ(globals->GetDisplayFormat(), 10);
}

TEST_F(EditDisplayFormatCommand, CopyPutsItsTextOnTheClipboard)
{
    EXPECT_EQ(ExecuteCommand(CommandId::EditCopy, QStringLiteral("g_counter = 0x2A")), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("g_counter = 0x2A"));
    // Nothing given: the clipboard is emptied, and nothing is echoed.
    const QString output = session_test::ConsoleOutputOf(main, QStringLiteral("Edit.Copy ();"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_FALSE(output.contains(QLatin1String("Edit.Copy"))) << output.toStdString();
}
