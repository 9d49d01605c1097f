// The tool-bar, utility and script commands: showing and hiding the main
// window's tool bars by title, the wait and console lines scripts use, and
// calls of project-script functions and script constants defined at run time.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "commands/ScriptHost.h"
#include "commands/ScriptInterrupt.h"
#include "commands/ScriptRuntimeConstants.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "session/SessionTexts.h"
#include "symbols/CExpression.h"
#include "foundation/SrcLoc.h"
#include "ui/AppColors.h"
#include "ui/CToolBar.h"
#include "ui/CWindow.h"
#include "mainwindow/SessionMainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// The first three are message numbers for DiagText. The sleep limit is six minutes in
// milliseconds, and the name limit counts Latin-1 bytes.
constexpr int kUtilNotANumber = 30;
constexpr int kUtilInvalidParameter = 32;
constexpr int kUtilUnknownToolbar = 50;
constexpr qint64 kUtilSleepLimitMs = 360000;
constexpr int kScriptConstantNameLimit = 127;

const QString kScriptExecSyntax = QStringLiteral("\"Script.Exec(<funcname> [,<para1>, <para2>,...])\"");

// Shows or hides the first tool bar whose window title equals the argument exactly, case included.
// An error is reported only when the search finds none.
void RunToolbarCommand(SessionMainWindow* main, int id, bool show)
{
    if (!main || !CheckCommandArgumentCount(id, -1))
        return;
    const QString argument = GetCommandArguments(id).value(0);
    QString title = argument;
    // One quote is taken from each end, independently of the other, so a title matches whether or
    // not it was written in quotes.
    if (title.startsWith(u'"'))
        title.remove(0, 1);
    if (title.endsWith(u'"'))
        title.chop(1);
    for (CToolBar* toolBar : main->MainToolBars()) {
        if (toolBar && toolBar->windowTitle() == title) {
            toolBar->setVisible(show);
            // The tab bars are updated after the visibility has changed, so that they are laid out
            // for the new state.
            main->UpdateTabBars();
            return;
        }
    }
    // The message shows the argument as it was given, not the title with its quotes removed.
    SetCommandError(id, DiagText(kUtilUnknownToolbar), QuoteIfNeeded(argument));
}

void PrintScriptLine(const QString& text)
{
    ConsolePrintText(text, ToRgbaColor(GetApplicationColor(COLOR_LOGGING_SCRIPT)), 0);
}

} // namespace

void CSessionHandlers::OnActionToolbarShowTriggered() { RunToolbarCommand(Main(), CommandId::ToolbarShow, true); }

void CSessionHandlers::OnActionToolbarCloseTriggered() { RunToolbarCommand(Main(), CommandId::ToolbarClose, false); }

// Holds the calling script until the time is up while the user interface stays alive. Handlers of
// other events can therefore run before this one returns.
void CSessionHandlers::OnActionUtilSleepTriggered()
{
    const int id = CommandId::UtilSleep;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString text = GetCommandArguments(id).value(0);
    bool ok = false;
    const I64 number = ParseIntegerText(text.trimmed(), 0, &ok);
    // The accepted range is wider than the longest wait: 400000 is a valid argument but waits only
    // 360000 ms, whereas a negative number is an error.
    if (!ok || number < 0 || number > I64(0xFFFFFFFF)) {
        SetCommandError(id, DiagText(kUtilNotANumber), QuoteIfNeeded(text));
        return;
    }
    const qint64 waitMs = qMin<qint64>(number, kUtilSleepLimitMs);
    // A monotonic clock: the wall clock may step, and its milliseconds are
    // rounded apart from the time that really passed.
    QElapsedTimer clock;
    clock.start();
    // The timer wakes the event loop at the end even when nothing else
    // happens; events keep being processed meanwhile.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(int(waitMs));
    // Inside a project script Escape ends the sleep and the script, as the
    // console's stop button does.
    const ScriptWaitInput input;
    // The clock decides when the wait is over, not the timer. Closing the main window or asking
    // for an interrupt ends it early, and a wait of 0 never enters the loop.
    while (clock.elapsed() < waitMs && !IsMainWindowClosing() && !IsScriptInterruptAsked()) {
        // A Qt timer may fire a little early. If it fires at 990 of 1000 ms, it is started again
        // for the last 10; without that, the blocking call below could wait for an event that
        // never comes. The minimum of 1 covers the clock passing the end between the loop test and
        // this line.
        if (!wake.isActive())
            wake.start(int(qMax<qint64>(1, waitMs - clock.elapsed())));
        // Blocks until something happens, so the wait uses no processor time; the loop conditions
        // are tested again after each round of events.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void CSessionHandlers::OnActionUtilLogTriggered()
{
    const int id = CommandId::UtilLog;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    PrintScriptLine(GetCommandArguments(id).value(0));
    // Cleared only after printing, so that the text is not shown a second time as the command's
    // echo.
    ClearCommandArguments(id);
}

void CSessionHandlers::OnActionUtilLogHexTriggered()
{
    const int id = CommandId::UtilLogHex;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    // The two texts are joined with no separator, and no conversion to hexadecimal happens here:
    // the second must arrive already formatted. A missing second argument adds nothing.
    PrintScriptLine(arguments.value(0) + arguments.value(1));
    ClearCommandArguments(id);
}

void CSessionHandlers::OnActionScriptDefineConstTriggered()
{
    const int id = CommandId::ScriptDefineConst;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    // Cutting after the conversion to Latin-1 makes the limit one of bytes. The shortened name is
    // the one used in both definitions below.
    const QString name = QString::fromLatin1(arguments.value(0).toLatin1().left(kScriptConstantNameLimit));
    const QString valueText = arguments.value(1);
    bool ok = false;
    // The value may be an expression, evaluated once, now; the constant keeps that number even if
    // the symbols in it change later.
    I64 value = CExpression::EvaluateText(valueText, ExpressionContext::Current()).GetSignedValue(&ok);
    // Without a program the evaluator knows no types; a plain number still
    // defines the constant.
    if (!ok)
        value = ParseIntegerText(valueText.trimmed(), 0, &ok);
    if (!ok) {
        SetCommandError(id, DiagText(kUtilInvalidParameter), QuoteIfNeeded(valueText));
        return;
    }
    // If the first definition is refused, the loaded script is not given the constant either, so
    // the two do not drift apart.
    if (!DefineScriptConstant(name, value))
        return;
    DefineLoadedScriptConstant(name, value);
}

// Runs a function of the project script by name, passing the remaining arguments as integers.
// Failures go to the log and leave the command's result unset.
void CSessionHandlers::OnActionScriptExecTriggered()
{
    const int id = CommandId::ScriptExec;
    const QStringList arguments = GetCommandArguments(id);
    const QString call = FormatCommandCall(id);
    WriteLogInfo(call);
    if (arguments.isEmpty()) {
        WriteLogError(QStringLiteral("Script.Exec: no function name given"));
        return;
    }
    const QString name = arguments[0];
    QList<QVariant> parameters;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool ok = false;
        const I64 value = ParseIntegerText(arguments[i].trimmed(), 0, &ok);
        // Text that is not an integer is passed as 0 and not left out, so the parameters after it
        // keep their positions.
        parameters.append(QVariant::fromValue<qlonglong>(ok ? value : 0));
    }
    // Only the failure messages use this copy; the line logged above keeps its semicolons.
    const QString callText = QString(call).replace(u';', u':');
    // Code -2 means that the function could not be found and has a fixed explanation. Other codes
    // quote the script engine's last error.
    const auto failure = [&](int code) {
        if (code == -2)
            return callText
                   + QStringLiteral(" first parameter not a function name or function unknown. Compare with valid "
                                    "command syntax: ")
                   + kScriptExecSyntax;
        return callText + u' ' + GetLastScriptError() + QStringLiteral(". Check for valid command syntax: ")
               + kScriptExecSyntax;
    };
    // A script must not start while the project is going away, so the call is refused before it
    // reaches the script engine.
    if (IsMainWindowClosing()) {
        WriteLogWarning(QStringLiteral("Not executing script function: ") + name
                        + QStringLiteral(". Project is about to close"));
        WriteLogError(failure(-1));
        return;
    }
    WriteLogVerbose(QStringLiteral("Executing script function: ") + name);
    qint64 result = 0;
    const int code = RunScriptFunction(name, int(StringHash(name)), parameters, &result);
    if (code < 0) {
        WriteLogError(failure(code));
        return;
    }
    // A call without parameters reports the returned code, which cannot be negative at this point;
    // a call with parameters reports the value stored through the result pointer, 0 if nothing was
    // stored.
    SetCommandResult(id, parameters.isEmpty() ? I64(code) : I64(result));
    WriteLogInfo(QStringLiteral("Script function \"") + name + QStringLiteral("\" executed"));
}
