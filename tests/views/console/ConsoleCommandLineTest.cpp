// The command line: history, typed lines, help, disabled commands, and the
// echo of commands from the console and from menus through the listeners.
#include "ConsoleTestSupport.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHelp.h"
#include "commands/ConsoleInterpreter.h"
#include "foundation/AppSettings.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/DiagCatalogue.h"
#include "ui/ConnectAction.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QtTest/qtestkeyboard.h>

#include <memory>

using namespace console_test;

namespace {

// Group path of the stored history. Removing the value and seeding it both go through this one
// path, so the two cannot drift apart.
const QStringList kHistoryGroups{QStringLiteral("AppData"), QStringLiteral("ConsoleWindow")};

// Makes the next console start without a stored history. Call it only while no console exists:
// deleting one saves its history and would bring the value back.
void ForgetHistory()
{
    RemoveAppSetting(MakeAppSettingKey(kHistoryGroups, QStringLiteral("CommandHistory")));
}

// Enters a line through the widget with a real Return key press, so the line edit's own key
// handling is covered, unlike a direct ExecuteCommand call. setText replaces whatever an earlier
// history step left there.
void Type(CConsoleWindow* console, const QString& line)
{
    console->lineEdit->setText(line);
    QTest::keyClick(console->lineEdit, Qt::Key_Return);
}

// keyClick delivers the event before it returns, so the text read here is already the result of
// the key.
QString Press(CConsoleWindow* console, Qt::Key key)
{
    QTest::keyClick(console->lineEdit, key);
    return console->lineEdit->text();
}

} // namespace

// A window whose catalogue actions are wired as every window wires them:
// through the window base, which announces each trigger before and after
// the handler.
class HandlerWindow : public CWindow {
    Q_OBJECT
public:
    HandlerWindow() : CWindow(nullptr, QStringLiteral("HandlerWindow")) {}

    // The name must be in the catalogue, as the id found for it is used without a check. The
    // action is a child of the window and dies with it.
    QAction* AddCommand(const char* name, void (HandlerWindow::*handler)())
    {
        const int id = FindCommandIdByName(QString::fromLatin1(name));
        auto* action = new QAction(this);
        action->setObjectName(GetCommandDefinition(id).actionName);
        action->setText(QString::fromLatin1(name));
        ConnectAction(this, action, this, handler);
        return action;
    }

    int halts = 0;
    int reads = 0;
    // Copied while the handler runs, because the command's stored arguments are emptied once the
    // run is over.
    QStringList readArguments;

public slots:
    // Prints a line of its own so that a test can see whether the echo comes before or after the
    // handler's output.
    void OnHalt()
    {
        ++halts;
        ConsolePrint(QStringLiteral("halt handler ran"), RgbaColor(0, 0, 0), 0);
    }
    // Leaves a result on the command; the echo written after the run shows it as "returns 0x1234".
    void OnReadU32()
    {
        const int id = FindCommandIdByName(QStringLiteral("Target.ReadU32"));
        ++reads;
        readArguments = GetCommandArguments(id);
        SetCommandResult(id, 0x1234);
    }
};

class ConsoleCommandLineTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        window = std::make_unique<HandlerWindow>();
        halt = window->AddCommand("Debug.Halt", &HandlerWindow::OnHalt);
        read = window->AddCommand("Target.ReadU32", &HandlerWindow::OnReadU32);
        // Help.Commands lives in the main window: it calls the console.
        helpOwner = std::make_unique<QObject>();
        auto* help = new QAction(window.get());
        help->setObjectName(GetCommandDefinition(COMMAND_ID_HELP_COMMANDS).actionName);
        // helpOwner is only the context of the connection, which ends when that object is
        // destroyed. The lambda asks for the instance at each trigger instead of capturing the
        // pointer, since some tests delete the console and create another.
        QObject::connect(help, &QAction::triggered, helpOwner.get(), [] {
            CConsoleWindow::Instance()->PrintCommandHelp();
        });
        LinkWidgetActions(window.get());
        // Without this registration the window's handlers still run, but their commands are not
        // echoed.
        console->AddCommandListener(window.get());
    }
    void TearDown() override
    {
        // A test may already have destroyed the window, so it can be null here. Unlinking needs
        // the window alive and therefore comes before the reset.
        if (window)
            UnlinkWidgetActions(window.get());
        window.reset();
        ConsoleTest::TearDown();
    }

    std::unique_ptr<HandlerWindow> window;
    std::unique_ptr<QObject> helpOwner;
    // Owned by the window: both pointers are invalid once it is reset.
    QAction* halt = nullptr;
    QAction* read = nullptr;
};

TEST_F(ConsoleCommandLineTest, HistoryKeepsElevenDistinctEntriesAcrossRestarts)
{
    CConsoleWindow::DeleteInstance(); // saves its history
    ForgetHistory();
    // The old pointer died with the deleted instance, so the fixture's member must be set again.
    console = CConsoleWindow::Instance();
    // A first start offers the stored default "0".
    EXPECT_EQ(console->GetCommandHistory(), QStringList{QStringLiteral("0")});
    EXPECT_EQ(Press(console, Qt::Key_Up), QLatin1String("0"));

    // With the default "0" this makes thirteen entries, newest first. The limit of eleven drops
    // "0" and "line1", leaving line12 down to line2.
    for (int i = 1; i <= 12; ++i)
        console->OnCommandEntered(QStringLiteral("line%1").arg(i));
    // A repeated line moves to the front instead of being added again, so the count stays at
    // eleven and line2 survives.
    console->OnCommandEntered(QStringLiteral("line10"));
    const QStringList expected{"line10", "line12", "line11", "line9", "line8", "line7",
                               "line6",  "line5",  "line4",  "line3", "line2"};
    EXPECT_EQ(console->GetCommandHistory(), expected);

    CConsoleWindow::DeleteInstance();
    console = CConsoleWindow::Instance();
    EXPECT_EQ(console->GetCommandHistory(), expected);
}

TEST_F(ConsoleCommandLineTest, UpAndDownWalkTheHistoryAndWrap)
{
    // The console must go first: its save on deletion would otherwise overwrite the value seeded
    // next.
    CConsoleWindow::DeleteInstance();
    // "#" separates the entries, newest first, and the empty one between the two "#" is dropped
    // when the history is read.
    SetAppSetting(kHistoryGroups, QStringLiteral("CommandHistory"), QStringLiteral("a#b##c"));
    console = CConsoleWindow::Instance();
    ASSERT_EQ(console->GetCommandHistory(), (QStringList{"a", "b", "c"}));

    EXPECT_EQ(Press(console, Qt::Key_Up), QLatin1String("a"));
    EXPECT_EQ(Press(console, Qt::Key_Up), QLatin1String("b"));
    EXPECT_EQ(Press(console, Qt::Key_Up), QLatin1String("c"));
    // The fourth Up wraps from the oldest entry to the newest, and the Down after it wraps back to
    // "c".
    EXPECT_EQ(Press(console, Qt::Key_Up), QLatin1String("a"));
    EXPECT_EQ(Press(console, Qt::Key_Down), QLatin1String("c"));

    // Entering resets the position: Down from a fresh position is the oldest.
    Type(console, QStringLiteral("d"));
    // -1 means that no entry is selected. The history is now d, a, b, c, so Down goes to the last
    // one, "c".
    EXPECT_EQ(console->GetHistoryPosition(), -1);
    EXPECT_TRUE(console->lineEdit->text().isEmpty());
    EXPECT_EQ(Press(console, Qt::Key_Down), QLatin1String("c"));

    // Escape hands the focus to the output and is consumed.
    console->show();
    console->lineEdit->setFocus();
    QTest::keyClick(console->lineEdit, Qt::Key_Escape);
    // A widget has focus only in an active window, which a test run may not get, so an inactive
    // window also passes.
    EXPECT_TRUE(console->textEditor->hasFocus() || !console->isActiveWindow());
}

TEST_F(ConsoleCommandLineTest, TypedLinesAndWhatTheyPrint)
{
    const QString hint = QString::fromLatin1(DiagMessageFormat(171));
    struct Case {
        QString line;
        int result;
        QString lastLine;
    };
    // The global function returns the help as a list of lines; the console's member of the same
    // name prints it.
    const QString helpLast = ::PrintCommandHelp().last();
    // Result 1 means help was shown, 0 that the line was rejected. "help" matches in any case but
    // is not trimmed, so a leading blank makes it unknown. Messages repeat the line without its
    // final semicolon. The quoted "0x10" is a string and is refused as an argument, while a bare
    // number is accepted in a later test.
    const Case cases[] = {
        {QStringLiteral("?"), 1, helpLast},
        {QStringLiteral("help"), 1, helpLast},
        {QStringLiteral("HELP"), 1, helpLast},
        {QStringLiteral(" help"), 0, QStringLiteral(" help: unknown command")},
        {QStringLiteral("   "), 0, QStringLiteral("   : unknown command. ") + hint},
        {QStringLiteral("No.Such();"), 0, QStringLiteral("No.Such(): unknown command")},
        {QStringLiteral("Target.ReadU32(\"0x10\");"), 0,
         QStringLiteral("Target.ReadU32(\"0x10\"): wrong argument type: 0x10")},
    };
    for (const Case& c : cases) {
        console->Clear();
        EXPECT_EQ(console->ExecuteCommand(c.line), c.result) << c.line.toStdString();
        Drain(console);
        // value() yields an empty string for index -1, so a case that prints nothing fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(OutputLines(console).value(OutputLines(console).size() - 1), c.lastLine) << c.line.toStdString();
    }
    EXPECT_EQ(window->halts + window->reads, 0);
}

TEST_F(ConsoleCommandLineTest, HelpIsTheWholeTableInFixedPitch)
{
    console->ExecuteCommand(QStringLiteral("?"));
    Drain(console);
    const QStringList help = ::PrintCommandHelp();
    const QStringList lines = OutputLines(console);
    // ASSERT rather than EXPECT, because the lines below are indexed directly.
    ASSERT_EQ(lines.size(), help.size());
    EXPECT_EQ(lines[0], QString(150, QLatin1Char('-')));
    EXPECT_EQ(lines[1], QLatin1String(" "));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("Command")));
    EXPECT_EQ(lines.mid(3), help.mid(3));
}

TEST_F(ConsoleCommandLineTest, DisabledCommandPrintsItsNameOnly)
{
    const int id = FindCommandIdByName(QStringLiteral("Debug.Halt"));
    SetCommandScriptEnabled(id, false);
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Halt();")), 2);
    // The flag belongs to the command, not to this window, so it is switched back on before the
    // checks. Result 2 sets a disabled command apart from a rejected line, which gives 0.
    SetCommandScriptEnabled(id, true);
    Drain(console);
    EXPECT_EQ(OutputLines(console), QStringList{QStringLiteral("Debug.Halt: Command disabled")});
    EXPECT_EQ(window->halts, 0);
}

TEST_F(ConsoleCommandLineTest, ConsoleAndMenuRunTheSameHandlerWithTheSameEcho)
{
    QMenu menu;
    // The menu does not take ownership of the action, which stays with the window.
    menu.addAction(halt);

    // Echoed at the trigger: the echo comes before what the handler prints.
    Type(console, QStringLiteral("Debug.Halt()"));
    EXPECT_EQ(window->halts, 1);
    menu.actions().first()->trigger();
    EXPECT_EQ(window->halts, 2);
    Drain(console);
    // The typed line had no semicolon, yet its echo equals the menu's: both are written from the
    // trigger, not from the text.
    EXPECT_EQ(OutputLines(console), (QStringList{"Debug.Halt();", "halt handler ran", "Debug.Halt();",
                                                 "halt handler ran"}));

    // Echoed after the run, with the result the handler stored.
    console->Clear();
    Type(console, QStringLiteral("Target.ReadU32 (0x20000000)"));
    EXPECT_EQ(window->reads, 1);
    EXPECT_EQ(window->readArguments, QStringList{QStringLiteral("0x20000000")});
    Drain(console);
    // Here the echo keeps the line as typed, including the blank before the parenthesis, and adds
    // the semicolon and the result.
    EXPECT_EQ(OutputLines(console), QStringList{QStringLiteral("Target.ReadU32 (0x20000000); // returns 0x1234")});
    // The arguments are cleared after the run.
    EXPECT_TRUE(GetCommandArguments(FindCommandIdByName(QStringLiteral("Target.ReadU32"))).isEmpty());
}

TEST_F(ConsoleCommandLineTest, ListenersAreRegisteredOnce)
{
    // SetUp has already added this window, so the second call must change nothing; a duplicate
    // entry would echo each trigger twice.
    console->AddCommandListener(window.get());
    EXPECT_EQ(console->GetCommandListeners().count(window.get()), 1);
    halt->trigger();
    Drain(console);
    EXPECT_EQ(OutputLines(console).count(QStringLiteral("Debug.Halt();")), 1);

    console->RemoveCommandListener(window.get());
    // Removing a listener that is no longer in the list is allowed and has no effect.
    console->RemoveCommandListener(window.get());
    EXPECT_FALSE(console->GetCommandListeners().contains(window.get()));
    console->Clear();
    halt->trigger();
    Drain(console);
    // The handler does not depend on the listeners: its output remains and only the echo is gone.
    EXPECT_EQ(OutputLines(console), QStringList{QStringLiteral("halt handler ran")});

    // A listener that goes away leaves the list.
    console->AddCommandListener(window.get());
    window.reset();
    EXPECT_EQ(console->GetCommandListeners().size(), 1); // the console itself
}

TEST_F(ConsoleCommandLineTest, TheConsolesOwnActionsAreNeverEchoed)
{
    EXPECT_TRUE(console->GetCommandListeners().contains(console));
    console->actionConsoleHelp->trigger();
    Drain(console);
    const QStringList lines = OutputLines(console);
    // The console listens to itself, so an echo of its own action would show up as one line more
    // than the help has.
    EXPECT_EQ(lines.size(), ::PrintCommandHelp().size());
}

#include "ConsoleCommandLineTest.moc"
