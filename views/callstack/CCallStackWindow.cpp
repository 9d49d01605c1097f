/*
 * Drives the unwinding of the shared CCallStack and shows the result in a sortable tree. A pass
 * begins in StartPass and is carried from frame to frame by ContinuePass as the stack reports each
 * one done; RefreshAfterUnwind then brings the model up to date, and after it the selection
 * returns to frame 0. The selected frame is kept in CCallStack, while the view's current row sits
 * behind a proxy, so rows are mapped in both directions. Preferences hold the layout and the
 * parameter display, and the menu actions mirror them.
 */
#include "views/callstack/CCallStackWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "views/callstack/CCallStackDataModel.h"
#include "views/callstack/CCallStackItemDelegate.h"
#include "target/CoreModule.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/CSideBar.h"
#include "ui/CSortFilter.h"
#include "ui/CTreeView.h"
#include "ui/ConnectAction.h"
#include "ui/WidgetHelpers.h"
#include "ui/WindowDeviceState.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>

namespace {

constexpr int kCmdShowData = 155;
constexpr int kCmdShowSource = 157;
constexpr int kCmdShowDisassembly = 160;
// Upper bound for the depth preference when SetPreference sizes the frame register cache.
constexpr I64 kMaxDepthLimit = 100000;

CCallStack* Stack()
{
    return CCallStack::Instance();
}

I64 Preference(int id)
{
    return I64(SysVarValue(SysVarAt(id)));
}

// Layout 0 puts frame 0 on top; any other value puts it at the bottom.
bool CurrentFrameOnTop()
{
    return Preference(PREF_CALLSTACK_LAYOUT) == 0;
}

QString AddressArgument(U64 address)
{
    return QString::fromLatin1(FormatHexText(address, Core::GetAddressHexDigits(), true));
}

// A row outside the list, such as -1 for no current row or the closing row, yields the empty
// frame, so callers can read its fields without a check of their own.
const CCallFrame& FrameAt(int row)
{
    const QList<CCallFrame>& frames = Stack()->GetFrames();
    return row >= 0 && row < frames.size() ? frames[row] : EmptyCallFrame();
}

// What Show.Source is given for a frame: its PC, or for the caller of an
// inline expansion (which runs at the expansion's PC) the call's line.
QString SourceArgument(const CCallFrame& frame)
{
    // Frame 0 has no callee to look at, and kNoIndex marks a frame without a place in the stack,
    // so both are tested before GetCalleeFrame is called.
    if (frame.frameIndex == 0 || frame.frameIndex == CCallFrame::kNoIndex || !frame.GetCalleeFrame().inlined)
        return AddressArgument(frame.pc);
    const CSrcLoc location = frame.GetSourceLocation();
    if (!location.IsValid())
        return AddressArgument(frame.pc);
    return QStringLiteral("%1:%2:%3").arg(location.fileId).arg(location.line).arg(location.column);
}

bool HasSourceFile(const CCallFrame& frame)
{
    const CSrcLoc location = frame.GetSourceLocation();
    return location.IsValid() && SourceFileExists(location.fileId);
}

} // namespace

// ---------------------------------------------------------------- Construction

CCallStackWindow::CCallStackWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Call Stack"))
{
    // The call stack hears of a halt before the window that unwinds it.
    CCallStack::Instance();

    // Qt does not delete the old delegate when a new one is set, so the default one is deleted
    // first. The new one is a child of the tree and goes with it.
    auto* tree = new CTreeView(this, true);
    delete tree->itemDelegate();
    tree->setItemDelegate(new CCallStackItemDelegate(tree));
    tree->setUniformRowHeights(false);
    SetView(tree, true);

    m_model = new CCallStackDataModel(this);
    SetDataModel(m_model, nullptr);

    // Creates the actions that the addAction calls and ConnectSignals below use, so it has to come
    // before them.
    BuildForm();
    LinkWidgetActions(this);

    // This policy makes Qt emit customContextMenuRequested instead of opening a menu;
    // ConnectSignals attaches the handlers for the window and the view.
    setContextMenuPolicy(Qt::CustomContextMenu);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const int id : {kCmdShowSource, kCmdShowDisassembly, kCmdShowData}) {
        if (QAction* action = GetCommandAction(id)) {
            addAction(action);
            view->addAction(action);
        }
    }
    for (QAction* action : {actionCallstackShowParamNames, actionCallstackShowParamValues,
                            actionCallstackShowParamTypes, actionCallstackCurrFrameOnTop})
        addAction(action);

    // Needs the view and the actions, which exist by now.
    CCallStackWindow::ConnectSignals();

    SetUpdateMode(WIN_UPDATE_ALWAYS);
    SetFlag(WF_ACTIVATE_ON_TARGET_EVENTS, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    // OnDeviceDisconnectDone tests this flag to decide whether the stack is emptied.
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);

    using Model = CCallStackDataModel;
    SetColumnFlags(Model::COLUMN_FUNCTION, COLUMN_TEXT);
    SetColumnFlags(Model::COLUMN_SOURCE, COLUMN_TEXT);
    SetColumnFlags(Model::COLUMN_STACK_FRAME, COLUMN_VALUE);
    SetColumnFlags(Model::COLUMN_PC, COLUMN_HEX);
    SetColumnFlags(Model::COLUMN_RETURN_ADDRESS, COLUMN_VALUE);
    SetColumnFlags(Model::COLUMN_STACK_USED, COLUMN_DEC);

    // Empties the shared call stack as well, so the window starts without frames from an earlier
    // pass.
    m_model->Clear();
    emit CallStackChanged();
    emit ContentChanged();
}

// The call stack is a shared object that this window does not own, so its signals are cut here
// before the window's members go away.
CCallStackWindow::~CCallStackWindow()
{
    DisconnectIncoming();
    if (m_unwinder)
        QObject::disconnect(m_unwinder, nullptr, this, nullptr);
}

void CCallStackWindow::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CallStackWindow"));
    resize(315, 245);
    setFocusPolicy(Qt::WheelFocus);
    // Falls back to the second image if the resources lack the first.
    const QString icon = QStringLiteral("edit-vertical-alignment.png");
    setWindowIcon(GetIcon(HasResourceImage(icon) ? icon : QStringLiteral("window-call-stack.png")));
    const QString title = QCoreApplication::translate("CallStackWindow", "Call Stack");
    setWindowTitle(title);
    SetWindowTitle(title);

    // These four actions are members because UpdateActions sets their check marks from the
    // preferences and the toggle handlers read them back.
    actionCallstackShowParamNames =
        MakeWindowAction(this, "actionCallstackShowParamNames", QStringLiteral("Parameter &Names"),
                         QStringLiteral("Show Parameter Names"), QString(), true);
    actionCallstackShowParamValues =
        MakeWindowAction(this, "actionCallstackShowParamValues", QStringLiteral("Parameter &Values"),
                         QStringLiteral("Show Parameter Values"), QString(), true);
    actionCallstackShowParamTypes =
        MakeWindowAction(this, "actionCallstackShowParamTypes", QStringLiteral("Parameter &Types"),
                         QStringLiteral("Show Parameter Types"), QString(), true);
    actionCallstackCurrFrameOnTop = MakeWindowAction(this, "actionCallstackCurrFrameOnTop",
                                                     QStringLiteral("Current Fra&me on Top"), QString(), QString(), true);
}

void CCallStackWindow::ConnectSignals()
{
    // Kept so that the destructor can disconnect from the same object.
    m_unwinder = Stack();
    connect(Stack(), &CCallStack::UnwindNextFrameDone, this, &CCallStackWindow::OnCallFrameUnwinded);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CCallStackWindow::OnVertScrollBarRangeChanged);
    ConnectAction(this, actionCallstackCurrFrameOnTop, this, &CCallStackWindow::OnActionCurrFrameOnTopTriggered);
    ConnectAction(this, actionCallstackShowParamNames, this, &CCallStackWindow::OnFuncParamNamesToggled);
    ConnectAction(this, actionCallstackShowParamValues, this, &CCallStackWindow::OnFuncParamValuesToggled);
    ConnectAction(this, actionCallstackShowParamTypes, this, &CCallStackWindow::OnFuncParamTypesToggled);
    // Nothing in the framework opens these menus for a window.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });
}

// ---------------------------------------------------------------- Passes

void CCallStackWindow::Update(U64, U8)
{
    // Skips the pass while a connected target is running. Without a connection the pass is still
    // started.
    const WindowDeviceState state = ReadWindowDeviceState();
    if (!state.connected || state.halted)
        StartPass();
}

// Does not look at the device state itself; StartPass gives up if Unwind refuses.
void CCallStackWindow::OnOpened()
{
    CModelViewWindow::OnOpened();
    StartPass();
}

void CCallStackWindow::StartPass()
{
    // While the target runs there is no pass, and the work list still holds
    // the last one: carrying it on would add frames to a finished stack.
    if (!Stack()->Unwind())
        return;
    ContinuePass();
}

// May run inside UnwindNextFrame, when a frame finishes at once, or later, when target data
// arrives. ContinuePass copes with both.
void CCallStackWindow::OnCallFrameUnwinded()
{
    CCallStack* stack = Stack();
    if (!stack->IsPassActive())
        return;
    // A closed or disabled window does not carry the pass on, but the frames found so far are
    // published instead of being left in the work list.
    if (!IsEnabled() || !IsOpen()) {
        stack->PublishFrames();
        return;
    }
    ContinuePass();
}

void CCallStackWindow::ContinuePass()
{
    CCallStack* stack = Stack();
    // A nested call leaves a note and returns, and the loop further down takes the next step. If
    // five frames come from the cache, the loop runs on for them at the same call depth.
    if (m_continuing) {
        m_continueAgain = true;
        return;
    }
    // Frames whose values come from the data manager's cache finish inside
    // the call that started them; one loop carries the pass on rather than
    // a call chain as deep as the stack.
    m_continuing = true;
    do {
        // Cleared before the call, since a frame that finishes at once sets it again during the
        // call; clearing it afterwards would lose that step. If the frame has to wait, the flag
        // stays false, the loop ends, and the later signal starts a new one.
        m_continueAgain = false;
        stack->UnwindNextFrame();
    } while (m_continueAgain && stack->IsPassActive());
    m_continuing = false;
}

void CCallStackWindow::OnCallStackUnwinded()
{
    // The rows are brought up to date first: a reset drops the view's
    // current row, which the selection then sets again.
    RefreshAfterUnwind();
    SelectRow(0);
}

void CCallStackWindow::RefreshAfterUnwind()
{
    const QList<CCallFrame>& frames = Stack()->GetFrames();
    const int count = int(frames.size());
    // The closing row stands alone just when there are no frames and the reason is an unreadable
    // context; with frames present it follows them as usual.
    const bool unreadable = count == 0 && Stack()->GetStopReason() == CCallStack::STOP_TASK_CONTEXT_UNREADABLE;
    const U64 function = frames.isEmpty() ? 0 : frames.first().function;
    // No task-aware unwinding yet: every pass belongs to task 0.
    const int task = 0;
    // Compared before the remembered values are overwritten on the next lines, or no change would
    // be seen.
    const bool changed = function != m_model->rememberedFunction || task != m_model->rememberedTask;
    m_model->rememberedFunction = function;
    m_model->rememberedTask = task;
    // The same number of rows needs no reset, so the view keeps its current row and scroll
    // position. If the innermost function is also the same, as after a step within it, frame 0's
    // parameters alone are evaluated again, which saves target reads for the outer frames.
    if (count == m_model->rememberedFrameCount && unreadable == m_model->rememberedContextUnreadable) {
        if (changed) {
            m_model->UpdateParameterTexts(false, false);
            emit CallStackChanged();
        } else {
            m_model->UpdateParameterTexts(true, false);
        }
        // Announces the table once for both branches, which is why they pass false for emitChange.
        m_model->EmitDataChanged(QModelIndex(), QModelIndex());
        return;
    }
    m_model->ClearValueCache();
    // The remembered count is what rowCount returns, so it has to change between BeginReset and
    // EndReset. The parameter texts are rebuilt in the same bracket to match the new rows.
    m_model->BeginReset();
    m_model->rememberedFrameCount = count;
    m_model->rememberedContextUnreadable = unreadable;
    m_model->UpdateParameterTexts(false, false);
    m_model->EndReset();
    emit ContentChanged();
    emit CallStackChanged();
    // With the current frame at the bottom, the descending order is applied again after the reset.
    if (!CurrentFrameOnTop())
        SetSortIndicator(0, 0);
}

// ---------------------------------------------------------------- Selection

void CCallStackWindow::SelectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Set before the data change is announced, because the model reads the selected index when it
    // places the arrow.
    Stack()->SetSelectedFrameIndex(row);
    UpdateActions();
    m_model->EmitDataChanged(QModelIndex(), QModelIndex());
    if (!view || !proxy)
        return;
    // The current column is kept, so that moving to another frame does not jump sideways.
    const QModelIndex current = view->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    const QModelIndex target = proxy->mapFromSource(m_model->index(row, column));
    // The mapped index is invalid when the filter hides the row; the frame then stays selected
    // although no row can be made current.
    if (target.isValid() && target != current)
        view->setCurrentIndex(target);
}

void CCallStackWindow::OnCallFrameSelected(int row)
{
    // Hands the frame's registers on and tells every window (this one too)
    // to evaluate in it.
    Stack()->SelectFrame(row);
}

// Stores the registers of an outer frame in that frame before selecting its row. Frame 0 is left
// out, and so are null arrays and a frame that no longer exists, but the row is selected in all
// these cases.
void CCallStackWindow::OnCallFrameEvaluated(int index, U32 count, U64* values, U8* states)
{
    if (values && states && index > 0 && count > 0) {
        const CCallFrame& frame = Stack()->GetFrame(U32(index), CCallFrame::kVisibleStack);
        if (!frame.IsEmpty()) {
            for (U32 i = 0; i < count; ++i)
                frame.StoreRegister(i, values[i], states[i]);
        }
    }
    SelectRow(index);
    m_model->ClearCache(ChangeMarkRole + 1);
    m_model->ClearCache(RegularRowRole + 1);
}

// Picks the frame whose function contains the backtrace's PC. The index is just tested for being
// negative; the address comes from the shared backtrace selection.
void CCallStackWindow::OnBacktraceSelectionChanged(I64 index)
{
    const BacktraceSelection& selection = GetBacktraceSelection();
    if (index < 0 || !selection.valid)
        return;
    const ELF_SYM_HANDLE function = GetFunctionAtAddr(selection.pc, false);
    const int found = Stack()->FindFrameByFunction(function);
    // A function that is not on the stack falls back to frame 0. The comparison below avoids
    // evaluating a frame that is already selected.
    const int frame = found < 0 ? 0 : found;
    if (frame != Stack()->GetSelectedFrameIndex())
        OnCallFrameSelected(frame);
}

void CCallStackWindow::OnItemClicked(const QModelIndex& sourceIndex)
{
    // The closing row is no frame, so a click on it sends the current row back to the selected
    // frame, in the clicked column.
    if (sourceIndex.isValid() && m_model->IsStopReasonRow(sourceIndex.row()) && view && proxy) {
        const QModelIndex back =
            proxy->mapFromSource(m_model->index(Stack()->GetSelectedFrameIndex(), sourceIndex.column()));
        if (back.isValid())
            view->setCurrentIndex(back);
    }
    // Runs after the current row is restored, so the commands refer to that frame and not to the
    // closing row.
    UpdateActions();
}

void CCallStackWindow::OnItemActivated(const QModelIndex& sourceIndex)
{
    if (!sourceIndex.isValid() || m_model->IsStopReasonRow(sourceIndex.row()))
        return;
    const int row = sourceIndex.row();
    // A copy, because the commands below run before the last use of the row and may lead to a new
    // list.
    const QList<CCallFrame> frames = Stack()->GetFrames();
    if (row >= frames.size())
        return;
    const QString address = AddressArgument(frames[row].pc);
    QString source;
    // Walks outward to the nearest frame that has a source file. If row 2 has none and row 3 has
    // one, the source of row 3 is shown while the disassembly address remains that of row 2.
    for (int i = row; i < frames.size() && source.isEmpty(); ++i) {
        if (HasSourceFile(frames[i]))
            source = SourceArgument(frames[i]);
    }
    UpdateActions();
    if (source.isEmpty()) {
        ExecuteCommand(kCmdShowDisassembly, address);
    } else {
        // With source to show, the disassembly follows along just when its window is already
        // visible or merely obscured.
        auto* disassembly = qobject_cast<CWindow*>(CSideBar::GetDisassemblyWindow());
        if (disassembly && (disassembly->IsVisible() || disassembly->IsObscured()))
            ExecuteCommand(kCmdShowDisassembly, address);
        ExecuteCommand(kCmdShowSource, source);
    }
    // Selects the activated row, even if the source came from a frame further out.
    OnCallFrameSelected(row);
}

// ---------------------------------------------------------------- Menu and actions

void CCallStackWindow::FillContextMenu(QMenu* menu)
{
    // Without a current row the three show commands would have no frame to act on, so they are
    // left out.
    if (GetCurrentIndex(-1).isValid()) {
        for (const int id : {kCmdShowSource, kCmdShowDisassembly, kCmdShowData}) {
            if (QAction* action = GetCommandAction(id))
                menu->addAction(action);
        }
    }
    menu->addSeparator();
    for (QAction* action : {actionCallstackShowParamNames, actionCallstackShowParamValues,
                            actionCallstackShowParamTypes, actionCallstackCurrFrameOnTop})
        menu->addAction(action);
    if (Preference(PREF_FILTER_BARS_DISABLED) == 0)
        menu->addAction(actionToggleFilterBar);
}

void CCallStackWindow::OnContextMenuRequested(QPoint pos)
{
    // Tests for a missing model, not for missing rows, so the menu still opens on a blank table
    // and its display options stay reachable.
    if (IsEmpty())
        return;
    // Has to run before the menu is filled, so the show commands match the current row.
    UpdateActions();
    QAction* showData = GetCommandAction(kCmdShowData);
    const QString dataText = showData ? showData->text() : QString();
    // The action is shared with the rest of the application, so its text is changed for this menu
    // alone and put back once ExecMenu returns.
    if (showData)
        showData->setText(QStringLiteral("Show Stack &Frame"));
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    FillContextMenu(menu);
    // The position is relative to the viewport if there is a view, otherwise to the window.
    if (!menu->actions().isEmpty())
        menu->ExecMenu(view ? view->viewport()->mapToGlobal(pos) : mapToGlobal(pos));
    if (showData)
        showData->setText(dataText);
    delete menu;
}

void CCallStackWindow::UpdateActions()
{
    // The view's index belongs to the proxy; under a descending sort its row number is not the
    // frame number, hence the mapping.
    const QModelIndex current = MapToSource(GetCurrentIndex(-1));
    const CCallFrame& frame = FrameAt(current.isValid() ? current.row() : -1);
    actionCallstackCurrFrameOnTop->setChecked(CurrentFrameOnTop());
    const QString pc = AddressArgument(frame.pc);
    FormatCommandEcho(kCmdShowSource, SourceArgument(frame));
    FormatCommandEcho(kCmdShowDisassembly, pc);
    // The data command gets the frame's extent: it starts at the stack pointer and is as long as
    // the frame size.
    FormatCommandEcho(kCmdShowData, AddressArgument(frame.sp),
                      QString::fromLatin1(FormatHexText(frame.frameSize, 0, true)));
    // A nonzero state means that the value is not available, as in the table's "N/A", so there is
    // no address to show and the command is hidden.
    if (QAction* action = GetCommandAction(kCmdShowSource))
        action->setVisible(frame.pcState == 0);
    if (QAction* action = GetCommandAction(kCmdShowDisassembly))
        action->setVisible(frame.pcState == 0);
    if (QAction* action = GetCommandAction(kCmdShowData))
        action->setVisible(frame.spState == 0);
    // The marks come from the preferences and not from the last click, so a change made elsewhere
    // is picked up here.
    actionCallstackShowParamNames->setChecked(Preference(PREF_CALLSTACK_PARAM_NAMES) != 0);
    actionCallstackShowParamValues->setChecked(Preference(PREF_CALLSTACK_PARAM_VALUES) != 0);
    actionCallstackShowParamTypes->setChecked(Preference(PREF_CALLSTACK_PARAM_TYPES) != 0);
    CModelViewWindow::UpdateActions();
}

// Writes just the preference; rebuilding the parameter texts is left to SetPreference. The two
// handlers that follow work the same way.
void CCallStackWindow::OnFuncParamNamesToggled()
{
    SetSysVarAndRun(PREF_CALLSTACK_PARAM_NAMES, actionCallstackShowParamNames->isChecked() ? 1 : 0, true);
}

void CCallStackWindow::OnFuncParamValuesToggled()
{
    SetSysVarAndRun(PREF_CALLSTACK_PARAM_VALUES, actionCallstackShowParamValues->isChecked() ? 1 : 0, true);
}

void CCallStackWindow::OnFuncParamTypesToggled()
{
    SetSysVarAndRun(PREF_CALLSTACK_PARAM_TYPES, actionCallstackShowParamTypes->isChecked() ? 1 : 0, true);
}

// The value is inverted: checked stores 0, which CurrentFrameOnTop reads as true.
void CCallStackWindow::OnActionCurrFrameOnTopTriggered()
{
    SetSysVarAndRun(PREF_CALLSTACK_LAYOUT, actionCallstackCurrFrameOnTop->isChecked() ? 0 : 1, true);
}

void CCallStackWindow::SetPreference(int id, I64 value)
{
    switch (id) {
    case PREF_CALLSTACK_LAYOUT:
        // Layout 0 sorts ascending and puts frame 0 on top; other values sort descending.
        SetSortIndicator(0, value == 0 ? 1 : 0);
        break;
    case PREF_CALLSTACK_DEPTH_LIMIT:
        // The depth is held between 1 and kMaxDepthLimit, so 0 becomes 1 and 250000 becomes
        // 100000. The register count is the highest index plus one. Nothing is resized before the
        // core is initialized.
        if (Core::IsInitialized())
            Core::ResizeFrameRegCache(U32(qBound<I64>(1, value, kMaxDepthLimit)),
                                      Core::GetStaticInfo().MaxUnwindRegIndex + 1);
        break;
    case PREF_CALLSTACK_PARAM_NAMES:
    case PREF_CALLSTACK_PARAM_VALUES:
    case PREF_CALLSTACK_PARAM_TYPES:
        // No reset surrounds this call, so the default emitChange makes the model announce the new
        // texts.
        m_model->UpdateParameterTexts(false);
        break;
    default:
        break;
    }
    CModelViewWindow::SetPreference(id, value);
}

// ---------------------------------------------------------------- Row order

void CCallStackWindow::SetSortIndicator(int column, int ascending)
{
    // A closed window ignores the request; OnVisibilityChanged applies the layout again later.
    if (!IsOpen() || !model || !proxy)
        return;
    // An ascending value of -1 keeps the direction the header shows, 0 means descending, and any
    // other value means ascending.
    Qt::SortOrder order = header ? header->sortIndicatorOrder() : Qt::AscendingOrder;
    if (ascending != -1)
        order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // A column outside the table, such as -1, stands for the one the header already sorts by.
    if (column < 0 || column >= CCallStackDataModel::COLUMN_COUNT)
        column = header ? header->sortIndicatorSection() : 0;
    if (header)
        header->setSortIndicator(column, order);
    // Sorting the proxy directly gives the order even when there is no header.
    proxy->sort(column, order);
}

void CCallStackWindow::ApplyLayoutSort()
{
    SetSortIndicator(0, CurrentFrameOnTop() ? 1 : 0);
}

void CCallStackWindow::OnVisibilityChanged(bool)
{
    ApplyLayoutSort();
}

// The range changes when rows come or go. With frame 0 at the bottom the view scrolls down to keep
// it in sight.
void CCallStackWindow::OnVertScrollBarRangeChanged(int, int)
{
    if (!CurrentFrameOnTop())
        ScrollToBottom();
}

// ---------------------------------------------------------------- Window operations

void CCallStackWindow::Clear()
{
    // The model is emptied before the signals go out, so listeners find the cleared call stack.
    m_model->Clear();
    emit CallStackChanged();
    emit ContentChanged();
}

bool CCallStackWindow::IsEmpty()
{
    return !model;
}

// Goes by the parent widget's hidden state and not by the window's own; without a parent it
// reports visible.
bool CCallStackWindow::IsVisible()
{
    QWidget* parent = parentWidget();
    return !parent || !parent->isHidden();
}

void CCallStackWindow::SetColor(int id, QColor& colour)
{
    m_model->LoadIcons();
    CModelViewWindow::SetColor(id, colour);
}

// ---------------------------------------------------------------- Device events

void CCallStackWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    // A frame chosen at the previous halt means nothing at the new one, so the selection returns
    // to frame 0 before the base class handles the event.
    Stack()->SetSelectedFrameIndex(0);
    m_model->ClearCache(RefreshRateRole + 1);
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CCallStackWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    Stack()->SetSelectedFrameIndex(0);
    m_model->ClearValueCache();
    m_model->ClearCache(ChangeMarkRole + 1);
    m_model->ClearCache(RegularRowRole + 1);
    // Names CWindow's handler directly, so an override in CModelViewWindow would be passed over.
    CWindow::OnDeviceResetDone(pc, mode);
}

void CCallStackWindow::OnDeviceStepped(U64 pc)
{
    Stack()->SetSelectedFrameIndex(0);
    CModelViewWindow::OnDeviceStepped(pc);
}

void CCallStackWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CModelViewWindow::OnDeviceResumeDone(mode);
    // Cached values are dropped for resume mode 0 alone; other modes keep them.
    if (mode == 0)
        m_model->ClearValueCache();
}

void CCallStackWindow::OnDeviceDisconnectDone()
{
    // Drops the registers held for the visible stack before the rows are cleared, as they came
    // from the device that is gone. The actions are updated last, when the frames they refer to
    // may have been removed.
    Core::ResetFrameRegs(CCallFrame::TableRow(CCallFrame::kVisibleStack), 0);
    m_model->ClearValueCache();
    if (TestFlag(WF_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateActions();
}

void CCallStackWindow::OnDeviceEvalBPCondition(U64)
{
    // Goes to the call stack directly rather than through StartPass, so this handler does not
    // itself enter the ContinuePass loop.
    Stack()->StartUnwind();
}

void CCallStackWindow::OnDeviceWriteAccess(bool)
{
    // A write to the target can make cached values stale, so they are dropped, but no new pass is
    // started here.
    m_model->ClearValueCache();
}
