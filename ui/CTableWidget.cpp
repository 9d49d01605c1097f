/*
 * Shows and navigates an item model by taking the viewport's paint, press and wheel events in
 * eventFilter and drawing the model's cells itself. The current row is the vertical bar's value
 * plus currentRowOffset, so moving the bar moves the current row too unless the offset is
 * corrected, as ScrollToRow does. Rows appear once both SetModel and SetFont were called, because
 * the row height starts at 0. ExportRows reads the same model in slices and processes events
 * between them, so the model can be destroyed while it runs.
 */
#include "ui/CTableWidget.h"

#include "commands/CommandDispatch.h"
#include "foundation/ColorFontTables.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "foundation/SaveFile.h"
#include "foundation/TextHelpers.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/CStatusBar.h"
#include "ui/CTableHeader.h"
#include "ui/ItemDataRoles.h"
#include "ui/WidgetHelpers.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

constexpr int kDefaultColumnWidth = 100;
constexpr int kCommandExportDataGraphs = 18;
constexpr int kCommandExportPowerGraphs = 19;
// How long an export runs between two passes of the event loop.
constexpr qint64 kExportSliceMs = 50;
// A path quoted in an export's error: enough to recognise the file.
constexpr qsizetype kExportQuotedPathLength = 160;

// One field of a comma-separated line (RFC 4180): quoted, with its quotes
// doubled, only when it holds a separator, a quote or a line break, so that
// plain fields are written as they are.
QByteArray CsvField(const QString& text)
{
    // Searching the UTF-8 bytes works because bytes of a multi-byte character are never equal to
    // an ASCII comma, quote or line break.
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    // Quotes are doubled before the outer pair is added, or that pair would be doubled as well:
    // a"b,c becomes "a""b,c".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

// An empty export text counts as none, so a model cannot use ExportTextRole to blank a cell whose
// display text is not empty.
QString CellExportText(const QAbstractItemModel* model, int row, int column)
{
    const QModelIndex index = model->index(row, column);
    QString text = model->data(index, ExportTextRole).toString();
    if (text.isEmpty())
        text = model->data(index, Qt::DisplayRole).toString();
    return text;
}

QString HeaderExportText(const QAbstractItemModel* model, int column)
{
    QString text = model->headerData(column, Qt::Horizontal, ExportTextRole).toString().trimmed();
    if (text.isEmpty())
        text = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
    return text;
}

} // namespace

CTableWidget::CTableWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tableWidget"));
    resize(400, 300);
    setFocusPolicy(Qt::WheelFocus);
    setWindowTitle(QStringLiteral("Table Widget"));

    ui.actionGotoTime = new QAction(GetIcon(QStringLiteral("clock-frame.png")), QStringLiteral("&Go To Time..."), this);
    ui.actionGotoTime->setObjectName(QStringLiteral("actionGotoTime"));
    ui.actionGotoTime->setToolTip(QStringLiteral("Go To Time"));
    ui.actionGotoTime->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    ui.actionExport = new QAction(GetIcon(QStringLiteral("drive-download.png")), QStringLiteral("&Export..."), this);
    ui.actionExport->setObjectName(QStringLiteral("actionExport"));
    ui.actionExport->setToolTip(QStringLiteral("Export"));

    ui.horizontalLayout = new QHBoxLayout(this);
    ui.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    ui.horizontalLayout->setSpacing(0);
    ui.horizontalLayout->setContentsMargins(0, 0, 0, 0);
    ui.table = new QTableWidget(this);
    ui.table->setObjectName(QStringLiteral("table"));
    ui.frameScrollbar = new QFrame(this);
    ui.frameScrollbar->setObjectName(QStringLiteral("frameScrollbar"));
    ui.frameScrollbar->setFocusPolicy(Qt::WheelFocus);
    ui.frameScrollbar->setFrameShape(QFrame::NoFrame);
    ui.frameScrollbar->setFrameShadow(QFrame::Raised);
    ui.verticalLayout = new QVBoxLayout(ui.frameScrollbar);
    ui.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui.verticalLayout->setSpacing(0);
    ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui.verticalScrollBar = new QScrollBar(Qt::Vertical, ui.frameScrollbar);
    ui.verticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
    ui.verticalLayout->addWidget(ui.verticalScrollBar);
    ui.horizontalLayout->addWidget(ui.table);
    ui.horizontalLayout->addWidget(ui.frameScrollbar);

    auto* header = new CTableHeader(ui.table);
    header->setSectionsMovable(true);
    header->setStretchLastSection(true);
    ui.table->setHorizontalHeader(header);
    ui.table->setSortingEnabled(true);
    ui.table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.table->setFrameShape(QFrame::NoFrame);
    ui.table->setFrameShadow(QFrame::Sunken);
    ui.table->setLineWidth(1);
    ui.table->setAutoScroll(false);
    ui.table->setAutoFillBackground(false);
    ui.table->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.table->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui.table->verticalHeader()->hide();
    // The table has no rows of its own to scroll; ui.verticalScrollBar beside it does the vertical
    // scrolling.
    ui.table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    addAction(ui.actionGotoTime);
    addAction(ui.actionExport);
    connect(ui.actionGotoTime, &QAction::triggered, this, &CTableWidget::OnActionGotoTimeTriggered);
    connect(ui.actionExport, &QAction::triggered, this, &CTableWidget::OnActionExportTriggered);
    connect(ui.verticalScrollBar, &QScrollBar::valueChanged, this, &CTableWidget::OnScrollbarValueChanged);
    connect(ui.table->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CTableWidget::OnScrollbarValueChanged);
    // Installed last, since eventFilter compares against ui.table's viewport and needs the table
    // to exist.
    ui.table->viewport()->installEventFilter(this);
    installEventFilter(this);
}

int CTableWidget::RowCount() const
{
    return model ? model->rowCount() : 0;
}

void CTableWidget::SetModel(QAbstractItemModel* newModel)
{
    // Without this the old model would go on triggering repaints, and its destruction would clear
    // the pointer to the new one. The model is not owned: it is neither deleted here nor given a
    // parent.
    if (model)
        disconnect(model, nullptr, this, nullptr);
    model = newModel;
    RebuildColumns();
    if (model) {
        connect(model, &QAbstractItemModel::dataChanged, this, &CTableWidget::OnDataChanged);
        connect(model, &QAbstractItemModel::modelReset, this, &CTableWidget::OnDataChanged);
        // Sample lists grow by inserting rows; the page follows on repaint.
        connect(model, &QAbstractItemModel::rowsInserted, this, &CTableWidget::OnDataChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CTableWidget::OnDataChanged);
        // Leaves no dangling pointer when the owner deletes the model first. ExportRows relies on
        // this to notice that its model went away while events were processed.
        connect(model, &QObject::destroyed, this, [this] { model = nullptr; });
    }
    ui.table->viewport()->update();
}

void CTableWidget::SetFont(const QFont& font)
{
    // The font given here decides the row height, while OnPaint draws with FONT_ITEM_VALUE, so the
    // two should agree in size. Until the first call the height is 0 and OnPaint only fills the
    // background.
    rowHeight = QFontMetrics(font).height() + 3;
    ui.table->viewport()->setFont(font);
    ResetColumnWidths();
    ui.table->viewport()->update();
}

void CTableWidget::UpdateHeaderFont()
{
    QHeaderView* header = ui.table->horizontalHeader();
    header->setFont(GetApplicationFont(FONT_TABLE_HEADER));
    header->setFixedHeight(GetLineHeight(FONT_TABLE_HEADER) + 7);
    ResetColumnWidths();
    ui.table->viewport()->update();
}

int CTableWidget::GetPageRowCount() const
{
    if (rowHeight <= 0 || !model)
        return 0;
    // Whole rows only, and no more than the model has: a viewport 410 high with rows of 20 gives
    // 20, or 5 for a model of 5 rows. Because of the second limit, rows minus page is never
    // negative in UpdateScrollRange.
    return std::min(ui.table->viewport()->height() / rowHeight, RowCount());
}

I64 CTableWidget::GetFirstVisibleRow() const
{
    return ui.verticalScrollBar->value();
}

I64 CTableWidget::GetCurrentRow() const
{
    // The offset starts at -1, which gives row -1 while the bar is at 0, so no row is highlighted
    // until one is chosen.
    return GetFirstVisibleRow() + currentRowOffset;
}

void CTableWidget::SetScrollValueQuietly(int value)
{
    // Switched-off updates serve as a flag that OnScrollbarValueChanged tests: it still repaints
    // but does not emit RowSelected. Blocking the bar's signals instead would lose the repaint
    // too.
    ui.verticalScrollBar->setUpdatesEnabled(false);
    ui.verticalScrollBar->setValue(value);
    ui.verticalScrollBar->setUpdatesEnabled(true);
}

void CTableWidget::UpdateScrollRange()
{
    const int rows = RowCount();
    const int page = GetPageRowCount();
    QScrollBar* bar = ui.verticalScrollBar;
    const int maximum = rows - page;
    if (bar->minimum() != 0 || bar->maximum() != maximum) {
        bar->setUpdatesEnabled(false);
        // Read before setRange changes the maximum. With 100 rows and a page of 20 the bar stands
        // at 80 when at the end; at 110 rows it moves to 90, and an unchanged offset of 19 takes
        // the current row from 99 to 109. A list that still fits its page has value and maximum 0,
        // so it counts as being at the end and is followed as it grows.
        const bool atEnd = bar->value() == bar->maximum();
        bar->setRange(0, maximum);
        if (atEnd)
            bar->setValue(maximum);
        bar->setUpdatesEnabled(true);
    }
    QScrollBar* horizontal = ui.table->horizontalScrollBar();
    // Keeps the vertical bar from reaching down beside the horizontal one when that is shown.
    const int bottom = horizontal->isVisible() ? horizontal->sizeHint().height() + 1 : 1;
    ui.frameScrollbar->setContentsMargins(0, 1, 0, bottom);
    ui.frameScrollbar->setVisible(rows != page);
}

// The rectangle of a cell, or of the whole row for a negative column. The corners are inclusive:
// with rows of 20, page row 2 covers 40 to 59. The last column in visual order, not in model
// order, is extended to the table's right edge.
QRect CTableWidget::GetCellRect(int pageRow, int column) const
{
    const int top = pageRow * rowHeight;
    const int bottom = (pageRow + 1) * rowHeight - 1;
    const int width = ui.table->width();
    if (column < 0)
        return QRect(QPoint(-1, top), QPoint(width - 1, bottom));
    // Positions in the viewport follow the horizontal scrolling and the
    // order the columns were moved into.
    const QHeaderView* header = ui.table->horizontalHeader();
    const int left = header->sectionViewportPosition(column);
    const int right = header->visualIndex(column) == header->count() - 1 ? width - 1
                                                                           : left + header->sectionSize(column) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Focus may sit on the widget, the table or its viewport; in each case the current row is painted
// as focused.
bool CTableWidget::HasFocusHere() const
{
    return hasFocus() || ui.table->hasFocus() || ui.table->viewport()->hasFocus();
}

// Has to run inside the viewport's paint event, which eventFilter passes on, because Qt allows a
// painter on a widget only then.
void CTableWidget::OnPaint()
{
    QWidget* viewport = ui.table->viewport();
    QPainter painter(viewport);
    painter.fillRect(viewport->rect(), GetBaseColor());
    painter.setFont(GetApplicationFont(FONT_ITEM_VALUE));
    // Must come before the first and current rows are read below: it may move the bar to follow a
    // grown list.
    UpdateScrollRange();
    painter.setBrush(Qt::transparent);
    if (rowHeight <= 0)
        return;

    const int rows = RowCount();
    const int page = GetPageRowCount();
    const I64 first = GetFirstVisibleRow();
    const I64 current = GetCurrentRow();
    const bool focused = HasFocusHere();
    const QColor grid = GetApplicationColor(COLOR_TABLE_GRID_LINES);
    const QColor window = GetWindowColor();
    const QColor selectedText = GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT);
    const QColor text = GetTextColor(true);
    const int columns = model ? model->columnCount() : 0;
    const QHeaderView* header = ui.table->horizontalHeader();
    // One row beyond the whole ones, to fill the strip left at the bottom: at a height of 410 and
    // rows of 20, page row 20 shows its upper 10 pixels. With a page of 0 the result is -1 and the
    // loop does not run.
    const int lastPageRow = page > 0 ? page : page - 1;

    for (int pageRow = 0; pageRow <= lastPageRow; ++pageRow) {
        const I64 row = first + pageRow;
        const QRect rowRect = GetCellRect(pageRow, -1);
        const bool isCurrent = row == current;
        if (isCurrent) {
            const QColor fill = focused ? GetApplicationColor(COLOR_SELECTION_HIGHLIGHT)
                                        : palette().color(QPalette::Inactive, QPalette::Highlight);
            // Stops one pixel short so that the grid line below keeps its own colour.
            painter.fillRect(rowRect.adjusted(0, 0, 0, -1), fill);
        }
        painter.setPen(grid);
        painter.drawLine(rowRect.bottomLeft(), rowRect.bottomRight());
        // Tested after the line is drawn, so the first row past the end still gets its bottom line
        // but no cells.
        if (!model || row >= rows)
            break;
        for (int column = 0; column < columns; ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QRect cell = GetCellRect(pageRow, column);
            // The separator changes colour on the current row so that it stands out from the
            // highlight.
            painter.setPen(isCurrent ? window : grid);
            painter.drawLine(cell.topRight(), cell.bottomRight());
            painter.setPen(isCurrent && focused ? selectedText : text);
            // Cells take their horizontal alignment from the column's header data; without one the
            // text is drawn at the left.
            const int alignment = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
            const Qt::Alignment horizontal = Qt::Alignment(alignment) & Qt::AlignHorizontal_Mask;
            const QString cellText = model->data(model->index(int(row), column), Qt::DisplayRole).toString();
            painter.drawText(cell.adjusted(4, 0, 0, 0), int(horizontal | Qt::AlignVCenter), cellText);
        }
    }
}

void CTableWidget::SetCurrentRow(I64 row, bool notify)
{
    const int rows = RowCount();
    // The order of the two limits matters for an empty model: the row is first raised to 0, then
    // lowered to rows - 1, which is -1.
    if (row < 0)
        row = 0;
    if (row >= rows)
        row = rows - 1;
    currentRowOffset = row - GetFirstVisibleRow();
    if (notify)
        emit RowSelected(U64(row));
    ui.table->viewport()->update();
}

// Moves the current row by delta while keeping it near the middle of the page. Before the middle,
// or near the end, the highlight moves; otherwise the view scrolls under it. With a page of 20,
// first row 100 and offset 10, one step down sets the bar to 101 and keeps the offset, so row 110
// becomes 111. The bar's valueChanged then emits RowSelected, which is why those branches return
// without calling SetCurrentRow.
void CTableWidget::MoveCurrentRow(I64 delta)
{
    if (delta == 0) {
        ui.table->viewport()->update();
        return;
    }
    QScrollBar* bar = ui.verticalScrollBar;
    const I64 first = bar->value();
    const I64 page = GetPageRowCount();
    I64 offset = currentRowOffset;
    if (delta < 0) {
        if (offset + delta < page / 2) {
            if (first + delta >= 0) {
                bar->setValue(int(first + delta));
                return;
            }
            bar->setValue(bar->minimum());
            offset = std::max<I64>(offset + delta, 0);
        } else {
            offset += delta;
        }
    } else {
        if (offset + delta > page / 2) {
            if (first + delta <= bar->maximum()) {
                bar->setValue(int(first + delta));
                return;
            }
            // Too little is left to scroll, so the offset takes up the rest. With 200 rows, a page
            // of 20, first row 175 and offset 10, a page down sets the bar to 180 and limits the
            // offset to 19, which is row 199. If the bar moves here, RowSelected is emitted for it
            // first (190) and then for the final row.
            bar->setValue(bar->maximum());
            offset = std::min<I64>(offset + delta, page - 1);
        } else {
            offset += delta;
        }
    }
    SetCurrentRow(bar->value() + offset, true);
    ui.table->viewport()->update();
}

void CTableWidget::OnKeyPressed(QKeyEvent* event)
{
    // Only raises a flag; ExportRows, whose event processing delivered this key, tests it before
    // its next row.
    if (event->key() == Qt::Key_Escape && m_exporting) {
        m_exportCancelled = true;
        return;
    }
    const int rows = RowCount();
    if (rows <= 0)
        return;
    const int page = GetPageRowCount();
    switch (event->key()) {
    // A step of the full row count reaches past either end, and MoveCurrentRow limits it to the
    // first or last row.
    case Qt::Key_Home: MoveCurrentRow(-rows); break;
    case Qt::Key_End: MoveCurrentRow(rows); break;
    case Qt::Key_Up: MoveCurrentRow(-1); break;
    case Qt::Key_Down: MoveCurrentRow(1); break;
    case Qt::Key_PageUp: MoveCurrentRow(-page); break;
    case Qt::Key_PageDown: MoveCurrentRow(page); break;
    default: break;
    }
}

void CTableWidget::OnMouseButtonPressed(QMouseEvent* event)
{
    if (rowHeight <= 0)
        return;
    // With rows of 20, a press at y 45 is page row 2. A press below the last row selects the last
    // row, since SetCurrentRow limits the number.
    OnViewportRowClicked(int(event->position().y()) / rowHeight);
}

void CTableWidget::OnViewportRowClicked(int pageRow)
{
    SetCurrentRow(pageRow + GetFirstVisibleRow(), true);
}

void CTableWidget::OnMouseWheelScrolled(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (delta.x() != 0 && delta.y() == 0) {
        QCoreApplication::sendEvent(ui.table->horizontalScrollBar(), event);
        return;
    }
    QScrollBar* bar = ui.verticalScrollBar;
    // At either end the bar cannot move any more, so the wheel moves the highlight instead. The
    // angle is used directly as a row count: a usual notch of 120 at the bottom, with a page of 20
    // and offset 10, gives min(130, 19) and so selects the last row.
    if ((delta.y() < 0 && bar->value() == bar->maximum()) || (delta.y() > 0 && bar->value() == bar->minimum())) {
        MoveCurrentRow(-delta.y());
        return;
    }
    QCoreApplication::sendEvent(bar, event);
}

// Repaints and passes the number on; the current row itself is not changed.
void CTableWidget::OnRowSelected(U64 row)
{
    ui.table->viewport()->update();
    emit RowSelected(row);
}

void CTableWidget::OnScrollbarValueChanged()
{
    ui.table->viewport()->update();
    // The current row moves with the bar, so listeners are told, except when SetScrollValueQuietly
    // or UpdateScrollRange moved it. The horizontal bar shares this slot, so the same row may be
    // announced again.
    if (ui.verticalScrollBar->updatesEnabled())
        emit RowSelected(U64(GetCurrentRow()));
}

void CTableWidget::ScrollToRow(I64 row)
{
    // The range is otherwise renewed only on painting; an old maximum would cut off the value set
    // below.
    UpdateScrollRange();
    const I64 rows = RowCount();
    const I64 page = GetPageRowCount();
    row = std::clamp<I64>(row, 0, std::max<I64>(rows - 1, 0));
    const I64 first = std::min(std::max<I64>(row - page / 2, 0), std::max<I64>(rows - page, 0));
    const I64 oldFirst = GetFirstVisibleRow();
    // Takes the bar's movement back out of the offset so that the current row number stays. With
    // 200 rows, a page of 20, first row 0 and offset 5, scrolling to row 100 makes 90 the first
    // row and the offset -85, still row 5. The highlight may thus lie outside the page.
    currentRowOffset += oldFirst - first;
    SetScrollValueQuietly(int(first));
    ui.table->viewport()->update();
}

// Gives the empty table the model's columns, because the header's sections supply the positions
// and widths that GetCellRect uses. Widths set by the user go back to the default.
void CTableWidget::RebuildColumns()
{
    ui.table->clear();
    ui.table->setRowCount(0);
    ui.table->setColumnCount(0);
    if (!model)
        return;
    const int columns = model->columnCount();
    ui.table->setColumnCount(columns);
    QStringList labels;
    for (int column = 0; column < columns; ++column)
        labels << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    ui.table->setHorizontalHeaderLabels(labels);
    ui.table->horizontalHeader()->setStretchLastSection(true);
    ResetColumnWidths();
}

void CTableWidget::ResetColumnWidths()
{
    for (int column = 0; column < ui.table->columnCount(); ++column)
        ui.table->setColumnWidth(column, kDefaultColumnWidth);
}

void CTableWidget::OnDataChanged()
{
    // Cells are read from the model on every paint, so a repaint is enough unless the number of
    // columns changed.
    if (model && model->columnCount() != ui.table->columnCount())
        RebuildColumns();
    ui.table->viewport()->update();
}

void CTableWidget::OnContextMenuRequested(QContextMenuEvent* event)
{
    const QPoint at = RowCount() > 0 ? event->globalPos() : QCursor::pos();
    auto* menu = new CPopupMenu(at);
    // These are the two actions added in the constructor and any that the owner added to the
    // widget.
    menu->AddActions(actions());
    menu->ExecMenu(at);
    delete menu;
}

void CTableWidget::OnActionGotoTimeTriggered()
{
    auto* dialog = new CInputDialog(this);
    dialog->SetTitle(QStringLiteral(" Go To Time"));
    dialog->ui.groupBox->setTitle(QStringLiteral("Time:"));
    dialog->ui.textEdit->setPlainText(QStringLiteral("e.g:    100s,      200.2ms,     106us,..."));
    dialog->ui.textEdit->setReadOnly(true);
    dialog->setWindowIcon(ui.actionGotoTime->icon());
    const QString input = dialog->GetText();
    delete dialog;
    if (input.isNull())
        return;

    // A plain number is seconds; anything else a time with its unit.
    bool plain = false;
    // The C locale makes the point the decimal separator whatever the user's settings; "1.5"
    // becomes 1500000 microseconds.
    const double seconds = QLocale::c().toDouble(input.trimmed(), &plain);
    const double plainUs = seconds * 1000000.0;
    // Converting a double outside the range of I64 is undefined, so the limits lie a little inside
    // it. Written as a negation, the test also rejects NaN, which fails every comparison.
    if (plain && !(plainUs > -9.0e18 && plainUs < 9.0e18)) {
        WriteLogError(QStringLiteral("Go To Time: input value out of bounds: ") + input);
        return;
    }
    I64 timeUs = plain ? I64(plainUs) : ParseTimeText(input) / 1000;
    // A negative time counts back from the value at row 0, column 1: -2 seconds with 10000000
    // there gives 8000000. If it is still negative after that, it is refused below.
    if (timeUs < 0 && model)
        timeUs += I64(model->data(model->index(0, 1), ValueRole).toULongLong());
    if (timeUs < 0 || !model) {
        WriteLogError(QStringLiteral("Go To Time: input value out of bounds: ") + input);
        return;
    }

    U64 target = 0;
    // A cast across to an unrelated base: it succeeds when the model's class also derives from
    // TimeRowLookup.
    if (const auto* lookup = dynamic_cast<const TimeRowLookup*>(model)) {
        target = lookup->GetRowOfTime(U64(timeUs));
    } else if (timeUs <= INT_MAX) {
        target = model->data(model->index(int(timeUs), TimeRowRole), TimeRowRole).toULongLong();
    } else {
        // A row-number lookup cannot carry this time; better no jump than a
        // jump to a wrong row.
        WriteLogError(QStringLiteral("Go To Time: input value out of bounds: ") + input);
        return;
    }
    const I64 row = I64(std::min<U64>(target, U64(INT_MAX)));
    // The bar goes first because SetCurrentRow computes its offset from the first visible row. The
    // target lands at the top of the page, or lower near the end: with 200 rows and a page of 20,
    // row 195 leaves the bar at 180 and the offset at 15.
    ui.verticalScrollBar->setValue(int(row));
    ui.table->horizontalScrollBar()->setValue(0);
    SetCurrentRow(row, true);
}

void CTableWidget::OnActionExportTriggered()
{
    const QString name = objectName();
    // The owner's object name selects the command, so renaming the window changes what is
    // exported. The name set in the constructor matches neither text, and the action then does
    // nothing.
    const int command = name.contains(QLatin1String("Power Sampling")) ? kCommandExportPowerGraphs
        : name.contains(QLatin1String("Data Sampling"))                ? kCommandExportDataGraphs
                                                                       : 0;
    if (command == 0)
        return;
    // One empty file name, the command's one argument: the command asks for
    // the file (and a list of another length would be a wrong count).
    ExecuteCommand(command, QString());
}

namespace {

// The catalogue's message with the file (a long one cut short, so that the
// reason still shows on its console line) and the system's reason.
QString ExportFailureText(const QString& fileName, const QString& reason)
{
    char text[DIAG_TEXT_SIZE];
    // One arg call with three strings replaces them in a single pass, so a file name that contains
    // %3 is left as it is.
    return QStringLiteral("%1: \"%2\" (%3)")
        .arg(QString::fromLatin1(DiagPlainMessageFormat(35, text, int(sizeof text))),
             ElidedText(fileName, kExportQuotedPathLength), reason);
}

} // namespace

bool CTableWidget::ExportRows(QString& fileName, const QString& title)
{
    if (!model)
        return false;
    // The window stays usable while an export runs; a second one waits for
    // the first to end.
    if (m_exporting) {
        WriteLogError(QStringLiteral("An export of this table is running already"));
        return false;
    }
    if (fileName.isEmpty()) {
        fileName = AskSaveFileName(this, GetMainWindowWidget(), title, exportPath,
                                   CsvFilesFilter() + QStringLiteral(";;") + AllFilesFilter(), false);
        if (fileName.isEmpty())
            return false;
    }
    CSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        WriteLogError(ExportFailureText(fileName, file.errorString()));
        return false;
    }
    // Remembered once the file could be opened, and offered to the next file dialog.
    exportPath = fileName;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Counted once: rows that arrive during the export are not added to it, and the total given to
    // onExportBegin stays right.
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (onExportBegin)
        onExportBegin(0, rows * columns, progressText);

    QByteArray line;
    for (int column = 0; column < columns; ++column) {
        if (column > 0)
            line += ',';
        line += CsvField(HeaderExportText(model, column));
    }
    line += '\n';
    file.write(line);
    m_exporting = true;
    // A cancel left from an earlier export would otherwise end this one before its first row.
    m_exportCancelled = false;
    // Events, the user's too, are processed between slices of rows: menus
    // and windows keep working, and Esc in the table cancels.
    QElapsedTimer slice;
    slice.start();
    // The model is tested again for each row and each cell, since the events processed below may
    // destroy it and the destroyed handler then clears the pointer.
    for (int row = 0; row < rows && model && !m_exportCancelled; ++row) {
        line.clear();
        for (int column = 0; column < columns && model; ++column) {
            if (column > 0)
                line += ',';
            line += CsvField(CellExportText(model, row, column));
            // Cells are numbered across the rows from 0: with 4 columns, column 3 of row 2 reports
            // 11, and the last cell reports the total minus 1.
            if (onExportProgress)
                onExportProgress(column + columns * row);
        }
        line += '\n';
        file.write(line);
        // Events are processed right after the first row, so that the progress display can appear
        // early, and then once a slice is used up. The timer restarts afterwards, so time spent on
        // events does not shorten the next slice.
        if (row == 0 || slice.hasExpired(kExportSliceMs)) {
            QCoreApplication::processEvents();
            slice.restart();
            // The status bar's Cancel, when the progress shown there offers it.
            const CStatusBar* bar = CStatusBar::Instance();
            if (bar->cancellable && bar->canceled)
                m_exportCancelled = true;
        }
    }
    m_exporting = false;
    // Copied because onExportEnd runs with m_exporting already false and could start another
    // export, which resets the member.
    const bool cancelled = m_exportCancelled;
    // The model may have gone while events were processed, or the user
    // cancelled: then the file would be cut short, so it is not written.
    const bool written = model && !cancelled && file.commit();
    if (!model || cancelled)
        file.cancelWriting();
    if (onExportEnd)
        onExportEnd();
    QApplication::restoreOverrideCursor();
    if (cancelled)
        WriteLogInfo(QStringLiteral("Export cancelled: ") + fileName);
    else if (!written)
        WriteLogError(ExportFailureText(fileName, file.errorString()));
    return written;
}

// Consuming press, paint and wheel events keeps the empty table from handling them itself. Key
// presses are acted on but passed on, so the widget's normal key handling still follows. The
// context menu is built here only under Qt::CustomContextMenu, and since the event is consumed,
// customContextMenuRequested is not emitted.
bool CTableWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.table->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::Paint:
            OnPaint();
            return true;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
            return true;
        default:
            return false;
        }
    }
    if (watched == this) {
        if (event->type() == QEvent::KeyPress) {
            OnKeyPressed(static_cast<QKeyEvent*>(event));
            return false;
        }
        if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu) {
            OnContextMenuRequested(static_cast<QContextMenuEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
