// Show.Data, Show.MemoryMap, Show.Definition, Show.Declaration, Show.PC and
// Show.PCLine: a symbol's data in the memory or register windows, its place
// in the memory usage window, its definition or declaration in the source
// window, and the program counter in the disassembly and source windows.
// A register location shows the register itself in every register window.
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowTexts.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "symbols/CExpression.h"
#include "target/CDevice.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/memory/usage/CMemoryUsageWindow.h"
#include "target/memmap/MemoryMap.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindow.h"

namespace {

enum : int {
    kShowNavNotContainedMessage = 76,
    kShowNavMemoryLocationMessage = 52,
    kShowNavDataLocationMessage = 53,
    kShowNavNoDefinitionMessage = 67,
    kShowNavNoDeclarationMessage = 68,
};

// Argument 1 as a hexadecimal size; 0 when absent or not a number.
U64 HexSizeArgument(int id)
{
    const QStringList arguments = GetCommandArguments(id);
    if (arguments.size() < 2)
        return 0;
    bool ok = false;
    // Base 16 holds with or without a 0x prefix: "100" gives 256, and so does "0x100".
    const U64 size = arguments.at(1).trimmed().toULongLong(&ok, 16);
    return ok ? size : 0;
}

// The register a location names: one register piece, or a register piece
// first and no memory piece mixed in; -1 otherwise.
int RegisterOfLocation(const ELF_SYM_LOC& location)
{
    if (location.count == 0 || ELF_IsLocsInMemory(location))
        return -1;
    const ELF_SYM_LOC_PIECE& first = location.pieces[0];
    if (first.kind != ELF_LOC_REG && first.kind != ELF_LOC_REG_OFFSET)
        return -1;
    // Two pieces pass unless they are mixed, and the first then stands for the pair; three or more
    // pieces give -1.
    if (location.count > 2 || (location.count == 2 && ELF_IsLocsMixed(location)))
        return -1;
    // An all-ones register number also becomes -1, which the caller's test for reg >= 0 turns
    // away.
    return I32(first.reg) == -1 ? -1 : int(first.reg);
}

// The place in the location's line where the name stands (column 0-based in
// the record) and how much to select.
CSrcLoc PlaceOfName(CSrcLoc location, const QString& name, int* count)
{
    *count = 0;
    const QString line = CSourceWindow::SrcLocTextLine(location);
    // A name found in the line gives its own column: for count in "int count = 0;" that is 4, with
    // 5 characters to select. An empty name is kept from indexOf, which would match it at 0 and
    // lose the location's own column.
    const int at = name.isEmpty() ? -1 : int(line.indexOf(name, 0, Qt::CaseSensitive));
    if (at >= 0) {
        location.column = U32(at);
        *count = int(name.size());
    } else if (location.column > 0) {
        // The incoming column counts from 1, with 0 for none, so column 9 becomes 8 here. Column 0
        // stays as it is, with nothing to select.
        location.column -= 1;
        *count = int(name.size());
    }
    return location;
}

} // namespace

// The last step of Show.Source, Show.Definition and Show.Declaration: id and text are the calling
// command's, so the echo is for that command. Callers check first that the location is valid. The
// name may be empty, and then the location's own column places the selection.
void CMainWindow::ShowSourceLocation(int id, const CSrcLoc& location, const QString& name, const QString& text)
{
    auto* source = qobject_cast<CSourceWindow*>(sourceWindow);
    if (!source)
        return;
    ActivateDebugWindow(source, false);
    int count = 0;
    const CSrcLoc place = PlaceOfName(location, name, &count);
    source->SelectSrcLoc(place, count, false, true);
    FormatCommandEcho(id, text);
}

void CMainWindow::OnActionShowDataTriggered()
{
    const int id = CommandId::ShowData;
    const QString text = GetSingleCommandArgument(id);
    ELF_SYM_LOC location;
    U32 locationSize = 0;
    if (!CExpression::EvaluateToLocation(text, &location, &locationSize, ExpressionContext::Current())
        || location.count == 0) {
        SetCommandError(id, MainWindowMessageText(kShowNavDataLocationMessage), QuoteIfNeeded(text));
        return;
    }
    // The size the expression itself yields wins, and the argument counts only when that is 0: a
    // 4-byte variable gives 4 whatever the argument says.
    const U64 size = locationSize ? U64(locationSize) : HexSizeArgument(id);
    if (ELF_IsLocsInMemory(location)) {
        // Show.Memory takes no parameters and reads its arguments back by command id, so they have
        // to be set down before it is called. With size 0 the second argument is left empty, and
        // Show.Memory falls back on the size of its own expression.
        FormatCommandEcho(CommandId::ShowMemory, FormatHexValue(location.pieces[0].address, 0, true, false, false),
                          size ? QVariant(FormatHexValue(size, 0, true, false, false)) : QVariant());
        OnActionShowMemoryTriggered();
    } else if (const int reg = RegisterOfLocation(location); reg >= 0) {
        OnActionShowRegisterTriggered(reg);
    }
    // The nested Show.Memory writes its own echo, so this one follows for Show.Data itself. It is
    // also reached when the location is neither memory nor a usable register.
    FormatCommandEcho(id, text);
}

void CMainWindow::OnActionShowRegisterTriggered(int registerIndex)
{
    for (int i = 0; i < RegisterWindowCount(); ++i) {
        auto* window = qobject_cast<CRegisterWindow*>(GetRegisterWindow(i));
        if (!window)
            continue;
        const QStringList names = window->GetRegisterNames(registerIndex);
        if (names.isEmpty() || names.first().isEmpty())
            continue;
        ActivateDebugWindow(window, false);
        const QModelIndex item = window->FindItem(names.first(), Qt::CaseInsensitive);
        // FindItem answers in the source model, while the view needs an index of its own model.
        // When the mapping gives no valid index, the window still comes up but its current item is
        // left alone.
        const QModelIndex shown = window->MapFromSource(item);
        if (shown.isValid())
            window->SetCurrentIndex(shown);
    }
}

void CMainWindow::OnActionShowMemoryMapTriggered()
{
    const int id = CommandId::ShowMemoryMap;
    const QString text = GetSingleCommandArgument(id);
    U64 address = 0;
    U32 locationSize = 0;
    if (!CExpression::EvaluateToAddress(text, &address, &locationSize, ExpressionContext::Current())) {
        SetCommandError(id, MainWindowMessageText(kShowNavMemoryLocationMessage), QuoteIfNeeded(text));
        return;
    }
    const U64 size = locationSize ? U64(locationSize) : HexSizeArgument(id);
    auto* usage = qobject_cast<CMemoryUsageWindow*>(memoryUsageWindow);
    if (!usage)
        return;
    ActivateDebugWindow(usage, false);
    if (usage->ShowRegion(address, size) != 0) {
        SetCommandError(id, MainWindowMessageText(kShowNavNotContainedMessage), QString());
    } else {
        // The innermost region first: a symbol, then its section, then the
        // memory segment.
        for (const REGION_TYPES kind : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT}) {
            // The first kind that can be selected ends the search: an address in a section but in
            // no symbol selects the section.
            if (usage->SelectRegion(kind, address))
                break;
        }
    }
    FormatCommandEcho(id, text);
}

void CMainWindow::ShowSymbolSourcePlace(int id, bool definition)
{
    const QString text = GetSingleCommandArgument(id);
    const CSymbol symbol = CExpression::EvaluateText(text, ExpressionContext::Current());
    const ELF_SYM_HANDLE handle = symbol.GetHandle();
    // A text that names no symbol gives a null handle and so an invalid location, and meets the
    // same error as a symbol without a recorded place. Past that check the handle is therefore not
    // null.
    const CSrcLoc location = handle ? (definition ? GetFunctionSourceLoc(handle) : GetSymbolDeclLoc(handle)) : CSrcLoc{};
    if (!location.IsValid()) {
        SetCommandError(id, MainWindowMessageText(definition ? kShowNavNoDefinitionMessage : kShowNavNoDeclarationMessage),
                        QuoteIfNeeded(text));
        return;
    }
    ShowSourceLocation(id, location, GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN), text);
}

void CMainWindow::OnActionShowDefinitionTriggered()
{
    ShowSymbolSourcePlace(CommandId::ShowDefinition, true);
}

void CMainWindow::OnActionShowDeclarationTriggered()
{
    ShowSymbolSourcePlace(CommandId::ShowDeclaration, false);
}

void CMainWindow::OnActionShowPCTriggered()
{
    const int id = CommandId::ShowPC;
    if (!CheckCommandArgumentCount(id, -1))
        return;
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(disassemblyWindow);
    if (!disassembly)
        return;
    ActivateDebugWindow(disassembly, false);
    CDevice* device = CDevice::Current();
    // All ones stands for no PC when there is no device.
    const U64 pc = device ? U64(device->GetCurrentPC()) : ~U64(0);
    // An empty view ends here: no address is recorded and no InstSelected is sent, though the
    // window has been activated.
    if (disassembly->IsEmpty())
        return;
    SetLastRequestedAddress(pc);
    // A PC that already has a line is only shown and selected; otherwise the view is arranged anew
    // at it.
    const int line = disassembly->FindLineOfAddress(pc);
    if (line >= 0) {
        disassembly->ShowLine(line);
        disassembly->SelectLine(line, true, false);
    } else {
        disassembly->ArrangeAt(pc, true);
    }
    // The windows that follow the disassembly's selection learn of the PC
    // also when its line had to be decoded first.
    emit disassembly->InstSelected(pc);
}

void CMainWindow::OnActionShowPCLineTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ShowPCLine, -1))
        return;
    if (auto* source = qobject_cast<CSourceWindow*>(sourceWindow)) {
        ActivateDebugWindow(source, false);
        source->SelectPcLine();
    }
}
