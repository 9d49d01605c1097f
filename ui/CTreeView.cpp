/*
 * Takes over from QTreeView the decisions on when a branch opens, what a key or click toggles and
 * how the branch area is painted. Qt's own expansion by the user is switched off in the
 * constructor; the key and mouse handlers call expand and collapse here, which first emit a signal
 * whose receivers can refuse. Mouse presses act on the branch area and releases on the check box,
 * both located with BranchAreaWidth. The item being edited is recorded in editIndex by edit, and
 * closeEditor and editorDestroyed clear it.
 */
#include "ui/CTreeView.h"

#include "foundation/ColorFontTables.h"
#include "ui/CItemDelegate.h"
#include "ui/CTableHeader.h"
#include "ui/CToolTip.h"
#include "ui/ItemDataRoles.h"
#include "ui/Appearance.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

CTreeView::CTreeView(QWidget* parent, bool sortingEnabled)
    : QTreeView(parent)
{
    dropMarkerRow = -1;
    auto* tableHeader = new CTableHeader(this);
    setHeader(tableHeader);
    tableHeader->setSectionsMovable(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setSortingEnabled(sortingEnabled);
    // Lets Qt measure one row and use that height for the rest, which holds only while the rows
    // are equally high.
    setUniformRowHeights(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setAutoScroll(false);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setIndentation(14);
    // A double click is an edit trigger here, so it must not expand the item as well.
    setExpandsOnDoubleClick(false);
    setFocusPolicy(Qt::StrongFocus);
    // The view does not take ownership of a delegate set on it; the parent passed here is what
    // deletes it.
    setItemDelegate(new CItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The standard tree never expands or collapses items on its own.
    setItemsExpandable(false);
}

// ---------------------------------------------------------------- Expansion

void CTreeView::expand(const QModelIndex& index)
{
    // Receivers answer by setting allow to false through the reference, so they must be connected
    // directly; a queued call would come too late. The signal goes out for an invalid index too.
    // QTreeView::expand is not virtual, so a call through a QTreeView pointer bypasses the
    // question.
    bool allow = true;
    emit AboutToExpand(index, allow);
    // Qt keeps the expanded state on column 0, so an index from another column is mapped to that
    // one first.
    if (allow && index.isValid())
        QTreeView::expand(index.sibling(index.row(), 0));
}

void CTreeView::collapse(const QModelIndex& index)
{
    bool allow = true;
    emit AboutToCollapse(index, allow);
    if (allow && index.isValid())
        QTreeView::collapse(index.sibling(index.row(), 0));
}

void CTreeView::ToggleExpansion(const QModelIndex& index)
{
    if (isExpanded(index.sibling(index.row(), 0)))
        collapse(index);
    else
        expand(index);
}

void CTreeView::ExpandTopLevel()
{
    if (!model())
        return;
    const int rows = model()->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex item = model()->index(row, 0, rootIndex());
        if (!item.data(EntryRowRole).toBool())
            expand(item);
    }
}

void CTreeView::SetTopLevelChecked(bool on)
{
    if (!model())
        return;
    const int rows = model()->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex item = model()->index(row, 1, rootIndex());
        // The index is invalid when the model has no column 1, and such rows are passed over.
        if (item.isValid() && !item.data(EntryRowRole).toBool())
            model()->setData(item, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

// ---------------------------------------------------------------- Editing

bool CTreeView::edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event)
{
    const bool opened = QTreeView::edit(index, trigger, event);
    // A persistent index follows the item when rows are inserted or removed above it. A refused
    // edit clears the old value.
    editIndex = opened ? QPersistentModelIndex(index) : QPersistentModelIndex();
    return opened;
}

void CTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base call because a hint to edit the next or previous item makes Qt call
    // edit from there, which sets editIndex anew; clearing afterwards would lose it.
    editIndex = QPersistentModelIndex();
    QTreeView::closeEditor(editor, hint);
}

void CTreeView::editorDestroyed(QObject* editor)
{
    editIndex = QPersistentModelIndex();
    QTreeView::editorDestroyed(editor);
}

// ---------------------------------------------------------------- Keys

void CTreeView::ToggleCheckState(QAbstractItemModel* itemModel, const QModelIndex& index)
{
    // Only state 0 turns into checked. A partially checked item (1) becomes unchecked, just like a
    // checked one (2).
    const int state = index.data(Qt::CheckStateRole).toInt();
    itemModel->setData(index, state == 0 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void CTreeView::ActivateRow(const QModelIndex& current)
{
    QHeaderView* head = header();
    const int columns = model()->columnCount(current.parent());
    // Walks the columns as they stand on screen, since the user can move them: if logical column 2
    // was dragged to the front, visual 0 yields 2 and that column is tried first. The search for
    // an editable column below goes by logical order.
    for (int visual = 0; visual < columns; ++visual) {
        const int column = head ? head->logicalIndex(visual) : visual;
        if (column < 0 || isColumnHidden(column))
            continue;
        const QModelIndex item = current.sibling(current.row(), column);
        if (item.flags() & Qt::ItemIsUserCheckable) {
            ToggleCheckState(model(), item);
            return;
        }
    }
    for (int column = 0; column < columns; ++column) {
        const QModelIndex item = current.sibling(current.row(), column);
        if (item.flags() & Qt::ItemIsEditable) {
            // AllEditTriggers makes Qt open the editor whatever triggers the view has set.
            edit(item, QAbstractItemView::AllEditTriggers, nullptr);
            return;
        }
    }
}

void CTreeView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (current.isValid() && model())
            ActivateRow(current);
        // Returning here keeps Qt's own handling of the key from acting on the row a second time.
        return;
    case Qt::Key_Left: {
        QScrollBar* bar = horizontalScrollBar();
        // Left scrolls back first and touches the tree only at the far left. At a scroll value of
        // 40 with a step of 20, two presses scroll and the third collapses or moves to the parent.
        if (bar->value() > 0) {
            bar->setValue(bar->value() - bar->singleStep());
            return;
        }
        if (!current.isValid())
            return;
        const QModelIndex item = current.sibling(current.row(), 0);
        // An item that is marked expanded but has no children counts as collapsed, so Left goes on
        // to its parent.
        if (isExpanded(item) && model()->index(0, 0, item).isValid()) {
            collapse(current);
            scrollTo(current, QAbstractItemView::EnsureVisible);
        } else if (current.parent().isValid()) {
            // The move to the parent happens even when its collapse is vetoed.
            const QModelIndex parent = current.parent();
            collapse(parent);
            setCurrentIndex(parent);
            scrollTo(parent, QAbstractItemView::EnsureVisible);
        }
        return;
    }
    case Qt::Key_Right:
        if (current.isValid())
            expand(current.sibling(current.row(), 0));
        // Unlike Left, Right still reaches QTreeView after the expansion, so the standard handling
        // of the key runs as well.
        break;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

// ---------------------------------------------------------------- Mouse and tool tips

int CTreeView::BranchAreaWidth(const QModelIndex& index) const
{
    // In viewport coordinates. With an indentation of 14 and no scrolling, a second-level item in
    // a leading column 0 gives 28. For a cell in a later column the result is that column's left
    // edge, which no point inside the cell lies left of, so the branch test in the press handler
    // fails there.
    return visualRect(index).left() - visualRect(rootIndex()).left();
}

// A change of check marks alone changes no row's height: the view repaints
// what it shows. Qt's own handling looks each changed row up among the rows
// shown, a search through all of them for a row inside a collapsed item, and
// a tree whose marks change below a row tells one change for the rows of
// each item there, many thousand on a large register tree.
void CTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // An empty role list means that anything may have changed, so it takes the full path through
    // Qt along with mixed lists.
    if (roles.size() == 1 && roles.first() == Qt::CheckStateRole) {
        if (isVisible())
            viewport()->update();
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

bool CTreeView::viewportEvent(QEvent* event)
{
    if (!event)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex item = indexAt(help->pos());
        CToolTip* tip = CToolTip::Instance();
        if (item.isValid()) {
            if (help->pos().x() <= BranchAreaWidth(item)) {
                tip->hide();
                return true;
            }
            // Reading the tool tip lets the model fill the rows.
            const QString title = item.data(Qt::ToolTipRole).toString();
            if (!title.isEmpty()) {
                // The title is set before the request, and the window reads it only when its timer
                // fires, even with a delay of 0. Items without a tool tip text fall through to
                // Cancel.
                tip->title = title;
                tip->RequestShow(help->globalPos(), 0);
                return true;
            }
        }
        tip->Cancel();
        break;
    }
    case QEvent::Leave:
        CToolTip::Instance()->Cancel();
        dropMarkerRow = -1;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex item = indexAt(pos);
        // Returning true keeps the press from QTreeView, so a click on the branch area neither
        // selects the row nor starts an edit. Double clicks are handled alike, so two quick clicks
        // toggle twice.
        if (item.isValid() && pos.x() < BranchAreaWidth(item)) {
            ToggleExpansion(item);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex item = indexAt(pos);
        if (item.isValid() && (item.flags() & Qt::ItemIsUserCheckable) && model()) {
            const int left = BranchAreaWidth(item);
            const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth);
            // The check box is taken to begin at the item's left edge. With left at 28 and an
            // indicator 16 wide, x from 29 to 43 toggles; releases elsewhere go on to QTreeView.
            if (pos.x() > left && pos.x() < left + width) {
                ToggleCheckState(model(), item);
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

// ---------------------------------------------------------------- Branch area

void CTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (indentation() == 0)
        return;
    painter->save();
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid())
        painter->fillRect(rect, background.value<QBrush>());
    const auto* delegate = qobject_cast<CItemDelegate*>(itemDelegate());
    // The delegate paints only the cells, so the grid line is continued here under the branch
    // area, unless a CItemDelegate has it turned off.
    if (!delegate || delegate->horizontalGridLines) {
        painter->setPen(GetApplicationColor(COLOR_TABLE_GRID_LINES));
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }
    const QVariant icon = index.data(BranchIconRole);
    // A branch pixmap takes precedence over the expand box, even for an item with children.
    if (icon.isValid()) {
        const QPoint centre(rect.right() - 7, (rect.top() + rect.bottom()) / 2);
        painter->drawPixmap(QRect(centre.x() - 6, centre.y() - 6, 12, 12), icon.value<QPixmap>());
    } else if (model() && model()->rowCount(index) > 0) {
        const int h = rect.height();
        const int g = int(h * 0.3);
        QRect box;
        // Both cases give a square with an even side. A row height of 20 gives g = 6 and a box of
        // 8 by 8; a height of 21 leaves 9, which is odd, and the box grows to 10 by 10.
        if ((h - 2 * g) % 2 != 0)
            box = QRect(QPoint(rect.right() - h + g, rect.top() + g - 1), QPoint(rect.right() - g, rect.bottom() - g));
        else
            box = QRect(QPoint(rect.right() - h + g, rect.top() + g),
                        QPoint(rect.right() - g - 1, rect.bottom() - g));
        // A box that would start left of the viewport is moved to x 0, for example by 3 from -3;
        // otherwise it shifts right by 1.
        box.translate(box.left() < 0 ? -box.left() : 1, 0);
        painter->setPen(Qt::black);
        painter->setBrush(Qt::transparent);
        PaintBoxFrame(box, painter, isExpanded(index.sibling(index.row(), 0)));
    }
    painter->restore();
}
