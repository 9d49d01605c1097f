// The main window's side of the selection broadcast: a selection in any
// window becomes the arguments of the commands that act on the selected
// item (so that their menu entry, tool button or hot key acts on it), and
// the backtrace position the views show.
#include "mainwindow/CMainWindow.h"

#include "commands/CommandDispatch.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/NumberFormat.h"
#include "symbols/CSymbol.h"
#include "target/CoreModule.h"
#include "ui/WidgetHelpers.h"

namespace {

enum : int {
    kShowData = 155,
    kShowMemoryMap = 156,
    kShowSource = 157,
    kShowDefinition = 158,
    kShowDeclaration = 159,
    kShowDisassembly = 160,
    kShowCallGraph = 161,
    kWatchQuick = 247,
    kWatchAdd = 248,
    kDataGraphAdd = 317,
};


// "file:line" or "file:line:column", in the symbol layer's spelling of the
// file, which the Show commands read back.
QString LocationText(const CSrcLoc& location)
{
    if (!location.IsValid())
        return QString();
    QString text = GetSourceFilePath(location.fileId) + QLatin1Char(':') + QString::number(location.line);
    if (location.column != 0)
        text += QLatin1Char(':') + QString::number(location.column);
    return text;
}

// Twice as many digits as the target's address has bytes.
QString AddressText(U64 address)
{
    const U32 size = Core::GetStaticInfo().AddressSize;
    return QString::fromLatin1(FormatHexText(address, size ? int(size * 2) : 0, true));
}

QString FunctionName(ELF_SYM_HANDLE handle)
{
    return handle ? GetSymbolDisplayName(handle, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS) : QString();
}

void Reset(std::initializer_list<int> ids)
{
    for (int id : ids)
        ResetCommandAction(id);
}

} // namespace

void CMainWindow::OnSrcLocSelected(CSrcLoc location, int flags)
{
    Reset({kShowSource, kShowCallGraph});
    if (flags == 0)
        ResetCommandAction(kShowDisassembly);
    if (location.IsValid()) {
        const QString text = LocationText(location);
        FormatCommandEcho(kShowSource, text);
        if (flags == 0 && !GetSourceLineAddrs(location).isEmpty())
            FormatCommandEcho(kShowDisassembly, text);
        const SymbolHandleList functions =
            FilterSymbolsByTag(GetSymbolsAtSourceLine(location), {DW_TAG_subprogram, DW_TAG_inlined_subroutine});
        if (!functions.isEmpty())
            FormatCommandEcho(kShowCallGraph, FunctionName(functions.first()));
    }
    UpdateActions();
}

void CMainWindow::OnSymbolSelected(U64 id)
{
    QString name;
    QString sizeText;
    if (CSymbol* symbol = FindSymbolById(id)) {
        name = symbol->GetExpression();
        if (symbol->GetByteSize() != 0)
            sizeText = QStringLiteral("0x") + QString::number(symbol->GetByteSize(), 16).toUpper();
    } else {
        const SymbolHandleList found = FindSymbolsByAddr(id, true, true, true);
        if (found.isEmpty()) {
            UpdateActions();
            return;
        }
        name = FunctionName(found.first());
    }
    Reset({kShowData, kShowMemoryMap, kShowSource, kShowDisassembly, kShowCallGraph, kShowDefinition,
           kShowDeclaration, kWatchAdd, kWatchQuick, kDataGraphAdd});
    const QVariant size = sizeText.isEmpty() ? QVariant() : QVariant(sizeText);
    FormatCommandEcho(kShowData, name, size);
    FormatCommandEcho(kShowMemoryMap, name, size);
    for (int command : {kShowSource, kShowDisassembly, kShowCallGraph, kShowDefinition, kShowDeclaration, kWatchAdd,
                        kWatchQuick, kDataGraphAdd})
        FormatCommandEcho(command, name);
    UpdateActions();
}

void CMainWindow::OnFuncSelected(ELF_SYM_HANDLE function)
{
    Reset({kShowSource, kShowDisassembly, kShowCallGraph, kShowMemoryMap});
    const QString name = FunctionName(function);
    QString callSite;
    if (function && ELF_GetSymTag(function) == DW_TAG_inlined_subroutine)
        callSite = LocationText(GetCallSiteLoc(function));
    const U64 address = function ? GetSymbolAddress(function, true) : ~U64(0);
    if (address != ~U64(0))
        FormatCommandEcho(kShowDisassembly, AddressText(address));
    if (!name.isEmpty()) {
        FormatCommandEcho(kShowCallGraph, name);
        FormatCommandEcho(kShowMemoryMap, name);
        FormatCommandEcho(kShowSource, name);
    }
    // An inline expansion is shown where it is called.
    if (!callSite.isEmpty())
        FormatCommandEcho(kShowSource, callSite);
    UpdateActions();
}

void CMainWindow::OnInstSelected(U64 address)
{
    Reset({kShowDisassembly, kShowSource, kShowData, kShowMemoryMap, kShowCallGraph});
    if (address != ~U64(0)) {
        U32 size = Core::GetItemSize(address);
        if (size == 0)
            size = Core::GetMinInstLength();
        const QString text = AddressText(address);
        FormatCommandEcho(kShowDisassembly, text);
        if (IsSourceLineAddr(address))
            FormatCommandEcho(kShowSource, text);
        if (const ELF_SYM_HANDLE function = GetFunctionAtAddr(address, false))
            FormatCommandEcho(kShowCallGraph, FunctionName(function));
        FormatCommandEcho(kShowData, text, QString::number(size));
        FormatCommandEcho(kShowMemoryMap, text, QString::number(size));
    }
    UpdateActions();
}

void CMainWindow::OnBacktraceSelected(I64 position)
{
    if (position == GetBacktraceSelection().position)
        return;
    SetBacktraceSelection(position);
    emit BacktraceSelectionChanged(position);
}

void CMainWindow::OnBacktraceSelectionChanged(I64 position)
{
    SetBacktraceModeActive(position >= 0);
}

void CMainWindow::OnBacktraceModeChanged(bool)
{
    // The windows read the mode when they paint, so painting them again is
    // all it takes. Not their Repaint(): a table window's announces all its
    // rows again, tens of milliseconds for the large ones, and a focused
    // timeline turns the mode off and on with every step.
    for (CWindow* w : std::as_const(m_windows)) {
        if (w)
            w->update();
    }
}

void CMainWindow::OnPeriodicUpdateTimerTimeout()
{
    const bool mode = IsBacktraceModeActive();
    if (mode != m_backtraceModeSeen) {
        m_backtraceModeSeen = mode;
        OnBacktraceModeChanged(mode);
    }
}
