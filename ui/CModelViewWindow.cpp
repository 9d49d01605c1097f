/*
 * Drives a tree or table window, coupling a view to a data model through a sorting proxy. SetView
 * comes before SetDataModel, which finds the delegate and installs the proxy through the view.
 * Update and the scroll bars start timers that lead to UpdateVisibleItems, which asks the model
 * for outdated rows; the values come back as data changes, from which OnDataChanged derives change
 * marks. The view speaks in proxy indexes and the model in source indexes, so MapToSource and
 * MapFromSource stand between them. State backups carry expansion, widths, sorting and scroll
 * position over a rebuild.
 */
#include "ui/CModelViewWindow.h"

#include "commands/CommandDispatch.h"
#include "commands/ScriptConstants.h"
#include "foundation/ColorFontTables.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "target/CDevice.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/Appearance.h"
#include "ui/CFilterHeaderView.h"
#include "ui/CItemDelegate.h"
#include "ui/CPopupMenu.h"
#include "ui/CSortFilter.h"
#include "ui/CTableHeader.h"
#include "ui/CTableModel.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "ui/CTreeView.h"
#include "ui/ConnectAction.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace {

constexpr int kCmdWindowExpandAll = 112;
constexpr int kCmdWindowCollapseAll = 113;
constexpr int kCmdEditDisplayFormat = 26;
// A shown column narrower than this makes FitNarrowColumns refit the columns. It is also the width
// hinted for a column that has not been fitted yet.
constexpr int kDefaultHeaderWidth = 27;
// Exclusive limit on top-level rows: 19 can be expanded together, 20 can't.
constexpr int kExpandAllRowLimit = 20;
// Walks and row paths of the state backup stop at this depth.
constexpr int kMaxBackupDepth = 100;

// An item's key in a state backup: its item key, or the hash of its text
// when the model answers none.
U32 BackupKeyOf(const QModelIndex& item)
{
    const U32 key = item.data(ItemKeyRole).toUInt();
    // Items without a key that show the same text share one entry in the backup, so on restore
    // they are treated alike.
    return key ? key : StringHash(item.data(Qt::DisplayRole).toString());
}

// Reduces a function-like text to its name: "main(int)" gives "main", and a text that starts with
// a parenthesis gives an empty string.
QString CutAtParenthesis(const QString& text)
{
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    return (paren < 0 ? text : text.left(paren)).trimmed();
}

} // namespace

// What a model rebuild would lose, remembered under an id: expanded items by
// their key, the current item by its row path, scroll position, column
// widths and sort.
struct ModelViewStateBackup {
    // Holds entries for expanded items; an item that is absent counts as collapsed when the state
    // is restored.
    QHash<U32, bool> expandedItems;
    int horizontalScroll = -1; // -1: not stored
    int verticalScroll = -1;
    // Stays empty when the window had no rows at backup time, and RestoreState then leaves the
    // widths as they are.
    QList<int> columnWidths; // logical order
    // The third child of the second top-level item is stored as {1, 2}.
    QList<int> currentPath;  // rows from the top level down
    int currentColumn = -1;
    int sortColumn = 0;
    int sortAscending = 1;
};

// ---------------------------------------------------------------- Construction

CModelViewWindow::CModelViewWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags)
{
    updateTimer = new CTimer(this);
    watchdogTimer = new CTimer(this);
    rowHeight = GetLineHeight(FONT_ITEM_NAME) + 3;
    // The settings hold a second copy of the row height for the model; SetFont has to change both
    // together.
    tableSettings.rowHeight = rowHeight;
    BuildModelViewForm();
    // BuildModelViewForm pins the width to 220 pixels, so both limits are lifted again here, after
    // it has run.
    setMinimumSize(0, 0);
    setMaximumSize(65535, 65535);
    setContextMenuPolicy(Qt::CustomContextMenu);
    AddWindowActions();
    // The qualified name binds the call to this class's version, which is the one a constructor
    // reaches in any case.
    CModelViewWindow::ConnectSignals();
    SetActive(true);
    // The base rules for hiding and disconnection do not clear a tree or
    // table window; its own disconnect handling still reads flag 8.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    // Starting a running timer restarts it, so a burst of Update calls ends in one round of
    // requests, 10 ms after the last call.
    updateTimer->setInterval(10);
    updateTimer->setSingleShot(true);
    // Restarted by each scroll movement, so the retry runs one second after the scrolling has
    // stopped.
    watchdogTimer->setInterval(1000);
    watchdogTimer->setSingleShot(true);
}

// The order matters: signals and event filters are cut first, then the model lets go of the
// settings, and then the view is deleted, while the members of this class still exist.
CModelViewWindow::~CModelViewWindow()
{
    DisconnectIncoming();
    // The view and the proxy outlive this part of the window: nothing of
    // theirs may reach it any more.
    if (view) {
        view->disconnect(this);
        view->removeEventFilter(this);
        view->viewport()->removeEventFilter(this);
        view->horizontalScrollBar()->disconnect(this);
        view->verticalScrollBar()->disconnect(this);
        if (view->selectionModel())
            view->selectionModel()->disconnect(this);
    }
    if (header) {
        header->disconnect(this);
        header->viewport()->removeEventFilter(this);
    }
    if (proxy) {
        proxy->disconnect(this);
        proxy->window = nullptr;
    }
    // The model reads this window's settings: from here on it answers
    // alone, and the view (with the proxy) goes before the rest of the
    // window.
    if (model && model->IsAttachedTo(&tableSettings)) {
        model->disconnect(this);
        model->Detach();
    }
    // The view's destruction sends events to this window's filter (its
    // parent learns it lost a child): the filter must no longer see it.
    auto* doomedView = view;
    view = nullptr;
    header = nullptr;
    proxy = nullptr;
    delete doomedView;
    tableSettings.Clear();
    columnTitles.clear();
    fixedColumns.clear();
    ClearStateBackup();
}

void CModelViewWindow::BuildModelViewForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ModelViewWindow"));
    resize(220, 245);
    setMinimumSize(220, 0);
    setMaximumSize(220, 16777215);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("ModelViewWindow"));

    actionExpandAll = MakeWindowAction(this, "actionExpandAll", QStringLiteral("E&xpand All"),
                                     QStringLiteral("Expand All"), QStringLiteral("Alt++"), false);
    actionExpandAll->setStatusTip(QString());
    actionExpandAll->setIcon(QIcon(QStringLiteral(":/Resources/Icons/toggle-small-expand-all.png")));
    actionCollapseAll = MakeWindowAction(this, "actionCollapseAll", QStringLiteral("C&ollapse All"),
                                       QStringLiteral("Collapse All"), QStringLiteral("Alt+-"), false);
    actionCollapseAll->setStatusTip(QString());
    actionCollapseAll->setIcon(QIcon(QStringLiteral(":/Resources/Icons/toggle-small-all.png")));
    actionDisplayAsBinary = MakeWindowAction(this, "actionDisplayAsBinary", QStringLiteral("&Binary"),
                                           QStringLiteral("Show Value in Binary Representation"), QStringLiteral("4"),
                                           true);
    actionDisplayAsDec = MakeWindowAction(this, "actionDisplayAsDec", QStringLiteral("&Decimal"),
                                        QStringLiteral("Show Value in Decimal Representation"), QStringLiteral("3"),
                                        true);
    actionDisplayAsDefault = MakeWindowAction(this, "actionDisplayAsDefault", QStringLiteral("&Default"),
                                            QStringLiteral("Show Value in Default Representation"),
                                            QStringLiteral("1"), true);
    actionDisplayAsHex = MakeWindowAction(this, "actionDisplayAsHex", QStringLiteral("&Hexadecimal"),
                                        QStringLiteral("Show Value in Hexadecimal Representation"),
                                        QStringLiteral("2"), true);
    actionDisplayAsChar = MakeWindowAction(this, "actionDisplayAsChar", QStringLiteral("&Character"),
                                         QStringLiteral("Show Value in Charachter Representation"),
                                         QStringLiteral("5"), true);
    actionRefreshItem = MakeWindowAction(this, "actionRefreshItem", QStringLiteral("&Refresh Item"),
                                       QStringLiteral("Refresh Selected Item"), QString(), false);
    actionRefreshAll = MakeWindowAction(this, "actionRefreshAll", QStringLiteral("Refres&h All"),
                                      QStringLiteral("Refresh All Items"), QString(), false);
    actionToggleFilterBar = MakeWindowAction(this, "actionToggleFilterBar", QStringLiteral("&Filter Bar"),
                                           QStringLiteral("Show Filter Bar"), QString(), true);
    actionToggleFilterBar->setStatusTip(QString());
    actionToggleFilterBar->setIconText(QStringLiteral("Show Filter Bar"));
}

// An action reacts to its shortcut only once it belongs to a widget, so the actions are added to
// the window besides being offered in menus.
void CModelViewWindow::AddWindowActions()
{
    for (QAction* a : {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatHex, actionWinSetDisplayFormatDec,
                       actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatChar})
        addAction(a);
    // The numbers are the display format codes UpdateActions compares with an item's format: 0
    // default, 16 hexadecimal, 10 decimal, 2 binary and 8 character.
    const QPair<QAction*, int> formats[] = {{actionDisplayAsDefault, 0},
                                            {actionDisplayAsHex, 16},
                                            {actionDisplayAsDec, 10},
                                            {actionDisplayAsBinary, 2},
                                            {actionDisplayAsChar, 8}};
    for (const auto& [action, format] : formats) {
        action->setData(format);
        addAction(action);
    }
    for (QAction* a : {actionRefreshItem, actionRefreshAll, actionExpandAll, actionCollapseAll, actionToggleFilterBar})
        addAction(a);
}

// Connects what exists at construction, the actions and timers. Signals of the view, its header
// and scroll bars follow in SetView, those of the selection and the proxy in SetDataModel.
void CModelViewWindow::ConnectSignals()
{
    ConnectAction(this, actionExpandAll, this, &CModelViewWindow::OnActionExpandAllTriggered);
    ConnectAction(this, actionCollapseAll, this, &CModelViewWindow::OnActionCollapseAllTriggered);
    ConnectAction(this, actionToggleFilterBar, this, &CModelViewWindow::OnActionToggleFilterBarTriggered);
    for (QAction* a : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary,
                       actionDisplayAsChar})
        ConnectAction(this, a, this, &CModelViewWindow::OnItemDisplayFormatActionTriggered);
    ConnectAction(this, actionRefreshItem, this, &CModelViewWindow::OnActionRefreshItemTriggered);
    ConnectAction(this, actionRefreshAll, this, &CModelViewWindow::OnActionRefreshAllTriggered);
    if (updateTimer)
        connect(updateTimer, &QTimer::timeout, this, &CModelViewWindow::OnUpdateTimerTimeout);
    if (watchdogTimer)
        connect(watchdogTimer, &QTimer::timeout, this, &CModelViewWindow::OnWatchdogTimerTimeout);
    installEventFilter(this);
}

// ---------------------------------------------------------------- Attaching view and model

void CModelViewWindow::SetView(CTreeView* newView, bool withFilterBar)
{
    if (!newView)
        return;
    view = newView;
    header = view->header();
    // The filter bar takes the view in and becomes the central widget. Without it, placing the
    // view in the window is left to the caller.
    if (withFilterBar) {
        filterBar = new CFilterHeaderView(this);
        filterBar->SetView(view);
        filterBar->installEventFilter(this);
        setCentralWidget(filterBar);
        filterBar->shown = IsFilterBarWanted();
    }
    // Focusing the window then means focusing the table, where eventFilter picks up the keys.
    setFocusProxy(view->viewport());

    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) { OnColumnResized(column); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &CModelViewWindow::OnSortIndicatorChanged);
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this,
            &CModelViewWindow::OnTableHeaderColDividerDoubleClicked);
    header->viewport()->installEventFilter(this);

    connect(view, &QTreeView::collapsed, this, &CModelViewWindow::OnItemCollapsed);
    connect(view, &QTreeView::expanded, this, &CModelViewWindow::OnItemExpanded);
    // These two signals come before the view changes an item, the two above after it. That lets
    // OnItemAboutToExpand record the new state in the model while the item is still closed.
    connect(view, &CTreeView::AboutToExpand, this, &CModelViewWindow::OnItemAboutToExpand);
    connect(view, &CTreeView::AboutToCollapse, this, &CModelViewWindow::OnItemAboutToCollapse);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CModelViewWindow::OnScrollBarValueChanged);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &CModelViewWindow::OnScrollBarValueChanged);
    view->installEventFilter(this);
    // Mouse events are delivered to the viewport and not to the view itself, so both need the
    // filter.
    view->viewport()->installEventFilter(this);
}

// The steps depend on one another: the old model is detached, the settings are brought up to date
// before the new model attaches to them, and the selection model can be connected only after
// view->setModel has run. Proxy indexes obtained before the call must not be used afterwards.
void CModelViewWindow::SetDataModel(CTableModel* newModel, CSortFilter* newProxy)
{
    // A model that has meanwhile been attached to another settings object is left alone, because
    // detaching it would take it from its new user.
    if (model && model != newModel && model->IsAttachedTo(&tableSettings)) {
        model->disconnect(this);
        model->Detach();
    }
    model = newModel;
    if (model) {
        auto* delegate = view ? qobject_cast<CItemDelegate*>(view->itemDelegate()) : nullptr;
        if (delegate)
            delegate->window = this;
        SyncTableSettings();
        model->Attach(&tableSettings, delegate);
        // A lambda can't be connected with Qt::UniqueConnection, so an earlier connection is
        // removed by hand. Otherwise passing the same model twice would sort twice per reset.
        disconnect(model, &CTableModel::ResetDone, this, nullptr);
        connect(model, &CTableModel::ResetDone, this, [this] { SetSortIndicator(-1, -1); });
        connect(this, &CWindow::VisibilityChanged, model, &CTableModel::OnVisibilityChanged, Qt::UniqueConnection);
    }
    if (!view)
        return;
    QItemSelectionModel* oldSelection = view->selectionModel();
    if (!newProxy)
        newProxy = new CSortFilter(view, model);
    proxy = newProxy;
    proxy->window = this;
    proxy->setSourceModel(model);
    view->setModel(proxy);
    // QAbstractItemView::setModel creates a new selection model and leaves the old one alive. It
    // is deleted once the view has let go of it; the comparison covers a view that kept the one it
    // had.
    if (oldSelection && oldSelection != view->selectionModel())
        delete oldSelection;
    QItemSelectionModel* selection = view->selectionModel();
    // Prevents a doubled connection when the selection model is still the same one as before.
    disconnect(selection, nullptr, this, nullptr);
    connect(selection, &QItemSelectionModel::currentChanged, this, &CModelViewWindow::OnSelectionChanged);
    // A change that names its roles and none of them a value (a check
    // mark) leaves the change marks alone: walking the rows below a large
    // expanded group for it would take as long as the group.
    connect(proxy, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // By Qt's convention an empty role list means that anything may have changed, so
                // it counts as a value change.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(ValueRole)
                    || roles.contains(UpdateStateRole))
                    OnDataChanged(topLeft, bottomRight);
            });
}

// ---------------------------------------------------------------- Questions

bool CModelViewWindow::IsFlat()
{
    // Treated as a tree by default. The answer decides whether OnContentChanged sets an
    // indentation and whether AddExpandActions offers its entries.
    return false;
}

// Items without children are passed over, so a table of plain rows counts as fully expanded and as
// fully collapsed at once. The state is read through the proxy: a row that is filtered out maps to
// an invalid index and reads as collapsed.
bool CModelViewWindow::AreAllTopLevelItemsExpanded()
{
    if (!model)
        return false;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex item = model->index(row, 0);
        if (item.model()->hasChildren(item) && !MapFromSource(item).data(ExpandedRole).toBool())
            return false;
    }
    return true;
}

bool CModelViewWindow::AreAllTopLevelItemsCollapsed()
{
    // Without a model there is nothing to collapse, and answering true keeps Collapse All out of
    // the menu.
    if (!model)
        return true;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex item = model->index(row, 0);
        if (item.model()->hasChildren(item) && MapFromSource(item).data(ExpandedRole).toBool())
            return false;
    }
    return true;
}

// Compares rows, not cells: the current cell is moved to the asked column first, so any cell of
// the current row matches. The index must come from the proxy, as the view's current index does.
bool CModelViewWindow::IsCurrentItem(const QModelIndex& index)
{
    if (!view || !index.isValid())
        return false;
    const QModelIndex current = view->currentIndex();
    return current.isValid() && current.sibling(current.row(), index.column()) == index;
}

bool CModelViewWindow::IsItemBeingEdited(const QModelIndex& index)
{
    if (!view || !view->GetEditIndex().isValid())
        return false;
    // An invalid index asks the general question whether anything is being edited.
    if (!index.isValid())
        return true;
    const QModelIndex edited = view->GetEditIndex();
    return edited.sibling(edited.row(), index.column()) == index;
}

bool CModelViewWindow::IsItemExpanded(const QModelIndex& index)
{
    return index.data(ExpandedRole).toBool();
}

// Takes proxy indexes and viewport geometry. With an invalid last it tests the first item alone;
// with both it tests the whole range between them.
bool CModelViewWindow::IsItemInViewport(const QModelIndex& first, const QModelIndex& last)
{
    if (!view || !view->viewport() || !first.isValid())
        return false;
    const QRect viewport = view->viewport()->rect();
    const QRect a = view->visualRect(first);
    if (!last.isValid())
        return a.intersects(viewport);
    const QRect b = view->visualRect(last);
    if (a.intersects(viewport) || b.intersects(viewport))
        return true;
    // Neither end shows, but the range may still cover the viewport: tops of -40 and 300 in a
    // viewport 200 pixels high lie on different sides of the upper edge, so the answer is true.
    // With both ends above or both below it is false.
    return (a.top() < viewport.top()) != (b.top() < viewport.top());
}

bool CModelViewWindow::IsHighlightedItem(const QModelIndex& index)
{
    return IsCurrentItem(index) && IsItemHighlightable(index);
}

bool CModelViewWindow::CanSort()
{
    return IsSortingEnabled() && !IsEmpty();
}

bool CModelViewWindow::IsSortingEnabled()
{
    return view && view->isSortingEnabled();
}

bool CModelViewWindow::IsFilterBarShown()
{
    return TestFlag(WF_FILTER_BAR_SHOWN);
}

// The flag keeps the user's wish while the preference switches filter bars off, so the bar can
// return once the preference is cleared.
bool CModelViewWindow::IsFilterBarWanted()
{
    return IsFilterBarShown() && SysVarValue(SysVarAt(PREF_FILTER_BARS_DISABLED)) == 0;
}

bool CModelViewWindow::IsColumnHideable(int column)
{
    return !fixedColumns.value(column, false);
}

bool CModelViewWindow::IsColumnEditable(int column)
{
    return tableSettings.IsColumnEditable(column);
}

bool CModelViewWindow::IsItemHighlightable(const QModelIndex&)
{
    return true;
}

bool CModelViewWindow::IsColumnChangeHighlighted(int column)
{
    return tableSettings.IsColumnChangeHighlighted(column);
}

// ---------------------------------------------------------------- Items and caches

void CModelViewWindow::Init() {}
bool CModelViewWindow::AddItem(const QString&)
{
    return true;
}

bool CModelViewWindow::InsertItem(const QString& text, int)
{
    return AddItem(text);
}

void CModelViewWindow::ClearValueCache()
{
    if (model)
        model->ClearValueCache();
}

// Columns squeezed below the header's default width are all fitted once;
// the last visible column is fitted in any case.
void CModelViewWindow::FitNarrowColumns()
{
    QWidget* central = centralWidget();
    if (central && central->isVisible() && view && header) {
        bool narrow = false;
        for (int section = 0; section < header->count() && !narrow; ++section) {
            const int size = header->sectionSize(section);
            // A hidden section has size 0 and must not count as squeezed, or a hidden column would
            // cause a refit on each call.
            narrow = size > 0 && size < kDefaultHeaderWidth;
        }
        if (narrow) {
            for (int column = 0; column < GetColumnCount(); ++column)
                ResizeColumnToContents(column);
        }
    }
    // With no column shown the answer is -1, which ResizeColumnToContents ignores.
    ResizeColumnToContents(GetLastVisibleColumn());
}

// Forgets what values are compared with, not the values themselves, which ClearValueCache drops.
// The next value of an item then counts as its first one in OnDataChanged and is not coloured as a
// change.
void CModelViewWindow::ClearCache()
{
    if (!model)
        return;
    model->ClearCache(PreviousValueRole + 1);
    model->ClearCache(ChangeMarkRole + 1);
}

void CModelViewWindow::UpdateViewport()
{
    if (view)
        view->viewport()->update();
}

void CModelViewWindow::ClearItemCache(const QModelIndex& index, bool recurse, bool includeSelf)
{
    if (model)
        model->ClearItemCachesRecursive(index, recurse, includeSelf);
}

// Estimates each row's width from its number of characters and one
// character width instead of measuring every text.
void CModelViewWindow::ResizeColumnToContents(int column)
{
    if (!header || !view || column < 0 || column >= header->count())
        return;
    QStyle* style = view->style();
    const int spacing = style ? qMax(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing)) : 0;
    const int indicator = style ? style->pixelMetric(QStyle::PM_IndicatorWidth) : 0;

    // Applies to a column without a title; a title's own width replaces it below, and the rows can
    // widen the column further.
    int width = kDefaultHeaderWidth;
    const QString title = model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    if (!title.isEmpty()) {
        width = header->fontMetrics().horizontalAdvance(title) + 2 * spacing;
        if (view->isSortingEnabled())
            width += indicator;
    }

    const COLUMN_FLAGS flags = GetColumnFlags(column);
    // Columns flagged as values, and those not flagged as text, are measured with a digit of the
    // value font; the rest use the general character width.
    const int charWidth = ((flags & COLUMN_VALUE) || !(flags & COLUMN_TEXT))
        ? GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0"))
        : GetCharWidth();
    const int x = view->columnViewportPosition(column);
    // Every row of the expanded tree, from the first.
    QModelIndex row = view->model() ? view->model()->index(0, 0, view->rootIndex()) : QModelIndex();
    for (; row.isValid(); row = view->indexBelow(row)) {
        const QModelIndex item = row.sibling(row.row(), column);
        if (!item.isValid())
            continue;
        const QRect r = view->visualRect(item);
        // A cell that starts right of its column, as indented tree items do, adds that offset and
        // 14 more pixels; a cell at the column's left edge adds nothing.
        const int indent = r.left() == x ? 0 : (r.left() - x) + 14;
        int decoration = 0;
        if (style) {
            const QVariant picture = item.data(Qt::DecorationRole);
            if (picture.canConvert<QIcon>() && picture.typeId() == QMetaType::QIcon) {
                const QIcon icon = picture.value<QIcon>();
                if (!icon.isNull())
                    decoration = icon.actualSize(QSize(16, 16)).width() + spacing;
            } else if (picture.typeId() == QMetaType::QPixmap) {
                const QPixmap pixmap = picture.value<QPixmap>();
                if (!pixmap.isNull())
                    decoration = pixmap.width() + spacing;
            }
            if (item.data(Qt::CheckStateRole).isValid())
                decoration = indicator;
        }
        // Ten characters of 7 pixels, indented by 20 and without a picture, need 70 + 34 + 0 + 14
        // = 118 pixels. The column ends up as wide as the largest candidate or its title.
        const int candidate = int(item.data(Qt::DisplayRole).toString().size()) * charWidth + indent + decoration + 14;
        width = qMax(width, candidate);
    }
    // Remembered because GetHeaderSizeHint later answers the header with the fitted width instead
    // of the default one.
    tableSettings.SetFittedWidth(column, width);
    header->resizeSection(column, width);
}
void CModelViewWindow::RemoveItem(const QString&) {}
void CModelViewWindow::SetItemText(const QModelIndex&, const QString&) {}

// Requests data only for the rows the update scope serves whose data is
// outdated, and nothing while a step is still queued: the halt that ends it
// starts the next cycle.
void CModelViewWindow::UpdateVisibleItems()
{
    if (!IsOpen() || !model)
        return;
    if (CDevice* device = CDevice::Current()) {
        if (IsJobPending(device, JT_ANY_STEP))
            return;
    }
    // GetRowsToUpdate hands out source indexes, which both IsItemUpdateRequired and the model's
    // UpdateItem need.
    for (const QModelIndex& row : GetRowsToUpdate(0)) {
        if (IsItemUpdateRequired(row))
            model->UpdateItem(row);
    }
}

QByteArray CModelViewWindow::SaveHeaderState()
{
    return header ? header->saveState() : QByteArray();
}

// An empty state is accepted and changes nothing. False means that there is no header yet; whether
// Qt could read the state is not reported.
bool CModelViewWindow::RestoreHeaderState(const QByteArray& state)
{
    if (!header)
        return false;
    if (!state.isEmpty())
        header->restoreState(state);
    return true;
}

void CModelViewWindow::SetFilterBarShown(bool shown)
{
    SetFlag(WF_FILTER_BAR_SHOWN, shown);
}

// A -1 keeps the present setting, so (-1, -1) sorts again as before, which is how the window
// reacts to new rows and resets. For the order, 0 means descending and other values ascending.
// Nothing happens while the window is closed, empty or not sortable.
void CModelViewWindow::SetSortIndicator(int column, int ascending)
{
    if (!IsOpen() || !header || !CanSort())
        return;
    Qt::SortOrder order = header->sortIndicatorOrder();
    if (ascending != -1)
        order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // Column 7 in a table of five, for example, falls back on the column sorted by now.
    if (column < 0 || column >= GetColumnCount())
        column = header->sortIndicatorSection();
    // Sorts again even when the indicator stays where it is.
    if (view)
        view->sortByColumn(column, order);
    else
        header->setSortIndicator(column, order);
}

// 0 asks for the rows in the viewport, 1 for the laid-out rows that are outdated, 2 for the
// laid-out rows whatever their state. With 1 and 2, IsVisible also answers true, so the window is
// kept up to date while it is hidden.
void CModelViewWindow::SetUpdateScope(int scope)
{
    updateScope = scope;
}

int CModelViewWindow::GetUpdateScope()
{
    return updateScope;
}

// Expects a source index. In scope 0 an outdated row still has to lie in the viewport, for which
// it is mapped back to the proxy; a scope other than 0, 1 or 2 requests nothing.
bool CModelViewWindow::IsItemUpdateRequired(const QModelIndex& sourceIndex)
{
    if (!sourceIndex.isValid())
        return false;
    if (updateScope == 2)
        return true;
    if (sourceIndex.data(UpdateStateRole).toInt() != ITEM_DATA_OUTDATED)
        return false;
    if (updateScope == 1)
        return true;
    if (updateScope == 0)
        return IsItemInViewport(MapFromSource(sourceIndex), QModelIndex());
    return false;
}

void CModelViewWindow::SetColumnChangeHighlighted(int column, bool on)
{
    tableSettings.SetColumnChangeHighlighted(column, on);
}

void CModelViewWindow::SetSortingEnabled(bool on)
{
    if (!view)
        return;
    view->setSortingEnabled(on);
    view->header()->setSortIndicatorShown(on);
}

void CModelViewWindow::SetSyntaxColouring(bool on)
{
    if (auto* delegate = view ? qobject_cast<CItemDelegate*>(view->itemDelegate()) : nullptr)
        delegate->syntaxColouring = on;
}

void CModelViewWindow::SetColumnVisible(int column, bool visible, bool refit)
{
    if (!view || !header || GetColumnCount() <= 0)
        return;
    // The last visible column stays.
    if (!visible && GetVisibleColumnCount() <= 1)
        return;
    // Qt ignores resizeSection for sections in a stretching or content-sized mode, so the mode has
    // to be interactive before the refit below.
    header->setSectionResizeMode(QHeaderView::Interactive);
    if (auto* tableHeader = qobject_cast<CTableHeader*>(header))
        tableHeader->HideSection(column, !visible);
    else
        header->setSectionHidden(column, !visible);
    if (refit) {
        ResizeColumnToContents(column);
        // Showing or hiding a column can make another one the last, so that one is fitted as well.
        ResizeColumnToContents(GetLastVisibleColumn());
    }
}

void CModelViewWindow::AddExpandActions(QMenu* menu)
{
    if (!menu)
        return;
    // Applies the same limit as ExpandAll, so the entry is not offered for a table on which it
    // would do nothing.
    if (!AreAllTopLevelItemsExpanded() && !IsFlat() && GetRowCount(true) < kExpandAllRowLimit)
        menu->addAction(actionExpandAll);
    if (!AreAllTopLevelItemsCollapsed() && !IsFlat())
        menu->addAction(actionCollapseAll);
}

// Fixed columns are the ones recorded, so a column that was never mentioned is hideable. A fixed
// column gets no entry in the header's context menu.
void CModelViewWindow::SetColumnHideable(int column, bool hideable)
{
    if (hideable)
        fixedColumns.remove(column);
    else
        fixedColumns.insert(column, true);
}

void CModelViewWindow::SetColumnEditable(int column, bool editable)
{
    tableSettings.SetColumnEditable(column, editable);
}

void CModelViewWindow::SetColumnFlags(int column, COLUMN_FLAGS flags)
{
    tableSettings.SetColumnFlags(column, flags);
}

void CModelViewWindow::SetColumnTitle(int column, const QString& title)
{
    columnTitles.insert(column, title);
}

// Only remembered here; the view takes the value over the next time OnContentChanged runs.
void CModelViewWindow::SetIndentation(int value)
{
    indentation = value;
}

void CModelViewWindow::SetGridLines(bool horizontal, bool vertical)
{
    if (auto* delegate = view ? qobject_cast<CItemDelegate*>(view->itemDelegate()) : nullptr) {
        delegate->horizontalGridLines = horizontal;
        delegate->verticalGridLines = vertical;
    }
}

void CModelViewWindow::SetItemRoleRecursive(const QModelIndex& index, int role, unsigned value, bool recurse,
                                            bool setSelf)
{
    if (model)
        model->SetItemRoleRecursive(index, role, value, recurse, setSelf);
}

// A value the item itself gives takes precedence, also when it is false; the window's flag decides
// for items that give none.
bool CModelViewWindow::IsResizeOnExpand(const QModelIndex& index)
{
    const QVariant value = index.data(ResizeOnExpandRole);
    return value.isValid() ? value.toBool() : TestFlag(WF_RESIZE_COLUMNS_ON_EXPAND);
}

bool CModelViewWindow::IsResizeOnCollapse(const QModelIndex& index)
{
    const QVariant value = index.data(ResizeOnCollapseRole);
    return value.isValid() ? value.toBool() : TestFlag(WF_RESIZE_COLUMNS_ON_COLLAPSE);
}

U8 CModelViewWindow::GetItemChangeMark(const QModelIndex& index)
{
    return U8(index.data(ChangeMarkRole).toUInt());
}

// The item's own format comes first and the window's format is the fallback. An invalid index
// gives the fallback too, which UpdateActions relies on when there is no current item.
U8 CModelViewWindow::GetItemDisplayFormat(const QModelIndex& index)
{
    const QVariant format = index.data(DisplayFormatRole);
    return format.isValid() ? U8(format.toUInt()) : GetDisplayFormat();
}

U8 CModelViewWindow::GetColumnDisplayFormat(int column)
{
    // The settings hold a copy of the window's format; renewing it here makes the answer
    // independent of when SyncTableSettings last ran.
    tableSettings.windowFormat = GetDisplayFormat();
    return tableSettings.ColumnDisplayFormat(column);
}

// ---------------------------------------------------------------- Colours, fonts, sizes

QColor CModelViewWindow::GetItemTextColor(const QModelIndex& sourceIndex)
{
    if (!sourceIndex.isValid())
        return GetTextColor(true);
    const bool focus = view ? view->hasFocus() : HasFocus();
    const bool inactive = sourceIndex.data(InactiveRole).toInt() != 0;
    // An inactive item keeps its dimmed text without the focus even when it is the current one.
    // With the focus the highlight below comes first.
    if (inactive && !focus)
        return GetTextColor(false);
    if (IsHighlightedItem(MapFromSource(sourceIndex)))
        return GetHighlightedTextColor(focus);
    if (inactive)
        return GetTextColor(false);
    if (ReadWindowDeviceState().connected && IsColumnChangeHighlighted(sourceIndex.column())) {
        // A colour with alpha 0 means that this level of change has no colour of its own, so the
        // normal text colour is used.
        const QColor colour = GetChangeLevelColor(GetItemChangeMark(sourceIndex), true);
        return colour.alpha() != 0 ? colour : GetTextColor(true);
    }
    return GetTextColor(true);
}

QColor CModelViewWindow::GetItemBackgroundColor(const QModelIndex& sourceIndex)
{
    if (!sourceIndex.isValid())
        return GetBaseColor();
    const bool focus = view ? view->hasFocus() : HasFocus();
    // Unlike the text, the background of the current row is highlighted with and without the
    // focus, and for inactive items too.
    if (IsHighlightedItem(MapFromSource(sourceIndex)))
        return GetHighlightColor(focus);
    if (ReadWindowDeviceState().connected && sourceIndex.data(InactiveRole).toInt() == 0
        && IsColumnChangeHighlighted(sourceIndex.column())) {
        // The same change mark as for the text, with the flag asking for the background colour;
        // here too alpha 0 stands for no colour.
        const QColor colour = GetChangeLevelColor(GetItemChangeMark(sourceIndex), false);
        return colour.alpha() != 0 ? colour : GetBaseColor();
    }
    return GetBaseColor();
}

QSize CModelViewWindow::GetHeaderSizeHint(int column)
{
    // The header asks the model for its sections' size hints while it
    // computes its own: a nested question gets the font's line height.
    static int depth = 0;
    int height = GetLineHeight(FONT_TABLE_HEADER);
    // While header->sizeHint() runs, depth is 1, so a call that comes back in here skips this
    // branch and returns. Without the counter the two would call each other without end. It is
    // shared by the windows of this class, which is sound because widgets live on one thread.
    if (header && depth == 0) {
        ++depth;
        height = header->sizeHint().height();
        --depth;
    }
    // A fitted width of 0 means that the column has not been fitted yet.
    const int fitted = tableSettings.FittedWidth(column);
    return QSize(fitted ? fitted : kDefaultHeaderWidth, height);
}

QVariant CModelViewWindow::GetItemSizeHint(const QModelIndex& index, int)
{
    return tableSettings.ItemSizeHint(index.column());
}

QFont CModelViewWindow::GetColumnFont(int column)
{
    return tableSettings.ColumnFont(column);
}

COLUMN_FLAGS CModelViewWindow::GetColumnFlags(int column)
{
    return tableSettings.ColumnFlags(column);
}

// Answers the logical index of the rightmost shown column, going by visual order: with the columns
// moved to the order 2, 0, 1 and column 1 hidden, the result is 0. Without a header it answers 0,
// with no column shown -1.
int CModelViewWindow::GetLastVisibleColumn()
{
    if (!header)
        return 0;
    const int visible = header->count() - header->hiddenSectionCount();
    if (visible <= 0)
        return -1;
    if (auto* tableHeader = qobject_cast<CTableHeader*>(header))
        return tableHeader->GetLogicalIndexOfVisible(visible - 1);
    for (int v = header->count() - 1; v >= 0; --v) {
        if (!header->isSectionHidden(header->logicalIndex(v)))
            return header->logicalIndex(v);
    }
    return -1;
}

int CModelViewWindow::GetSortColumn()
{
    return header ? header->sortIndicatorSection() : 0;
}

int CModelViewWindow::GetSortOrder()
{
    return header ? int(header->sortIndicatorOrder()) : 0;
}

QString CModelViewWindow::GetColumnTitleOverride(int column)
{
    return columnTitles.value(column);
}

// An empty override counts as none, and the model's header text is used.
QString CModelViewWindow::GetColumnTitle(int column)
{
    const QString title = columnTitles.value(column);
    if (!title.isEmpty())
        return title;
    return model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

int CModelViewWindow::GetColumnWidth(int column)
{
    return header ? header->sectionSize(column) : 0;
}

void CModelViewWindow::SetColumnLanguage(int column, int language)
{
    if (auto* delegate = view ? qobject_cast<CItemDelegate*>(view->itemDelegate()) : nullptr)
        delegate->SetColumnLanguage(column, language);
}

int CModelViewWindow::GetIndentation()
{
    return indentation;
}

// The entry row of a window with WF_ENTRY_ROW is not data: five rows count as four unless the
// caller asks for it. IsEmpty includes the row, while OnVisibilityChanged leaves it out.
int CModelViewWindow::GetRowCount(bool withEntryRow)
{
    if (!model)
        return 0;
    int rows = model->rowCount(QModelIndex());
    if (!withEntryRow && TestFlag(WF_ENTRY_ROW) && rows > 0)
        --rows;
    return rows;
}

int CModelViewWindow::GetColumnCount()
{
    if (header)
        return header->count();
    return model ? model->columnCount(QModelIndex()) : 0;
}

// Counts whole rows: a viewport of 100 pixels with 18-pixel rows gives 5. The test for a zero
// height guards the division.
int CModelViewWindow::GetVisibleRowCapacity()
{
    if (!view || !view->viewport() || rowHeight == 0)
        return 0;
    return view->viewport()->height() / rowHeight;
}

int CModelViewWindow::GetVisibleColumnCount()
{
    if (header)
        return header->count() - header->hiddenSectionCount();
    return model ? model->columnCount(QModelIndex()) : 0;
}

// ---------------------------------------------------------------- Current item and scrolling

void CModelViewWindow::SetCurrentRow(int row)
{
    // The row counts from the top of the viewport, not of the table: row 2 with 18-pixel rows
    // looks at y 36. If no item lies there, the current item stays.
    if (view)
        SetCurrentIndex(view->indexAt(QPoint(0, row * rowHeight)));
}

// An invalid index leaves the current item where it is and just repaints, which is all that
// ResetCurrentIndex and RefreshCurrentIndex come to.
void CModelViewWindow::SetCurrentIndex(const QModelIndex& index)
{
    if (!view)
        return;
    if (index.isValid())
        view->setCurrentIndex(index);
    view->viewport()->update();
}

void CModelViewWindow::ExpandItem(const QModelIndex& index)
{
    if (view && index.isValid())
        view->expand(index);
}

void CModelViewWindow::ExpandTopLevel()
{
    if (view)
        view->ExpandTopLevel();
}

void CModelViewWindow::RefreshCurrentIndex()
{
    ResetCurrentIndex();
}

void CModelViewWindow::ResetCurrentIndex()
{
    SetCurrentIndex(QModelIndex());
}

void CModelViewWindow::ScrollToItem(const QModelIndex& index, int hint)
{
    if (view)
        view->scrollTo(index, QAbstractItemView::ScrollHint(hint));
}

QRect CModelViewWindow::GetContentRect()
{
    // A view on a page that is not shown (another tab is current) holds no
    // part of the window: the shown page is the content.
    if (!view || !view->viewport() || !view->viewport()->isVisibleTo(this))
        return rect();
    return QRect(view->viewport()->mapTo(this, QPoint(0, 0)), view->viewport()->size());
}

QRect CModelViewWindow::GetHeaderRect()
{
    if (view && header && view->isVisibleTo(this))
        return QRect(header->mapTo(this, QPoint(0, 0)), header->size());
    return {};
}

// Scrolls through a column that already starts inside the viewport, so that
// the row comes into view without a sideways jump.
void CModelViewWindow::ScrollToCurrentRow(const QModelIndex& index, int hint)
{
    if (!view || !header || !index.isValid())
        return;
    for (int column = 0; column < header->count(); ++column) {
        // Skips columns whose left edge lies outside the viewport; when no shown column qualifies,
        // the view is not scrolled at all.
        if (header->isSectionHidden(column) || view->columnViewportPosition(column) < 0)
            continue;
        // Hint 1 puts the row at the top, any other value scrolls just as far as needed to show
        // it.
        view->scrollTo(index.sibling(index.row(), column),
                       hint == 1 ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
        return;
    }
}

QModelIndex CModelViewWindow::RevealItem(const QModelIndex& index)
{
    if (!index.isValid())
        return {};
    // Ancestors are collected from the item upwards but opened from the top down. The item is laid
    // out once they are open, so the scrolling has to come last. The index must belong to the
    // proxy, since it goes to the view.
    QList<QModelIndex> ancestors;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ancestors.prepend(p);
    for (const QModelIndex& ancestor : ancestors)
        ExpandItem(ancestor);
    ScrollToItem(index, QAbstractItemView::EnsureVisible);
    return index;
}

// ---------------------------------------------------------------- Indexes

QModelIndex CModelViewWindow::MapToSource(const QModelIndex& index)
{
    // Accepts indexes of the proxy alone. A source index gives an invalid result, so mapping twice
    // loses the item; the test also keeps Qt from being handed an index of a foreign model.
    if (!proxy || index.model() != proxy)
        return {};
    return proxy->mapToSource(index);
}

QModelIndex CModelViewWindow::MapFromSource(const QModelIndex& sourceIndex)
{
    // The counterpart for source indexes. A row the proxy filters out has no counterpart either
    // and gives an invalid index, so callers must expect one.
    if (!proxy || !sourceIndex.isValid() || sourceIndex.model() != proxy->sourceModel())
        return {};
    return proxy->mapFromSource(sourceIndex);
}

QModelIndex CModelViewWindow::GetNextSibling(const QModelIndex& index)
{
    // Top-level items get no answer, because an item without a valid parent is turned away here;
    // past the last child sibling() gives an invalid index.
    if (!model || !index.isValid() || !index.parent().isValid())
        return {};
    return index.sibling(index.row() + 1, index.column());
}

QModelIndex CModelViewWindow::GetTopLevelIndex(int row)
{
    if (!view || !view->model())
        return {};
    const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
    // Zero and negative rows give the first item, a row past the end an invalid index.
    return row > 0 ? first.sibling(row, 0) : first;
}

QModelIndex CModelViewWindow::GetTopLevelAncestor(const QModelIndex& index)
{
    QModelIndex item = index;
    while (item.parent().isValid())
        item = item.parent();
    return item;
}

QModelIndex CModelViewWindow::GetIndexAbove(const QModelIndex& index)
{
    return MoveIndex(index, -1);
}

QModelIndex CModelViewWindow::GetIndexBelow(const QModelIndex& index)
{
    return MoveIndex(index, 1);
}

// With a view it follows the rows as laid out, going into expanded children and out again, and
// ends with an invalid index at either edge. Without one it goes to the neighbouring sibling in
// the direction of the sign, whatever the number of steps.
QModelIndex CModelViewWindow::MoveIndex(const QModelIndex& index, int steps)
{
    if (!view)
        return index.sibling(index.row() + (steps < 0 ? -1 : 1), index.column());
    QModelIndex item = index;
    for (int i = 0; i < qAbs(steps) && item.isValid(); ++i)
        item = steps < 0 ? view->indexAbove(item) : view->indexBelow(item);
    return item;
}

QModelIndex CModelViewWindow::GetIndexAboveByPosition(const QModelIndex& index)
{
    if (!view)
        return {};
    const QRect r = view->visualRect(index);
    return view->indexAt(QPoint(r.center().x(), r.center().y() - rowHeight));
}

// Looks one rowHeight below the centre of the cell, so it depends on rows of equal height: a cell
// from y 36 to 53 has its centre at 44, and 44 + 18 = 62 lies in the row that starts at 54.
QModelIndex CModelViewWindow::GetIndexBelowByPosition(const QModelIndex& index)
{
    if (!view)
        return {};
    const QRect r = view->visualRect(index);
    // A cell that is not laid out has an empty rectangle. Looking below it would land near the top
    // of the viewport, and the loops that walk with this method could start over.
    if (r.isEmpty())
        return {};
    return view->indexAt(QPoint(r.center().x(), r.center().y() + rowHeight));
}

QList<QModelIndex> CModelViewWindow::GetRowIndexes(const QModelIndex& index)
{
    QList<QModelIndex> row;
    if (!index.isValid())
        return row;
    const int columns = GetColumnCount();
    for (int column = 0; column < columns; ++column)
        row.append(index.sibling(index.row(), column));
    return row;
}

// Takes viewport coordinates and answers a source index, invalid where there is no item.
QModelIndex CModelViewWindow::GetItemAt(const QPoint& pos)
{
    return view ? MapToSource(view->indexAt(pos)) : QModelIndex();
}

// Collects the rows that contain the text, then prefers an exact match, next one that differs in
// case, and last the first row collected. For "Run" among "Rerun(int)", "run()" and "Run (fast)"
// it picks the third; without that one, the second. The result is a proxy index.
QModelIndex CModelViewWindow::FindItemContaining(int column, const QString& text)
{
    QList<QModelIndex> containing;
    for (const QModelIndex& row : GetAllRows(column, false)) {
        if (CutAtParenthesis(row.data().toString()).contains(text, Qt::CaseInsensitive))
            containing.append(row);
    }
    for (const QModelIndex& row : containing) {
        if (CutAtParenthesis(row.data().toString()) == text)
            return row;
    }
    for (const QModelIndex& row : containing) {
        if (CutAtParenthesis(row.data().toString()).compare(text, Qt::CaseInsensitive) == 0)
            return row;
    }
    return containing.isEmpty() ? QModelIndex() : containing.first();
}

QModelIndex CModelViewWindow::FindVisibleItemByName(int column, const QString& text)
{
    for (const QModelIndex& row : GetAllRows(column, false)) {
        if (CutAtParenthesis(row.data().toString()) == text)
            return row;
    }
    return {};
}

QModelIndex CModelViewWindow::FindItem(const QString& text, Qt::CaseSensitivity cs)
{
    if (!view || !view->verticalScrollBar() || !header)
        return {};
    // Searches proxy rows but answers a source index, unlike the two finders above. A row matches
    // by its shown text or by its key text, and what follows a parenthesis counts here.
    for (const QModelIndex& row : GetAllRows(0, false)) {
        if (row.data(Qt::DisplayRole).toString().compare(text, cs) == 0
            || row.data(KeyTextRole).toString().compare(text, cs) == 0)
            return MapToSource(row);
    }
    return {};
}

// A negative column gives the current cell itself, any other the cell of that column in the
// current row. The result is a proxy index and needs MapToSource before it goes to the model.
QModelIndex CModelViewWindow::GetCurrentIndex(int column)
{
    if (!view)
        return {};
    const QModelIndex current = view->currentIndex();
    if (column < 0 || !current.isValid())
        return current;
    return current.sibling(current.row(), column);
}

// The item at the end of the path, or the first item on the way that lies
// outside the viewport (its children are not laid out where the path
// expects them), or nothing when a row of the path no longer exists.
QModelIndex CModelViewWindow::FindItemByPath(int column, const QList<int>& path)
{
    if (path.isEmpty() || !view || !view->model())
        return {};
    if (column == -1)
        column = view->currentIndex().column();
    if (column < 0)
        column = 0;
    const QAbstractItemModel* itemModel = view->model();
    // The top level alone is clamped: a path starting with 8 in a table of five rows continues at
    // row 4, while a missing row further down gives an invalid index. The entry row is not a
    // target.
    const int row = qMin(path.first(), GetRowCount(false) - 1);
    QModelIndex item = GetTopLevelIndex(row);
    if (item.isValid() && column != 0)
        item = item.sibling(item.row(), column);
    // The next row is looked up below column 0, because tree models hang children on the first
    // column and another column would find none.
    for (int i = 1; item.isValid() && i < path.size() && IsItemInViewport(item, QModelIndex()); ++i)
        item = itemModel->index(path[i], column, item.sibling(item.row(), 0));
    return item;
}

// Walks down from the first top-level row by position, so items below a collapsed parent are not
// in the list. The flag chooses between source and proxy indexes; mixing them up makes later
// lookups fail.
QList<QModelIndex> CModelViewWindow::GetAllRows(int column, bool toSource)
{
    QList<QModelIndex> rows;
    QModelIndex item = GetTopLevelIndex(0);
    if (item.isValid() && column != 0)
        item = item.sibling(item.row(), column);
    while (item.isValid()) {
        rows.append(toSource ? MapToSource(item) : item);
        item = GetIndexBelowByPosition(item);
    }
    return rows;
}

QList<QModelIndex> CModelViewWindow::GetViewportRows(int column)
{
    QList<QModelIndex> rows;
    if (!view)
        return rows;
    // Starts with the item at the viewport's upper edge, so a row cut off at the top is included,
    // and stops at the first row that no longer shows.
    QModelIndex item = view->indexAt(QPoint(view->columnViewportPosition(column), 0));
    if (item.isValid() && item.column() != column)
        item = item.sibling(item.row(), column);
    while (item.isValid() && IsItemInViewport(item, QModelIndex())) {
        rows.append(MapToSource(item));
        item = GetIndexBelowByPosition(item);
    }
    return rows;
}

QList<QModelIndex> CModelViewWindow::GetRowsToUpdate(int column)
{
    return updateScope == 0 ? GetViewportRows(column) : GetAllRows(column, true);
}

// Collects depth first, with each child followed by its own descendants, in the column of the
// given index. One flag descends into expanded items, the other everywhere; with neither set, the
// result holds the direct children.
QList<QModelIndex> CModelViewWindow::GetChildItems(const QModelIndex& index, bool throughExpanded, bool all)
{
    QList<QModelIndex> children;
    const QAbstractItemModel* itemModel = index.model();
    if (!itemModel)
        return children;
    // Children belong to column 0, so the parent is moved there, while the collected children keep
    // the asked column.
    const QModelIndex parent = index.sibling(index.row(), 0);
    for (int row = 0; row < itemModel->rowCount(parent); ++row) {
        const QModelIndex child = itemModel->index(row, index.column(), parent);
        children.append(child);
        if (all || (throughExpanded && IsItemExpanded(child)))
            children.append(GetChildItems(child, throughExpanded, all));
    }
    return children;
}

// ---------------------------------------------------------------- State backup

void CModelViewWindow::BackupExpandedItems(ModelViewStateBackup& record, const QModelIndex& item, int depth)
{
    // The top level is counted as depth 1, so a hundred levels are recorded and anything deeper is
    // left out.
    if (depth > kMaxBackupDepth)
        return;
    const QAbstractItemModel* itemModel = view->model();
    const U32 key = BackupKeyOf(item);
    if (!IsItemExpanded(item)) {
        // Entries below a collapsed item stay: reopened, it shows them again.
        record.expandedItems.remove(key);
        return;
    }
    record.expandedItems.insert(key, true);
    const int rows = itemModel->rowCount(item);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = itemModel->index(row, 0, item);
        if (child.isValid())
            BackupExpandedItems(record, child, depth + 1);
    }
}

void CModelViewWindow::RestoreExpandedItems(const ModelViewStateBackup& record, const QModelIndex& item, int depth,
                                            int maxChildren)
{
    // Expanding works on the laid-out view, so nothing is restored while the window does not count
    // as visible.
    if (depth > kMaxBackupDepth || !view->model() || !IsVisible())
        return;
    if (record.expandedItems.isEmpty() || !record.expandedItems.value(BackupKeyOf(item), false))
        return;
    // The item is opened before its children are looked up, and rows are probed one by one instead
    // of using a count taken earlier, so children that the model creates on expansion are found.
    // The limit keeps a huge group from being walked to its end.
    ExpandItem(item);
    const QAbstractItemModel* itemModel = view->model();
    for (int row = 0; row < maxChildren; ++row) {
        const QModelIndex child = itemModel->index(row, 0, item);
        if (!child.isValid())
            break;
        RestoreExpandedItems(record, child, depth + 1, maxChildren);
    }
}

void CModelViewWindow::BackupState(int id)
{
    if (!view || !IsOpen())
        return;
    ModelViewStateBackup* record = stateBackups.value(id);
    // An existing record is reused, because it still holds entries for items below collapsed
    // parents, which BackupExpandedItems does not visit.
    if (!record)
        record = new ModelViewStateBackup;
    record->columnWidths.clear();
    // The value -1 and the empty width list mean "nothing saved"; they are reset first so that a
    // reused record carries no old positions over.
    record->horizontalScroll = -1;
    record->verticalScroll = -1;

    if (const QAbstractItemModel* itemModel = view->model()) {
        const int rows = itemModel->rowCount(QModelIndex());
        for (int row = 0; row < rows; ++row) {
            const QModelIndex item = itemModel->index(row, 0);
            if (item.isValid())
                BackupExpandedItems(*record, item, 1);
        }
    }

    record->currentColumn = -1;
    record->currentPath.clear();
    const QModelIndex current = GetCurrentIndex(-1);
    if (current.isValid()) {
        record->currentColumn = current.column();
        // Walking from the item to its top-level parent and prepending gives the rows from the top
        // down, the order in which FindItemByPath reads them.
        for (QModelIndex item = current; item.isValid() && record->currentPath.size() < kMaxBackupDepth;
             item = item.parent())
            record->currentPath.prepend(item.row());
    }

    const int columns = GetColumnCount();
    if (header && !IsEmpty() && columns > 0) {
        for (int column = 0; column < columns; ++column)
            record->columnWidths.append(header->sectionSize(column));
    }
    if (IsSortingEnabled() && header) {
        record->sortColumn = header->sortIndicatorSection();
        record->sortAscending = header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 0;
    }

    // A scroll bar that is not shown leaves -1 behind, and restoring then does not touch that
    // direction.
    if (QScrollBar* bar = view->horizontalScrollBar(); bar && bar->isVisible())
        record->horizontalScroll = bar->value();
    if (QScrollBar* bar = view->verticalScrollBar(); bar && bar->isVisible())
        record->verticalScroll = bar->value();

    // The map owns the records; ClearStateBackup deletes them.
    stateBackups.insert(id, record);
    if (model)
        model->BackupItemSettings();
}

// The order matters: expansion and sorting settle which rows exist and where, after that the
// scroll positions make sense, and the current item comes last because FindItemByPath goes down
// only through items in the viewport. The bits in skip leave single steps out. The record is kept,
// so the same id can be restored again.
void CModelViewWindow::RestoreState(int id, U32 skip)
{
    const ModelViewStateBackup* record = stateBackups.value(id);
    if (!record || !IsOpen())
        return;
    if (model)
        model->RestoreItemSettings();

    if (!(skip & RESTORE_SKIP_EXPANSION) && view) {
        // Holds back painting until the whole tree is open; otherwise each expansion could repaint
        // the view.
        view->setUpdatesEnabled(false);
        if (const QAbstractItemModel* itemModel = view->model(); itemModel && IsVisible()) {
            // The preference is a 64-bit value and is capped before the cast, which would
            // otherwise turn a large number into a negative or small limit.
            const int maxChildren = int(qMin<U64>(SysVarValue(SysVarAt(PREF_MAX_SYMBOL_MEMBERS)), 0x7FFFFFFF));
            const int rows = itemModel->rowCount(QModelIndex());
            for (int row = 0; row < rows; ++row) {
                const QModelIndex item = itemModel->index(row, 0);
                if (item.isValid())
                    RestoreExpandedItems(*record, item, 1, maxChildren);
            }
        }
        view->setUpdatesEnabled(true);
    }

    if (!(skip & RESTORE_SKIP_WIDTHS) && header) {
        const int columns = GetColumnCount();
        for (int column = 0; column < columns && column < record->columnWidths.size(); ++column)
            header->resizeSection(column, record->columnWidths[column]);
    }
    if (!(skip & RESTORE_SKIP_SORT) && IsSortingEnabled())
        SetSortIndicator(record->sortColumn, record->sortAscending);

    if (!(skip & RESTORE_SKIP_SCROLL) && view) {
        if (QScrollBar* bar = view->horizontalScrollBar(); bar && record->horizontalScroll != -1)
            bar->setValue(record->horizontalScroll);
        if (QScrollBar* bar = view->verticalScrollBar(); bar && record->verticalScroll != -1)
            bar->setValue(record->verticalScroll);
    }

    if (!(skip & RESTORE_SKIP_CURRENT) && view) {
        const QModelIndex item = FindItemByPath(record->currentColumn, record->currentPath);
        if (item.isValid())
            SetCurrentIndex(item);
    }
}

void CModelViewWindow::ClearStateBackup()
{
    QMap<int, ModelViewStateBackup*> records;
    // The map is emptied before the records are deleted, so no lookup can find a record that is
    // already gone.
    records.swap(stateBackups);
    qDeleteAll(records);
}

// ---------------------------------------------------------------- Window-base operations

bool CModelViewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Null before SetView and again while the destructor deletes the view; events that arrive then
    // go straight to the base class.
    if (view) {
        QWidget* viewport = view->viewport();
        if ((watched == view || watched == viewport) && event->type() == QEvent::KeyPress)
            OnKeyPressed(static_cast<QKeyEvent*>(event));
        if (watched == viewport) {
            switch (event->type()) {
            case QEvent::MouseMove:
                OnMouseMoved(static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonPress:
                OnContentAreaClicked(static_cast<QMouseEvent*>(event));
                break;
            case QEvent::MouseButtonDblClick:
                OnTableAreaDoubleClicked(static_cast<QMouseEvent*>(event));
                break;
            default:
                break;
            }
        }
    }
    // The handlers above just look on: whether the event is consumed is decided by the base class.
    return CWindow::eventFilter(watched, event);
}

void CModelViewWindow::ApplyEditFocus() {}

void CModelViewWindow::Clear()
{
    if (model)
        model->Clear();
    // The widths were fitted to the rows that are now gone. GetHeaderSizeHint goes back to the
    // default width until a column is fitted again.
    tableSettings.ClearFittedWidths();
    emit ContentChanged();
}

void CModelViewWindow::CollapseAll()
{
    if (view)
        view->collapseAll();
    // The model keeps an expanded state per item under ExpandedRole besides the view's own.
    // Clearing it keeps the two in step, since IsItemExpanded reads that role.
    if (model)
        model->ClearCache(ExpandedRole + 1);
    // A later restore expands nothing; the rest of each record stays.
    for (ModelViewStateBackup* record : std::as_const(stateBackups)) {
        if (record)
            record->expandedItems.clear();
    }
}

void CModelViewWindow::ExpandAll()
{
    if (GetRowCount(true) < kExpandAllRowLimit)
        ExpandTopLevel();
}

QPoint CModelViewWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    if (!event)
        return {};
    // A menu opened by key appears at the lower edge of the current item, 5 pixels from the left,
    // because the pointer may be anywhere. Without a current item the event's own position is
    // used.
    if (event->reason() != QContextMenuEvent::Mouse && view) {
        const QModelIndex current = GetCurrentIndex(-1);
        if (current.isValid()) {
            const QRect r = view->visualRect(current);
            return QPoint(5, view->viewport()->mapTo(this, r.bottomLeft()).y());
        }
    }
    return mapFromGlobal(event->globalPos());
}

bool CModelViewWindow::IsEmpty()
{
    return GetRowCount(true) == 0;
}

bool CModelViewWindow::IsVisible()
{
    return CWindow::IsVisible() || updateScope == 1 || updateScope == 2;
}

void CModelViewWindow::Repaint()
{
    if (!IsVisible())
        return;
    const int rows = GetRowCount(true);
    const int columns = GetColumnCount();
    // Announcing the rows as changed makes the view ask the model for colours, fonts and texts
    // again; update() alone would redraw just this window, not the table inside it.
    if (model && rows > 0 && columns > 0)
        model->EmitDataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
    update();
}

void CModelViewWindow::SetFont(int id, QFont& font)
{
    if (view && filterBar && (id == FONT_APP || id == FONT_TABLE_HEADER))
        filterBar->UpdateFont();
    if (view && (id == FONT_ITEM_NAME || id == FONT_ITEM_VALUE)) {
        // The row has to fit the larger of the two fonts: line heights of 14 and 16 give 19
        // pixels. The methods that step by position use this number, so it must follow a font
        // change.
        rowHeight = qMax(GetLineHeight(FONT_ITEM_NAME), GetLineHeight(FONT_ITEM_VALUE)) + 3;
        tableSettings.rowHeight = rowHeight;
    }
    if (view)
        Repaint();
    CWindow::SetFont(id, font);
}

void CModelViewWindow::SetPreference(int id, I64 value)
{
    switch (id) {
    case PREF_RESIZE_COL_ON_EXPAND:
        SetFlag(WF_RESIZE_COLUMNS_ON_EXPAND, value != 0);
        break;
    case PREF_RESIZE_COL_ON_COLLAPSE:
        SetFlag(WF_RESIZE_COLUMNS_ON_COLLAPSE, value != 0);
        break;
    case PREF_FILTER_BARS_DISABLED:
        // Re-announces the flag so that the filter bar follows the preference.
        SetFlag(WF_FILTER_BAR_SHOWN, TestFlag(WF_FILTER_BAR_SHOWN));
        break;
    default:
        break;
    }
}

// Takes a position in window coordinates and passes it on relative to the header or the content.
// The header is tested first, a click outside both opens nothing, and while a cell is being edited
// no menu appears.
void CModelViewWindow::ShowContextMenu(QPoint pos)
{
    if (view && view->GetEditIndex().isValid())
        return;
    const QRect headerRect = GetHeaderRect();
    if (headerRect.contains(pos)) {
        OnHeaderContextMenuRequested(pos - headerRect.topLeft());
        return;
    }
    const QRect content = GetContentRect();
    if (content.contains(pos))
        OnContextMenuRequested(pos - content.topLeft());
}

void CModelViewWindow::SetSrcLanguage(int)
{
    ResetCurrentIndex();
    SetSortIndicator(-1, -1);
}

void CModelViewWindow::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    Repaint();
    CWindow::SetEnabled(enabled);
}

void CModelViewWindow::SetActive(bool active)
{
    const bool changed = active != IsActive();
    CWindow::SetActive(active);
    // Runs after the base class has taken the new state over, because itemsActive is derived from
    // IsActive.
    SyncTableSettings();
    if (changed)
        Repaint();
}

// Copies window state into the settings object the model was attached to. The model has no other
// way to learn of it here, so a change of flags, format, activity or device state has to be
// followed by this call. Items of an inactive window count as active when it refreshes during a
// run and the device allows background access.
void CModelViewWindow::SyncTableSettings()
{
    tableSettings.windowFormat = GetDisplayFormat();
    tableSettings.distinctTopLevelKeys = TestFlag(WF_DISTINCT_TOP_LEVEL_KEYS);
    tableSettings.entryRow = TestFlag(WF_ENTRY_ROW);
    tableSettings.itemsActive =
        IsActive() || (TestFlag(WF_REFRESH_WHILE_RUNNING) && ReadWindowDeviceState().backgroundAccess);
}

void CModelViewWindow::ScrollToTop()
{
    if (view)
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
}

void CModelViewWindow::ScrollToBottom()
{
    if (view)
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

void CModelViewWindow::ScrollBy(int dx, int dy)
{
    if (!view)
        return;
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + dy);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + dx);
}

void CModelViewWindow::SetDisplayFormat(int format)
{
    // Formats set for single items would go on overriding the window's format in
    // GetItemDisplayFormat, so they are forgotten first.
    if (model)
        model->ClearCache(DisplayFormatRole + 1);
    emit DisplayFormatChanged(format);
    Repaint();
}

// Both arguments are ignored: whatever changed, the timer leads to a look at the rows of the
// update scope.
void CModelViewWindow::Update(U64, U8)
{
    SyncTableSettings();
    updateTimer->start();
}

void CModelViewWindow::AddDisplayFormatMenu(QPoint pos, QMenu* menu)
{
    if (!menu)
        return;
    AddItemDisplayFormatMenu(pos, menu);
    CWindow::AddDisplayFormatMenu(pos, menu);
}

void CModelViewWindow::UpdateActions()
{
    // One test stands for all six actions, because BuildModelViewForm creates them together.
    if (actionDisplayAsDefault) {
        const U8 format = GetItemDisplayFormat(MapToSource(GetCurrentIndex(-1)));
        actionDisplayAsDefault->setChecked(format == 0);
        actionDisplayAsHex->setChecked(format == 16);
        actionDisplayAsDec->setChecked(format == 10);
        actionDisplayAsBinary->setChecked(format == 2);
        actionDisplayAsChar->setChecked(format == 8);
        actionToggleFilterBar->setChecked(IsFilterBarShown());
    }
    CWindow::UpdateActions();
}

// ---------------------------------------------------------------- Target events

void CModelViewWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    SyncTableSettings();
    // A halt drops the cached values but not the previous ones or the marks, so the values read
    // next can be compared with those of the last halt.
    if (model)
        model->ClearValueCache();
    CWindow::OnDeviceHaltDone(pc, reason);
}

// Values from before a reset are no basis for comparison, so the previous values and marks go too
// and nothing is coloured as changed afterwards.
void CModelViewWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    ClearValueCache();
    ClearCache();
    CWindow::OnDeviceResetDone(pc, mode);
}

void CModelViewWindow::OnDeviceStepped(U64 pc)
{
    if (model) {
        // The marks age before the new values arrive, so that those which changed in this step
        // stand out with a fresh mark. In a hidden window they are dropped instead; a missing mark
        // reads as 0, and OnDataChanged then starts the item unmarked.
        if (IsVisible())
            model->AgeChangeMarks(1);
        else
            model->ClearCache(ChangeMarkRole + 1);
        model->ClearValueCache();
    }
    CWindow::OnDeviceStepped(pc);
}

void CModelViewWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    SyncTableSettings();
    if (mode == 0) {
        // No change colour may remain while the target runs.
        if (model)
            model->AgeChangeMarks(3);
        Repaint();
    }
    CWindow::OnDeviceResumeDone(mode);
}

void CModelViewWindow::OnDeviceDisconnectDone()
{
    SyncTableSettings();
    ClearValueCache();
    // The constructor turns this flag off, so the rows survive a disconnect unless it has been set
    // since.
    if (TestFlag(WF_CLEAR_ON_DISCONNECT))
        Clear();
    update();
    UpdateActions();
}

void CModelViewWindow::OnDeviceSetExecStateDone(U64 pc, U8 pcState, U64 sp, U8 spState)
{
    ClearCache();
    CWindow::OnDeviceSetExecStateDone(pc, pcState, sp, spState);
}

void CModelViewWindow::OnDeviceWriteAccess(bool)
{
    if (!IsEnabled())
        return;
    // A write may affect any shown value, so the cached values are dropped together and the rows
    // in scope are requested at once, without the update timer.
    ClearValueCache();
    UpdateVisibleItems();
}

// ---------------------------------------------------------------- Slots

void CModelViewWindow::OnActionExpandAllTriggered()
{
    // Goes through the command with this window's name instead of calling ExpandAll directly;
    // Collapse All does the same with its own command.
    ExecuteCommand(kCmdWindowExpandAll, GetName());
}

void CModelViewWindow::OnActionCollapseAllTriggered()
{
    ExecuteCommand(kCmdWindowCollapseAll, GetName());
}

void CModelViewWindow::OnActionRefreshItemTriggered() {}
void CModelViewWindow::OnActionRefreshAllTriggered() {}

void CModelViewWindow::OnActionToggleFilterBarTriggered()
{
    // Qt flips a checkable action before it reports the trigger, so the check mark already shows
    // the wanted state.
    SetFilterBarShown(actionToggleFilterBar->isChecked());
}

// Sees every key before the view; consumes none.
void CModelViewWindow::OnKeyPressed(QKeyEvent* event)
{
    if (!event)
        return;
    switch (event->key()) {
    case Qt::Key_Plus:
        OnKeyPlusPressed();
        break;
    case Qt::Key_Minus:
        OnKeyMinusPressed();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnItemActivated(MapToSource(GetCurrentIndex(-1)));
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // With arrow keys the new row is scrolled just into view. Keys without a case of their own
        // set 1 instead, which puts the row at the top; OnSelectionChanged uses the hint up.
        scrollHint = 0;
        break;
    case Qt::Key_PageUp:
        ScrollBy(0, -(GetVisibleRowCapacity() + 1));
        break;
    case Qt::Key_PageDown:
        ScrollBy(0, GetVisibleRowCapacity());
        break;
    default:
        scrollHint = 1;
        break;
    }
    if (view)
        view->viewport()->update();
}

void CModelViewWindow::OnKeyPlusPressed()
{
    const QModelIndex item = GetCurrentIndex(-1);
    // Asks the model for a first child below column 0 rather than trusting a mark, so plus on an
    // item without children does nothing.
    if (!view || !item.isValid() || !item.model()->index(0, 0, item.sibling(item.row(), 0)).isValid())
        return;
    view->expand(item); // through the veto signal
    SetCurrentIndex(item);
    OnItemClicked(MapToSource(item));
}

// An open item is closed. On a closed or childless one the parent is closed and becomes current,
// so pressing minus repeatedly climbs the tree; on a closed top-level item nothing happens.
void CModelViewWindow::OnKeyMinusPressed()
{
    const QModelIndex current = GetCurrentIndex(-1);
    if (!view || !current.isValid())
        return;
    const QModelIndex column0 = current.sibling(current.row(), 0);
    const bool open = current.model()->index(0, 0, column0).isValid() && view->isExpanded(column0);
    const QModelIndex target = open ? current : current.parent();
    if (!target.isValid())
        return;
    view->collapse(target); // through the veto signal
    SetCurrentIndex(target);
    OnItemClicked(MapToSource(target));
}

void CModelViewWindow::OnUpdateTimerTimeout()
{
    UpdateVisibleItems();
}

// A request made for a row that was scrolled away, or that never got an
// answer, is made again once the scrolling has stopped.
void CModelViewWindow::OnWatchdogTimerTimeout()
{
    if (!model)
        return;
    // Rows whose request is still pending do not count as outdated in IsItemUpdateRequired, so
    // their state has to be dropped before they can be asked for again.
    model->DropRequestedStates();
    UpdateVisibleItems();
}
void CModelViewWindow::OnMouseMoved(QMouseEvent* event)
{
    if (!view || !event || !(event->buttons() & Qt::LeftButton))
        return;
    // Takes the item under the press position, because the pointer may already have left it when
    // the drag begins.
    const QModelIndex item = view->indexAt(pressPos);
    if (!item.isValid())
        return;
    // With a drag distance of 10, moving 6 pixels right and 4 down starts the drag, since the sum
    // counts; smaller movements remain a click.
    if ((event->position().toPoint() - pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (QDrag* drag = CreateDrag(item))
        drag->exec(Qt::CopyAction);
}

void CModelViewWindow::OnContentAreaClicked(QMouseEvent* event)
{
    if (!view || !event)
        return;
    CToolTip::Instance()->Cancel();
    // Clears a hint left by an earlier key press, so that OnSelectionChanged does not scroll the
    // row away from under the pointer.
    scrollHint = -1;
    pressPos = event->position().toPoint();
    const QModelIndex item = view->indexAt(pressPos);
    // Clicking the current item again causes no currentChanged signal, so the click handler has to
    // be called directly.
    if (item.isValid() && item == view->currentIndex())
        OnItemClicked(MapToSource(item));
    else
        SetCurrentIndex(item); // the change reaches OnItemClicked itself
}

void CModelViewWindow::OnTableAreaDoubleClicked(QMouseEvent* event)
{
    if (!view || !event)
        return;
    const QPoint pos = event->position().toPoint();
    // Double clicks in the indentation and branch area only toggle.
    if (pos.x() < view->visualRect(view->indexAt(pos)).left())
        return;
    OnItemDoubleClicked(GetItemAt(pos));
}

void CModelViewWindow::OnItemClicked(const QModelIndex&)
{
    UpdateActions();
}

void CModelViewWindow::OnItemDoubleClicked(const QModelIndex& sourceIndex)
{
    OnItemActivated(sourceIndex);
}

void CModelViewWindow::OnItemActivated(const QModelIndex&) {}
// Runs Edit.DisplayFormat for the current row, so that the change is
// echoed and scriptable.
void CModelViewWindow::OnItemDisplayFormatActionTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QModelIndex item = GetCurrentIndex(0);
    const I64 value = ParseValueText(QString(action->text()).remove(QLatin1Char('&')));
    QString format;
    switch (value) {
    case 0:
        format = QStringLiteral("DISPLAY_FORMAT_DEFAULT");
        break;
    case 2:
        format = QStringLiteral("DISPLAY_FORMAT_BINARY");
        break;
    case 8:
        format = QStringLiteral("DISPLAY_FORMAT_CHAR");
        break;
    case 10:
        format = QStringLiteral("DISPLAY_FORMAT_DEC");
        break;
    case 16:
        format = QStringLiteral("DISPLAY_FORMAT_HEX");
        break;
    default:
        break;
    }
    QString symbol = item.data(KeyTextRole).toString();
    if (symbol.isEmpty())
        symbol = item.data(Qt::DisplayRole).toString();
    FormatCommandEcho(kCmdEditDisplayFormat, symbol, format);
    TriggerCommandAction(kCmdEditDisplayFormat);
    UpdateActions();
}

void CModelViewWindow::OnItemAboutToExpand(const QModelIndex& index, bool&)
{
    SetItemRoleRecursive(MapToSource(index), ExpandedRole, 1, false, true);
}

void CModelViewWindow::OnItemAboutToCollapse(const QModelIndex&, bool&) {}

void CModelViewWindow::OnItemExpanded(const QModelIndex& index)
{
    if (IsResizeOnExpand(index))
        ResizeColumnToContents(index.column());
    // Every descendant reachable through expanded items becomes outdated.
    SetItemRoleRecursive(MapToSource(index), UpdateStateRole, ITEM_DATA_OUTDATED, true, false);
    // Children that have just become reachable are brought into the present order.
    SetSortIndicator(-1, -1);
}

void CModelViewWindow::OnItemCollapsed(const QModelIndex& index)
{
    // Marks this item alone as collapsed. Expanded items below it keep their state and show open
    // again when the item is reopened.
    SetItemRoleRecursive(MapToSource(index), ExpandedRole, 0, false, true);
    if (IsResizeOnCollapse(index))
        ResizeColumnToContents(index.column());
}

void CModelViewWindow::OnSelectionChanged(const QModelIndex& current, const QModelIndex&)
{
    // The hint serves one change and is then set back to -1, the value for changes made by mouse,
    // which do not scroll.
    if (scrollHint != -1) {
        ScrollToCurrentRow(current, scrollHint);
        scrollHint = -1;
    }
    OnItemClicked(MapToSource(current));
}

// Compares each changed row's value with the one seen at its previous
// update: a first value starts unmarked (4), a different one gets mark 1,
// which the steps then age out of the coloured range.
void CModelViewWindow::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!model)
        return;
    // Works on proxy rows for stepping and on source indexes for the data. For the values 5, 5 and
    // 7, the first stores 5 with mark 4, the second changes nothing, and the third stores 7 with
    // mark 1.
    QModelIndex row = topLeft;
    while (row.isValid()) {
        const QModelIndex source = MapToSource(row);
        const QVariant value = source.data(ValueRole);
        // Rows that are outdated or still waiting for their answer hold no new value, so they are
        // not compared.
        if (source.data(UpdateStateRole).toInt() == ITEM_DATA_CURRENT && value.isValid()) {
            const qulonglong v = value.toULongLong();
            const QVariant previous = source.data(PreviousValueRole);
            const int mark = source.data(ChangeMarkRole).toInt();
            if (!previous.isValid()) {
                model->setData(source, 4, ChangeMarkRole);
                model->setData(source, v, PreviousValueRole);
            } else if (mark == 0) {
                model->setData(source, 4, ChangeMarkRole);
            } else if (previous.toULongLong() != v) {
                model->setData(source, 1, ChangeMarkRole);
                model->setData(source, v, PreviousValueRole);
            }
        }
        row = GetIndexBelowByPosition(row);
        // The walk passes through expanded children in between, so the end is recognised by the
        // first row after bottomRight under the same parent, not by a count.
        if (row.isValid() && row.parent() == bottomRight.parent() && row.row() > bottomRight.row())
            break;
    }
}

void CModelViewWindow::OnScrollBarValueChanged()
{
    watchdogTimer->start();
}

void CModelViewWindow::OnHeaderContextMenuRequested(QPoint pos)
{
    if (!header)
        return;
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    for (int column = 0; column < GetColumnCount(); ++column) {
        if (!IsColumnHideable(column))
            continue;
        const QString title = model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        connect(action, &QAction::triggered, this, &CModelViewWindow::OnHeaderContextMenuActionTriggered);
    }
    if (!menu->actions().isEmpty())
        menu->ExecMenu(header->mapToGlobal(pos));
    // The menu is built anew for each request, with the check marks of that moment, and deleted
    // here together with its actions.
    delete menu;
}

void CModelViewWindow::OnColumnResized(int)
{
    // Lets the last column fill the remaining width, so that no empty strip stays beside it. Once
    // set, later resizes skip the call.
    if (header && !header->stretchLastSection())
        header->setStretchLastSection(true);
}

void CModelViewWindow::OnSortIndicatorChanged(int, Qt::SortOrder) {}
void CModelViewWindow::OnHeaderContextMenuActionTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !model)
        return;
    for (int column = 0; column < GetColumnCount(); ++column) {
        // The menu entry carries nothing but its title, so the first column with the same title is
        // taken. Hideable columns therefore need distinct titles.
        if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == action->text()) {
            SetColumnVisible(column, action->isChecked(), true);
            return;
        }
    }
}

void CModelViewWindow::OnTableHeaderColDividerDoubleClicked(int column)
{
    ResizeColumnToContents(column);
}

void CModelViewWindow::OnCallFrameEvaluated(int, U32, U64*, U8*)
{
    // Values of another call frame must not be compared with those of the last one, or a change of
    // frame would look like a change of value.
    ClearCache();
}

void CModelViewWindow::OnDisplayFormatChanged(int format)
{
    CWindow::OnDisplayFormatChanged(format);
    SyncTableSettings();
}

void CModelViewWindow::OnFlagChanged(WINDOW_FLAGS flags, bool on)
{
    SyncTableSettings();
    // The flag is compared for equality, not tested as a bit, so this handler reacts when one flag
    // is reported at a time.
    if (flags == WF_TOOL_BAR_SHOWN)
        actionWinShowToolbar->setChecked(on);
    if (flags == WF_FILTER_BAR_SHOWN && filterBar) {
        // Asks IsFilterBarWanted instead of using the parameter, because the preference can
        // overrule the flag. SetPreference relies on this when it sets the flag to the value it
        // already has.
        filterBar->shown = IsFilterBarWanted();
        filterBar->OnDataModelReset();
    }
}

void CModelViewWindow::OnVisibilityChanged(bool visible)
{
    // Fills the window when it is first needed and again on later showings as long as it has no
    // rows besides an entry row.
    if (visible && GetRowCount(false) == 0)
        Init();
    // FitNarrowColumns refits squeezed columns only while the central widget is visible, so
    // becoming visible is the occasion to try again.
    FitNarrowColumns();
    CWindow::OnVisibilityChanged(visible);
}

void CModelViewWindow::OnContentChanged()
{
    if (view) {
        setFocusProxy(view->viewport());
        // A flat table has no branches to draw, so its first column starts at the left edge.
        view->setIndentation(IsFlat() ? 0 : indentation);
    }
    if (IsOpen()) {
        ResetCurrentIndex();
        // New rows arrive in the model's order, so the present sort is applied again.
        SetSortIndicator(-1, -1);
    }
    CWindow::OnContentChanged();
    FitNarrowColumns();
}

void CModelViewWindow::AddItemDisplayFormatMenu(QPoint, QMenu* menu)
{
    if (!menu)
        return;
    QMenu* sub = menu->addMenu(QStringLiteral("Displa&y As"));
    for (QAction* a : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary,
                       actionDisplayAsChar})
        sub->addAction(a);
}

// A picture of the item (its icon and text, framed) that follows the
// pointer; the item's text is what is dropped.
QDrag* CModelViewWindow::CreateDrag(const QModelIndex& index)
{
    return CreateTextDrag(index, index.data(Qt::DisplayRole).toString());
}

QDrag* CModelViewWindow::CreateTextDrag(const QModelIndex& index, const QString& text)
{
    if (!view || !view->model())
        return nullptr;
    const QVariant decoration = index.data(Qt::DecorationRole);
    // A decoration may be a pixmap or an icon; the icon is tried when no pixmap comes out, and
    // with neither the picture holds the text alone.
    QPixmap picture = decoration.value<QPixmap>();
    if (picture.isNull()) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull())
            picture = icon.pixmap(16, 16);
    }
    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont font = fontValue.isValid() ? fontValue.value<QFont>() : view->font();
    const QRect r = view->visualRect(index);
    const int pictureWidth = picture.isNull() ? 0 : picture.width();
    // A text of 60 pixels with a 16-pixel picture needs 60 + 22 + 12 = 94 pixels; without a
    // picture it is 72.
    const int width = QFontMetrics(font).horizontalAdvance(text) + (pictureWidth ? pictureWidth + 6 : 0) + 12;
    // An item that is not laid out has an empty rectangle and would give height 0, for which
    // QPixmap yields a null pixmap.
    const int height = qMax(1, r.bottom() - r.top() + 1);
    QPixmap pixmap(width, height);
    pixmap.fill(GetBaseColor());
    {
        // The inner block ends the painter before the pixmap is handed to the drag, because a
        // pixmap should not be used elsewhere while it is being painted on.
        QPainter painter(&pixmap);
        painter.setPen(GetTextColor(true));
        painter.drawRect(0, 0, width - 1, height - 1);
        if (!picture.isNull())
            painter.drawPixmap(0, 0, picture);
        painter.setFont(font);
        painter.drawText(QRect(pictureWidth + 6, 1, width - pictureWidth - 6, height - 1), text);
    }
    auto* drag = new QDrag(view);
    auto* data = new QMimeData;
    data->setText(text);
    drag->setMimeData(data);
    // Keeps the pointer at the spot of the item where it was pressed: a press at (50, 40) on an
    // item starting at (30, 36) gives the hot spot (20, 4).
    drag->setHotSpot(pressPos - r.topLeft());
    drag->setPixmap(pixmap);
    return drag;
}
