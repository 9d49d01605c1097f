/*
 * Shows the functions model in a tree and ties it to breakpoints and to the source and disassembly
 * views. Init fills the model when a program is loaded, reconfigured or its instruction cache is
 * ready, but only while the window is open; OnOpened makes up for what was missed while it was
 * closed. Breakpoint changes only refresh the marks and the actions. User actions start from
 * CurrentRow, which maps the view's index back to a model row, and go out as commands or as the
 * FuncSelected signal. Row pointers belong to the model and must not be kept over a rebuild.
 */
#include "views/data/CFunctionsWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "symbols/SourceLocation.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/data/CFunctionsDataModel.h"

#include <QAction>
#include <QElapsedTimer>

namespace {

QString FunctionsAddressArgument(U64 address)
{
    return FormatHexValue(address, 0, true, false, false);
}

// A function that exists only as inlined copies has size 0 itself, yet breakpoints can still be
// set in it, so its instances count as code.
bool FunctionsRowHasCode(const FUNCTION_ROW& row)
{
    return row.size != 0 || !row.instances.empty();
}

// Tests the row's own range, then those of its instances, with the end exclusive: start 0x100 and
// size 0x20 cover 0x100 to 0x11F, not 0x120. A range of size 0 covers nothing.
bool FunctionsRowCovers(const FUNCTION_ROW& row, U64 address)
{
    if (address >= row.start && address < row.start + row.size)
        return true;
    for (const auto& instance : row.instances) {
        if (address >= instance->start && address < instance->start + instance->size)
            return true;
    }
    return false;
}

} // namespace

// The order matters: the model and the tree must exist before columns are configured and before
// the final Clear, which uses m_model.
CFunctionsWindow::CFunctionsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("Functions"), flags)
{
    if (objectName().isEmpty() || objectName() == QLatin1String("ModelViewWindow"))
        setObjectName(QStringLiteral("FunctionsWindow"));
    resize(220, 294);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/function-single.png")));
    setWindowTitle(QStringLiteral("FunctionsWindow"));
    SetWindowTitle(QStringLiteral("Functions"));
    actionFuncSetBP = MakeWindowAction(this, "actionFuncSetBP", QStringLiteral("&Set Breakpoint"),
                                       QStringLiteral("Set Breakpoint"), QStringLiteral("F9"), false);
    actionFuncSetBP->setIcon(QIcon(QStringLiteral(":/Resources/Icons/breakpoint-17.png")));
    actionFuncClearAllBP = MakeWindowAction(this, "actionFuncClearAllBP", QStringLiteral("&Clear Breakpoint(s)"),
                                            QStringLiteral("Clear Breakpoint(s)"), QStringLiteral("F9"), false);
    actionFuncClearAllBP->setIcon(QIcon(QStringLiteral(":/Resources/Icons/breakpoint-clear-16.png")));
    // Both actions have F9 as their shortcut. UpdateActions enables at most one of them, so the
    // key is not ambiguous, and the widget context keeps it to widgets that hold the action.
    for (QAction* action : {actionFuncSetBP, actionFuncClearAllBP})
        action->setShortcutContext(Qt::WidgetShortcut);
    LinkWidgetActions(this);

    m_model = new CFunctionsDataModel(this);
    auto* tree = new CTreeView(this, true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    SetView(tree, true);
    SetDataModel(m_model, nullptr);
    setContextMenuPolicy(Qt::CustomContextMenu);
    for (const int id : {CommandId::ShowSource, CommandId::ShowDisassembly, CommandId::ShowCallGraph,
                         CommandId::ShowMemoryMap}) {
        if (QAction* action = GetCommandAction(id)) {
            addAction(action);
            tree->addAction(action);
        }
    }
    // Added to the tree as well as the window, because a widget shortcut works only when a widget
    // holding the action has the focus, and that is normally the tree.
    for (QAction* action : {actionFuncSetBP, actionFuncClearAllBP}) {
        addAction(action);
        tree->addAction(action);
    }
    using M = CFunctionsDataModel;
    SetColumnFlags(M::COLUMN_NAME, COLUMN_TEXT);
    SetColumnFlags(M::COLUMN_ADDRESS, COLUMN_HEX);
    SetColumnFlags(M::COLUMN_SIZE, COLUMN_DEC);
    SetColumnFlags(M::COLUMN_INSTS, COLUMN_DEC);
    SetColumnFlags(M::COLUMN_CLASS, COLUMN_TEXT);
    SetColumnFlags(M::COLUMN_SOURCE, COLUMN_TEXT);
    // The list describes the program and not the state of the target, so it stays when the window
    // is hidden or the connection ends.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_FILTER_BAR_SHOWN, true);
    // Named with its class because a virtual call in a constructor does not reach a derived class
    // anyway.
    CFunctionsWindow::ConnectSignals();
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    connect(CBreakpointManager::Instance(), &CBreakpointManager::ContentChanged, this,
            &CFunctionsWindow::OnDeviceBPStateChanged);
    Clear();
}

CFunctionsWindow::~CFunctionsWindow()
{
    // The model is a child object that outlives this body, so it is detached here, before the base
    // destructors run.
    if (m_model)
        m_model->Detach();
}

// Unique connections make it harmless to call this more than once; without them one click would
// run the command several times.
void CFunctionsWindow::ConnectSignals()
{
    connect(actionFuncSetBP, &QAction::triggered, this, &CFunctionsWindow::OnActionSetBpTriggered,
            Qt::UniqueConnection);
    connect(actionFuncClearAllBP, &QAction::triggered, this, &CFunctionsWindow::OnActionClearAllBpTriggered,
            Qt::UniqueConnection);
}

QString CFunctionsWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("No functions");
}

bool CFunctionsWindow::IsEmpty()
{
    return m_model->TopLevelCount() == 0;
}

void CFunctionsWindow::Clear()
{
    m_model->Clear();
    CModelViewWindow::Clear();
}

// Rebuilds everything from the symbol layer. Does nothing while the window is closed, which spares
// the work for a list nobody sees.
void CFunctionsWindow::Init()
{
    if (!IsOpen())
        return;
    QElapsedTimer clock;
    clock.start();
    m_model->BuildRows();
    // New rows carry no marks, so this has to follow BuildRows.
    m_model->MarkBreakpoints();
    // Microseconds, printed as milliseconds with three decimals: 12345678 ns give 12345 us and the
    // text "12:345 ms".
    const qint64 us = clock.nsecsElapsed() / 1000;
    qDebug("Function window initialized in %d:%03d ms", int(us / 1000), int(us % 1000));
    emit ContentChanged();
}

void CFunctionsWindow::OnOpened()
{
    CModelViewWindow::OnOpened();
    // Opened after the program: fill it now.
    if (IsEmpty())
        Init();
}

// The arguments are not used: this and the next two handlers all rebuild the whole list, whichever
// event came.
void CFunctionsWindow::OnPluginLoaded(QString, int)
{
    Init();
}

void CFunctionsWindow::OnPluginReconfigured(QString, int)
{
    Init();
}

void CFunctionsWindow::OnInstCacheInited()
{
    Init();
}

void CFunctionsWindow::SetPreference(int id, I64 value)
{
    // The prefix changes the text of the name column, so the sort indicator is reset along with
    // it. The base class still gets every preference, including this one.
    if (id == PREF_PREFIX_FUNC_CLASS_NAMES) {
        m_model->SetClassPrefix(value != 0);
        SetSortIndicator(-1, -1);
    }
    CModelViewWindow::SetPreference(id, value);
}

// The class column is shown, and can be hidden by the user, only for language 2. The current index
// and the sort indicator are reset because either may refer to the column that goes away.
void CFunctionsWindow::SetSrcLanguage(int language)
{
    const bool cpp = language == 2;
    SetColumnHideable(CFunctionsDataModel::COLUMN_CLASS, cpp);
    SetColumnVisible(CFunctionsDataModel::COLUMN_CLASS, cpp, false);
    SetCurrentIndex(QModelIndex());
    SetSortIndicator(-1, -1);
}

// True when no function has inlined copies, so there is nothing to expand; an empty list is flat
// too.
bool CFunctionsWindow::IsFlat()
{
    for (int row = 0; row < m_model->TopLevelCount(); ++row) {
        if (!m_model->TopLevelRow(row)->instances.empty())
            return false;
    }
    return true;
}

// RowOf accepts only the model's own indexes, so the view's index is mapped first. Null when
// nothing is current.
const FUNCTION_ROW* CFunctionsWindow::CurrentRow()
{
    return m_model->RowOf(MapToSource(GetCurrentIndex(0)));
}

// Offers either setting or clearing, depending on the row's mark, and neither without a row that
// has code. The marks must therefore be up to date before this is called.
void CFunctionsWindow::UpdateActions()
{
    const FUNCTION_ROW* row = CurrentRow();
    const bool code = row && FunctionsRowHasCode(*row);
    const bool marked = row && row->hasBreakpoint;
    actionFuncClearAllBP->setVisible(code && marked);
    actionFuncClearAllBP->setEnabled(code && marked);
    actionFuncSetBP->setVisible(code && !marked);
    actionFuncSetBP->setEnabled(code && !marked);
    if (HasFocus()) {
        // F9 reaches this window's own command.
        for (const int id : {CommandId::BPSet, CommandId::BPClear}) {
            if (QAction* action = GetCommandAction(id))
                action->setVisible(false);
        }
    }
    CModelViewWindow::UpdateActions();
}

// The rows themselves stay as they are. The actions follow the marks, since the current row may
// have just gained or lost its breakpoint.
void CFunctionsWindow::OnDeviceBPStateChanged()
{
    m_model->MarkBreakpoints();
    UpdateActions();
}

void CFunctionsWindow::OnDeviceDisconnectDone()
{
    ClearValueCache();
    // The constructor turns this flag off, so the list normally survives and is just repainted.
    if (TestFlag(WF_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateActions();
}

void CFunctionsWindow::OnItemClicked(const QModelIndex& sourceIndex)
{
    UpdateActions();
    const FUNCTION_ROW* row = m_model->RowOf(sourceIndex);
    // Handle 0 tells listeners that no function is selected.
    emit FuncSelected(row ? row->handle : 0);
}

void CFunctionsWindow::OnItemActivated(const QModelIndex& sourceIndex)
{
    if (const FUNCTION_ROW* row = m_model->RowOf(sourceIndex)) {
        // Source is shown only if the call site or definition is known and its file can be found;
        // otherwise the disassembly is.
        const bool source = row->location.IsValid() && SourceFileExists(row->location.fileId);
        TriggerCommandAction(source ? CommandId::ShowSource : CommandId::ShowDisassembly);
    }
    // Looks the row up again from the index, so no row pointer is used after the command has run.
    OnItemClicked(sourceIndex);
}

void CFunctionsWindow::OnActionShowSourceTriggered()
{
    OnItemActivated(MapToSource(GetCurrentIndex(0)));
}

void CFunctionsWindow::OnContextMenuRequested(QPoint pos)
{
    if (IsEmpty())
        return;
    CPopupMenu menu(static_cast<QWidget*>(this));
    if (CurrentRow()) {
        // Brings visibility up to date first, so that only one of the two breakpoint entries
        // appears in the menu.
        UpdateActions();
        menu.addAction(actionFuncClearAllBP);
        menu.addAction(actionFuncSetBP);
        menu.addSeparator();
        for (const int id : {CommandId::ShowSource, CommandId::ShowDisassembly, CommandId::ShowCallGraph,
                             CommandId::ShowMemoryMap}) {
            if (QAction* action = GetCommandAction(id))
                menu.addAction(action);
            CPopupMenu::SetStandardIcons(&menu);
        }
    }
    // Independent of the current row: the filter bar can be toggled even when no function is
    // selected, unless filter bars are disabled altogether.
    if (SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED)) == 0) {
        if (!menu.isEmpty())
            menu.addSeparator();
        menu.addAction(actionToggleFilterBar);
    }
    // The position is relative to the viewport, not to the window, so it is converted from there.
    if (!menu.isEmpty() && view)
        menu.ExecMenu(view->viewport()->mapToGlobal(pos));
}

void CFunctionsWindow::OnActionSetBpTriggered()
{
    const FUNCTION_ROW* row = CurrentRow();
    if (!row)
        return;
    // The line of the start address comes first. A function that was only inlined has start 0, so
    // its own recorded location is the fallback when the address yields no line.
    CSrcLoc location = GetSourceLocOfAddr(row->start);
    if (!location.IsValid())
        location = row->location;
    // An inlined copy is set at its own address: its source line stands
    // for every copy.
    if (!row->parent && location.IsValid())
        ExecuteCommand(CommandId::BreakSetOnSrc, SrcLocToNumberText(location));
    else
        ExecuteCommand(CommandId::BreakSet, FunctionsAddressArgument(row->start));
}

// Clears the breakpoints in the function and in all its inlined copies, not just one at its start.
// With a range of 0x100 to 0x11F and a copy at 0x400 to 0x407, those at 0x110 and 0x404 go and one
// at 0x120 stays.
void CFunctionsWindow::OnActionClearAllBpTriggered()
{
    const FUNCTION_ROW* row = CurrentRow();
    if (!row)
        return;
    // A deep copy, because the commands below change breakpoints while the loop still needs the
    // ranges; it does not depend on the model keeping its rows.
    const FUNCTION_ROW copy = *row;
    for (const BP_PROPERTIES& bp : CBreakpointManager::Instance()->GetBreakpoints(false)) {
        // A breakpoint without an address is placed by its source line; if that gives none either,
        // it is left alone.
        const U64 address = bp.Address != U64_ALL_ONES ? bp.Address : GetSourceLineAddr(bp.SrcLoc);
        if (address == U64_ALL_ONES || !FunctionsRowCovers(copy, address))
            continue;
        // Each breakpoint is cleared the way it was set, by source line or by address. A derived
        // one without a source location is skipped.
        if (bp.SrcLoc.IsValid())
            ExecuteCommand(CommandId::BreakClearOnSrc, bp.GetLocationText());
        else if (!bp.IsDerived)
            ExecuteCommand(CommandId::BreakClear, bp.GetLocationText());
    }
}
