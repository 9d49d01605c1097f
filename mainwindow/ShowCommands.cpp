// Show.Source and Show.Disassembly: a location, a symbol or an address
// brought into view in the source window or the disassembly window. The
// windows' context menus and the call stack's activated frames run them.
// Show.Line: a line of the active document (the source window's Go To Line).
// Show.Memory: an address, range or expression in the active memory window.
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowTexts.h"

#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/TextHelpers.h"
#include "symbols/SourceLocation.h"
#include "foundation/DiagCatalogue.h"
#include "target/CoreModule.h"
#include "foundation/NumberParse.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindow.h"
#include "symbols/CExpression.h"
#include "views/memory/hexedit/CHexEditor.h"
#include "views/memory/hexedit/CMemoryWindow.h"

namespace {

enum : int {
    kCommandShowSource = 157,
    kCommandShowDisassembly = 160,
    kCommandShowMemory = 163,
    kCommandShowLine = 164,
};

constexpr int kShowNotANumberMessage = 30;

constexpr int kShowInvalidParameterMessage = 32;
constexpr int kShowFileNotFoundMessage = 38;
constexpr int kShowNoSourceInfoMessage = 66;

QString InvalidParameterText()
{
    return MainWindowMessageText(kShowInvalidParameterMessage);
}

// The code address the text names, aligned to an instruction; all ones
// when none.
U64 CodeAddressOf(const QString& text)
{
    const U64 address = GetAddrOfExpression(text.trimmed());
    if (address == ~U64(0))
        return address;
    const U32 alignment = Core::IsInitialized() && Core::GetInstAlignment() ? Core::GetInstAlignment() : 2;
    return address - address % alignment;
}

// A source location ("file:line") as it is, else the line of the code the
// text names.
CSrcLoc SourceLocationOf(const QString& text)
{
    const CSrcLoc location = ParseSourceLocation(text.trimmed());
    if (location.IsValid())
        return location;
    const U64 address = CodeAddressOf(text);
    return address == ~U64(0) ? CSrcLoc() : GetSourceLocAtAddr(address);
}

} // namespace

QString MainWindowMessageText(int message)
{
    char buffer[512] = {};
    return QString::fromLatin1(DiagPlainMessageFormat(message, buffer, int(sizeof buffer)));
}

void CMainWindow::OnActionShowSourceTriggered()
{
    const int id = kCommandShowSource;
    const QString text = GetSingleCommandArgument(id);
    // A symbol's own place wins over the line of the code at its address.
    CSrcLoc location = ParseSourceLocation(text.trimmed(), true);
    if (!location.IsValid())
        location = SourceLocationOf(text);
    if (!location.IsValid()) {
        SetCommandError(id, MainWindowMessageText(kShowNoSourceInfoMessage), QuoteIfNeeded(text));
        return;
    }
    if (!SourceFileExists(location.fileId)) {
        SetCommandError(id, MainWindowMessageText(kShowFileNotFoundMessage) + QStringLiteral(": ")
                                + GetSourceFilePath(location.fileId),
                        QString());
        return;
    }
    const ELF_SYM_HANDLE handle = CExpression::EvaluateText(text, ExpressionContext::Current()).GetHandle();
    ShowSourceLocation(id, location, handle ? GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN) : QString(), text);
}

void CMainWindow::OnActionShowDisassemblyTriggered()
{
    const int id = kCommandShowDisassembly;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString text = GetSingleCommandArgument(id);
    const U64 address = CodeAddressOf(text);
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(disassemblyWindow);
    if (address == ~U64(0) || !disassembly) {
        SetCommandError(id, InvalidParameterText(), text);
        return;
    }
    ActivateDebugWindow(disassembly, false);
    disassembly->SelectAddress(address, false, false, true);
    FormatCommandEcho(id, text);
}

void CMainWindow::OnActionShowLineTriggered()
{
    const int id = kCommandShowLine;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QString text = GetSingleCommandArgument(id);
    bool ok = false;
    const U64 number = ToUInt64CRules(text.trimmed(), &ok);
    if (!ok) {
        SetCommandError(id, MainWindowMessageText(kShowNotANumberMessage), text);
        return;
    }
    if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow))
        source->SelectLineOfActiveDocument(number);
    FormatCommandEcho(id, text);
}

void CMainWindow::OnActionShowMemoryTriggered()
{
    // No count check: windows pass a size after the address.
    const int id = kCommandShowMemory;
    const QStringList arguments = GetCommandArguments(id);
    const QString text = arguments.value(0);
    bool sized = false;
    const U64 givenSize = ToUInt64CRules(arguments.value(1).trimmed(), &sized);
    U64 address = 0;
    U32 size = 0;
    if (!CExpression::EvaluateToAddress(text, &address, &size, ExpressionContext::Current())) {
        SetCommandError(id, InvalidParameterText(), text);
        return;
    }
    auto* memory = qobject_cast<CMemoryWindow*>(GetMemoryWindow(ActiveMemoryWindowIndex()));
    if (!memory)
        return;
    ActivateDebugWindow(memory, false);
    memory->Editor()->GoTo(address, sized && givenSize ? givenSize : U64(size), true);
    FormatCommandEcho(id, text);
}
