// What the user does in the breakpoint window, and in the selection of
// other windows, turned into breakpoint commands: the action slots, the four
// dialogs, clicks and double clicks on rows, the context menus, drag and
// drop, focus and the dock title. Every change goes out as a catalogue
// command so that it is echoed in the console and handled like a typed one.
#include "views/breakpoints/CBreakpointWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"
#include "ui/AppIcons.h"
#include "ui/CDockWindow.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/CTreeView.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "views/breakpoints/CBreakpointDialog.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/breakpoints/CBreakpointsDataModel.h"
#include "symbols/BreakpointLocations.h"
#include "views/breakpoints/CTracepointDialog.h"
#include "views/breakpoints/CVectorCatchDataModel.h"
#include "views/breakpoints/CWatchpointDialog.h"
#include "commands/breakpoints/BreakpointProperties.h"
#include "commands/breakpoints/HexText.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"

#include <QKeyEvent>
#include <QAction>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>

namespace {

using namespace CommandId;

// The source location last selected anywhere, as selected (before it is
// moved to a line with code); one for the process.
CSrcLoc& LastSelectedSrcLoc()
{
    // Constructed on the first call and shared by all windows of the process. OnSrcLocSelected
    // writes it, and OnActionSetTriggeredBP compares it with the selected record to tell whether
    // the breakpoint lands on another line than the one picked.
    static CSrcLoc location;
    return location;
}

CBreakpointManager* WindowManager()
{
    return CBreakpointManager::Instance();
}

// The widget passed in is the parent only while there is no main window.
QWidget* DialogParent(QWidget* fallback)
{
    QWidget* main = GetMainWindowWidget();
    return main ? main : fallback;
}

// The digits argument is the target's address width for addresses and address masks, and 0 for
// match values and their masks.
QString HexArgument(U64 value, int digits)
{
    return FormatHexValue(value, digits, true, false, false);
}

// Whether the Set/Clear dialog clears: the breakpoint at the address is in
// any state but off. The button's text and the action both ask this.
bool IsBreakpointSetAt(U64 address)
{
    // All ones is the mark for "no address" throughout this window. It is tested first so that the
    // manager is not asked about it, and the answer is then false.
    return address != ~U64(0) && WindowManager()->GetBreakpoint(address).State != BP_STATE_OFF
           && WindowManager()->GetBreakpoint(address).Exists();
}

} // namespace

// ---------------------------------------------------------------- Selection from other windows

void CBreakpointWindow::AfterSelection()
{
    // sender() is this window only while a slot runs because of a signal the window emitted
    // itself, such as those of a row click. It is still valid here because the selection slots
    // call this method directly. The flag must be set before ApplyActionTexts, the same order as
    // in CreateContextMenu.
    m_shortTexts = sender() == this;
    ApplyActionTexts();
    UpdateActions();
}

// The three selection slots work alike: the manager is told what is selected first, then
// AfterSelection brings the action texts and states in line with the new selection.
void CBreakpointWindow::OnInstSelected(U64 address)
{
    WindowManager()->SelectAtInst(address);
    AfterSelection();
}

void CBreakpointWindow::OnSrcLocSelected(CSrcLoc location, int)
{
    LastSelectedSrcLoc() = location;
    WindowManager()->SelectAtSrcLoc(MoveToCodeLine(location));
    AfterSelection();
}

void CBreakpointWindow::OnSymbolSelected(U64 symbol)
{
    // Stays null when no symbol lies at the address. The manager is told all the same, so that it
    // learns of each symbol selection, with or without a name.
    QString text;
    const SymbolHandleList found = FindSymbolsByAddr(symbol, true, true, true);
    if (!found.isEmpty())
        text = GetSymbolDisplayName(found.first(), 2);
    WindowManager()->SelectAtSymbol(text);
    AfterSelection();
}

void CBreakpointWindow::OnSysVarChanged(int id, I64 value)
{
    if (id == VAR_BREAKPOINT_TYPE)
        WindowManager()->ApplyBreakpointType(BP_TYPES(value));
}

// ---------------------------------------------------------------- Rows

void CBreakpointWindow::OnItemClicked(const QModelIndex& sourceIndex)
{
    // Without focus a click is ignored, so only the window the user works in announces its row to
    // the others. OnFocusChanged repeats the call when the focus arrives. The index must belong to
    // the source model, not to the sorted or filtered view.
    if (!m_model || !HasFocus())
        return;
    // The record kinds are asked in a fixed order, and the first one that yields a real record for
    // the row decides. A row that yields none of them, such as an invalid index, does nothing.
    if (m_model->BreakpointAt(sourceIndex).Exists())
        OnItemClickedBP(sourceIndex);
    else if (IsWatchpointValid(m_model->WatchpointAt(sourceIndex)))
        OnItemClickedWP(sourceIndex);
    else if (TracepointExists(m_model->TracepointAt(sourceIndex)))
        OnItemClickedTP(sourceIndex);
}

void CBreakpointWindow::OnItemClickedBP(const QModelIndex& index)
{
    // Taken as a copy before anything is emitted, because slots connected to the signals run
    // inside the emit and may change the model or the selection.
    const BP_PROPERTIES record = m_model->BreakpointAt(index);
    // During a refresh the row is still selected below, but other windows are not moved along with
    // it.
    if (HasFocus() && !m_refreshing) {
        if (record.IsOnSrcLoc()) {
            U64 address = ~U64(0);
            {
                // The symbol layer is locked for the lookup only. The block ends before the
                // signals go out, so their receivers do not run under the lock.
                QMutexLocker lock(&SymbolLayerMutex);
                if (HasSourceLineCode(record.SrcLoc))
                    address = GetSourceLineAddr(record.SrcLoc);
            }
            // A source line without code leaves the address at all ones, and then only the source
            // location is announced. The source signal goes last here, the address signal last in
            // the other branch: the form the breakpoint was set in has the final word.
            if (address != ~U64(0))
                emit InstSelected(address);
            emit SrcLocSelected(record.SrcLoc, 0);
        } else {
            // An address without source information announces no source location, so a source
            // window stays where it is.
            if (IsSourceLineAddr(record.Address))
                emit SrcLocSelected(GetSourceLocOfAddr(record.Address), 0);
            emit InstSelected(record.Address);
        }
    }
    // Runs after the signals so that the clicked row ends up selected, whatever their receivers
    // selected in between. Exactly one of the three records is real; the other two are the empty
    // values of their kinds.
    SelectRecords(record, InvalidWatchpoint(), EmptyTracepoint());
    UpdateActions();
}

void CBreakpointWindow::OnItemClickedTP(const QModelIndex& index)
{
    // Follows the pattern of OnItemClickedBP, but a tracepoint carries its address with it, so no
    // lookup and no lock are needed.
    const TP record = m_model->TracepointAt(index);
    if (HasFocus() && !m_refreshing) {
        // The location is rebuilt field by field with 0 as the last field. An invalid one is not
        // announced, and the address is then the only signal.
        if (record.SrcLoc.IsValid())
            emit SrcLocSelected(CSrcLoc{record.SrcLoc.fileId, record.SrcLoc.line, record.SrcLoc.column, 0}, 0);
        emit InstSelected(record.Addr);
    }
    SelectRecords(BP_PROPERTIES(), InvalidWatchpoint(), record);
    UpdateActions();
}

void CBreakpointWindow::OnItemClickedWP(const QModelIndex& index)
{
    const WP record = m_model->WatchpointAt(index);
    if (HasFocus() && !m_refreshing && IsWatchpointValid(record)) {
        emit InstSelected(record.Addr);
        // A data breakpoint with an empty expression text announces its address only. Otherwise
        // the expression itself is parsed as a source location.
        const QString expression = WatchpointExpressionText(record);
        if (!expression.isEmpty())
            emit SrcLocSelected(ParseSourceLocation(expression, true), 0);
    }
    SelectRecords(BP_PROPERTIES(), record, EmptyTracepoint());
    UpdateActions();
}

void CBreakpointWindow::OnItemActivated(const QModelIndex& sourceIndex)
{
    // Has the same guards and the same order of kinds as OnItemClicked, so a double click treats a
    // row as the same kind of record as a single click does.
    if (!m_model || !HasFocus())
        return;
    if (m_model->BreakpointAt(sourceIndex).Exists())
        OnItemActivatedBP(sourceIndex);
    else if (IsWatchpointValid(m_model->WatchpointAt(sourceIndex)))
        OnItemActivatedWP(sourceIndex);
    else if (TracepointExists(m_model->TracepointAt(sourceIndex)))
        OnItemActivatedTP(sourceIndex);
}

void CBreakpointWindow::OnItemActivatedBP(const QModelIndex& index)
{
    // The double click of the check box only toggles it.
    if (index.data(Qt::CheckStateRole).isValid())
        return;
    // The view opened matches the form the breakpoint was set in: source for a source location,
    // disassembly for a bare address.
    ExecuteCommand(m_model->BreakpointAt(index).IsOnSrcLoc() ? ShowSource : ShowDisassembly);
}

void CBreakpointWindow::OnItemActivatedWP(const QModelIndex&)
{
    // Unlike the other two kinds, there is no choice between views and no check box test here.
    ExecuteCommand(ShowSource);
}

void CBreakpointWindow::OnItemActivatedTP(const QModelIndex& index)
{
    if (index.data(Qt::CheckStateRole).isValid())
        return;
    ExecuteCommand(m_model->TracepointAt(index).SrcLoc.IsValid() ? ShowSource : ShowDisassembly);
}

void CBreakpointWindow::OnFocusChanged(bool focus)
{
    // Clicks are ignored while the window has no focus, so the current row is announced again now.
    // The view's index has to be mapped first, because OnItemClicked expects one of the source
    // model.
    if (focus)
        OnItemClicked(MapToSource(GetCurrentIndex(0)));
    if (CDockWindow* dock = GetDock())
        dock->SetHighlighted(focus);
    CModelViewWindow::OnFocusChanged(focus);
}

void CBreakpointWindow::OnKeyPressed(QKeyEvent* event)
{
    // Only the bare key counts; Delete with a modifier goes on to the base class.
    if (event && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // The clear entry the context menu offers for the selected row.
        for (QAction* clear : {actionBPClear, actionBPClearWP, actionBPClearStartTP, actionBPClearStopTP}) {
            // The clear actions of all kinds exist at the same time, and their visibility tells
            // which one belongs to the selected row. The loop stops at the first match, so one key
            // press clears at most one thing.
            if (clear->isVisible() && clear->isEnabled()) {
                clear->trigger();
                return;
            }
        }
        // Delete counts as handled even when no clear action applies, so the base class never sees
        // it.
        return;
    }
    CModelViewWindow::OnKeyPressed(event);
}

void CBreakpointWindow::OnFloatingStateChanged(bool floating)
{
    QString title = QStringLiteral("Break & Tracepoints");
    // Qt reads a single ampersand in a tab text as a shortcut mark and swallows it, so the docked
    // title doubles it: "Break && Tracepoints" is shown as "Break & Tracepoints". The title bar of
    // a floating window shows the text as it is.
    if (!floating)
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (parentWidget())
        parentWidget()->setWindowTitle(title);
}

// ---------------------------------------------------------------- Code breakpoint actions

void CBreakpointWindow::OnActionSetTriggeredBP()
{
    // The enabled state asked for is that of BPSet, while the command sent is BreakSet or
    // BreakSetOnSrc, so the check has to be made here.
    if (!IsCommandEnabled(BPSet))
        return;
    const BP_PROPERTIES record = SelectedBreakpoint();
    if (record.IsOnSrcLoc()) {
        const CSrcLoc last = LastSelectedSrcLoc();
        // Only file and line are compared. A selection that differs in the column alone is still
        // the same line and gives no notice.
        if (last.IsValid() && (last.fileId != record.SrcLoc.fileId || last.line != record.SrcLoc.line)) {
            WriteLogInfo(QStringLiteral("Cannot set breakpoint on source location ") + QuoteString(SrcLocToString(last))
                         + QStringLiteral(". Setting breakpoint on next code line ")
                         + QuoteString(SrcLocToString(record.SrcLoc)) + QStringLiteral(" instead."));
        }
        // The source form is preferred whenever the record has a location. A record with neither a
        // location nor an address, as when nothing is selected, sends no command at all.
        ExecuteCommand(BreakSetOnSrc, record.GetLocationText());
    } else if (record.Address != ~U64(0)) {
        ExecuteCommand(BreakSet, record.GetLocationText());
    }
}

void CBreakpointWindow::OnActionClearTriggeredBP()
{
    if (!IsCommandEnabled(BPClear))
        return;
    const BP_PROPERTIES record = SelectedBreakpoint();
    if (record.IsOnSrcLoc())
        ExecuteCommand(BreakClearOnSrc, record.GetLocationText());
    else if (record.Address != ~U64(0))
        ExecuteCommand(BreakClear, record.GetLocationText());
    // Asked for after the command, so that the actions reflect the state it left behind.
    UpdateActions();
}

void CBreakpointWindow::OnActionEnableTriggeredBP()
{
    // The present state is not checked here. The command's handler does that and fails with its
    // own message if the breakpoint is not disabled.
    const BP_PROPERTIES record = SelectedBreakpoint();
    if (record.IsOnSrcLoc())
        ExecuteCommand(BreakEnableOnSrc, record.GetLocationText());
    else if (record.Address != ~U64(0))
        ExecuteCommand(BreakEnable, record.GetLocationText());
    UpdateActions();
}

void CBreakpointWindow::OnActionDisableTriggeredBP()
{
    const BP_PROPERTIES record = SelectedBreakpoint();
    if (record.IsOnSrcLoc())
        ExecuteCommand(BreakDisableOnSrc, record.GetLocationText());
    else if (record.Address != ~U64(0))
        ExecuteCommand(BreakDisable, record.GetLocationText());
    UpdateActions();
}

void CBreakpointWindow::OnActionClearAllTriggeredBP()
{
    ExecuteCommand(BreakClearAll);
    UpdateActions();
}

// Applies the dialog in three steps: state and type go straight to the manager, the properties a
// command can carry go out as commands, and the complete record is stored at the end. The order
// matters, because the last step restores what the commands cannot express.
void CBreakpointWindow::OnActionEditDialogTriggeredBP()
{
    const BP_PROPERTIES selected = SelectedBreakpoint();
    auto* dialog = new CBreakpointDialog(DialogParent(this));
    dialog->SetBreakpoint(selected);
    dialog->RunModal();
    // Read before the dialog is deleted at the end. The result is checked afterwards, so a
    // cancelled dialog changes nothing.
    const BP_PROPERTIES edited = dialog->GetBreakpoint();
    if (dialog->GetResult() == 1 && selected.Exists()) {
        if (selected.IsOnSrcLoc()) {
            // The breakpoint is set again only if state or type really differ, so that editing
            // just a condition does not touch it.
            if (!WindowManager()->IsBreakpointOnSrcLocInState(selected.SrcLoc, edited.State, edited.PermittedType))
                WindowManager()->SetBreakpointOnSrcLoc(selected.SrcLoc, edited.State, edited.PermittedType);
        } else if (!WindowManager()->IsBreakpointInState(selected.Address, edited.State, edited.PermittedType)) {
            WindowManager()->SetBreakpoint(selected.Address, edited.State, edited.PermittedType);
        }
        const QString location = selected.GetLocationText();
        // The echo is given the arguments first, then the action is triggered. The argument order
        // is that of OnActionBreakEditTriggered: location, condition, trigger on change, skip
        // count, task, console message, popup message.
        FormatCommandEcho(BreakEdit, location, edited.Condition, edited.TriggerOnChange, edited.SkipCount,
                          edited.TaskName, edited.ConsoleMsg, edited.PopupMsg);
        TriggerCommandAction(BreakEdit);
        if (!edited.ScriptCallback.isEmpty())
            ExecuteCommand(BreakSetCommand, location, edited.ScriptCallback);
        // The fields the dialog does not show stay those of the breakpoint.
        BP_PROPERTIES stored = selected;
        // BreakEdit has no argument for the reload flag and its handler resets it to false, so the
        // value from the dialog has to be written after the command. The same goes for a script
        // callback the user emptied: BreakSetCommand is sent for a callback with text only, so
        // this store is what removes the old one.
        stored.Condition = edited.Condition;
        stored.TriggerOnChange = edited.TriggerOnChange;
        stored.SkipCount = edited.SkipCount;
        stored.ReloadSkip = edited.ReloadSkip;
        stored.TaskName = edited.TaskName;
        stored.ConsoleMsg = edited.ConsoleMsg;
        stored.PopupMsg = edited.PopupMsg;
        stored.ScriptCallback = edited.ScriptCallback;
        stored.State = edited.State;
        stored.PermittedType = edited.PermittedType;
        WindowManager()->UpdateBreakpoint(stored);
    }
    delete dialog;
}

// One dialog both sets and clears: what Ok does depends on whether the entered location already
// has a breakpoint. If it has none, text that reads as a hexadecimal number goes out as an address
// and other text as a source form, so 0x80000000 leads to BreakSet and main.cpp:20 to
// BreakSetOnSrc.
void CBreakpointWindow::OnActionSetDialogTriggeredBP()
{
    auto* dialog = new CInputDialog(this);
    // Connected before the first text is set, so no change is missed. The slot finds the dialog
    // through sender(), which is why the signal must come from the dialog itself.
    connect(dialog, &CInputDialog::TextValueChanged, this, &CBreakpointWindow::OnInputDialogValueChanged);
    dialog->SetTitle(QStringLiteral("Set/Clear Breakpoint"));
    dialog->ui.groupBox->setTitle(QStringLiteral("Location:"));
    dialog->ui.lineEdit->setText(m_lastDialogInput);
    dialog->ui.textEdit->setReadOnly(true);
    dialog->ui.textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    dialog->ui.textEdit->setPlainText(QStringLiteral("Address:      \t\te.g.  0x80000000\n"
                                                     "Source Line:  \t\te.g.  main.cpp:20\n"
                                                     "Symbol Name:  \te.g.  main\n"));
    dialog->setWindowIcon(GetIcon(QStringLiteral("breakpoint-add.png")));
    CenterWidgetOnParent(dialog);
    // The Ok button reads Set or Clear from the first text on.
    emit dialog->TextValueChanged(m_lastDialogInput);
    const QString text = dialog->GetText();
    // Cuts the connection before the dialog goes, so that the slot is not called while it is being
    // destroyed.
    disconnect(dialog, nullptr, this, nullptr);
    delete dialog;

    // A null text or one without an address leaves before the input is remembered, so the last
    // good text is offered next time.
    const U64 address = BreakpointAddressOf(text);
    if (text.isNull() || address == ~U64(0))
        return;
    m_lastDialogInput = text;
    // Other windows move to the address before the breakpoint there changes.
    emit InstSelected(address);
    // A breakpoint found there is cleared in the form it was set in: an
    // address breakpoint by its address even when the text names a symbol.
    if (IsBreakpointSetAt(address))
        ExecuteCommand(WindowManager()->GetBreakpoint(address).IsDerived ? BreakClearOnSrc : BreakClear, text);
    else
        ExecuteCommand(ReadHexNumber(text, nullptr) ? BreakSet : BreakSetOnSrc, text);
}

void CBreakpointWindow::OnInputDialogValueChanged(QString text)
{
    // Null when the slot was not called by the dialog's signal; there is then no button to update.
    auto* dialog = qobject_cast<CInputDialog*>(sender());
    if (!dialog)
        return;
    const U64 address = BreakpointAddressOf(text);
    QDialogButtonBox* box = FindDialogButtonBox(dialog);
    QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    if (!ok)
        return;
    // Ok is available only while the text resolves to an address. For text that does not, the
    // disabled button reads Set, because IsBreakpointSetAt is false for the missing address.
    ok->setEnabled(address != ~U64(0));
    ok->setText(IsBreakpointSetAt(address) ? QStringLiteral("Clear") : QStringLiteral("Set"));
}

// ---------------------------------------------------------------- Data breakpoint actions

void CBreakpointWindow::RunWatchpointDialog(bool edit)
{
    // Shared by the set and edit actions. The dialog is filled from the selected data breakpoint
    // if there is one; in edit mode the selection is passed on without that test.
    const WP selected = SelectedWatchpoint();
    auto* dialog = new CWatchpointDialog(DialogParent(this));
    if (edit || IsWatchpointValid(selected))
        dialog->SetWatchpoint(selected);
    dialog->SetMode(edit ? 1 : 0);
    dialog->RunModal();
    if (dialog->GetResult() == 1) {
        const WP record = dialog->GetWatchpoint();
        const QString type = QString::fromLatin1(AccessTypeName(record.AccessType));
        const QString width = QString::fromLatin1(AccessWidthName(record.AccessWidth));
        const QString match = HexArgument(record.Data, 0);
        const QString valueMask = HexArgument(record.DataMask, 0);
        // The manual form sends six arguments, beginning with address and address mask; the
        // expression form sends five, beginning with the expression. The edit handlers rely on
        // this order: they clear by the first two arguments or by the expression alone, then set
        // with the full list.
        if (dialog->ui.radioButtonManual->isChecked()) {
            const int digits = TargetAddressDigits();
            ExecuteCommand(edit ? BreakEditOnData : BreakSetOnData, HexArgument(record.Addr, digits),
                           HexArgument(record.AddrMask, digits), type, width, match, valueMask);
        } else {
            ExecuteCommand(edit ? BreakEditOnSymbol : BreakSetOnSymbol, WatchpointExpressionText(record), type, width,
                           match, valueMask);
        }
    }
    delete dialog;
}

// Opens the dialog instead of setting at once as the code breakpoint action does, since access
// type, width and match value have to come from somewhere.
void CBreakpointWindow::OnActionSetTriggeredWP()
{
    RunWatchpointDialog(false);
}

void CBreakpointWindow::OnActionSetDialogTriggeredWP()
{
    RunWatchpointDialog(false);
}

void CBreakpointWindow::OnActionEditDialogTriggeredWP()
{
    RunWatchpointDialog(true);
}

// The arguments rebuilt from the record are what the handler searches its data breakpoints with,
// so they have to describe the record as it was set.
void CBreakpointWindow::RunWatchpointCommand(int symbolId, int dataId)
{
    const WP record = SelectedWatchpoint();
    if (!IsWatchpointValid(record))
        return;
    // A non-empty expression means the breakpoint was set by symbol. The id must fit that form,
    // because the arguments of the two forms differ.
    ExecuteCommandWithList(record.Expression[0] ? symbolId : dataId, WatchpointToArgs(record));
}

void CBreakpointWindow::OnActionClearTriggeredWP()
{
    RunWatchpointCommand(BreakClearOnSymbol, BreakClearOnData);
}

void CBreakpointWindow::OnActionEnableTriggeredWP()
{
    RunWatchpointCommand(BreakEnableOnSymbol, BreakEnableOnData);
}

void CBreakpointWindow::OnActionDisableTriggeredWP()
{
    RunWatchpointCommand(BreakDisableOnSymbol, BreakDisableOnData);
}

void CBreakpointWindow::OnActionClearAllTriggeredWP()
{
    ExecuteCommand(BreakClearAllOnData);
    UpdateActions();
}

// ---------------------------------------------------------------- Tracepoint actions

void CBreakpointWindow::RunTracepointCommand(int startId, int stopId, bool withOperation)
{
    const TP record = SelectedTracepoint();
    if (!TracepointExists(record))
        return;
    if (withOperation) {
        // Both operations use the same command and differ in its first argument. Only startId
        // decides: (TraceSetPoint, -1) gives TP_OP_START_TRACE, and (-1, TraceSetPoint) gives
        // TP_OP_STOP_TRACE.
        const bool start = startId == TraceSetPoint;
        ExecuteCommand(TraceSetPoint, start ? QStringLiteral("TP_OP_START_TRACE") : QStringLiteral("TP_OP_STOP_TRACE"),
                       TracepointLocationText(record));
        return;
    }
    Q_UNUSED(stopId);
    ExecuteCommand(startId, TracepointLocationText(record));
}

void CBreakpointWindow::OnActionSetStartTriggeredTP()
{
    RunTracepointCommand(TraceSetPoint, -1, true);
}

void CBreakpointWindow::OnActionSetStopTriggeredTP()
{
    RunTracepointCommand(-1, TraceSetPoint, true);
}

// The command gets the location only, so the same slot body fits start and stop tracepoints alike.
// Enabling and disabling work the same way.
void CBreakpointWindow::OnActionClearTriggeredTP()
{
    RunTracepointCommand(TraceClearPoint, -1, false);
}

void CBreakpointWindow::OnActionEnableTriggeredTP()
{
    RunTracepointCommand(TraceEnablePoint, -1, false);
}

void CBreakpointWindow::OnActionDisableTriggeredTP()
{
    RunTracepointCommand(TraceDisablePoint, -1, false);
}

// Clearing all needs no selected tracepoint.
void CBreakpointWindow::OnActionClearAllTriggeredTP()
{
    ExecuteCommand(TraceClearAllPoints);
    UpdateActions();
}

void CBreakpointWindow::OnActionSetDialogTriggeredTP()
{
    const TP selected = SelectedTracepoint();
    auto* dialog = new CTracepointDialog(DialogParent(this));
    (selected.Op == TP_OP_START_TRACE ? dialog->ui.radioButtonStart : dialog->ui.radioButtonStop)->setChecked(true);
    // The selected tracepoint's location is offered as a start value. Without a selection the
    // field is left as the dialog made it.
    if (TracepointExists(selected))
        dialog->ui.lineEditLocation->setText(TracepointLocationText(selected));
    CenterWidgetOnParent(dialog);
    const bool accepted = dialog->RunModal() == 1;
    // Copied out before the dialog is deleted. A location that gives no tracepoint ends the action
    // just like Cancel.
    const TP record = dialog->GetTracepoint();
    delete dialog;
    if (!accepted || !TracepointExists(record))
        return;
    const QString location = TracepointLocationText(record);
    // This text is shared with the Set/Clear Breakpoint dialog, which will offer the tracepoint's
    // location the next time it opens.
    m_lastDialogInput = location;
    emit InstSelected(record.Addr);
    // The dialog toggles: an address with a tracepoint is cleared.
    const TP present = record.Addr != ~U64(0) ? WindowManager()->GetTracepointAt(record.Addr) : TP{};
    // The operation is not compared: choosing stop where a start tracepoint is present clears it.
    // One that is present but off counts as absent and is set.
    if (TracepointExists(present) && present.State != BP_STATE_OFF)
        ExecuteCommand(TraceClearPoint, location);
    else
        ExecuteCommand(TraceSetPoint,
                       record.Op == TP_OP_START_TRACE ? QStringLiteral("TP_OP_START_TRACE") : QStringLiteral("TP_OP_STOP_TRACE"),
                       location);
}

// ---------------------------------------------------------------- Vector catches

void CBreakpointWindow::SetVectorCatchBit(bool on)
{
    // The catch to change is the current row of the vector-catch view, which may not exist yet.
    const QModelIndex current = m_vectorCatchView ? m_vectorCatchView->currentIndex() : QModelIndex();
    if (!current.isValid())
        return;
    U32 mask = CurrentVectorCatchMask();
    // Row and bit number are the same, and the remainder keeps the shift within 32 bits. Row 3
    // gives 8: with a mask of 1, setting sends 9, and clearing sends 1 again.
    const U32 bit = 1u << (current.row() % 32);
    mask = on ? mask | bit : mask & ~bit;
    // The command takes the whole mask, not a single bit, so the other catches must be part of the
    // number sent.
    ExecuteCommand(BreakSetVectorCatch, QString::number(mask));
}

void CBreakpointWindow::OnActionSetTriggeredVC()
{
    SetVectorCatchBit(true);
}

void CBreakpointWindow::OnActionClearTriggeredVC()
{
    SetVectorCatchBit(false);
}

void CBreakpointWindow::OnActionClearAllTriggeredVC()
{
    // A mask of 0 switches off every catch at once, hence the question first; any answer but 1
    // leaves the mask alone.
    if (ConfirmClearAction(actionBPClearAllVC) == 1)
        ExecuteCommand(BreakSetVectorCatch, QStringLiteral("0"));
}

void CBreakpointWindow::OnDeviceWriteVectorCatchDone(U32)
{
    // The catch rows are refreshed when the device reports the write as done, not when the command
    // is sent.
    if (m_vectorCatchModel)
        m_vectorCatchModel->UpdateVectorCatches();
    UpdateActions();
}

void CBreakpointWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    // The base class handles the connection first; after that the catches are read anew for the
    // device now connected.
    CModelViewWindow::OnDeviceConnectDone(mode);
    if (m_vectorCatchModel)
        m_vectorCatchModel->UpdateVectorCatches();
}

// ---------------------------------------------------------------- Menus

QMenu* CBreakpointWindow::CreateContextMenu()
{
    // The menu is built anew for each request, and the caller has to delete it.
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    m_shortTexts = true;
    ApplyActionTexts();
    // Must run before the menu is filled: the actions of all kinds are added below, and their
    // visibility decides which of them the user sees for this row.
    UpdateActions();
    // The entries that act on a row are left out when there is no current row; the dialogs and
    // view entries further down are offered either way.
    if (GetCurrentIndex(0).isValid()) {
        for (QAction* action :
             {actionBPSet, actionBPClear, actionBPEnable, actionBPDisable, actionBPEditDialog, actionBPClearWP,
              actionBPEnableWP, actionBPDisableWP, actionBPEditDialogWP, actionBPSetStartTP, actionBPClearStartTP,
              actionBPEnableStartTP, actionBPDisableStartTP, actionBPSetStopTP, actionBPClearStopTP,
              actionBPEnableStopTP, actionBPDisableStopTP})
            menu->addAction(action);
        AddMenuSeparator(menu, QString());
        for (const int id : {ShowSource, ShowDisassembly}) {
            // A command without an action is skipped instead of adding a null entry.
            if (QAction* action = GetCommandAction(id))
                menu->addAction(action);
        }
    }
    AddMenuSeparator(menu, QString());
    for (QAction* action : {actionBPSetDialog, actionBPSetDialogWP, actionBPSetDialogTP, actionWinClear})
        menu->addAction(action);
    if (!SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED))) {
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addAction(actionToggleFilterBar);
    }
    menu->addAction(actionBPToggleViewVC);
    CPopupMenu::SetStandardIcons(menu);
    return menu;
}

void CBreakpointWindow::OnContextMenuRequested(QPoint pos)
{
    if (!view || !view->hasFocus())
        return;
    QMenu* menu = CreateContextMenu();
    if (!menu->isEmpty())
        static_cast<CPopupMenu*>(menu)->ExecMenu(view->viewport()->mapToGlobal(pos));
    // The menu is also a child of the window, so without this each right click would leave one
    // behind until the window closes.
    delete menu;
}

QMenu* CBreakpointWindow::CreateVectorCatchMenu()
{
    UpdateActions();
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    // Set and clear act on the current row and need one. Clearing all works without a row, so this
    // menu is never empty.
    if (m_vectorCatchView && m_vectorCatchView->currentIndex().isValid()) {
        menu->addAction(actionBPSetVC);
        menu->addAction(actionBPClearVC);
    }
    menu->addAction(actionBPClearAllVC);
    menu->addAction(actionBPToggleViewVC);
    CPopupMenu::SetStandardIcons(menu);
    return menu;
}

void CBreakpointWindow::OnContextMenuVectorCatchRequested(QPoint pos)
{
    QMenu* menu = CreateVectorCatchMenu();
    if (!menu->isEmpty())
        static_cast<CPopupMenu*>(menu)->ExecMenu(m_vectorCatchView->viewport()->mapToGlobal(pos));
    delete menu;
}

void CBreakpointWindow::OnHeaderContextMenuRequested(QPoint pos)
{
    CModelViewWindow::OnHeaderContextMenuRequested(pos);
}

// ---------------------------------------------------------------- Drag and drop

void CBreakpointWindow::OnDragEnter(QDragEnterEvent* event)
{
    if (!event || !view)
        return;
    const QMimeData* data = event->mimeData();
    // Entering asks for less than dropping does: here a format the window knows and a view that is
    // not closed to drops are enough. OnDragDrop then checks for text and the exact mode.
    if (data && (data->hasFormat(QStringLiteral("text/plain")) || data->hasFormat(QStringLiteral(".symbol")))
        && view->dragDropMode() != QAbstractItemView::NoDragDrop)
        event->acceptProposedAction();
}

void CBreakpointWindow::OnDragDrop(QDropEvent* event)
{
    if (!event || !view || !event->mimeData())
        return;
    const auto mode = view->dragDropMode();
    // Only the two modes that take drops from elsewhere pass. A view that merely allows dragging
    // out or moving its own rows ignores the drop.
    if ((mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) || !event->mimeData()->hasText())
        return;
    DropBreakpointText(event->mimeData()->text());
    event->acceptProposedAction();
}

void CBreakpointWindow::DropBreakpointText(const QString& text)
{
    // The text is evaluated in the current context, so a local name is looked up where the program
    // stands. A function has a symbol handle too, but is sorted out by IsFunctionSym: dropping
    // main gives a code breakpoint, dropping a variable a data breakpoint.
    const CSymbol result = CExpression::EvaluateText(text, ExpressionContext::Current());
    // A program variable becomes a read/write data breakpoint; a text that
    // names no program symbol (a file:line, an address) a code breakpoint.
    if (result.IsValid() && result.GetHandle() != 0 && !IsFunctionSym(result.GetHandle())) {
        // Drops have no dialog to ask for details, so any access width is taken and no match value
        // or mask is given.
        FormatCommandEcho(BreakSetOnSymbol, text, QString::fromLatin1(AccessTypeName(AT_READ_WRITE)),
                          QString::fromLatin1(AccessWidthName(AW_ANY)), QString(), QString());
        TriggerCommandAction(BreakSetOnSymbol);
    } else {
        FormatCommandEcho(BreakSetOnSrc, text);
        TriggerCommandAction(BreakSetOnSrc);
    }
}
