/*
 * Shows code, data and trace breakpoints in a filterable tree, with a pane of vector catches below
 * it, and offers the actions on them. Neither the records nor the selection are kept here: both
 * belong to the breakpoint manager, whose ContentChanged signal leads to Refresh, which reloads
 * the model and updates the actions. When the model reports its rows rebuilt, the text colours are
 * handed to the delegate again. The constructor depends on its order: actions and splitter first,
 * then views and models, then signals, and settings last, since these need the finished splitter.
 */
#include "views/breakpoints/CBreakpointWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandIds.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "ui/AppIcons.h"
#include "ui/CFilterHeaderView.h"
#include "ui/CItemDelegate.h"
#include "ui/CTreeView.h"
#include "ui/WidgetHelpers.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/breakpoints/CBreakpointsDataModel.h"
#include "views/breakpoints/CVectorCatchDataModel.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"

#include <QScopedValueRollback>
#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

using namespace CommandId;

// One action of the window as data. BuildForm creates the action from its row and stores it
// through the member pointer, and the constructor uses the command number to find it again.
struct BreakpointActionRow {
    QAction* CBreakpointWindow::*member;
    const char* name;
    const char* text;
    const char* tip; // null: the text
    const char* icon;
    int context;     // 0 Qt's default, 1 window, 3 widget with children
    int command;
    bool checkable;
};

// A new action needs a row here and a link in ConnectSignals. It also needs a line in one of the
// update methods, because BuildForm creates every action disabled.
const BreakpointActionRow kBreakpointActions[] = {
    {&CBreakpointWindow::actionBPSet, "actionBPSet", "Set Breakpoint", nullptr, "breakpoint-17.png", 1, BPSet, false},
    {&CBreakpointWindow::actionBPClear, "actionBPClear", "Clear Breakpoint", nullptr, "breakpoint-clear-16.png", 1,
     BPClear, false},
    {&CBreakpointWindow::actionBPEnable, "actionBPEnable", "Enable Breakpoint", nullptr, "breakpoint-17.png", 0,
     BPEnable, false},
    {&CBreakpointWindow::actionBPDisable, "actionBPDisable", "Disable Breakpoint", nullptr,
     "breakpoint-disabled-17.png", 0, BPDisable, false},
    {&CBreakpointWindow::actionBPEditDialog, "actionBPEditDialog", "Edit Breakpoint...", nullptr, "breakpoint-edit.png",
     0, BPEditDialog, false},
    {&CBreakpointWindow::actionBPSetDialog, "actionBPSetDialog", "Set Breakpoint...", nullptr, "breakpoint-add.png", 1,
     BPSetDialog, false},
    {&CBreakpointWindow::actionBPClearAllBP, "actionBPClearAllBP", "Clear All Breakpoints", nullptr,
     "breakpoint_clearbroom.png", 3, BPClearAllBP, false},
    {&CBreakpointWindow::actionBPSetWP, "actionBPSetWP", "Set Data Breakpoint", nullptr, "watchpoint-16.png", 3, BPSetWP,
     false},
    {&CBreakpointWindow::actionBPClearWP, "actionBPClearWP", "Clear Data Breakpoint", nullptr, "breakpoint-clear-16.png",
     3, BPClearWP, false},
    {&CBreakpointWindow::actionBPEnableWP, "actionBPEnableWP", "Enable Data Breakpoint", nullptr, "watchpoint-16.png", 3,
     BPEnableWP, false},
    {&CBreakpointWindow::actionBPDisableWP, "actionBPDisableWP", "Disable Data Breakpoint", nullptr,
     "breakpoint-clear-16.png", 3, BPDisableWP, false},
    {&CBreakpointWindow::actionBPEditDialogWP, "actionBPEditDialogWP", "Edit Data Breakpoint...", nullptr, "wp-edit.png",
     3, BPEditDialogWP, false},
    {&CBreakpointWindow::actionBPSetDialogWP, "actionBPSetDialogWP", "Set Data Breakpoint...", nullptr,
     "watchpoint-add.png", 1, BPSetDialogWP, false},
    {&CBreakpointWindow::actionBPClearAllWP, "actionBPClearAllWP", "Clear All Data Breakpoints", nullptr,
     "watchpoint_clearbroom.png", 3, BPClearAllWP, false},
    {&CBreakpointWindow::actionBPSetStartTP, "actionBPSetStartTP", "Set Tracepoint (Start)", nullptr,
     "tracepoint-16.png", 1, BPSetStartTP, false},
    {&CBreakpointWindow::actionBPSetStopTP, "actionBPSetStopTP", "Set Tracepoint (Stop)", nullptr, "tracepoint-16.png",
     1, BPSetStopTP, false},
    {&CBreakpointWindow::actionBPClearStartTP, "actionBPClearStartTP", "Clear Tracepoint", nullptr,
     "breakpoint-clear-16.png", 1, BPClearStartTP, false},
    {&CBreakpointWindow::actionBPClearStopTP, "actionBPClearStopTP", "Clear Tracepoint", nullptr,
     "breakpoint-clear-16.png", 1, BPClearStopTP, false},
    {&CBreakpointWindow::actionBPEnableStartTP, "actionBPEnableStartTP", "Enable Tracepoint", nullptr,
     "tracepoint-16.png", 1, BPEnableStartTP, false},
    {&CBreakpointWindow::actionBPEnableStopTP, "actionBPEnableStopTP", "Enable Tracepoint", nullptr,
     "tracepoint-16.png", 1, BPEnableStopTP, false},
    {&CBreakpointWindow::actionBPDisableStartTP, "actionBPDisableStartTP", "Disable Tracepoint", nullptr,
     "tracepoint-disabled-16.png", 1, BPDisableStartTP, false},
    {&CBreakpointWindow::actionBPDisableStopTP, "actionBPDisableStopTP", "Disable Tracepoint", nullptr,
     "tracepoint-disabled-16.png", 1, BPDisableStopTP, false},
    {&CBreakpointWindow::actionBPSetDialogTP, "actionBPSetDialogTP", "Set Tracepoint...", nullptr,
     "tracepoint-16-plus.png", 0, BPSetDialogTP, false},
    {&CBreakpointWindow::actionBPClearAllTP, "actionBPClearAllTP", "Clear All Tracepoints", nullptr,
     "tracepoint_clearbroom.png", 0, BPClearAllTP, false},
    {&CBreakpointWindow::actionBPSetVC, "actionBPSetVC", "Set", "Set Vector Catch", "breakpoint-17.png", 1, BPSetVC,
     false},
    {&CBreakpointWindow::actionBPClearVC, "actionBPClearVC", "Clear", "Clear Vector Catch", "breakpoint-clear-16.png",
     1, BPClearVC, false},
    {&CBreakpointWindow::actionBPClearAllVC, "actionBPClearAllVC", "Clear All", "Clear All Vector Catches", "broom.png",
     3, BPClearAllVC, false},
    {&CBreakpointWindow::actionBPToggleViewVC, "actionBPToggleViewVC", "Vector Catches", "Toggle Vector Catch Pane",
     nullptr, 1, BPToggleViewVC, true},
};

// The commands whose actions change texts between the window's own menus
// (short) and those of other windows (long), in this order.
struct ActionTextRow {
    // The key by which ApplyActionTexts finds the action; a command that has no action at that
    // moment is skipped.
    int command;
    const char* shortText;
    const char* longText;
};

// The ampersand marks the menu's access key. The three "Set ...Breakpoint..." and "Set
// ...Tracepoint..." dialog rows have the same text twice, as their short form must still say which
// kind is set.
const ActionTextRow kActionTexts[] = {
    {BPSet, "&Set", "Set &Breakpoint"},
    {BPClear, "&Clear", "&Clear Breakpoint"},
    {BPEnable, "&Enable", "&Enable Breakpoint"},
    {BPDisable, "&Disable", "&Disable Breakpoint"},
    {BPEditDialog, "&Edit...", "&Edit Breakpoint..."},
    {BPSetDialog, "Set &Breakpoint...", "Set &Breakpoint..."},
    {BPClearAllBP, "&Clear All", "&Clear All Breakpoints"},
    {BPSetWP, "&Set", "&Set Data Breakpoint"},
    {BPClearWP, "&Clear", "&Clear Data Breakpoint"},
    {BPEnableWP, "&Enable", "&Enable Data Breakpoint"},
    {BPDisableWP, "&Disable", "&Disable Data Breakpoint"},
    {BPEditDialogWP, "&Edit...", "&Edit Data Breakpoint..."},
    {BPSetDialogWP, "Set &Data Breakpoint...", "Set &Data Breakpoint..."},
    {BPClearAllWP, "&Clear All", "&Clear All Data Breakpoints"},
    {BPSetStartTP, "&Set", "Set Tracepoint (Start)"},
    {BPSetStopTP, "&Set", "Set Tracepoint (Stop)"},
    {BPClearStartTP, "&Clear", "&Clear Tracepoint"},
    {BPClearStopTP, "&Clear", "&Clear Tracepoint"},
    {BPEnableStartTP, "&Enable", "&Enable Tracepoint"},
    {BPEnableStopTP, "&Enable", "&Enable Tracepoint"},
    {BPDisableStartTP, "&Disable", "&Disable Tracepoint"},
    {BPDisableStopTP, "&Disable", "&Disable Tracepoint"},
    {BPSetDialogTP, "Set &Tracepoint...", "Set &Tracepoint..."},
    {BPClearAllTP, "&Clear All", "&Clear All Tracepoint"},
};

// Also the name of the settings group and the object name of the tree's header, so a change here
// means that settings saved under the old name are no longer found.
const char* const kBreakpointWindowName = "Break & Tracepoints";

QStringList BreakpointWindowSettingsGroup()
{
    return {QStringLiteral("AppData"), QString::fromLatin1(kBreakpointWindowName)};
}

// Shows the action and sets its command's enabled mark, so that menus,
// hot keys and scripts agree.
void ShowAndEnable(QAction* action, bool on)
{
    // Null is accepted, so callers need not check whether an action exists.
    if (!action)
        return;
    action->setVisible(on);
    action->setEnabled(on);
    const int id = GetCommandIdOfAction(action);
    // A negative number means that the action belongs to no command, and then there is no mark to
    // set.
    if (id >= 0)
        SetCommandScriptEnabled(id, on);
}

// For actions that stay in the menu even when they can't be used, such as "Clear All" on an empty
// list. The command's mark follows the enabled state, not the visibility.
void ShowAndEnable(QAction* action, bool shown, bool enabled)
{
    if (!action)
        return;
    action->setVisible(shown);
    action->setEnabled(enabled);
    const int id = GetCommandIdOfAction(action);
    if (id >= 0)
        SetCommandScriptEnabled(id, enabled);
}

} // namespace

CBreakpointWindow::CBreakpointWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QString::fromLatin1(kBreakpointWindowName), flags)
{
    // Must come first: the lines below use the actions and the splitter it creates.
    BuildForm();
    // The model-view form caps the width for narrow side panes; this list
    // is read across its extras column.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    LinkWidgetActions(this);
    // Adding an action to the window is what makes its hot key work here, as Qt only considers
    // shortcuts of actions that belong to a widget.
    for (const BreakpointActionRow& row : kBreakpointActions) {
        if (QAction* action = GetCommandAction(row.command))
            addAction(action);
    }
    addAction(actionWinClear);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(m_splitter);
    SetColumnFlags(CBreakpointsDataModel::COLUMN_CHECK, COLUMN_BIN);
    for (const int column : {CBreakpointsDataModel::COLUMN_LOCATION, CBreakpointsDataModel::COLUMN_TYPE,
                             CBreakpointsDataModel::COLUMN_EXTRAS})
        SetColumnFlags(column, COLUMN_TEXT);
    SetFlag(WF_CONFIRM_CLEAR, true);
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_RESIZE_COLUMNS_ON_COLLAPSE, false);
    // Clear in this window removes the breakpoints themselves and not just the rows shown. Hiding
    // the window or losing the connection must therefore not clear it.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    actionWinClear->setText(QStringLiteral("Clear &All"));
    BuildViews();
    // Possible only now that BuildViews has put the tree at index 0 and the vector-catch frame at
    // index 1. BuildForm made the splitter's children non-collapsible, and without this exception
    // the lower pane could not be closed to size 0.
    m_splitter->setCollapsible(1, true);
    // Named with its class because virtual calls in a constructor don't reach derived classes
    // anyway. It follows BuildViews, as it connects to the views and their selection models.
    CBreakpointWindow::ConnectSignals();
    // Restores the splitter position, which needs both panes in place.
    ReadSettings();
    UpdateActions();
    Refresh();
}

// The signals are cut first, so that no refresh reaches a window that is half taken down. The
// settings are written while the splitter still exists, since Qt deletes child widgets only later,
// in the base destructors.
CBreakpointWindow::~CBreakpointWindow()
{
    DisconnectIncoming();
    QObject::disconnect(CBreakpointManager::Instance(), nullptr, this, nullptr);
    WriteSettings();
    // The view is a child widget and outlives this body, so it must let go of the model before the
    // model is deleted.
    if (m_vectorCatchView)
        m_vectorCatchView->setModel(nullptr);
    // Created without a parent, so the window has to delete it. The breakpoint model has the
    // window as its parent and needs no such line.
    delete m_vectorCatchModel;
}

// Creates the actions and the empty frame of the window. The views are added later by BuildViews.
void CBreakpointWindow::BuildForm()
{
    setWindowIcon(GetIcon(QStringLiteral("window-breakpoints.png")));
    setWindowTitle(QStringLiteral("BreakpointWindow"));
    SetWindowTitle(QString::fromLatin1(kBreakpointWindowName));
    for (const BreakpointActionRow& row : kBreakpointActions) {
        const QString text = QString::fromLatin1(row.text);
        // The vector-catch rows have tips of their own, because a bare "Set" or "Clear" would not
        // say what it acts on.
        const QString tip = row.tip ? QString::fromLatin1(row.tip) : text;
        QAction* action = MakeWindowAction(this, row.name, text, tip, QString(), row.checkable);
        if (row.icon)
            action->setIcon(GetIcon(QString::fromLatin1(row.icon)));
        // Contexts 0 and 1 both give a window shortcut, which is Qt's default. With 3 the key
        // works only while the focus is in this window or one of its children, so another part of
        // the program can use the same key.
        action->setShortcutContext(row.context == 1   ? Qt::WindowShortcut
                                   : row.context == 3 ? Qt::WidgetWithChildrenShortcut
                                                      : Qt::WindowShortcut);
        // Stays off until an update method finds a selection it can work on.
        action->setEnabled(false);
        this->*row.member = action;
    }
    actionBPToggleViewVC->setChecked(true);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    // Being created with the splitter as parent already adds the frame to it, at first as the only
    // pane.
    m_frameVectorCatch = new QFrame(m_splitter);
    m_frameVectorCatch->setObjectName(QStringLiteral("frameVectorCatch"));
    auto* layout = new QVBoxLayout(m_frameVectorCatch);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Puts the tree with its filter bar into the upper pane and the vector catches into the lower one.
// In both halves the model is set before the columns are sized, because a header has no sections
// to resize without a model.
void CBreakpointWindow::BuildViews()
{
    auto* tree = new CTreeView(this, false);
    tree->header()->setObjectName(QString::fromLatin1(kBreakpointWindowName));
    SetView(tree, false);
    filterBar = new CFilterHeaderView(m_splitter);
    filterBar->setObjectName(QStringLiteral("filterHeaderBreakpoints"));
    filterBar->SetView(tree);
    filterBar->installEventFilter(this);
    filterBar->shown = IsFilterBarWanted();
    // As a child of the splitter the bar was already added behind the frame. This moves it to the
    // top, and the vector-catch pane becomes index 1, the index used for it everywhere else.
    m_splitter->insertWidget(0, filterBar);
    m_model = new CBreakpointsDataModel(this);
    SetDataModel(m_model, nullptr);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows can't be dragged out, but things can be dropped in. Drops on an item view arrive at its
    // viewport, so that has to accept them too.
    tree->setDragDropMode(QAbstractItemView::DropOnly);
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    header->resizeSection(CBreakpointsDataModel::COLUMN_CHECK, 30);
    header->resizeSection(CBreakpointsDataModel::COLUMN_TYPE, 90);
    header->resizeSection(CBreakpointsDataModel::COLUMN_LOCATION, 200);

    m_vectorCatchView = new CTreeView(m_frameVectorCatch, false);
    m_vectorCatchView->header()->setObjectName(QStringLiteral("Vector Catches"));
    m_vectorCatchView->setAutoScroll(true);
    m_vectorCatchView->setRootIsDecorated(false);
    m_filterHeaderVectorCatch = new CFilterHeaderView(m_frameVectorCatch);
    m_filterHeaderVectorCatch->setObjectName(QStringLiteral("filterHeaderVectorCatch"));
    m_filterHeaderVectorCatch->SetView(m_vectorCatchView);
    m_frameVectorCatch->layout()->addWidget(m_filterHeaderVectorCatch);
    m_vectorCatchModel = new CVectorCatchDataModel();
    m_vectorCatchModel->SetView(m_vectorCatchView);
    // Gives the view a new selection model, so signals of the selection model can be connected
    // only after this line.
    m_vectorCatchView->setModel(m_vectorCatchModel);
    m_vectorCatchView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_vectorCatchView->header()->resizeSection(0, 50);
    m_vectorCatchView->header()->resizeSection(1, 300);
    m_vectorCatchView->header()->resizeSection(2, 500);
    // Makes the top row current, so that the vector-catch actions have something to act on. With
    // no rows the index is invalid, and ShowVectorCatchPane tries again when the pane is opened.
    m_vectorCatchView->setCurrentIndex(m_vectorCatchView->indexAt(QPoint(0, 0)));
    // The tab key moves from the breakpoint tree to the vector catches.
    QWidget::setTabOrder(view, m_vectorCatchView);
}

// Connects the actions, both views, the model and the manager. The base class connects its own
// signals first.
void CBreakpointWindow::ConnectSignals()
{
    CModelViewWindow::ConnectSignals();
    // Each action gets two receivers, and Qt calls them in the order they were connected: first
    // the slot that does the work, then the handler common to all windows.
    const auto link = [this](QAction* action, void (CBreakpointWindow::*slot)()) {
        connect(action, &QAction::triggered, this, slot);
        connect(action, &QAction::triggered, this, &CWindow::OnActionTriggered);
    };
    link(actionBPSet, &CBreakpointWindow::OnActionSetTriggeredBP);
    link(actionBPClear, &CBreakpointWindow::OnActionClearTriggeredBP);
    link(actionBPEnable, &CBreakpointWindow::OnActionEnableTriggeredBP);
    link(actionBPDisable, &CBreakpointWindow::OnActionDisableTriggeredBP);
    link(actionBPEditDialog, &CBreakpointWindow::OnActionEditDialogTriggeredBP);
    link(actionBPSetDialog, &CBreakpointWindow::OnActionSetDialogTriggeredBP);
    link(actionBPClearAllBP, &CBreakpointWindow::OnActionClearAllTriggeredBP);
    link(actionBPSetWP, &CBreakpointWindow::OnActionSetTriggeredWP);
    link(actionBPClearWP, &CBreakpointWindow::OnActionClearTriggeredWP);
    link(actionBPEnableWP, &CBreakpointWindow::OnActionEnableTriggeredWP);
    link(actionBPDisableWP, &CBreakpointWindow::OnActionDisableTriggeredWP);
    link(actionBPEditDialogWP, &CBreakpointWindow::OnActionEditDialogTriggeredWP);
    link(actionBPSetDialogWP, &CBreakpointWindow::OnActionSetDialogTriggeredWP);
    link(actionBPClearAllWP, &CBreakpointWindow::OnActionClearAllTriggeredWP);
    link(actionBPSetStartTP, &CBreakpointWindow::OnActionSetStartTriggeredTP);
    link(actionBPSetStopTP, &CBreakpointWindow::OnActionSetStopTriggeredTP);
    // The start and stop variants are separate commands but share one slot, which is given no hint
    // as to which of them was used.
    for (QAction* action : {actionBPClearStartTP, actionBPClearStopTP})
        link(action, &CBreakpointWindow::OnActionClearTriggeredTP);
    for (QAction* action : {actionBPEnableStartTP, actionBPEnableStopTP})
        link(action, &CBreakpointWindow::OnActionEnableTriggeredTP);
    for (QAction* action : {actionBPDisableStartTP, actionBPDisableStopTP})
        link(action, &CBreakpointWindow::OnActionDisableTriggeredTP);
    link(actionBPSetDialogTP, &CBreakpointWindow::OnActionSetDialogTriggeredTP);
    link(actionBPClearAllTP, &CBreakpointWindow::OnActionClearAllTriggeredTP);
    link(actionBPSetVC, &CBreakpointWindow::OnActionSetTriggeredVC);
    link(actionBPClearVC, &CBreakpointWindow::OnActionClearTriggeredVC);
    link(actionBPClearAllVC, &CBreakpointWindow::OnActionClearAllTriggeredVC);
    link(actionBPToggleViewVC, &CBreakpointWindow::OnActionToggleViewTriggeredVC);
    if (m_vectorCatchView) {
        connect(m_vectorCatchView, &QWidget::customContextMenuRequested, this,
                &CBreakpointWindow::OnContextMenuVectorCatchRequested);
        // Set and Clear depend on the current row, so each move to another row updates the
        // actions.
        connect(m_vectorCatchView->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this] { UpdateActions(); });
    }
    if (view) {
        connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });
        // The view's index may belong to the filter in between, so it is mapped to the model's own
        // index before the slot uses it. The double click below does the same.
        connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { OnItemClicked(MapToSource(index)); });
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& index) { OnItemActivated(MapToSource(index)); });
    }
    // The colours belong to particular rows and have to be set again after each rebuild. The
    // unique connection keeps a second call from connecting the slot twice.
    if (m_model)
        connect(m_model, &CBreakpointsDataModel::RowsRebuilt, this, &CBreakpointWindow::ApplyCellExtras,
                Qt::UniqueConnection);
    // The link that keeps the window up to date: changes made elsewhere in the program arrive here
    // as well, through the manager.
    connect(CBreakpointManager::Instance(), &CBreakpointManager::ContentChanged, this, &CBreakpointWindow::Refresh,
            Qt::UniqueConnection);
}

void CBreakpointWindow::ReadSettings()
{
    const QStringList group = BreakpointWindowSettingsGroup();
    m_lastDialogInput = GetAppSetting(group, QStringLiteral("LastDialogInput"), 0).toString();
    // Both pane sizes are kept in one number, the lower pane times 10000 plus the upper one. The
    // default 500050 gives 50 and 50, so the panes share the height equally.
    const int position = GetAppSetting(group, QStringLiteral("SplitterPos"), 500050).toInt();
    // The splitter scales the two values to the height it has, so only their ratio matters, and
    // sizes saved in a taller window still fit.
    m_splitter->setSizes({position % 10000, position / 10000});
}

// Called from the destructor, and so written once, when the window goes away.
void CBreakpointWindow::WriteSettings() const
{
    const QStringList group = BreakpointWindowSettingsGroup();
    SetAppSetting(group, QStringLiteral("LastDialogInput"), m_lastDialogInput);
    const QList<int> sizes = m_splitter ? m_splitter->sizes() : QList<int>();
    // Sizes 300 and 120 are stored as 1200300, which ReadSettings splits into 300 and 120 again.
    // This works as long as the upper size is below 10000. A size that is missing counts as 0.
    SetAppSetting(group, QStringLiteral("SplitterPos"), sizes.value(0) + sizes.value(1) * 10000);
}

// ---------------------------------------------------------------- Refresh

void CBreakpointWindow::Refresh()
{
    if (!m_model)
        return;
    // Set for the length of the refresh and put back to its former value on every way out, so a
    // nested call does not clear it too early.
    const QScopedValueRollback<bool> refreshing(m_refreshing, true);
    // The view's state has to be saved before the reload, which replaces the rows it refers to.
    CModelViewWindow::BackupState(0);
    m_model->Reload();
    CModelViewWindow::RestoreState(0, RESTORE_SKIP_WIDTHS);
    if (m_vectorCatchModel)
        m_vectorCatchModel->UpdateVectorCatches();
    // Follows the reload, because the "Clear All" actions ask the model whether it still has rows
    // of their kind.
    UpdateActions();
    UpdateEmptyWindowPage();
}

// Gives the delegate the coloured parts of each text in the extras column. It walks the model
// itself and not the filtered view, so rows hidden by the filter have their colours ready when
// they appear.
void CBreakpointWindow::ApplyCellExtras()
{
    auto* delegate = view ? qobject_cast<CItemDelegate*>(view->itemDelegate()) : nullptr;
    if (!delegate || !m_model)
        return;
    // The old entries belong to rows that no longer exist after a rebuild, so they are dropped
    // before new ones are added.
    delegate->ClearCellExtras();
    // A std::function and not a plain lambda, because it has to call itself to reach the child
    // rows.
    const std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex item = m_model->index(row, CBreakpointsDataModel::COLUMN_EXTRAS, parent);
            // The model keeps a pointer to its row record in each index, so this cast is valid
            // only for indexes of this model and not for those of the filter.
            const auto* record = static_cast<const BreakpointRow*>(item.internalPointer());
            QList<CellExtra> extras;
            for (const TextColorRange& range : record->extrasColours)
                extras.append({range.start, range.length, QRgb(range.color)});
            delegate->SetCellExtras(item, extras);
            // Children are looked up under column 0 of their parent, not under the extras column
            // whose index was used above.
            visit(m_model->index(row, 0, parent));
        }
    };
    visit(QModelIndex());
}

// Removes all code, data and trace breakpoints by way of the manager. The jobs are only posted
// here, so the rows disappear later, when the manager refreshes. Vector catches are not affected.
void CBreakpointWindow::Clear()
{
    CBreakpointManager::Instance()->Clear();
    emit ContentChanged();
}

bool CBreakpointWindow::IsUpdating()
{
    return CBreakpointManager::Instance()->IsUpdating();
}

bool CBreakpointWindow::IsFlat()
{
    return m_model ? m_model->AreRowsFlat() : true;
}

// Breakpoints are worth showing with or without a connection.
bool CBreakpointWindow::IsEmpty()
{
    return false;
}

QString CBreakpointWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("No breakpoints set");
}

// Names the kind of record that a "clear all" refers to. The focus in the vector-catch pane comes
// before any selection, as that pane keeps a current row of its own. After that come code, data
// and trace records in this order, and with nothing selected the text is empty.
QString CBreakpointWindow::GetClearAllPostfix()
{
    if (m_vectorCatchView && m_vectorCatchView->hasFocus())
        return QStringLiteral("Vector Catches");
    if (SelectedBreakpoint().Exists())
        return QStringLiteral("Breakpoints");
    if (IsWatchpointValid(SelectedWatchpoint()))
        return QStringLiteral("Data Breakpoints");
    if (TracepointExists(SelectedTracepoint()))
        return QStringLiteral("Tracepoints");
    return QString();
}

// ---------------------------------------------------------------- Selection

BP_PROPERTIES CBreakpointWindow::SelectedBreakpoint() const
{
    // The selection is held by the manager, so a place chosen in another view is what this
    // window's actions work on too.
    return CBreakpointManager::Instance()->SelectedBreakpoint();
}

WP CBreakpointWindow::SelectedWatchpoint() const
{
    return CBreakpointManager::Instance()->SelectedWatchpoint();
}

TP CBreakpointWindow::SelectedTracepoint() const
{
    return CBreakpointManager::Instance()->SelectedTracepoint();
}

// Hands over all three records at once. The caller passes empty ones for the kinds that are not
// selected, so no earlier choice remains.
void CBreakpointWindow::SelectRecords(const BP_PROPERTIES& breakpoint, const WP& watchpoint, const TP& tracepoint)
{
    CBreakpointManager::Instance()->SetSelection(breakpoint, watchpoint, tracepoint);
}

// ---------------------------------------------------------------- Actions

void CBreakpointWindow::ShowVectorCatchPane(bool show)
{
    // The values are proportions, not pixels: the tree gets everything and the lower pane closes.
    if (!show) {
        m_splitter->setSizes({100, 0});
        return;
    }
    m_splitter->setSizes({50, 50});
    // A row chosen earlier is kept; only a pane without a current row gets its first one.
    if (!m_vectorCatchView->currentIndex().isValid())
        m_vectorCatchView->setCurrentIndex(m_vectorCatchView->indexAt(QPoint(0, 0)));
}

void CBreakpointWindow::OnActionToggleViewTriggeredVC()
{
    // Goes by the real height, since the user can also open or close the pane with the splitter
    // handle. A pane of 2 pixels or less counts as closed and is opened.
    ShowVectorCatchPane(m_splitter->sizes().value(1) <= 2);
    // Qt has already flipped the check mark by itself. This sets it from the actual pane size.
    UpdateActions();
}

// The same action objects appear in this window's menus and in those of others, so their texts
// have to be switched with m_shortTexts before a menu is shown.
void CBreakpointWindow::ApplyActionTexts()
{
    for (const ActionTextRow& row : kActionTexts) {
        if (QAction* action = GetCommandAction(row.command))
            action->setText(QString::fromLatin1(m_shortTexts ? row.shortText : row.longText));
    }
}

// Offers only what fits the state of the selected code breakpoint. Off leaves just Set, while
// mixed offers both Enable and Disable, because some of its addresses are on and others are not.
void CBreakpointWindow::UpdateCodeActions()
{
    const BP_PROPERTIES bp = SelectedBreakpoint();
    const bool sel = bp.Exists();
    const BP_STATES s = bp.State;
    const bool derived = bp.IsDerived;
    // A derived breakpoint can be neither set nor cleared by itself, but it can still be enabled,
    // disabled and edited.
    ShowAndEnable(actionBPSet, sel && !derived && s == BP_STATE_OFF);
    ShowAndEnable(actionBPClear, sel && !derived && s != BP_STATE_OFF);
    ShowAndEnable(actionBPEnable, sel && (s == BP_STATE_DISABLED || s == BP_STATE_MIXED));
    ShowAndEnable(actionBPDisable, sel && (s == BP_STATE_ON || s == BP_STATE_MIXED));
    ShowAndEnable(actionBPEditDialog, sel && s != BP_STATE_OFF);
    ShowAndEnable(actionBPSetDialog, true);
    // Stays visible at all times and is usable only while the list has code breakpoints.
    ShowAndEnable(actionBPClearAllBP, true, m_model && m_model->HasCodeBreakpoints());
}

void CBreakpointWindow::UpdateDataActions()
{
    const WP wp = SelectedWatchpoint();
    // Counts as selected with a known state and a real address, where all ones means none. An off
    // record prepared by the manager passes this test, and so Set can be offered for it.
    const bool sel = wp.State != BP_STATE_UNKNOWN && wp.Addr != ~U64(0);
    const BP_STATES s = wp.State;
    ShowAndEnable(actionBPSetWP, sel && s == BP_STATE_OFF);
    ShowAndEnable(actionBPClearWP, sel && s != BP_STATE_OFF);
    ShowAndEnable(actionBPEnableWP, sel && s == BP_STATE_DISABLED);
    ShowAndEnable(actionBPDisableWP, sel && s == BP_STATE_ON);
    ShowAndEnable(actionBPEditDialogWP, sel && s != BP_STATE_OFF);
    ShowAndEnable(actionBPSetDialogWP, true);
    ShowAndEnable(actionBPClearAllWP, true, m_model && m_model->HasWatchpoints());
}

// Start and stop tracepoints have separate commands, and the operation of the selected record
// decides which of the two is shown. For a start tracepoint that is on, these are Clear and
// Disable of the start kind.
void CBreakpointWindow::UpdateTraceActions()
{
    const TP tp = SelectedTracepoint();
    const bool sel = TracepointExists(tp);
    const int s = tp.State;
    const bool start = tp.Op == TP_OP_START_TRACE;
    // Both kinds are offered while nothing is set, since the choice is still open at that point.
    ShowAndEnable(actionBPSetStartTP, sel && s == BP_STATE_OFF);
    ShowAndEnable(actionBPSetStopTP, sel && s == BP_STATE_OFF);
    ShowAndEnable(actionBPClearStartTP, sel && s != BP_STATE_OFF && start);
    ShowAndEnable(actionBPClearStopTP, sel && s != BP_STATE_OFF && !start);
    ShowAndEnable(actionBPEnableStartTP, sel && s == BP_STATE_DISABLED && start);
    ShowAndEnable(actionBPEnableStopTP, sel && s == BP_STATE_DISABLED && !start);
    ShowAndEnable(actionBPDisableStartTP, sel && s != BP_STATE_DISABLED && start);
    ShowAndEnable(actionBPDisableStopTP, sel && s != BP_STATE_DISABLED && !start);
    ShowAndEnable(actionBPSetDialogTP, true);
    ShowAndEnable(actionBPClearAllTP, true, m_model && m_model->HasTracepoints());
}

void CBreakpointWindow::UpdateVectorCatchActions()
{
    const QModelIndex current = m_vectorCatchView ? m_vectorCatchView->currentIndex() : QModelIndex();
    const bool valid = current.isValid();
    // Row n stands for bit n of the mask. With mask 0x9, row 3 gives 0x9 >> 3 = 1 and counts as
    // set, while row 1 gives 4, whose lowest bit is 0. The remainder keeps the shift below the 32
    // bits of the mask.
    const bool set = valid && (CurrentVectorCatchMask() >> (current.row() % 32)) & 1u;
    ShowAndEnable(actionBPSetVC, valid && !set);
    ShowAndEnable(actionBPClearVC, valid && set);
    ShowAndEnable(actionBPClearAllVC, true);
    ShowAndEnable(actionBPToggleViewVC, true);
    // Uses the same limit of 2 pixels as the toggle action, so that the mark and the next click
    // agree.
    actionBPToggleViewVC->setChecked(m_splitter->sizes().value(1) > 2);
}

void CBreakpointWindow::UpdateActions()
{
    // Without the actions from BuildForm there is nothing to update, and the vector-catch part
    // would use null pointers.
    if (!actionBPSet)
        return;
    UpdateCodeActions();
    UpdateDataActions();
    UpdateTraceActions();
    UpdateVectorCatchActions();
    // The base class comes last and updates the actions common to all model-view windows.
    CModelViewWindow::UpdateActions();
}
