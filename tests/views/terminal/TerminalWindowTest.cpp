// The terminal window without a target: the data limit, control
// characters, the reset separator, the log file, the input line's keys and
// history, waiting for semihosting input and cancelling it, and the
// operations the semihosting service answers without reading the target.
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "target/semihost/CSemiHost.h"
#include "target/semihost/SemihostSettings.h"
#include "views/terminal/CTerminalWindow.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

// Drives the one shared terminal window through its own calls and through key events sent to its
// input line, then checks its text and the console lines it caused. A receiver appends each
// console line to this list. List, window and preferences outlive a single test, so the fixture
// empties the first two before a test and puts three preferences back after it; tests that change
// other settings restore them themselves. Semihosting cases go through CSemiHost, where a read
// leaves the window waiting until a key ends it.
QStringList g_terminalLog;

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitSysVarStorage();
        g_terminalLog.clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { g_terminalLog.append(text); });
        window = CTerminalWindow::Instance();
        window->Clear();
    }
    // Preferences are shared by all tests of the process, so a value left behind, such as the data
    // limit of 1, would change the tests that follow.
    void TearDown() override
    {
        SetConsoleLineReceiver(nullptr);
        SysVarSetValue(SysVarAt(PREF_TERMINAL_DATA_LIMIT), 10000, false);
        SysVarSetValue(SysVarAt(PREF_TERMINAL_NO_CONTROL_CHARS), 1, false);
        SysVarSetValue(SysVarAt(PREF_TERMINAL_CLEAR_ON_RESET), 0, false);
        window->UpdateActions();
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int LoggedCount(const QString& text) const
    {
        int n = 0;
        for (const QString& line : g_terminalLog)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    // sendEvent delivers the press at once and does not take ownership, so the event can live on
    // the stack and its effect is there when the call returns.
    void Key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window->ui.lineEdit, &press);
    }
    CTerminalWindow* window = nullptr;
};

TEST_F(TerminalWindow, OutputStopsAtTheDataLimitUntilCleared)
{
    SysVarSetValue(SysVarAt(PREF_TERMINAL_DATA_LIMIT), 1, false);
    // 600 characters count as 1200, two bytes for each UTF-16 unit. The text that crosses the
    // limit is still shown whole and raises the warning; only what follows is dropped.
    window->AddText(QString(600, QLatin1Char('a')));
    EXPECT_EQ(window->GetText().size(), 600);
    EXPECT_EQ(window->OutputSize(), 1200u);
    EXPECT_EQ(LoggedCount(QStringLiteral("Terminal output dropped: data limit reached")), 1);
    window->AddText(QStringLiteral("dropped"));
    EXPECT_EQ(window->GetText().size(), 600);
    EXPECT_EQ(LoggedCount(QStringLiteral("Terminal output dropped")), 1) << "one warning only";
    window->Clear();
    window->AddText(QStringLiteral("again"));
    EXPECT_EQ(window->GetText(), QStringLiteral("again"));
}

TEST_F(TerminalWindow, ControlCharactersAreStrippedUnlessAllowed)
{
    // Of the escape sequence only the ESC character itself goes, so its printable rest "[0m"
    // stays. Tab and line feed are kept, the carriage return is not.
    window->AddText(QStringLiteral("a\x01\x1b[0mb\tc\r\n"));
    EXPECT_EQ(window->GetText(), QStringLiteral("a[0mb\tc\n"));
    window->Clear();
    SysVarSetValue(SysVarAt(PREF_TERMINAL_NO_CONTROL_CHARS), 0, false);
    window->AddText(QStringLiteral("a\x01z"));
    EXPECT_EQ(window->GetText(), QStringLiteral("a\x01z"));
}

TEST_F(TerminalWindow, ResetsAndRunsToTheSymbolMarkTheOutput)
{
    const QString separator = QStringLiteral("TARGET RESET");
    window->OnDeviceResetDone(0x100, RM_RESET_HALT);
    EXPECT_EQ(window->GetText().count(separator), 1);
    window->OnDeviceResetDone(0x100, RESET_MODES(1));
    EXPECT_EQ(window->GetText().count(separator), 1) << "only a reset that halts";
    window->OnDeviceRunToSymbolDone(0x200);
    EXPECT_EQ(window->GetText().count(separator), 2);

    SysVarSetValue(SysVarAt(PREF_TERMINAL_CLEAR_ON_RESET), 1, false);
    window->UpdateActions();
    // With this preference the two marks from above are wiped and the reset adds no new one.
    window->OnDeviceResetDone(0x100, RM_RESET_HALT);
    EXPECT_TRUE(window->IsEmpty());
}

TEST_F(TerminalWindow, TheLogFileHoldsWhatWasShown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terminal.log"));
    window->SetLogFile(path);
    EXPECT_EQ(LoggedCount(QStringLiteral("Logging terminal content to ") + path), 1);
    window->AddText(QStringLiteral("first\n"));
    window->AddErrorText(QStringLiteral("second\x01\n"));
    // An empty path ends the logging; the file is read only after that.
    window->SetLogFile(QString());
    window->AddText(QStringLiteral("not logged\n"));
    EXPECT_EQ(LoggedCount(QStringLiteral("Logging disabled")), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The error text loses its control character in the file too, and both kinds of text keep
    // their order.
    EXPECT_EQ(file.readAll(), QByteArray("first\nsecond\n"));
}

TEST_F(TerminalWindow, InputLineKeepsAHistory)
{
    for (const char* line : {"one", "two", "three"}) {
        window->ui.lineEdit->setText(QLatin1String(line));
        Key(Qt::Key_Return);
        EXPECT_TRUE(window->ui.lineEdit->text().isEmpty());
    }
    // The whole list is compared, so no line entered earlier may still be in the history.
    EXPECT_EQ(window->InputHistory(), (QStringList{"one", "two", "three"}));
    // After three lines the position is past the newest one. Up gives three, then two; Down goes
    // back to three, and the next Down runs past the end to one.
    Key(Qt::Key_Up);
    EXPECT_EQ(window->ui.lineEdit->text(), QStringLiteral("three"));
    Key(Qt::Key_Up);
    EXPECT_EQ(window->ui.lineEdit->text(), QStringLiteral("two"));
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(window->ui.lineEdit->text(), QStringLiteral("one")) << "wraps round";
}

TEST_F(TerminalWindow, EscapeCancelsAWaitingSemihostingRead)
{
    CSemiHost* host = CSemiHost::Instance();
    window->WaitForInput();
    EXPECT_TRUE(window->IsWaitingForInput());
    EXPECT_TRUE(window->IsEscapeKeyOpActive());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window->IsWaitingForInput());
    EXPECT_EQ(host->CurrentOperation(), -1);
    // A line while nothing waits goes to VDX, not to the service.
    window->ui.lineEdit->setText(QStringLiteral("x"));
    Key(Qt::Key_Return);
    EXPECT_FALSE(window->IsWaitingForInput());
}

TEST_F(TerminalWindow, InputLinesEndAsThePreferencesSay)
{
    // The preference starts at LF, without a zero.
    EXPECT_EQ(TerminalInputBytes(QStringLiteral("abc def")), QByteArray("abc def\n"));
    const struct {
        U64 lineEnd; // Windows, Unix, Mac, none
        U64 zero;
        // Bytes with a zero need their length given, as QByteArray would otherwise stop there: 7
        // characters, a line feed and the zero make 9. The zero comes after the line end.
        QByteArray bytes;
    } cases[] = {
        {0, 0, QByteArray("abc def\r\n")}, {1, 0, QByteArray("abc def\n")},
        {2, 0, QByteArray("abc def\r")},    {3, 0, QByteArray("abc def")},
        {1, 1, QByteArray("abc def\n\0", 9)}, {3, 1, QByteArray("abc def\0", 8)},
    };
    for (const auto& c : cases) {
        SysVarSetValue(SysVarAt(PREF_TERMINAL_EOL_FORMAT), c.lineEnd, false);
        SysVarSetValue(SysVarAt(PREF_TERMINAL_ZERO_TERM_INPUT), c.zero, false);
        EXPECT_EQ(TerminalInputBytes(QStringLiteral("abc def")), c.bytes) << c.lineEnd << " " << c.zero;
    }
    // TearDown does not restore these two preferences.
    SysVarSetValue(SysVarAt(PREF_TERMINAL_EOL_FORMAT), 1, false);
    SysVarSetValue(SysVarAt(PREF_TERMINAL_ZERO_TERM_INPUT), 0, false);
}

TEST_F(TerminalWindow, AWaitingSemihostingReadGetsTheLineEndOfEnter)
{
    // A character read (SYS_READC) taken from the terminal: Enter on an
    // empty line is the line end the preference names, not the end of
    // input.
    CSemiHost* host = CSemiHost::Instance();
    SetSemihostSettingValue("InputViaTerminal", 1);
    // LF is character 10 and CR is 13. One read takes a single character, so the Windows ending CR
    // LF also yields 13.
    const struct {
        U64 lineEnd;
        const char* result;
    } cases[] = {{1, "result code 10"}, {0, "result code 13"}, {2, "result code 13"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        SysVarSetValue(SysVarAt(PREF_TERMINAL_EOL_FORMAT), c.lineEnd, false);
        host->Dispatch(0x07, 0);
        ASSERT_TRUE(window->IsWaitingForInput());
        // Drops what the dispatch logged, so that only the answer to Enter is counted.
        g_terminalLog.clear();
        window->ui.lineEdit->clear();
        Key(Qt::Key_Return);
        EXPECT_FALSE(window->IsWaitingForInput());
        EXPECT_EQ(LoggedCount(QLatin1String(c.result)), 1) << g_terminalLog.join(u'\n').toStdString();
    }
    SysVarSetValue(SysVarAt(PREF_TERMINAL_EOL_FORMAT), 1, false);
    RemoveSemihostSetting("InputViaTerminal");
}

TEST_F(TerminalWindow, OperationsAnsweredWithoutTheTarget)
{
    CSemiHost* host = CSemiHost::Instance();
    // The log gives an unsupported number in decimal: 0x17 appears as 23 and 0x21 as 33. The
    // parameter 0 is enough, since none of these operations reads the target.
    const struct {
        U64 operation;
        const char* line;
    } cases[] = {
        {0x17, "unsupported semihosting opcode 23"},
        {0x21, "unsupported semihosting opcode 33"},
        {0x0D, "Command SYS_TMPNAM failed: declined for security reasons."},
        {0x12, "Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. Declined "
                "for security reasons."},
        {0x30, "Command SYS_ELAPSED failed: command is not supported."},
        {0x16, "Command SYS_HeapInfo not implemented."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        g_terminalLog.clear();
        host->Dispatch(c.operation, 0);
        EXPECT_EQ(LoggedCount(QLatin1String(c.line)), 1);
        EXPECT_EQ(host->CurrentOperation(), -1) << "answered, never left waiting";
    }
}

TEST_F(TerminalWindow, Screenshot)
{
    window->resize(520, 220);
    window->show();
    window->AddText(QStringLiteral("Semihosting test: 42 words 0xbeef\nSecond line\n"));
    window->AddErrorText(QStringLiteral("written to stderr\n"));
    window->WaitForInput();
    qtest_support::saveScreenshot(window, QStringLiteral("terminal"), QStringLiteral("waiting_for_input"));
    // The window is shared, so it must not go on waiting after this test.
    window->CancelOperation();
    window->hide();
}

} // namespace
