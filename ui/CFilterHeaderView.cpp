/*
 * Takes a tree view apart and lays it out again with a row of filter cells between its header and
 * its rows. A cell counts visible columns, while the CSortFilter proxy keys filters by logical
 * column; LogicalColumnOfCell translates. Typing in a cell filters at once, but realignment, the
 * dialog and the end of an edit are noted in counters and flags, which OnTimerTimeout works off.
 * SetView has to come first for filters to act; without a view or such a proxy the cells show "*".
 */
#include "ui/CFilterHeaderView.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CFilterHeaderDialog.h"
#include "ui/CFilterHeaderItemDelegate.h"
#include "ui/CFilterHeaderViewVerticalScrollBar.h"
#include "ui/CPopupMenu.h"
#include "ui/CTableHeader.h"
#include "ui/CTimer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int kTimerMs = 10;
// A layout request runs five passes about 10 ms apart, so sizes that settle only after the first
// pass are still picked up.
constexpr int kLayoutTicks = 5;

QFrame* Frame(const char* name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

template <typename Layout>
Layout* MakeLayout(const char* name, QWidget* parent)
{
    auto* layout = new Layout(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Made without a parent, unlike in MakeLayout, because a widget holds only one top-level layout;
// addLayout() on the outer layout takes this one over.
template <typename Layout>
Layout* MakeInnerLayout(const char* name)
{
    auto* layout = new Layout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The cells show "<=" and ">=" as single characters.
QString ToCellText(QString text)
{
    return text.replace(QLatin1String("<="), QString(QChar(0x2264))).replace(QLatin1String(">="), QString(QChar(0x2265)));
}

// Undoes ToCellText before a text goes to the proxy, so the single character U+2264 followed by 20
// arrives as "<=20".
QString FromCellText(QString text)
{
    return text.replace(QChar(0x2264), QLatin1String("<=")).replace(QChar(0x2265), QLatin1String(">="));
}

} // namespace

CFilterHeaderView::CFilterHeaderView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FilterHeaderView"));
    timer = new CTimer(this);

    ui.gridLayout = new QGridLayout(this);
    ui.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    ui.gridLayout->setSpacing(0);
    ui.gridLayout->setContentsMargins(0, 0, 0, 0);

    ui.frameTableHeader = Frame("frameTableHeader", this);
    ui.frameTableHeader->setMinimumHeight(20);
    auto* headerOuter = MakeLayout<QVBoxLayout>("verticalLayout_4", ui.frameTableHeader);
    ui.layoutTableHeader = MakeInnerLayout<QVBoxLayout>("layoutTableHeader");
    ui.layoutTableHeader->setSizeConstraint(QLayout::SetMaximumSize);
    headerOuter->addLayout(ui.layoutTableHeader);

    ui.frameFilterBar = Frame("frameFilterBar", this);
    auto* filterOuter = MakeLayout<QVBoxLayout>("verticalLayout_2", ui.frameFilterBar);
    // The one-row table sits in a scroll area so that it can be as wide as all its columns
    // together and still move sideways with the tree. The area's own bars stay off, since the
    // tree's horizontal bar drives it.
    ui.scrollAreaFilterBar = new QScrollArea(ui.frameFilterBar);
    ui.scrollAreaFilterBar->setObjectName(QStringLiteral("scrollAreaFilterBar"));
    ui.scrollAreaFilterBar->setFocusPolicy(Qt::NoFocus);
    ui.scrollAreaFilterBar->setAutoFillBackground(true);
    ui.scrollAreaFilterBar->setFrameShape(QFrame::NoFrame);
    ui.scrollAreaFilterBar->setWidgetResizable(true);
    ui.scrollAreaFilterBar->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui.scrollAreaFilterBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.scrollAreaFilterBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.scrollAreaWidgetContents = new QWidget;
    ui.scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto* contentsLayout = MakeLayout<QVBoxLayout>("verticalLayout_3", ui.scrollAreaWidgetContents);
    ui.filterBarWidget = new QTableWidget(1, 0, ui.scrollAreaWidgetContents);
    ui.filterBarWidget->setObjectName(QStringLiteral("filterBarWidget"));
    ui.filterBarWidget->setFocusPolicy(Qt::TabFocus);
    ui.filterBarWidget->setFrameShape(QFrame::NoFrame);
    ui.filterBarWidget->setLineWidth(0);
    ui.filterBarWidget->setAutoScroll(false);
    ui.filterBarWidget->setAutoScrollMargin(100);
    ui.filterBarWidget->setEditTriggers(QAbstractItemView::AllEditTriggers);
    ui.filterBarWidget->setSelectionMode(QAbstractItemView::NoSelection);
    ui.filterBarWidget->setWordWrap(false);
    ui.filterBarWidget->setCornerButtonEnabled(false);
    ui.filterBarWidget->horizontalHeader()->hide();
    ui.filterBarWidget->verticalHeader()->hide();
    contentsLayout->addWidget(ui.filterBarWidget);
    ui.scrollAreaFilterBar->setWidget(ui.scrollAreaWidgetContents);
    filterOuter->addWidget(ui.scrollAreaFilterBar);

    ui.frameTableView = Frame("frameTableView", this);
    auto* viewOuter = MakeLayout<QVBoxLayout>("layout", ui.frameTableView);
    ui.layoutTableView = MakeInnerLayout<QVBoxLayout>("layoutTableView");
    viewOuter->addLayout(ui.layoutTableView);

    ui.frameVerticalScrollBar = Frame("frameVerticalScrollBar", this);
    ui.frameVerticalScrollBar->setMinimumWidth(20);
    ui.verticalLayout = MakeLayout<QVBoxLayout>("verticalLayout", ui.frameVerticalScrollBar);
    ui.layoutVerticalScrollBar = MakeInnerLayout<QHBoxLayout>("layoutVerticalScrollBar");
    ui.layoutVerticalScrollBar->setSizeConstraint(QLayout::SetMaximumSize);
    ui.verticalLayout->addLayout(ui.layoutVerticalScrollBar);

    ui.gridLayout->addWidget(ui.frameTableHeader, 0, 0);
    ui.gridLayout->addWidget(ui.frameFilterBar, 1, 0);
    ui.gridLayout->addWidget(ui.frameTableView, 2, 0);
    ui.gridLayout->addWidget(ui.frameVerticalScrollBar, 0, 1, 3, 1);
    // The scroll bar spans the filter row, so a hidden filter bar would
    // still get a share of the height: it all goes to the rows.
    ui.gridLayout->setRowStretch(2, 1);
    setTabOrder(ui.filterBarWidget, ui.frameTableView);
    setTabOrder(ui.frameTableView, ui.frameTableHeader);
    setTabOrder(ui.frameTableHeader, ui.scrollAreaFilterBar);
    setTabOrder(ui.scrollAreaFilterBar, ui.frameFilterBar);

    filterDelegate = new CFilterHeaderItemDelegate(ui.filterBarWidget);
    // Slots run in the order of connection: on closeEditor, the one that refills an empty cell
    // runs before OnFilterCellEditorClosed, connected further down, which tests the cell's text.
    connect(filterDelegate, &CItemDelegate::editorTextChanged, this, &CFilterHeaderView::OnFilterBarTextChanged);
    connect(filterDelegate, &QAbstractItemDelegate::closeEditor, this,
            &CFilterHeaderView::OnFilterBarEditingFinished);
    ui.filterBarWidget->setContextMenuPolicy(Qt::NoContextMenu);
    ui.filterBarWidget->setShowGrid(false);
    ui.filterBarWidget->setItemDelegateForRow(0, filterDelegate);
    ui.filterBarWidget->horizontalHeader()->setStretchLastSection(true);
    connect(ui.filterBarWidget, &QTableWidget::cellPressed, this, &CFilterHeaderView::OnFilterCellClicked);
    UpdateFont();
    setAcceptDrops(true);
    // Hidden until OnDataModelReset finds the row switched on, a model and a visible widget.
    ui.frameFilterBar->hide();
    connect(filterDelegate, &QAbstractItemDelegate::closeEditor, this, &CFilterHeaderView::OnFilterCellEditorClosed);
    // Both are watched because keys go to the table, while wheel events go to its viewport.
    ui.filterBarWidget->installEventFilter(this);
    ui.filterBarWidget->viewport()->installEventFilter(this);
    timer->setSingleShot(true);
    timer->setInterval(kTimerMs);
    connect(timer, &QTimer::timeout, this, &CFilterHeaderView::OnTimerTimeout);
}

// ---------------------------------------------------------------- The view

void CFilterHeaderView::SetView(QTreeView* newView)
{
    if (!newView)
        return;
    view = newView;
    // Measured before the replacement, because setVerticalScrollBar() deletes the old bar.
    const int barWidth = view->verticalScrollBar()->sizeHint().width();
    auto* bar = new CFilterHeaderViewVerticalScrollBar(Qt::Vertical);
    bar->setObjectName(QStringLiteral("filterHeaderViewVerticalScrollBar"));
    view->setVerticalScrollBar(bar);
    bar->setFixedWidth(barWidth);
    ui.frameVerticalScrollBar->setFixedWidth(barWidth);

    QHeaderView* header = view->header();
    view->setParent(ui.frameTableView);
    // setParent() hides a widget, so the view has to be shown again.
    view->show();
    ui.frameTableView->installEventFilter(this);
    // Adding the header and the bar to these layouts gives them new parent widgets, yet the view
    // goes on using them: header() and verticalScrollBar() still return them.
    ui.layoutTableHeader->addWidget(header);
    ui.layoutVerticalScrollBar->addWidget(bar);
    ui.frameTableHeader->setFixedHeight(header->height());
    PlaceView();

    connect(header, &QHeaderView::sectionResized, this, &CFilterHeaderView::OnSectionLayoutChanged);
    connect(header, &QHeaderView::sectionMoved, this, &CFilterHeaderView::OnSectionLayoutChanged);
    connect(header, &QHeaderView::sectionCountChanged, this, &CFilterHeaderView::OnSectionCountChanged);
    // A plain QHeaderView has no signal for sections being hidden or shown, so only a CTableHeader
    // can be connected here.
    if (auto* tableHeader = qobject_cast<CTableHeader*>(header))
        connect(tableHeader, &CTableHeader::SectionVisibilityChanged, this,
                &CFilterHeaderView::OnSectionVisibilityChanged);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CFilterHeaderView::OnHScrollBarValueChanged);
    connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &CFilterHeaderView::OnHScrollBarRangeChanged);
    connect(bar, &QScrollBar::rangeChanged, this, &CFilterHeaderView::OnVScrollBarRangeChanged);
    view->installEventFilter(this);
    OnSectionCountChanged();
    // Set directly, because OnSectionCountChanged asks for no layout while an item editor is open.
    layoutRequests = kLayoutTicks;
    StartTimer();
}

// The constructor calls this before there is a view, hence the early return. The four heights of
// the filter row have to agree, or the row would be clipped or could scroll: a line height of 14
// makes them 20 and the header 21.
void CFilterHeaderView::UpdateFont()
{
    const int rowHeight = GetLineHeight(FONT_TABLE_HEADER) + 6;
    ui.filterBarWidget->setFont(GetApplicationFont(FONT_TABLE_HEADER));
    ui.filterBarWidget->setRowHeight(0, rowHeight);
    ui.filterBarWidget->setFixedHeight(rowHeight);
    ui.frameFilterBar->setFixedHeight(rowHeight);
    ui.scrollAreaFilterBar->setFixedHeight(rowHeight);
    if (!view)
        return;
    QHeaderView* header = view->header();
    header->setFont(GetApplicationFont(FONT_TABLE_HEADER));
    header->setFixedHeight(GetLineHeight(FONT_TABLE_HEADER) + 7);
    ui.frameTableHeader->setFixedHeight(header->height());
    PlaceView();
}

void CFilterHeaderView::PlaceView()
{
    if (!view)
        return;
    // The tree keeps room for its header above its rows; the header stands
    // in its own frame now, so the view is placed with that room above the
    // top of its frame, out of sight. A layout cannot place it so.
    const int top = view->header()->isHidden() ? 0 : view->header()->height();
    // Only the top edge moves: with a header 24 high and a frame 300 high, the view starts at -24
    // and is 324 high, so its rows fill the frame.
    view->setGeometry(ui.frameTableView->contentsRect().adjusted(0, -top, 0, 0));
}

QAbstractItemModel* CFilterHeaderView::GetSourceModel() const
{
    if (!view)
        return nullptr;
    QAbstractItemModel* model = view->model();
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(model); proxy && proxy->sourceModel())
        return proxy->sourceModel();
    return model;
}

// Null when there is no view or its model is no CSortFilter; the filter methods then leave the
// rows alone. A result also proves that view is set, so callers use view without a test.
CSortFilter* CFilterHeaderView::Proxy() const
{
    return view ? qobject_cast<CSortFilter*>(view->model()) : nullptr;
}

int CFilterHeaderView::LogicalColumnOfCell(int cell) const
{
    QHeaderView* header = view ? view->header() : nullptr;
    if (!header)
        return cell;
    if (auto* tableHeader = qobject_cast<CTableHeader*>(header))
        return tableHeader->GetLogicalIndexOfVisible(cell);
    // With a plain header, count the sections that are not hidden from left to right. For the
    // logical order 2, 0, 1 with section 0 hidden, cell 0 is column 2 and cell 1 is column 1. The
    // && skips visible++ for hidden sections, so they are not counted. A cell out of range comes
    // back unchanged.
    for (int visual = 0, visible = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical) && visible++ == cell)
            return logical;
    }
    return cell;
}

// ---------------------------------------------------------------- Requests

void CFilterHeaderView::StartTimer()
{
    // A running timer is not restarted, so a stream of requests cannot keep putting off the next
    // pass.
    if (!timer->isActive())
        timer->start();
}

// Replaces the count instead of adding to it, so many requests in a row do not pile up passes.
void CFilterHeaderView::RequestLayout(int ticks)
{
    layoutRequests = ticks;
    StartTimer();
}

void CFilterHeaderView::RequestScrollBar()
{
    scrollBarRequests = 2;
    StartTimer();
}

// Does one pass of the pending work. The check of the filter row comes first because it may ask
// for a layout, which then runs in the same pass; a layout in turn asks for the scroll bar step
// that follows it.
void CFilterHeaderView::OnTimerTimeout()
{
    bool worked = false;
    OnDataModelReset();
    if (layoutRequests > 0) {
        --layoutRequests;
        AlignCells();
        RefreshFilterTexts();
        scrollBarRequests = 1;
        worked = true;
    }
    if (scrollBarRequests > 0) {
        --scrollBarRequests;
        AlignScrollBar();
        worked = true;
    }
    if (setFilterRequested) {
        // Cleared before the dialog runs: its modal loop lets the timer fire again, and a flag
        // still set would open a second dialog.
        setFilterRequested = false;
        RunSetFilterDialog();
        worked = true;
    }
    // Both outcomes apply the cell and give the focus back to the tree. After a submitted edit the
    // tree also gets an Enter key, as if it were pressed there, with the filter already in effect.
    if (editSubmitted || editReverted) {
        ApplyCurrentCell();
        if (editSubmitted && view) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &enter);
        }
        editSubmitted = false;
        editReverted = false;
    }
    if (worked)
        timer->start();
    else
        timer->stop();
}

// Brings the filter row in line with its switch, the model and the widget's visibility. A change
// in either direction clears the filters, so a row taken away leaves no filter acting unseen.
void CFilterHeaderView::OnDataModelReset()
{
    const bool wanted = shown && GetSourceModel() && isVisible();
    if (wanted == !ui.frameFilterBar->isHidden())
        return;
    ClearAllFilters();
    ui.frameFilterBar->setVisible(wanted);
    layoutRequests = 1;
    StartTimer();
}

// Gives each cell the width of its section and the table the sum, so columns of 100, 150 and 50
// make it 300 wide. The loop also stops at the table's own column count, which may differ from the
// header's for a while.
void CFilterHeaderView::AlignCells()
{
    QHeaderView* header = view ? view->header() : nullptr;
    if (!header)
        return;
    const int cells = header->count() - header->hiddenSectionCount();
    int total = 0;
    for (int cell = 0; cell < cells && cell < ui.filterBarWidget->columnCount(); ++cell) {
        const int width = header->sectionSize(LogicalColumnOfCell(cell));
        ui.filterBarWidget->setColumnWidth(cell, width);
        total += width;
    }
    ui.filterBarWidget->setFixedWidth(total);
    // A single row has nothing to scroll; the empty range keeps it from sliding up.
    ui.scrollAreaFilterBar->verticalScrollBar()->setRange(0, 0);
    ui.scrollAreaFilterBar->setFixedHeight(ui.filterBarWidget->height());
}

// The bar's frame goes away when there is nothing to scroll. While both bars show, a bottom margin
// as high as the horizontal bar makes the vertical one end above it.
void CFilterHeaderView::AlignScrollBar()
{
    if (!view)
        return;
    QScrollBar* vertical = view->verticalScrollBar();
    QScrollBar* horizontal = view->horizontalScrollBar();
    ui.frameVerticalScrollBar->setVisible(vertical && vertical->minimum() < vertical->maximum());
    const int bottom = vertical && horizontal && vertical->isVisible() && horizontal->isVisible()
        ? horizontal->height()
        : 0;
    ui.verticalLayout->setContentsMargins(0, 0, 0, bottom);
}

// ---------------------------------------------------------------- Header and scroll bars

void CFilterHeaderView::OnSectionCountChanged()
{
    QHeaderView* header = view ? view->header() : nullptr;
    if (header)
        ui.filterBarWidget->setColumnCount(header->count() - header->hiddenSectionCount());
    OnSectionLayoutChanged();
}

void CFilterHeaderView::OnSectionVisibilityChanged(int, bool)
{
    OnSectionCountChanged();
}

void CFilterHeaderView::OnSectionLayoutChanged()
{
    // While a cell of the window is edited, a relayout would close its editor.
    if (CItemDelegate::itemEditorOpen && filterDelegate)
        return;
    RequestLayout(kLayoutTicks);
}

void CFilterHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RequestLayout(kLayoutTicks);
}

void CFilterHeaderView::OnHScrollBarValueChanged(int value)
{
    ui.scrollAreaFilterBar->horizontalScrollBar()->setValue(value);
}

void CFilterHeaderView::OnHScrollBarRangeChanged()
{
    RequestScrollBar();
}

void CFilterHeaderView::OnVScrollBarRangeChanged()
{
    RequestScrollBar();
}

// ---------------------------------------------------------------- Filters

QString CFilterHeaderView::GetCellFilterText(int cell) const
{
    CSortFilter* proxy = Proxy();
    return proxy ? proxy->GetFilterText(LogicalColumnOfCell(cell)) : QStringLiteral("*");
}

FilterEntry CFilterHeaderView::GetCellFilterEntry(int cell) const
{
    CSortFilter* proxy = Proxy();
    return proxy ? proxy->GetFilterEntry(LogicalColumnOfCell(cell)) : FilterEntry();
}

// Reads the texts back from the proxy, so the cells show what it holds. Missing items are created
// here; EditFilterCell does nothing for a cell without one. The flag keeps the editor slots from
// taking these writes for user input.
void CFilterHeaderView::RefreshFilterTexts()
{
    refreshing = true;
    for (int cell = 0; cell < ui.filterBarWidget->columnCount(); ++cell) {
        QTableWidgetItem* item = ui.filterBarWidget->item(0, cell);
        if (!item) {
            item = new QTableWidgetItem;
            ui.filterBarWidget->setItem(0, cell, item);
        }
        item->setText(ToCellText(GetCellFilterText(cell)));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    }
    refreshing = false;
}

void CFilterHeaderView::SetColumnFilter(int cell, const QString& text)
{
    if (CSortFilter* proxy = Proxy()) {
        proxy->SetFilterText(LogicalColumnOfCell(cell), FromCellText(text));
        // Rows above may have gone: keep a current item the user can see.
        const QModelIndex current = view->currentIndex();
        if (!view->viewport()->rect().intersects(view->visualRect(current)))
            view->setCurrentIndex(view->indexAt(QPoint(0, 0)));
    }
    RequestScrollBar();
}

// Stores a whole entry with its numeric bounds, where SetColumnFilter passes only text. The
// proxy's map is changed directly, so ApplyFilters() has to follow. An entry that is not valid, as
// from two empty bounds in the dialog, removes the column's filter.
void CFilterHeaderView::SetColumnFilterEntry(int cell, const FilterEntry& entry)
{
    if (CSortFilter* proxy = Proxy()) {
        const int column = LogicalColumnOfCell(cell);
        if (entry.valid)
            proxy->filters[column] = entry;
        else
            proxy->filters.remove(column);
        proxy->ApplyFilters();
    }
    RequestScrollBar();
}

void CFilterHeaderView::ClearAllFilters()
{
    if (CSortFilter* proxy = Proxy()) {
        proxy->filters.clear();
        proxy->ApplyFilters();
    }
    RefreshFilterTexts();
    RequestScrollBar();
}

// ---------------------------------------------------------------- Editing

void CFilterHeaderView::EditFilterCell(int cell)
{
    QTableWidgetItem* item = ui.filterBarWidget->item(0, cell);
    if (!item)
        return;
    ui.filterBarWidget->setFocus();
    ui.filterBarWidget->setCurrentCell(0, cell);
    // Making the cell current may have opened its editor already.
    if (!ui.filterBarWidget->indexWidget(ui.filterBarWidget->model()->index(0, cell)))
        ui.filterBarWidget->editItem(item);
}

void CFilterHeaderView::OnFilterCellClicked(int row, int column)
{
    if (row == ui.filterBarWidget->currentRow() && column == ui.filterBarWidget->currentColumn())
        EditFilterCell(column);
}

// Filters on each change of the editor's text; the edited cell is taken to be the current one.
void CFilterHeaderView::OnFilterBarTextChanged(QString text)
{
    if (refreshing)
        return;
    SetColumnFilter(ui.filterBarWidget->currentColumn(), text);
}

// An emptied cell falls back to "*", which goes to the proxy first and is then read back into the
// cell.
void CFilterHeaderView::OnFilterBarEditingFinished()
{
    if (refreshing)
        return;
    QTableWidgetItem* item = ui.filterBarWidget->currentItem();
    if (!item || item->text().isEmpty()) {
        SetColumnFilter(ui.filterBarWidget->currentColumn(), QStringLiteral("*"));
        RefreshFilterTexts();
    }
}

// Only notes the outcome, because the editor is still closing; the timer does the rest. An empty
// cell counts as not submitted, and hints other than these two, such as moving to the next cell,
// are ignored.
void CFilterHeaderView::OnFilterCellEditorClosed(QWidget*, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        QTableWidgetItem* item = ui.filterBarWidget->currentItem();
        editSubmitted = item && !item->text().isEmpty();
        StartTimer();
    } else if (hint == QAbstractItemDelegate::RevertModelCache) {
        editReverted = true;
        StartTimer();
    }
}

// Leaves the filter row: the tree gets the focus, the current item's text goes to the proxy, and
// the cells are read back from it. Without a current item the text is empty.
void CFilterHeaderView::ApplyCurrentCell()
{
    if (view)
        view->setFocus();
    QTableWidgetItem* item = ui.filterBarWidget->currentItem();
    SetColumnFilter(ui.filterBarWidget->currentColumn(), item ? item->text() : QString());
    RefreshFilterTexts();
    RequestScrollBar();
}

// ---------------------------------------------------------------- Keys, menu, dialog

bool CFilterHeaderView::OnTreeViewKeyPressed(QKeyEvent* event)
{
    const bool filterRowShown = ui.filterBarWidget->isVisible();
    if (event->key() == Qt::Key_Up) {
        // OnFilterBarKeyPressed sends Up on to the tree, and that event comes through here; the
        // focus test keeps it from reopening the filter cell while the table has the focus.
        if (!view || !view->header() || !filterRowShown || ui.filterBarWidget->hasFocus())
            return false;
        const QModelIndex current = view->currentIndex();
        if (!current.isValid() || current.row() != 0 || current.parent().isValid())
            return false;
        const int column = current.column();
        auto* tableHeader = qobject_cast<CTableHeader*>(view->header());
        EditFilterCell(tableHeader ? tableHeader->GetVisiblePosition(column) : view->header()->visualIndex(column));
        return true;
    }
    if (event->key() == Qt::Key_Tab && filterRowShown) {
        EditFilterCell(0);
        return true;
    }
    return false;
}

// Down and Up act on the tree even from the filter row: the tree gets a copy of the key, then the
// current cell is applied and the focus moves to the tree. Other keys stay with the table.
bool CFilterHeaderView::OnFilterBarKeyPressed(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up)
        return false;
    if (view) {
        QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
        QCoreApplication::sendEvent(view, &copy);
    }
    ApplyCurrentCell();
    return true;
}

void CFilterHeaderView::OnFilterBarContextMenuRequested(QPoint pos)
{
    // Cells count the visible columns only; the header's own visual index
    // would count hidden ones as well and pick a column too far left.
    const int cell = ui.filterBarWidget->columnAt(pos.x());
    // Kept as a logical column, which stays right if sections move before the dialog opens; -1
    // stands for a click beside the cells.
    contextColumn = cell >= 0 ? LogicalColumnOfCell(cell) : -1;
    auto* menu = new CPopupMenu(QCursor::pos());
    QAction* clearAll = menu->addAction(QStringLiteral("Clear &All Filters"));
    QAction* setFilter = menu->addAction(QStringLiteral("&Set Filter..."));
    connect(clearAll, &QAction::triggered, this, &CFilterHeaderView::OnActionClearAllFiltersTriggered);
    connect(setFilter, &QAction::triggered, this, &CFilterHeaderView::OnActionSetFilterTriggered);
    menu->ExecMenu(ui.filterBarWidget->mapToGlobal(pos));
    delete menu;
    ui.filterBarWidget->setFocus();
}

void CFilterHeaderView::OnActionClearAllFiltersTriggered()
{
    ClearAllFilters();
    if (view) {
        view->setCurrentIndex(view->indexAt(QPoint(0, 0)));
        view->setFocus();
    }
}

// Left to the timer, so that the dialog does not open from within the menu's own signal.
void CFilterHeaderView::OnActionSetFilterTriggered()
{
    setFilterRequested = true;
    StartTimer();
}

void CFilterHeaderView::RunSetFilterDialog()
{
    auto* dialog = new CFilterHeaderDialog(this);
    int cell = 0;
    if (view && view->header() && contextColumn >= 0) {
        auto* tableHeader = qobject_cast<CTableHeader*>(view->header());
        cell = tableHeader ? tableHeader->GetVisiblePosition(contextColumn) : view->header()->visualIndex(contextColumn);
        // A column without a position falls back to the first cell.
        cell = std::max(cell, 0);
    }
    dialog->setWindowTitle(QStringLiteral("Set Filter"));
    dialog->setWindowIcon(GetIcon(QStringLiteral("funnel-small.png")));
    dialog->SetEntry(GetCellFilterEntry(cell));
    dialog->RunModal();
    // Only OK gives 1; Cancel, Escape and an unanswered dialog leave the filter as it was.
    if (dialog->GetResult() == 1) {
        SetColumnFilterEntry(cell, dialog->GetEntry());
        RefreshFilterTexts();
        RequestScrollBar();
    }
    ui.filterBarWidget->setCurrentCell(0, cell);
    delete dialog;
}

// A resize or a wheel turn is acted on and still passed on, while keys and the context menu can be
// consumed here.
bool CFilterHeaderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.frameTableView && event->type() == QEvent::Resize)
        PlaceView();
    if (event->type() == QEvent::KeyPress) {
        if (view && watched == view)
            return OnTreeViewKeyPressed(static_cast<QKeyEvent*>(event));
        if (watched == ui.filterBarWidget)
            return OnFilterBarKeyPressed(static_cast<QKeyEvent*>(event));
    }
    if (event->type() == QEvent::ContextMenu
        && (watched == ui.filterBarWidget || watched == ui.filterBarWidget->viewport())) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        OnFilterBarContextMenuRequested(menuEvent->pos());
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Wheel && watched == ui.filterBarWidget->viewport() && view) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The tree's viewport gets a copy, so turning the wheel over the filter cells scrolls the
        // rows.
        QWheelEvent copy(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QCoreApplication::sendEvent(view->viewport(), &copy);
    }
    return QWidget::eventFilter(watched, event);
}
