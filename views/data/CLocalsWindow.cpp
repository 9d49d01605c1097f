/*
 * Shows the locals of the selected call frame and keeps them in step with the call stack. Call
 * stack events and the auto mode action lead to ShowFrame, which compares the frame's PC and
 * function with those shown last and then either refreshes the values or swaps in new roots from
 * BuildLocalSymbols. Whatever else changes the set of rows must reset that remembered place, as
 * Clear and the auto mode action do. The title follows the selected frame and the run state.
 */
#include "views/data/CLocalsWindow.h"

#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "symbols/CSymbol.h"
#include "target/CoreModule.h"
#include "ui/CTreeView.h"
#include "ui/WindowDeviceState.h"
#include "views/data/CGlobalsWindow.h"
#include "views/data/CSymbolsDataModel.h"

#include <QAction>
#include <QMutexLocker>

namespace {

const CCallFrame& LocalsFrameAt(int index)
{
    return CCallStack::Instance()->GetFrame(U32(index), CCallFrame::kVisibleStack);
}

// No selection, a negative index, is treated as frame 0.
int LocalsSelectedIndex()
{
    return qMax(0, CCallStack::Instance()->GetSelectedFrameIndex());
}

} // namespace

CLocalsWindow::CLocalsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, flags)
{
    setObjectName(QStringLiteral("LocalDataWindow"));
    const QString title = QStringLiteral("Local Data");
    setWindowTitle(title);
    SetWindowTitle(title);
    SetFlag(2048, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, true);
    SetFlag(WF_DISTINCT_TOP_LEVEL_KEYS, true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    addAction(actionSymAutoMode);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The qualified name states that this class's own version runs; virtual dispatch does not
    // reach a derived class during construction.
    CLocalsWindow::ConnectSignals();
}

CLocalsWindow::~CLocalsWindow() = default;

void CLocalsWindow::ConnectSignals()
{
    // The unique connection lets ConnectSignals run again without the slot firing twice for one
    // trigger.
    connect(actionSymAutoMode, &QAction::triggered, this, &CLocalsWindow::OnActionAutoModeTriggered,
            Qt::UniqueConnection);
}

void CLocalsWindow::Clear()
{
    // The remembered place goes with the rows; otherwise ShowFrame at the same PC would take its
    // short path and leave the window empty.
    m_lastPc = U64_ALL_ONES;
    m_lastFunction = 0;
    CSymbolsWindow::Clear();
}

QString CLocalsWindow::GetEmptyWindowText(DEBUG_STATES state)
{
    if (state == 2)
        return QStringLiteral("No local data");
    return CSymbolsWindow::GetEmptyWindowText(state);
}

void CLocalsWindow::OnActionAutoModeTriggered()
{
    const bool on = actionSymAutoMode->isChecked();
    if (on == m_autoMode)
        return;
    // ShowFrame does not compare the auto mode, so the place is forgotten to force a rebuild with
    // or without the globals.
    m_lastPc = U64_ALL_ONES;
    m_lastFunction = 0;
    m_autoMode = on;
    ShowFrame(LocalsSelectedIndex());
}

void CLocalsWindow::OnCallFrameEvaluated(int frame, U32, U64*, U8*)
{
    ClearValueCache();
    ShowFrame(frame);
    ClearCache();
}

void CLocalsWindow::OnCallStackUnwinded()
{
    // A member limit set aside earlier is applied here, before the rows are shown, even when the
    // window is disabled. Zero means that none is waiting.
    if (m_pendingMemberLimit != 0) {
        SetPreferenceAndRun(PREF_MAX_SYMBOL_MEMBERS, m_pendingMemberLimit, false, false);
        m_pendingMemberLimit = 0;
    }
    if (IsEnabled())
        ShowFrame(LocalsSelectedIndex());
}

void CLocalsWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CSymbolsWindow::OnDeviceResumeDone(mode);
    UpdateTitle();
}

void CLocalsWindow::OnDeviceDisconnectDone()
{
    UpdateTitle();
}

void CLocalsWindow::ShowFrame(int frameIndex)
{
    if (!IsEnabled() || frameIndex < 0)
        return;
    // Taken as a copy, so later changes to the call stack cannot alter it during the rebuild.
    const CCallFrame frame = LocalsFrameAt(frameIndex);
    // The caller of an inline expansion runs at the expansion's PC.
    const U64 pc = frame.RunningPc();
    const ELF_SYM_HANDLE function = frame.function;
    // The frames of a chain of inline expansions share their PC: only the
    // same PC in the same function is the same place.
    if (pc == m_lastPc && function == m_lastFunction) {
        UpdateVisibleItems();
        UpdateTitle();
        return;
    }
    const QList<CSymbol> symbols = BuildLocalSymbols(pc, function, m_autoMode);
    // A different function gets new rows. Within one function a new PC swaps the rows only if the
    // root locations differ, so an ordinary step keeps the tree and just rereads values.
    if (function != m_lastFunction || m_symbols->HaveRootLocationsChanged(symbols)) {
        BackupState(0);
        m_symbols->SetRoots(symbols);
        RestoreState(0);
        emit ContentChanged();
    } else {
        UpdateVisibleItems();
    }
    m_lastPc = pc;
    m_lastFunction = function;
    UpdateTitle();
}

QList<CSymbol> CLocalsWindow::BuildLocalSymbols(U64 pc, ELF_SYM_HANDLE function, bool includeGlobals)
{
    QList<CSymbol> symbols;
    // The scope shows a lexical block's locals only while the PC is
    // inside one of the block's address ranges.
    if (function)
        UpdateLocalScopeIn(pc, function);
    else
        UpdateLocalScope(pc);
    {
        // Held while the scope's list is read and its symbols are built, and released before the
        // search for globals.
        QMutexLocker lock(&SymbolLayerMutex);
        const ELF_SYM_HANDLE self = function ? GetThisSymbol(function) : 0;
        const SymbolHandleList locals = GetLocalVariableList(true);
        CSymbol objectPointer;
        bool haveObjectPointer = false;
        for (qsizetype i = 0; i < locals.size(); ++i) {
            const ELF_SYM_HANDLE local = locals[i];
            // The function's own object pointer is skipped here because it is dealt with after the
            // loop and would otherwise appear twice.
            if (local == 0 || local == self)
                continue;
            CSymbol symbol = CSymbol::CSymbolFromEntry(local, pc, I32(i), nullptr);
            symbol.MarkAsRoot();
            if (symbol.GetName() == QLatin1String("this")) {
                objectPointer = symbol;
                haveObjectPointer = true;
            } else {
                symbols.append(symbol);
            }
        }
        // The object pointer comes last.
        if (haveObjectPointer && (!objectPointer.GetName().isEmpty() || !objectPointer.GetTypeName().isEmpty())
            && objectPointer.GetLocation().count > 0) {
            // A listed "this" is preferred if it has a name or type and at least one location
            // piece; otherwise the function's own object pointer stands in.
            symbols.append(objectPointer);
        } else if (self) {
            // Locals use the indexes 0 to size - 1, so the size itself is free for this symbol.
            CSymbol symbol = CSymbol::CSymbolFromEntry(self, pc, I32(locals.size()), nullptr);
            symbol.MarkAsRoot();
            symbols.append(symbol);
        }
    }
    if (includeGlobals && function) {
        const SymbolHandleList globals = CGlobalsWindow::FindGlobalsInFunction(function);
        for (qsizetype i = 0; i < globals.size(); ++i) {
            // The indexes of the globals start again from 0, counted within the found list.
            CSymbol symbol = CSymbol::CSymbolFromEntry(globals[i], pc, I32(i), nullptr);
            symbol.MarkAsRoot();
            symbols.append(symbol);
        }
    }
    return symbols;
}

QString CLocalsWindow::GetSelectedFrameText()
{
    const int index = CCallStack::Instance()->GetSelectedFrameIndex();
    // Frame 0 and no selection both give an empty text, so the title stays plain for the innermost
    // frame.
    if (index <= 0)
        return QString();
    const CCallFrame& frame = LocalsFrameAt(index);
    if (frame.function != 0) {
        const QString name = GetSymbolDisplayName(frame.function, SYMBOL_NAME_PLAIN);
        if (!name.isEmpty())
            return name;
    }
    if (frame.IsEmpty() || frame.pcState != 0)
        return QString();
    // Two hex digits per address byte: 4 bytes give 8 digits and 8 bytes give 16. Before the core
    // is initialized 8 is used.
    const int digits = Core::IsInitialized() ? int(2 * Core::GetStaticInfo().AddressSize) : 8;
    return FormatHexValue(frame.pc, digits, true, false, false);
}

void CLocalsWindow::UpdateTitle()
{
    const WindowDeviceState state = ReadWindowDeviceState();
    QString title = QStringLiteral("Local Data");
    // While a connected target runs, the frame is left out of the title. Halted or disconnected, a
    // selected caller "main" gives "Local Data @ main".
    if (!state.connected || state.halted) {
        const QString frame = GetSelectedFrameText();
        if (!frame.isEmpty())
            title += QStringLiteral(" @ ") + frame;
    }
    SetWindowTitle(title);
    setWindowTitle(title);
}

void CLocalsWindow::OnContextMenuRequested(QPoint pos)
{
    ExecSymbolItemMenu(pos, false, actionSymAutoMode);
}
