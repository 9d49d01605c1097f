// The Window, Toolbar, Util and Script commands on the main window without a
// target: windows closed, cleared and formatted by name, docking of the
// focused window, full-screen mode and its return to the layout before,
// the wait for updating windows, tool bars by title, the sleep's limits,
// console lines and constants defined at run time; and every command of the
// group run once from the console with good and bad arguments.
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ConsoleInterpreter.h"
#include "commands/ScriptConstants.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/TextHelpers.h"
#include "mainwindow/ProbePanel.h"
#include "tests/session/SessionWorld.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/NotApplicable.h"
#include "ui/CDockWindow.h"
#include "ui/CToolBar.h"
#include "views/data/CWatchDataModel.h"
#include "views/data/CWatchWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QtTest/qtestsystem.h>

#include <gtest/gtest.h>

namespace {

// The tests run window, toolbar, utility and script commands, by id or as typed console lines, and
// judge them by return value, by the state of the widgets and by the console's error line. Console
// output is collected in this one static list, which the fixture's receiver fills and ErrorLineOf
// searches. An old error stays in it until the list is cleared, so a test clears it before a
// command whose error could be mistaken for an earlier one.
QStringList& WindowCommandConsole()
{
    static QStringList lines;
    return lines;
}

// Takes the URLs the desktop would open, so that no browser starts.
class WindowCommandUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as a string in SetUp, so it has to stay a
    // slot that takes a QUrl. Renaming it would still compile.
    void Open(const QUrl& url) { urls.append(url); }
};

// Sets up the session world, then diverts console lines to the static list and desktop URLs to the
// catcher. TearDown undoes both diversions before the session goes, so that nothing process-wide
// still points at this fixture.
class WindowCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        session_test::SetUpSessionWorld(device, main, session);
        WindowCommandConsole().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { WindowCommandConsole().append(text); });
        // Web and file links are both diverted, so a command that wrongly opened either would be
        // recorded in the catcher instead of starting a program.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "Open");
    }
    void TearDown() override
    {
        // The catcher is a member and dies with the fixture, so its schemes must be released here.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        SetConsoleLineReceiver(nullptr);
        session_test::TearDownSessionWorld(device, session);
    }

    CWindow* Named(const char* name) const { return main->FindWindowByTitle(QString::fromLatin1(name), false); }
    // Asks isHidden and not isVisible: a dock inside a main window that is not on screen is never
    // visible, but counts as hidden only when it was closed itself. A window without a dock counts
    // as not shown.
    static bool DockShown(CWindow* window) { return window->GetDock() && !window->GetDock()->isHidden(); }

    // The console's error line for a command, empty when none.
    static QString ErrorLineOf(const QString& command)
    {
        // Searches from the newest line back, so the latest failure of a command wins.
        for (qsizetype i = WindowCommandConsole().size() - 1; i >= 0; --i) {
            const QString& line = WindowCommandConsole()[i];
            // An error line has the call, its closing parenthesis and then a colon with the
            // reason. A plain echo of the call lacks the colon and is passed over.
            if (line.contains(command) && line.contains(QLatin1String("): ")))
                return line;
        }
        return {};
    }

    CDevice* device = nullptr;
    CMainWindow* main = nullptr;
    CSessionHandlers* session = nullptr;
    WindowCommandUrlCatcher urls;
};

TEST_F(WindowCommands, CloseAndCloseAllHideWhatIsOpenButNeverTheSourceWindow)
{
    ASSERT_FALSE(HasFatalFailure());
    using namespace CommandId;
    CWindow* callStack = Named("Call Stack");
    CWindow* functions = Named("Functions");
    ASSERT_NE(callStack, nullptr);
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(ExecuteCommand(WindowShow, QStringLiteral("Call Stack")), 0);
    EXPECT_EQ(ExecuteCommand(WindowShow, QStringLiteral("Functions")), 0);
    ASSERT_TRUE(DockShown(callStack));

    EXPECT_EQ(ExecuteCommand(WindowClose, QStringLiteral("Call Stack")), 0);
    EXPECT_FALSE(DockShown(callStack));
    // A closed window is not found by Close: only visible ones are.
    ExecuteCommand(WindowClose, QStringLiteral("Call Stack"));
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Window.Close")).endsWith(QLatin1String(": Unknown window")))
        << WindowCommandConsole().join('\n').toStdString();
    // The source window stays, without an error.
    main->sourceWindow->setVisible(true);
    // Drops the Window.Close error provoked just before, which the next ErrorLineOf would
    // otherwise find.
    WindowCommandConsole().clear();
    EXPECT_EQ(ExecuteCommand(WindowClose, main->sourceWindow->GetName()), 0);
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Window.Close")).isEmpty());
    EXPECT_FALSE(main->sourceWindow->isHidden());

    EXPECT_EQ(ExecuteCommand(WindowCloseAll), 0);
    EXPECT_FALSE(DockShown(functions));
    for (CWindow* w : main->Windows()) {
        // The list may hold null entries, and it may hold the main window itself. The source
        // window is left out because closing all windows spares it.
        if (w && w != main && w != main->sourceWindow) {
            EXPECT_FALSE(DockShown(w)) << w->GetName().toStdString();
        }
    }
}

TEST_F(WindowCommands, UndockAndDockTheFocusedWindow)
{
    ASSERT_FALSE(HasFatalFailure());
    main->show();
    main->activateWindow();
    CWindow* callStack = Named("Call Stack");
    ASSERT_EQ(ExecuteCommand(CommandId::WindowShow, QStringLiteral("Call Stack"), QStringLiteral("1")), 0);
    callStack->setFocus();
    // Docking commands act on the window with the focus, so a platform that gives none within two
    // seconds cannot run this test, and it is skipped.
    if (!QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000))
        QUELT_SKIP_NOT_APPLICABLE("the platform gives no keyboard focus");
    QWidget* focused = QApplication::focusWidget();
    // The focus may sit on a widget inside the call stack window, so the walk goes up the parents
    // until it meets the window or runs out, which leaves null and fails the next check.
    while (focused && focused != callStack)
        focused = focused->parentWidget();
    ASSERT_EQ(focused, callStack);

    // The command names no window and takes the focused one.
    EXPECT_EQ(ExecuteCommand(CommandId::WindowUndock), 0);
    EXPECT_TRUE(callStack->GetDock()->isFloating());
    // Floating, it takes the focus as a window of its own.
    callStack->activateWindow();
    callStack->setFocus();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A widget is not its own ancestor, so focus on the window itself needs the second
            // comparison.
            return callStack->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == callStack;
        },
        2000));
    EXPECT_EQ(ExecuteCommand(CommandId::WindowDock), 0);
    EXPECT_FALSE(callStack->GetDock()->isFloating());
}

TEST_F(WindowCommands, ItemWindowsAreClearedAndFormattedByName)
{
    ASSERT_FALSE(HasFatalFailure());
    using namespace CommandId;
    auto* watch = qobject_cast<CWatchWindow*>(main->watchWindow);
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(ExecuteCommand(WindowAdd, QStringLiteral("Watched Data"), QStringLiteral("g_counter")), 0);
    ASSERT_EQ(watch->GetWatchModel()->expressions.size(), 1);

    // The format can be given by name or by number: the name for hex sets 16, and the text "2"
    // sets 2.
    EXPECT_EQ(ExecuteCommand(WindowSetDisplayFormat, QStringLiteral("Watched Data"),
                             QStringLiteral("DISPLAY_FORMAT_HEX")),
              0);
    EXPECT_EQ(watch->GetDisplayFormat(), 16);
    EXPECT_EQ(ExecuteCommand(WindowSetDisplayFormat, QStringLiteral("Watched Data"), QStringLiteral("2")), 0);
    EXPECT_EQ(watch->GetDisplayFormat(), 2);
    // 3 is not an accepted format. The call fails, and the 2 set before stays in effect.
    EXPECT_EQ(ExecuteCommand(WindowSetDisplayFormat, QStringLiteral("Watched Data"), QStringLiteral("3")), -1);
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Window.SetDisplayFormat")).endsWith(QLatin1String(": Invalid parameter: 3")));
    EXPECT_EQ(watch->GetDisplayFormat(), 2);

    // The call stack's rows are not the user's: it is not cleared. (A
    // one-argument call's error line carries no detail.)
    ExecuteCommand(WindowClear, QStringLiteral("Call Stack"));
    EXPECT_TRUE(
        ErrorLineOf(QStringLiteral("Window.Clear")).endsWith(QLatin1String(": Invalid parameter")));
    EXPECT_EQ(ExecuteCommand(WindowClear, QStringLiteral("Watched Data")), 0);
    EXPECT_TRUE(watch->GetWatchModel()->expressions.isEmpty());
}

TEST_F(WindowCommands, FullScreenTwiceReturnsToTheLayoutBefore)
{
    ASSERT_FALSE(HasFatalFailure());
    using namespace CommandId;
    main->show();
    main->resize(900, 600);
    ASSERT_FALSE(main->isFullScreen());
    // Taken after the resize and before full-screen mode, so that it describes exactly the layout
    // to come back to. Both calls use version 0, otherwise the byte comparison below could not
    // match.
    const QByteArray state = main->saveState(0);

    EXPECT_EQ(ExecuteCommand(WindowShowFullScreen), 0);
    EXPECT_TRUE(main->isFullScreen());
    // Without an argument the command toggles, but "on" sets the mode. Given while already full
    // screen it must change nothing, and it must not replace the remembered layout with the
    // full-screen one, which the comparison at the end would show.
    EXPECT_EQ(ExecuteCommand(WindowShowFullScreen, QStringLiteral("on")), 0);
    EXPECT_TRUE(main->isFullScreen());
    EXPECT_EQ(ExecuteCommand(WindowShowFullScreen), 0);
    EXPECT_FALSE(main->isFullScreen());
    EXPECT_EQ(main->saveState(0), state);

    ExecuteCommand(WindowShowFullScreen, QStringLiteral("sideways"));
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Window.ShowFullScreen")).endsWith(QLatin1String(": Invalid parameter")));
    EXPECT_FALSE(main->isFullScreen());
}

TEST_F(WindowCommands, AWindowNotBuiltYetSaysSoInsteadOfShowingAnEmptyPane)
{
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"Timeline", "Data Sampling", "Power Sampling", "Find Results"}) {
        SCOPED_TRACE(name);
        CWindow* window = Named(name);
        ASSERT_NE(window, nullptr);
        // A window whose meta object is that of CWindow itself has no class of its own behind it
        // and is a mere placeholder.
        const bool standIn = window->metaObject() == &CWindow::staticMetaObject;
        WindowCommandConsole().clear();
        ExecuteCommand(CommandId::WindowShow, QString::fromLatin1(name));
        // Both outcomes are compared with the flag, so the test holds for either kind: a
        // placeholder reports the error and stays hidden, a real window shows and reports no such
        // error.
        EXPECT_EQ(ErrorLineOf(QStringLiteral("Window.Show")).endsWith(QLatin1String(": Window not available")), standIn)
            << WindowCommandConsole().join('\n').toStdString();
        EXPECT_EQ(DockShown(window), !standIn);
    }
}

TEST_F(WindowCommands, TheProbePanelOpensOnlyWebAddresses)
{
    ASSERT_FALSE(HasFatalFailure());
    // Our probe library serves no panel: the command says so, and the
    // browser is not sent to the default address where nothing answers.
    ASSERT_FALSE(ProbeLibraryServesControlPanel());
    WindowCommandConsole().clear();
    EXPECT_EQ(ExecuteCommand(CommandId::WindowShow, QStringLiteral("Traxo Control Panel")), -1);
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Window.Show")).endsWith(QLatin1String(": The probe library has no web control panel")))
        << WindowCommandConsole().join('\n').toStdString();
    EXPECT_TRUE(urls.urls.isEmpty());
    // Only web addresses are ever opened.
    const struct {
        const char* address;
        bool opens;
    } cases[] = {{"http://localhost:19080", true}, {"HTTPS://probe.local/panel", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}, {"/usr/bin/xterm", false}, {"http://", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(!ProbePanelUrl(QString::fromLatin1(c.address)).isEmpty(), c.opens);
    }
}

TEST_F(WindowCommands, ToolBarsByTitle)
{
    ASSERT_FALSE(HasFatalFailure());
    using namespace CommandId;
    CToolBar* debug = main->ui.toolBarDebug;
    ASSERT_EQ(ExecuteCommand(ToolbarClose, QStringLiteral("Debug")), 0);
    EXPECT_TRUE(debug->isHidden());
    const struct {
        QString title;
        // Quotes around a title are accepted, but its letter case must match: "debug" does not
        // find the bar "Debug".
        bool found;
    } cases[] = {{"Debug", true}, {"\"Debug\"", true}, {"debug", false}, {"No Such Bar", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Hidden again for each case, so that a visible bar can only come from the call under
        // test.
        debug->hide();
        WindowCommandConsole().clear();
        ExecuteCommand(ToolbarShow, c.title);
        EXPECT_EQ(!debug->isHidden(), c.found);
        const QString error = ErrorLineOf(QStringLiteral("Toolbar.Show"));
        EXPECT_EQ(error.endsWith(QStringLiteral(": Unknown toolbar")), !c.found)
            << error.toStdString();
    }
    // The View menu's check entries run the same commands.
    debug->show();
    // setChecked does not emit triggered, so this only prepares the entry. The trigger on the next
    // line then flips it to unchecked and runs the close.
    main->ui.actionToolbarShowDebug->setChecked(true);
    main->ui.actionToolbarShowDebug->trigger();
    EXPECT_TRUE(debug->isHidden());
    EXPECT_FALSE(main->ui.actionToolbarShowDebug->isChecked());
}

TEST_F(WindowCommands, SleepWaitsAndRefusesWhatIsNoNumber)
{
    ASSERT_FALSE(HasFatalFailure());
    using namespace CommandId;
    ExecuteCommand(UtilSleep, QStringLiteral("abc"));
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Util.Sleep")).endsWith(QLatin1String(": Not a number")));
    WindowCommandConsole().clear();
    // A negative number gets the same error as text that is no number at all.
    ExecuteCommand(UtilSleep, QStringLiteral("-5"));
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Util.Sleep")).endsWith(QLatin1String(": Not a number")));
    // Events keep running while it waits.
    bool fired = false;
    // Due after 5 ms, well inside the sleep of 0x28 = 40 ms. It can fire only if the sleep handles
    // events instead of blocking the thread.
    QTimer::singleShot(5, [&fired] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ExecuteCommand(UtilSleep, QStringLiteral("0x28")), 0);
    EXPECT_GE(clock.elapsed(), 40);
    EXPECT_TRUE(fired);
    // A closing main window ends a long wait at once.
    session->SetMainWindowClosing(true);
    clock.restart();
    EXPECT_EQ(ExecuteCommand(UtilSleep, QStringLiteral("1000000")), 0);
    // The requested sleep is 1,000,000 ms, nearly 17 minutes. The bound of 6 minutes leaves a slow
    // machine ample room and still tells an early end from a full wait.
    EXPECT_LT(clock.elapsed(), 360000);
    // Put back so that the teardown does not run with the window marked as closing.
    session->SetMainWindowClosing(false);
}

TEST_F(WindowCommands, LogLinesAndConstants)
{
    ASSERT_FALSE(HasFatalFailure());
    using namespace CommandId;
    EXPECT_EQ(ExecuteCommand(UtilLog, QStringLiteral("hello there")), 0);
    EXPECT_EQ(ExecuteCommand(UtilLogHex, QStringLiteral("value: "), QStringLiteral("0x2A")), 0);
    EXPECT_TRUE(WindowCommandConsole().contains(QStringLiteral("hello there")));
    EXPECT_TRUE(WindowCommandConsole().contains(QStringLiteral("value: 0x2A")));
    EXPECT_TRUE(AreCommandArgumentsCleared(UtilLog));

    // A name of 200 characters is defined by its first 127.
    const QString longName = QStringLiteral("K").repeated(200);
    EXPECT_EQ(ExecuteCommand(ScriptDefineConst, longName, QStringLiteral("0x15")), 0);
    I64 value = 0;
    // The lookup uses the shortened name, and 0x15 gives 21.
    EXPECT_TRUE(LookupScriptConstantValue(longName.left(127), &value));
    EXPECT_EQ(value, 21);
    EXPECT_EQ(ExecuteCommand(ScriptDefineConst, QStringLiteral("BAD_ONE"), QStringLiteral("(((")), -1);
    EXPECT_TRUE(ErrorLineOf(QStringLiteral("Script.DefineConst")).endsWith(QLatin1String(": Invalid parameter: (((")));
    // A definition that fails leaves no constant behind, not even one with a default value.
    EXPECT_FALSE(LookupScriptConstantValue(QStringLiteral("BAD_ONE"), &value));

    // Without a function name only the log says so.
    WindowCommandConsole().clear();
    // The call counts as successful although nothing was run, so the console text is the only sign
    // of the missing name.
    EXPECT_EQ(ExecuteCommand(ScriptExec), 0);
    EXPECT_TRUE(WindowCommandConsole().join('\n').contains(QLatin1String("Script.Exec: no function name given")))
        << WindowCommandConsole().join('\n').toStdString();
}

TEST_F(WindowCommands, WaitForUpdateReturnsWhenNothingUpdates)
{
    ASSERT_FALSE(HasFatalFailure());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ExecuteCommand(CommandId::WindowWaitForUpdate, QStringLiteral("0")), 0);
    EXPECT_EQ(ExecuteCommand(CommandId::WindowWaitForUpdate, QStringLiteral("100")), 0);
    // Text that is no number is not an error here, unlike with Util.Sleep: the command still
    // returns 0.
    EXPECT_EQ(ExecuteCommand(CommandId::WindowWaitForUpdate, QStringLiteral("soon")), 0);
}

// Every command of the group once from the console, with good and bad
// arguments: each runs (none crashes) and says what it did.
TEST_F(WindowCommands, EveryCommandFromTheConsole)
{
    ASSERT_FALSE(HasFatalFailure());
    // The rows run in order on one session, and some build on earlier ones: g_mode is inserted
    // before it is removed, and the snapshot value at 0x100 is saved before it is read. Nothing is
    // ever saved at 0x200, which is why reading it fails. Keep that order when adding rows.
    const struct {
        const char* line;
        const char* error; // text of the error line, null when none
    } cases[] = {
        {"Window.Show(\"Call Stack\")", nullptr},
        {"Window.Show(\"Nowhere\")", "Unknown window"},
        {"Window.Close(\"Call Stack\")", nullptr},
        {"Window.Close(\"Nowhere\")", "Unknown window"},
        {"Window.CloseAll()", nullptr},
        {"Window.SetDisplayFormat(\"Watched Data\", 10)", nullptr},
        {"Window.SetDisplayFormat(\"Watched Data\", 7)", "Invalid parameter"},
        {"Window.SetDisplayFormat(\"Nowhere\", 10)", "Unknown window"},
        {"Window.Add(\"Watched Data\", \"g_counter\")", nullptr},
        {"Window.Add(\"Call Stack\", \"g_counter\")", "Invalid parameter"},
        {"Window.Insert(\"Watched Data\", \"g_mode\", 0)", nullptr},
        {"Window.Remove(\"Watched Data\", \"g_mode\")", nullptr},
        {"Window.Remove(\"Nowhere\", \"g_mode\")", "Unknown window"},
        {"Window.Clear(\"Watched Data\")", nullptr},
        {"Window.Clear(\"Call Stack\")", "Invalid parameter"},
        {"Window.ExpandAll(\"Watched Data\")", nullptr},
        {"Window.ExpandAll(\"Nowhere\")", "Unknown window"},
        {"Window.CollapseAll(\"Watched Data\")", nullptr},
        {"Window.CollapseAll(\"Nowhere\")", "Unknown window"},
        {"Window.ShowFullScreen(\"maybe\")", "Invalid parameter"},
        {"Window.WaitForUpdateComplete(10)", nullptr},
        {"Toolbar.Show(\"File\")", nullptr},
        {"Toolbar.Close(\"file\")", "Unknown toolbar"},
        {"Util.Sleep(1)", nullptr},
        {"Util.Sleep(\"abc\")", "Not a number"},
        {"Util.Log(\"text\")", nullptr},
        {"Util.LogHex(\"v=\", 16)", nullptr},
        {"Script.DefineConst(\"TABLE_CONST\", \"2\")", nullptr},
        {"Script.DefineConst(\"TABLE_CONST2\", \")\")", "Invalid parameter"},
        {"Script.Exec(\"no_such_function\", 1)", "Check for valid command syntax"},
        {"Snapshot.SaveU32(0x100, 0x5A)", nullptr},
        {"Snapshot.SaveReg(\"NoSuchRegister\")", "Invalid parameter"},
        {"Snapshot.ReadU32(0x100)", nullptr},
        {"Snapshot.ReadU32(0x200)", "snapshot does not contain 32 bit integer value @ 0x200"},
        {"Snapshot.LoadU32(0x200)", "snapshot does not contain 32 bit integer value @ 0x200"},
        {"Snapshot.ReadReg(\"NoSuchRegister\")", "snapshot does not contain data for register NoSuchRegister"},
        {"Snapshot.LoadReg(\"NoSuchRegister\")", "snapshot does not contain data for register NoSuchRegister"},
        {"Trace.EnablePoint(\"0x100\")", "Tracepoint not set"},
        {"Trace.DisablePoint(\"0x100\")", "Tracepoint not set"},
        {"Trace.ClearPoint(\"0x100\")", "Tracepoint not set"},
        {"Trace.ClearAllPoints()", nullptr},
        {"Trace.Reset()", nullptr},
        {"OS.AddContextSwitchSymbol(\"vTaskSwitchContext\")", nullptr},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromLatin1(c.line);
        SCOPED_TRACE(c.line);
        WindowCommandConsole().clear();
        const int ran = ExecuteConsoleLine(line);
        // Rows that expect an error must pass this too, so a nonzero result means that the line
        // was run and not that the command succeeded.
        EXPECT_NE(ran, 0) << WindowCommandConsole().join('\n').toStdString();
        // The name up to the parenthesis, such as "Window.Show", is what both the error search and
        // the echo check look for.
        const QString command = line.left(line.indexOf(u'('));
        const QString error = ErrorLineOf(command);
        if (c.error) {
            // Compares by containment, since the reason may be followed by detail, as in "Invalid
            // parameter: 3".
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << WindowCommandConsole().join('\n').toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
        // The call is echoed unless it logs its own line.
        if (!command.startsWith(QLatin1String("Util.Log"))) {
            EXPECT_TRUE(WindowCommandConsole().join('\n').contains(command))
                << WindowCommandConsole().join('\n').toStdString();
        }
    }
    // The one value read back is the one saved.
    EXPECT_EQ(ExecuteCommand(CommandId::SnapshotReadU32, QStringLiteral("0x100")), 0x5A);
}

} // namespace

#include "WindowCommandsTest.moc"
