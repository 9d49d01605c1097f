/*
 * Keeps the user's list of expressions in step with the tree rows that show their results, and
 * handles edits, moves, drops and menus on that list. A new text passes from AddItem to
 * InsertItem, which evaluates it before a row exists. The rate and zone menus do not change a row
 * themselves: they run a command whose handler finds the row again by its text. Expression i
 * belongs to root row i, so code that adds, removes or moves one must do the same to the other.
 * Removals and moves run between a backup and a restore of the base class's state.
 */
#include "views/data/CWatchWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "symbols/CSymbol.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/CTimer.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"
#include "views/data/CWatchDataModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// The rates offered in the context menu. 0 is shown as "Off", the others as
// FormatInterfaceSpeedText writes them, and that text must be readable by ParseInterfaceSpeedText,
// because the chosen action's text goes back through the command.
constexpr int kWatchRefreshRates[] = {0, 1, 2, 5};

} // namespace

// The base class builds its model through the function passed here, so the window works on a
// CWatchDataModel from the start. The order in the body matters: the actions and the live timer
// must exist before the tool bar and the signal connections use them.
CWatchWindow::CWatchWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, flags, [](CSymbolsWindow* owner) { return new CWatchDataModel(owner); })
{
    // The static cast holds because the function given to the base constructor creates exactly
    // this type. Nearly every method below goes through m_watch, so it is set before anything
    // else.
    m_watch = static_cast<CWatchDataModel*>(GetSymbolsModel());
    BuildWatchForm();
    setWindowIcon(GetIcon(QStringLiteral("eye.png")));
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetFlag(WF_TOOL_BAR_SHOWN, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    for (const WINDOW_FLAGS flag : {WF_CLEAR_ON_PROJECT_CLOSE, WF_CONTENTS_MODIFIABLE, WF_CONFIRM_CLEAR,
                                    WF_ACTIVATE_ON_TARGET_EVENTS, WF_DISTINCT_TOP_LEVEL_KEYS, WF_ENTRY_ROW})
        SetFlag(flag, true);

    using M = CSymbolsDataModel;
    SetColumnTitle(M::COLUMN_NAME, QStringLiteral("Expression"));
    SetColumnEditable(M::COLUMN_NAME, true);
    for (const int column : {int(M::COLUMN_REFRESH), int(M::COLUMN_ACCESS), int(M::COLUMN_SCOPE),
                             int(M::COLUMN_TYPE), int(M::COLUMN_SIZE)})
        SetColumnVisible(column, false, false);

    // A shortcut with a widget context works only for an action that has been added to a widget,
    // so the actions are added to the window as well as being shown in its menus.
    for (QAction* action : {actionEditRefreshRate, actionWatchMoveDown, actionWatchMoveUp, actionSymRemove,
                            actionWinClear, actionWinAdd})
        addAction(action);
    LinkWidgetActions(this);

    // Created before ConnectSignals runs, which connects its timeout. It is a child of the window
    // and is deleted with it.
    m_liveTimer = new CTimer(this);
    m_liveTimer->setInterval(50);
    m_liveTimer->setSingleShot(false);

    actionWinAdd->setIcon(GetIcon(QStringLiteral("eye--plus.png")));
    actionWinClear->setText(QStringLiteral("&Remove All"));
    CWatchWindow::CreateToolBar();
    CWatchWindow::ConnectSignals();
    // Rows stay in the order of the expression list. Sorting by a column would hide what Move Up,
    // Move Down and a drop inside the list do.
    view->setSortingEnabled(false);
    header->setSortIndicatorShown(false);
    // Room for a name and a value before the user sizes the columns.
    header->resizeSection(M::COLUMN_NAME, 160);
    header->resizeSection(M::COLUMN_VALUE, 150);
    header->resizeSection(M::COLUMN_LOCATION, 100);
    // OnDragEnter and OnDragDrop both test this mode, so changing it to NoDragDrop or DragOnly
    // also stops drops from being handled there.
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    Clear();
}

CWatchWindow::~CWatchWindow() = default;

// Sets the titles and creates the four actions that belong to this window alone. It must run
// before the constructor adds them to the window and before CreateToolBar and ConnectSignals,
// which use the pointers.
void CWatchWindow::BuildWatchForm()
{
    setObjectName(QStringLiteral("WatchWindow"));
    const QString title = QStringLiteral("Watched Data");
    setWindowTitle(title);
    SetWindowTitle(title);
    actionEditRefreshRate = MakeWindowAction(this, "actionEditRefreshRate", QStringLiteral("Set &Refresh Rate"),
                                             QStringLiteral("Set Refresh Rate"), QStringLiteral("R"), false);
    actionEditRefreshRate->setIcon(GetIcon(QStringLiteral("clock-select.png")));
    actionEditRefreshRate->setStatusTip(
        QStringLiteral("Sets the refresh-rate of an expression when the target is running"));
    actionEditMemZone = MakeWindowAction(this, "actionEditMemZone", QStringLiteral("Set Memory &Zone"),
                                         QStringLiteral("Set Memory Zone"), QString(), false);
    actionEditMemZone->setIcon(GetIcon(QStringLiteral("memory2.png")));
    actionWatchMoveUp = MakeWindowAction(this, "actionWatchMoveUp", QStringLiteral("Move &Up"),
                                         QStringLiteral("Move Up"), QStringLiteral("Ctrl+Up"), false);
    actionWatchMoveUp->setIconVisibleInMenu(false);
    actionWatchMoveUp->setIconText(QStringLiteral("Move item up"));
    actionWatchMoveUp->setStatusTip(QStringLiteral("move item up"));
    actionWatchMoveDown = MakeWindowAction(this, "actionWatchMoveDown", QStringLiteral("Move &Down"),
                                           QStringLiteral("Move Down"), QStringLiteral("Ctrl+Down"), false);
    actionWatchMoveDown->setIcon(GetIcon(QStringLiteral("arrow-down.png")));
    actionWatchMoveDown->setIconVisibleInMenu(false);
    actionWatchMoveDown->setIconText(QStringLiteral("Move item down"));
    actionWatchMoveDown->setStatusTip(QStringLiteral("Move item down"));
    // With this context the keys act only while the focus is in this window or one of its
    // children, so Ctrl+Up and Ctrl+Down remain free for other windows.
    for (QAction* action : {actionEditRefreshRate, actionEditMemZone, actionWatchMoveUp, actionWatchMoveDown})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// Reuses a tool bar the window already has and makes one only when there is none. The move buttons
// come last, to the right of whatever the bar held before.
void CWatchWindow::CreateToolBar()
{
    QToolBar* bar = GetToolBar() ? GetToolBar() : findChild<QToolBar*>();
    if (!bar) {
        bar = new QToolBar(this);
        bar->setObjectName(QStringLiteral("toolBarWatch"));
    }
    // An empty label that takes all spare width. Placed first in the bar, it pushes the buttons to
    // the right edge.
    auto* spacer = new QLabel(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (bar->actions().isEmpty()) {
        bar->addWidget(spacer);
    } else {
        bar->insertWidget(bar->actions().first(), spacer);
    }
    bar->addAction(actionWatchMoveUp);
    bar->addAction(actionWatchMoveDown);
    // The bar creates its tool buttons when actions are added, so this loop has to follow the
    // addAction calls. Holding a button down repeats the move, at half the usual interval: 100 ms
    // becomes 50, and qMax keeps the result above zero. Without focus of their own, the buttons
    // leave the keyboard with the list when clicked.
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        button->setAutoRepeat(true);
        button->setAutoRepeatInterval(qMax(1, button->autoRepeatInterval() / 2));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedWidth(22);
    }
    bar->setMovable(false);
    addToolBar(bar);
    bar->setFixedHeight(fontMetrics().height() + 9);
    bar->hide();
}

void CWatchWindow::ConnectSignals()
{
    connect(actionEditRefreshRate, &QAction::triggered, this, &CWatchWindow::OnActionSetItemRefreshRateTriggered);
    connect(actionEditMemZone, &QAction::triggered, this, &CWatchWindow::OnActionSetItemMemZoneTriggered);
    connect(actionWatchMoveUp, &QAction::triggered, this, &CWatchWindow::OnActionMoveUpTriggered);
    connect(actionWatchMoveDown, &QAction::triggered, this, &CWatchWindow::OnActionMoveDownTriggered);
    connect(m_liveTimer, &QTimer::timeout, this, &CWatchWindow::OnLiveUpdateTimerTimeout);
}

// Counts expressions, not model rows. The entry row in which a new expression is typed has no
// expression behind it, so a row number equal to this count or above is not an expression.
int CWatchWindow::ExpressionCount() const
{
    return int(m_watch->expressions.size());
}

// ---------------------------------------------------------------- Expressions

bool CWatchWindow::AddItem(const QString& text)
{
    // The count is the position just after the last expression, so the text is appended.
    return InsertItem(text, ExpressionCount());
}

// Evaluates the text and adds its result as a root at the given row. An empty text counts as
// success and adds nothing; false comes back for a text too complex to be watched, which is logged
// and leaves the list as it was.
bool CWatchWindow::InsertItem(const QString& text, int row)
{
    if (text.isEmpty())
        return true;
    // A row outside the list is moved to its nearest end: with three expressions, row 10 becomes 3
    // (append) and row -1 becomes 0.
    row = qBound(0, row, ExpressionCount());
    CExpression expression(text);
    // Evaluation takes the expression by reference and must come before the test below, which
    // reads the state and error text it leaves in the expression.
    const CSymbol result = EvaluateNewExpression(expression, row);
    // Kept, it would be evaluated at every halt and written to the per-user
    // file, to be read again at every open of the project.
    if (expression.IsTooComplex()) {
        WriteLogWarning(QStringLiteral("Expression \"%1\" cannot be watched: %2")
                            .arg(ElidedText(text), expression.GetErrorText()));
        return false;
    }
    // The expression is stored only if the model took the root, at the same row. Storing it
    // regardless would shift the later expressions away from their results.
    if (m_watch->InsertRoot(result, row))
        m_watch->expressions.insert(row, expression);
    Update(0, 0);
    RestartLiveTimer(100);
    // A burst of inserts (a script, the per-user file, a drop of many
    // names) refits the columns once, not once per row.
    if (!m_contentChangePending) {
        // The flag stays set until the event loop runs the timer, so later inserts of the same
        // burst find it set and queue nothing. The timer is bound to the window and does not fire
        // once that is destroyed.
        m_contentChangePending = true;
        QTimer::singleShot(0, this, [this] {
            m_contentChangePending = false;
            emit ContentChanged();
        });
    }
    return true;
}

void CWatchWindow::RemoveItem(const QString& text)
{
    RemoveExpression(text);
    emit ContentChanged();
}

// Replaces the expression of a root row by removing it and adding the new text. Child rows and the
// entry row are refused, and an unchanged text returns early without a new evaluation. An empty
// text only removes the row, since AddItem ignores it.
void CWatchWindow::SetItemText(const QModelIndex& index, const QString& text)
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= ExpressionCount())
        return;
    if (text == m_watch->index(index.row(), 0).data().toString())
        return;
    m_watch->expressions.removeAt(index.row());
    // The base class's pair is named explicitly. This window's own RestoreState would clear the
    // list and evaluate all expressions again just to replace one row.
    CModelViewWindow::BackupState(0);
    m_watch->RemoveRoot(m_watch->index(index.row(), 0));
    CModelViewWindow::RestoreState(0);
    AddItem(text);
}

// The row whose expression is the text exactly: the current one first, then
// the first in row order; only when none is, the first that ends with it.
bool CWatchWindow::RemoveExpression(const QString& text)
{
    // The current index is mapped to the source model and lifted to its root, so with a member
    // selected the expression that contains it is the first candidate.
    const QModelIndex current = GetTopLevelAncestor(MapToSource(GetCurrentIndex(0)));
    // A reference to the live list, not a copy. RemoveRow changes it, which is why each branch
    // returns straight after removing.
    const auto& list = m_watch->expressions;
    if (current.isValid() && current.row() < list.size() && list[current.row()].GetText() == text) {
        RemoveRow(current.row());
        return true;
    }
    for (int row = 0; row < list.size(); ++row) {
        if (list[row].GetText() == text) {
            RemoveRow(row);
            return true;
        }
    }
    // The looser match: with "a.x" and "b.x" in the list and no expression that is just "x", the
    // text "x" removes "a.x".
    for (int row = 0; row < list.size(); ++row) {
        if (list[row].GetText().endsWith(text)) {
            RemoveRow(row);
            return true;
        }
    }
    return false;
}

// Removes one expression together with its root. Other rows keep their results and are not
// evaluated again. A row outside the list is ignored, which also protects the entry row.
void CWatchWindow::RemoveRow(int row)
{
    if (row < 0 || row >= ExpressionCount())
        return;
    m_watch->expressions.removeAt(row);
    const QModelIndex item = m_watch->index(row, 0);
    // The caches have to be cleared while the index still refers to the row; after RemoveRoot it
    // must not be used.
    m_watch->ClearItemCachesRecursive(item, true, true);
    CModelViewWindow::BackupState(0);
    m_watch->RemoveRoot(item);
    CModelViewWindow::RestoreState(0);
}

// Saves the expressions beside the base class's state. There is one backup list whatever the id,
// so a later call replaces it even under another id.
void CWatchWindow::BackupState(int id)
{
    m_watch->backup = m_watch->expressions;
    CModelViewWindow::BackupState(id);
}

// Rebuilds the list from the backup: each text is added and evaluated anew, so compiled state is
// not carried over. The base class's restore comes after that, because the rows it applies to must
// exist again.
void CWatchWindow::RestoreState(int id, U32 skip)
{
    // A copy of its own, written back after the loop, so the backup comes out of the rebuild
    // unchanged and can be restored again.
    const QList<CExpression> saved = m_watch->backup;
    Clear();
    for (const CExpression& expression : saved)
        AddItem(expression.GetText());
    m_watch->backup = saved;
    CModelViewWindow::RestoreState(id, skip);
    RestartLiveTimer(100);
}

// The expressions go together with the rows, so that no expression is left without its root.
void CWatchWindow::Clear()
{
    if (m_watch)
        m_watch->expressions.clear();
    CSymbolsWindow::Clear();
}

// Moves the current root by the step, -1 for up and 1 for down. A target outside the expressions
// does nothing, so the first cannot move up nor the last move down. Child rows do not move, as
// their place is fixed by the type they belong to.
void CWatchWindow::MoveCurrentRow(int step)
{
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (!current.isValid() || current.parent().isValid())
        return;
    const int row = current.row();
    const int target = row + step;
    if (target < 0 || target >= ExpressionCount())
        return;
    // Read before the move: MoveItem resets the model, and the index taken above is no longer
    // valid afterwards.
    const QString text = current.data().toString();
    CModelViewWindow::BackupState(0);
    m_watch->MoveItem(row, target);
    CModelViewWindow::RestoreState(0);
    // The reset loses the current row, so it is looked up at its new position and selected again,
    // which lets repeated presses carry the same item further. The text is compared first, so the
    // selection changes only if the expected item is there.
    const QModelIndex moved = m_watch->index(target, 0);
    if (moved.isValid() && moved.data().toString() == text)
        SetCurrentIndex(MapFromSource(moved));
}

void CWatchWindow::OnActionMoveUpTriggered()
{
    MoveCurrentRow(-1);
}

void CWatchWindow::OnActionMoveDownTriggered()
{
    MoveCurrentRow(1);
}

void CWatchWindow::OnActionAddTriggered()
{
    TriggerCommandAction(CommandId::WatchDialog);
}

// ---------------------------------------------------------------- Commands of the window

QModelIndex CWatchWindow::FindExpressionRow(int command, const QString& text)
{
    QModelIndex row = FindItem(text, Qt::CaseSensitive);
    if (!row.isValid()) {
        // Rows scrolled out of view are expressions all the same.
        for (int i = 0; i < ExpressionCount() && !row.isValid(); ++i) {
            if (m_watch->expressions[i].GetText() == text)
                row = m_watch->index(i, 0);
        }
    }
    // A text that matches no row is reported as an error of the calling command. The callers then
    // only test the returned index and stop.
    if (!row.isValid())
        SetCommandError(command, QStringLiteral("Invalid parameter"), text);
    return row;
}

// Expects the expression and the rate as arguments and asks for the rate in a dialog when it is
// missing. "off" in any letter case gives 0, the same as turning the refresh off.
void CWatchWindow::OnActionSetItemRefreshRateTriggered()
{
    const int id = CommandId::EditRefreshRate;
    if (!CheckCommandArgumentCount(id, 2))
        return;
    const QStringList arguments = GetCommandArguments(id);
    const QModelIndex row = FindExpressionRow(id, arguments.value(0));
    if (!row.isValid())
        return;
    QString frequency = arguments.value(1);
    if (frequency.isEmpty()) {
        CInputDialog dialog(this);
        dialog.SetTitle(QStringLiteral("Re&fresh Rate"));
        dialog.ui.groupBox->setTitle(QStringLiteral("Refresh Rate"));
        dialog.setWindowIcon(GetIcon(QStringLiteral("eye--plus.png")));
        frequency = dialog.GetText();
    }
    int value = 0;
    if (frequency.compare(QStringLiteral("off"), Qt::CaseInsensitive) != 0) {
        // An empty text is turned into -1 without being parsed, so it takes the same error path as
        // a rate that cannot be read.
        value = frequency.isEmpty() ? -1 : ParseInterfaceSpeedText(frequency.toUtf8().constData());
        if (value < 0) {
            SetCommandError(id, QStringLiteral("Invalid parameter"), frequency);
            value = 0;
        }
    }
    SetItemRefreshRate(row, value);
}

void CWatchWindow::OnActionSetItemMemZoneTriggered()
{
    const int id = CommandId::EditMemZone;
    if (!CheckCommandArgumentCount(id, 2))
        return;
    const QStringList arguments = GetCommandArguments(id);
    const QModelIndex row = FindExpressionRow(id, arguments.value(0));
    if (row.isValid()) {
        m_watch->setData(row, arguments.value(1), MemZoneRole);
        // What was read from the old zone no longer applies. Clearing the update state of the row
        // and its children marks them to be brought up to date.
        m_watch->ClearItemCacheRecursive(row, UpdateStateRole, true);
        m_watch->EmitDataChanged(row, row);
    }
}

// ---------------------------------------------------------------- Window operations

bool CWatchWindow::IsEmpty()
{
    // While the entry row is enabled, as the constructor does, the window never counts as empty.
    // OnContentChanged therefore keeps the view visible and the user has a row to type in.
    return !TestFlag(WF_ENTRY_ROW) && ExpressionCount() == 0;
}

QString CWatchWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("No variables watched");
}

QString CWatchWindow::GetClearAllPostfix()
{
    return QStringLiteral("expressions");
}

bool CWatchWindow::IsEscapeKeyOpActive()
{
    // Escape has something to do here only while a button has the focus; CancelOperation then
    // gives the focus back to the window. There may be no focused widget at all, hence the null
    // test.
    QWidget* focus = QApplication::focusWidget();
    return focus && (qobject_cast<QToolButton*>(focus) || qobject_cast<QAbstractButton*>(focus));
}

void CWatchWindow::CancelOperation()
{
    setFocus();
}

void CWatchWindow::OnContentChanged()
{
    if (view)
        view->setVisible(!IsEmpty());
    CSymbolsWindow::OnContentChanged();
}

void CWatchWindow::OnItemExpanded(const QModelIndex& index)
{
    CSymbolsWindow::OnItemExpanded(index);
    // With the left button down the expansion comes from a click and is saved. One made by code
    // with no button pressed leaves backup 0 as it is.
    if (QApplication::mouseButtons() & Qt::LeftButton)
        CModelViewWindow::BackupState(0);
    // The children's values are wanted now that they are shown.
    updateTimer->start();
}

void CWatchWindow::OnItemCollapsed(const QModelIndex& index)
{
    CSymbolsWindow::OnItemCollapsed(index);
    CModelViewWindow::BackupState(0);
}

// ---------------------------------------------------------------- Context menu

void CWatchWindow::OnContextMenuRequested(QPoint pos)
{
    // A preset menu replaces the built one entirely. If it is empty no menu appears; the code does
    // not fall back to the built one.
    if (m_presetMenu) {
        if (!m_presetMenu->isEmpty())
            m_presetMenu->popup(view->viewport()->mapToGlobal(pos));
        return;
    }
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    CSymbol* symbol = m_watch->SymbolOf(current);
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    if (current.isValid() && !m_watch->IsEntryRow(current)) {
        // Only a root can be removed, since a member row is part of its expression's result.
        if (!current.parent().isValid())
            menu->addAction(actionSymRemove);
        // The two breakpoint actions exclude each other: clearing is offered while its action is
        // visible, otherwise setting is.
        QAction* clearWp = GetCommandAction(CommandId::BPClearWP);
        if (clearWp && clearWp->isVisible())
            menu->addAction(clearWp);
        else if (QAction* setWp = GetCommandAction(CommandId::BPSetWP))
            menu->addAction(setWp);
        for (const int id : {CommandId::BPEditDialogWP, CommandId::DataGraphAdd}) {
            if (QAction* action = GetCommandAction(id))
                menu->addAction(action);
        }
        menu->addSeparator();
        for (const int id : {CommandId::ShowSource, CommandId::ShowData}) {
            if (QAction* action = GetCommandAction(id))
                menu->addAction(action);
        }
    }
    menu->addSeparator();
    if (current.isValid())
        CModelViewWindow::AddDisplayFormatMenu(pos, menu);
    else
        CWindow::AddDisplayFormatMenu(pos, menu);
    CDevice* device = CDevice::Current();
    // Rates and zones matter only with a device that can access memory in the background, and for
    // a row that has a symbol, so without these both submenus are left out.
    if (device && device->HasBMACapability() && current.isValid() && symbol) {
        menu->addSeparator();
        QMenu* rates = menu->addMenu(QStringLiteral("Re&fresh Rate"));
        // A negative stored rate ticks "Off". A rate that is not among those offered ticks none of
        // them.
        const int rate = qMax(0, current.data(RefreshRateRole).toInt());
        for (const int value : kWatchRefreshRates) {
            const QString text = value == 0 ? QStringLiteral("Off")
                                            : QString::fromUtf8(FormatInterfaceSpeedText(value, true));
            QAction* action = rates->addAction(text);
            action->setCheckable(true);
            action->setChecked(value == rate);
            connect(action, &QAction::triggered, this, &CWatchWindow::OnRefreshRateMenuActionTriggered);
        }
        const std::vector<std::string> zones = device->GetMemZones();
        if (!zones.empty()) {
            QMenu* zoneMenu = menu->addMenu(QStringLiteral("Memory &Zone"));
            const QString own = current.data(MemZoneRole).toString();
            for (size_t i = 0; i < zones.size(); ++i) {
                const QString name = i < 16 ? QString::fromStdString(zones[i]) : QString();
                QAction* action = zoneMenu->addAction(QLatin1Char(' ') + name);
                action->setCheckable(true);
                // A row without a zone of its own ticks the first zone. The blank put before the
                // name is trimmed again in the handler.
                action->setChecked(name == own || (i == 0 && own.isEmpty()));
                connect(action, &QAction::triggered, this, &CWatchWindow::OnMemZoneMenuActionTriggered);
            }
        }
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    AddExpandActions(menu);
    menu->addSeparator();
    menu->addAction(actionWinAdd);
    if (!IsEmpty() && ExpressionCount() > 0)
        menu->addAction(actionWinClear);
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addAction(actionSymShowMemberFuncs);
    menu->addAction(actionWinShowToolbar);
    if (SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED)) == 0)
        menu->addAction(actionToggleFilterBar);
    if (!menu->isEmpty())
        menu->ExecMenu(view->viewport()->mapToGlobal(pos));
    // The menu is built anew for each request. Its submenus and their actions are its children and
    // are deleted with it.
    delete menu;
}

// Sends the chosen rate through the command, naming the row by the symbol's own expression. A
// selected member is therefore named itself, unlike in the zone handler, which uses the root.
void CWatchWindow::OnRefreshRateMenuActionTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    CSymbol* symbol = m_watch->SymbolOf(current);
    if (!action || !symbol)
        return;
    QString text = action->text();
    if (text == QLatin1String("Off"))
        text = QStringLiteral("0");
    ExecuteCommand(CommandId::EditRefreshRate, symbol->GetExpression(), text);
    m_watch->EmitDataChanged(current, current);
}

void CWatchWindow::OnMemZoneMenuActionTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    const QModelIndex current = MapToSource(GetCurrentIndex(0));
    if (!action || !current.isValid())
        return;
    QString zone = action->text().trimmed();
    // The default zone is stored as an empty name, which is also how the menu recognizes a row
    // without a zone of its own.
    if (zone == QLatin1String("Default"))
        zone.clear();
    // The zone is set for the whole expression, even when the menu was opened on one of its
    // members.
    const QModelIndex row = GetTopLevelAncestor(current);
    ExecuteCommand(CommandId::EditMemZone, row.data().toString(), zone);
    m_watch->EmitDataChanged(current, current);
}

// ---------------------------------------------------------------- Drag and drop

QDrag* CWatchWindow::CreateDrag(const QModelIndex& index)
{
    QDrag* drag = CSymbolsWindow::CreateDrag(index);
    const QModelIndex source = MapToSource(index);
    // Remembers which root is being dragged, for a drop back into this window. For a member it is
    // -1, and such a drop moves nothing.
    m_dragSourceRow = source.isValid() && !source.parent().isValid() ? source.row() : -1;
    return drag;
}

void CWatchWindow::OnDragEnter(QDragEnterEvent* event)
{
    if (!event || !view || view->dragDropMode() == QAbstractItemView::NoDragDrop)
        return;
    if (event->mimeData()->hasFormat(QStringLiteral(".symbol")) || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void CWatchWindow::OnDragMove(QDragMoveEvent* event)
{
    if (!event || !view)
        return;
    // The event's position is in window coordinates, while rows are found in those of the
    // viewport. The move is accepted beside the rows too, because a drop there appends.
    const QModelIndex item = GetItemAt(view->viewport()->mapFrom(this, event->position().toPoint()));
    if (item.isValid())
        m_watch->EmitDataChanged(item, item);
    event->acceptProposedAction();
}

// Handles three cases: a drag from this view moves its row, text from elsewhere dropped on an
// expression is inserted at that row, and text dropped on the entry row or beside the rows is
// appended.
void CWatchWindow::OnDragDrop(QDropEvent* event)
{
    if (!event || !view || !event->mimeData()->hasText())
        return;
    const QAbstractItemView::DragDropMode mode = view->dragDropMode();
    if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop)
        return;
    const QPoint at = view->viewport()->mapFrom(this, event->position().toPoint());
    QModelIndex target = GetTopLevelAncestor(GetItemAt(at));
    const QString text = event->mimeData()->text();
    if (event->source() == view || event->source() == view->viewport()) {
        if (m_dragSourceRow >= 0 && target.isValid() && !m_watch->IsEntryRow(target)) {
            int to = target.row();
            // Taking the source out shifts the rows below it up by one. Row 1 dropped on row 3
            // goes to 2, just before the target; row 3 dropped on row 1 goes to 1 without
            // correction.
            if (m_dragSourceRow < to)
                --to;
            CModelViewWindow::BackupState(0);
            m_watch->MoveItem(m_dragSourceRow, qMax(0, to));
            CModelViewWindow::RestoreState(0);
        }
    } else if (target.isValid() && !target.data(EntryRowRole).toBool()) {
        ExecuteCommand(CommandId::WindowInsert, GetName(), text, QString::number(target.row()));
    } else {
        ExecuteCommand(CommandId::WindowAdd, GetName(), text);
    }
    event->acceptProposedAction();
    m_watch->EmitDataChanged(QModelIndex(), QModelIndex());
    // Cleared so that a later drop cannot move the row of a drag that has ended.
    m_dragSourceRow = -1;
}
