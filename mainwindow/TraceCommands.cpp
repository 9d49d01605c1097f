/*
 * Runs the commands that export, reset and show the instruction trace and that show a function in
 * the call graph. TraceCommandRows pairs the command ids with lambdas. The two show commands turn
 * their argument into a function or a position first and only then bring their window forward, so
 * text that cannot be resolved changes no window. Such a failure is set on the command id with a
 * message from the diagnostics catalogue, and success ends by echoing the text.
 */
#include "mainwindow/TraceCommands.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/NumberParse.h"
#include "mainwindow/CMainWindow.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/SourceLocation.h"
#include "views/trace/callgraph/CCallGraphWindow.h"
#include "views/trace/itrace/CInstTraceExportDialog.h"
#include "views/trace/itrace/CInstTraceWindow.h"

namespace {

constexpr int kNotANumber = 30;
constexpr int kInvalidParameter = 32;

QString TraceCommandDiag(int n)
{
    // fromLatin1() copies the characters, so the result outlives this local buffer.
    char text[256];
    return QString::fromLatin1(DiagPlainMessageFormat(n, text, int(sizeof text)));
}

// A symbol names the function itself; else the first function in scope at
// a source line; else the function at the address the text gives.
ELF_SYM_HANDLE FunctionOfText(const QString& text)
{
    if (const ELF_SYM_HANDLE h = CExpression::EvaluateText(text, ExpressionContext::Current()).GetHandle())
        return h;
    const CSrcLoc location = ParseSourceLocation(text, true);
    if (location.IsValid()) {
        // Only symbols with one of these two tags count, and the first is taken when the line has
        // several.
        const SymbolHandleList functions = FilterSymbolsByTag(GetSymbolsAtSourceLine(location), {46, 29});
        if (!functions.isEmpty() && functions.front())
            return functions.front();
    }
    // All bits set marks text without an address, while address 0 is still looked up; the 0
    // returned here means no function.
    const U64 address = GetAddrOfExpression(text);
    return address == ~U64(0) ? 0 : GetFunctionAtAddr(address, false);
}

void ShowCallGraphCommand(CMainWindow* main)
{
    const int id = CommandId::ShowCallGraph;
    if (!CheckCommandArgumentCount(id, 1))
        return;
    const QString text = GetSingleCommandArgument(id).trimmed();
    const ELF_SYM_HANDLE function = FunctionOfText(text);
    if (!function) {
        SetCommandError(id, TraceCommandDiag(kInvalidParameter), QString());
        return;
    }
    // The window is given a name and not the handle, so an ambiguous name has to be qualified.
    const QString name = GetSymbolDisplayName(function, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS);
    CCallGraphWindow* window = CCallGraphWindow::Instance(main);
    main->ActivateDebugWindow(window);
    if (window->IsEmpty())
        window->Init();
    window->ShowCallGraph(name);
    FormatCommandEcho(id, text);
}

void ShowInstTraceCommand(CMainWindow* main)
{
    const int id = CommandId::ShowInstTrace;
    if (!CheckCommandArgumentCount(id, 1))
        return;
    const QString text = GetSingleCommandArgument(id).trimmed();
    bool ok = false;
    const I64 position = ParseIntegerText(text, 0, &ok);
    // Position 0 is accepted; -1 and text that is no integer both end here.
    if (!ok || position < 0) {
        SetCommandError(id, TraceCommandDiag(kNotANumber), text);
        return;
    }
    main->ActivateDebugWindow(CInstTraceWindow::Instance(main, Qt::WindowFlags()));
    emit main->BacktraceSelected(position);
    FormatCommandEcho(id, text);
}

} // namespace

// The lambdas keep the main pointer, so the main window must outlive the rows.
QList<CommandHandlerRow> TraceCommandRows(CMainWindow* main)
{
    using namespace CommandId;
    return {
        {TraceExportCSV, [] { RunTraceExportCsvCommand(TraceExportCSV); }},
        {FileExportInstTrace, [] { RunTraceExportCsvCommand(FileExportInstTrace); }},
        {TraceReset, [main] { main->ResetInstTraceData(); }},
        {ShowCallGraph, [main] { ShowCallGraphCommand(main); }},
        {ShowInstTrace, [main] { ShowInstTraceCommand(main); }},
    };
}
