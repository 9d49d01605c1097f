/*
 * Paints the cells of an item view and looks after their editors. QItemDelegate does the basic
 * painting and calls back drawDisplay, drawDecoration and drawCheck, after which paint adds the
 * grid lines and the drop marker. Highlight ranges are stored under a key made from item key and
 * column; drawDisplay maps the painted cell to its source index to find them, so they appear only
 * when the view's model is the known sort and filter proxy. Editors made here raise a flag shared
 * by all delegates, and report text changes and menu requests through signals.
 */
#include "ui/CItemDelegate.h"

#include "foundation/ColorFontTables.h"
#include "foundation/SourceScanner.h"
#include "ui/CModelViewWindow.h"
#include "ui/CTreeView.h"
#include "ui/ColorPreference.h"
#include "ui/Appearance.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStyle>

bool CItemDelegate::itemEditorOpen = false;

namespace {

// Climbs from the view's parent to the nearest CWindow and stops there. The result is null if that
// window is a top-level one or of another kind, even when a matching window lies further up.
CModelViewWindow* WindowOfView(QWidget* view)
{
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(w)) {
            if (window->isWindow())
                return nullptr;
            return qobject_cast<CModelViewWindow*>(window);
        }
    }
    return nullptr;
}

// Models may give a colour role as a brush or as a colour. An empty value gives an invalid colour,
// which callers test for.
QColor ColorOf(const QVariant& value)
{
    if (value.canConvert<QBrush>() && value.userType() == QMetaType::QBrush)
        return value.value<QBrush>().color();
    return value.value<QColor>();
}

} // namespace

CItemDelegate::CItemDelegate(QObject* viewObject)
    : QItemDelegate(viewObject)
    , view(qobject_cast<QAbstractItemView*>(viewObject))
{
    // With a parent object that is not an item view, view stays null and paint draws nothing.
    if (view) {
        proxyModel = qobject_cast<QSortFilterProxyModel*>(view->model());
        window = WindowOfView(view);
    }
    connect(this, &QAbstractItemDelegate::closeEditor, this, &CItemDelegate::OnEditorClosed);
}

// ---------------------------------------------------------------- Extras

I64 CItemDelegate::CellKey(const QModelIndex& index)
{
    // Item key 10 in column 2 gives 310 + 2 + 22103 = 22415. Unsigned arithmetic wraps without
    // undefined behaviour; the casts then turn results from 2^31 up into negative keys, so
    // 3100022103 becomes -1194945193.
    const U32 key = index.data(ItemKeyRole).toUInt() * 31u + U32(index.column()) + 22103u;
    return I64(I32(key));
}

// The view can be given another model after the delegate was made. Adding extras looks the proxy
// up again, since drawDisplay cannot map a cell to its source through an outdated one.
void CItemDelegate::RefreshProxyModel()
{
    proxyModel = view ? qobject_cast<QSortFilterProxyModel*>(view->model()) : nullptr;
}

// Extras pile up: adding a range twice stores it twice. The index must yield the same item key and
// column as the source index that drawDisplay uses for the lookup. Invalid indexes are ignored.
void CItemDelegate::AddCellExtra(const QModelIndex& index, const CellExtra& extra)
{
    RefreshProxyModel();
    if (index.isValid())
        cellExtras.insert(CellKey(index), extra);
}

// Adds to the extras the cell already has; ClearCellExtras has to come first if they are to be
// replaced, and it empties all cells.
void CItemDelegate::SetCellExtras(const QModelIndex& index, const QList<CellExtra>& extras)
{
    RefreshProxyModel();
    if (!index.isValid())
        return;
    for (const CellExtra& extra : extras)
        cellExtras.insert(CellKey(index), extra);
}

void CItemDelegate::ClearCellExtras()
{
    cellExtras.clear();
}

QList<CellExtra> CItemDelegate::CellExtrasOf(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    // The hash returns the latest insertion first, so where ranges overlap, the one added earliest
    // is painted last and stays on top.
    return cellExtras.values(CellKey(sourceIndex));
}

QColor CItemDelegate::ItemColor(const QModelIndex& sourceIndex, bool background) const
{
    if (!window)
        return {};
    return background ? window->GetItemBackgroundColor(sourceIndex) : window->GetItemTextColor(sourceIndex);
}

// Language 0 is the value for columns without an entry and turns syntax colouring off for the
// column.
void CItemDelegate::SetColumnLanguage(int column, int language)
{
    columnLanguages.insert(column, language);
}

// ---------------------------------------------------------------- Painting

void CItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!view || !view->model())
        return;
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    opt.showDecorationSelected = false;
    opt.decorationPosition = QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    QItemDelegate::paint(painter, opt, index);

    // The lines are drawn after the base painting, which would otherwise cover them with the cell
    // background.
    const QRect r = view->visualRect(index);
    painter->save();
    painter->setBrush(Qt::NoBrush);
    const QColor grid = GetApplicationColor(COLOR_TABLE_GRID_LINES);
    if (verticalGridLines) {
        painter->setPen(gridColor.isValid() ? gridColor.lighter(210) : grid);
        painter->drawLine(r.right(), r.top() - 1, r.right(), r.bottom() - 1);
    }
    if (horizontalGridLines) {
        painter->setPen(gridColor.isValid() ? gridColor : grid);
        painter->drawLine(r.left(), r.top() - 1, r.right(), r.top() - 1);
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
    const auto* tree = qobject_cast<const CTreeView*>(view.data());
    // Only top-level rows can carry the marker, because row numbers start again under each parent.
    // Two adjacent lines make it two pixels thick.
    if (tree && !index.parent().isValid() && index.row() == tree->dropMarkerRow) {
        painter->setPen(QColor(Qt::green));
        painter->drawLine(r.left(), r.top() - 1, r.right(), r.top() - 1);
        painter->drawLine(r.left(), r.top(), r.right(), r.top());
    }
    painter->restore();
}

// Only right-aligned text gets its margin here; for left-aligned text the caller has already moved
// the rectangle. Passing "enabled" and NoRole makes the style use the pen colour set here instead
// of one from the palette.
void CItemDelegate::DrawText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                             const QString& text, const QColor& colour) const
{
    QRect box = rect;
    int alignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (option.displayAlignment & Qt::AlignRight) {
        alignment = Qt::AlignRight | Qt::AlignVCenter;
        box.setRight(box.right() - textMargin);
    }
    painter->setPen(colour);
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawItemText(painter, box, alignment, option.palette, true, text, QPalette::NoRole);
}

void CItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                const QString& text) const
{
    painter->save();
    painter->setFont(option.font);
    painter->setClipRect(rect, Qt::IntersectClip);
    // This callback receives no index, so the cell is found again from the position of its text
    // rectangle.
    const QModelIndex cell = view ? view->indexAt(rect.topLeft()) : QModelIndex();
    const QModelIndex source = proxyModel && cell.isValid() && cell.model() == proxyModel.data()
        ? proxyModel->mapToSource(cell)
        : QModelIndex();
    const QColor textColour = option.palette.color(QPalette::Text);
    const QColor background = ColorOf(cell.data(Qt::BackgroundRole));
    // A cell counts as selected when its model background equals the highlight colour; the state
    // flag of the option is not asked.
    const bool selected = cell.isValid() && background.isValid()
        && background.rgb() == GetApplicationColor(COLOR_SELECTION_HIGHLIGHT).rgb();
    const QFontMetrics metrics(option.font);

    const int language = columnLanguages.value(cell.column(), 0);
    // Only nearly black text is syntax coloured, so that a colour the model has given to a cell is
    // not lost.
    const bool dark = textColour.red() < 10 && textColour.green() < 10 && textColour.blue() < 10;
    if (syntaxColouring && language != 0 && dark && !selected) {
        QList<TokenRange> ranges;
        QList<SyntaxTokenKind> kinds;
        TokenizeSourceLine(language, 0, text, ranges, kinds, nullptr);
        // Only text inside a range is drawn in this branch, so characters that no range covers
        // would be missing from the cell.
        FillRangeGaps(ranges, kinds, int(text.size()));
        for (int i = 0; i < ranges.size(); ++i) {
            const TokenRange& range = ranges[i];
            // The 4 equals the default textMargin, which keeps the ranges in line with plain text.
            // With the cell text at 100 and 30 pixels of text before the range, it starts at 134.
            const int left = rect.left() + metrics.horizontalAdvance(text.left(range.start)) + 4;
            const QRect box(left, rect.top(), rect.right() - left + 1, rect.height());
            const int kind = i < kinds.size() ? int(kinds[i]) : 0;
            DrawText(painter, option, box, text.mid(range.start, range.length), GetColorPreference(kind));
        }
    } else {
        const QRect box = rect.adjusted(textMargin, 0, 0, 0);
        DrawText(painter, option, box, text,
                 selected ? GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT) : textColour);
    }

    // Extras are drawn over the finished text. With the cell at 100, w1 = 21 and w2 = 14, the box
    // spans 125 to 138. The background is filled first so that the earlier drawing does not show
    // at the edges of the coloured letters.
    if (!selected && source.isValid()) {
        for (const CellExtra& extra : CellExtrasOf(source)) {
            const int w1 = metrics.horizontalAdvance(text.left(extra.start));
            const QString part = text.mid(extra.start, extra.length);
            const int w2 = metrics.horizontalAdvance(part);
            const int left = rect.left() + w1 + 4;
            const QRect box(QPoint(left, rect.top()), QPoint(left + w2 - 1, rect.bottom()));
            if (background.isValid())
                painter->fillRect(box, background);
            painter->setPen(QColor::fromRgb(extra.color));
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, part);
        }
    }
    painter->restore();
}

void CItemDelegate::drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                   const QPixmap& pixmap) const
{
    QStyleOptionViewItem opt(option);
    // Without the selected state the base class draws the icon in its normal colours.
    opt.state &= ~QStyle::State_Selected;
    opt.showDecorationSelected = false;
    QItemDelegate::drawDecoration(painter, opt, rect, pixmap);
}

void CItemDelegate::drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const {}

// paint sets the decoration position to Left, so the box moves 5 pixels left. editorEvent shifts
// its rectangle by the same 5; change both together, or clicks will miss the drawn box.
void CItemDelegate::drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                              Qt::CheckState state) const
{
    QRect moved = rect;
    if (option.decorationPosition == QStyleOptionViewItem::Left)
        moved.translate(-5, 0);
    else
        moved.translate(rect.width() - option.decorationSize.width() - 5, 0);
    QItemDelegate::drawCheck(painter, option, moved, state);
}

bool CItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (index.isValid() && (index.flags() & Qt::ItemIsUserCheckable)) {
        QStyleOptionViewItem opt(option);
        opt.rect.translate(-5, 0);
        return QItemDelegate::editorEvent(event, model, opt, index);
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}

// ---------------------------------------------------------------- Editors

QWidget* CItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QWidget* editor = QItemDelegate::createEditor(parent, option, index);
    if (!editor)
        return nullptr;
    // Set only once an editor really exists, since OnEditorClosed would not run to clear it
    // otherwise.
    itemEditorOpen = true;
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // This method is const, but connecting to the delegate's own slot and signal needs a
        // non-const receiver.
        auto* self = const_cast<CItemDelegate*>(this);
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QLineEdit::customContextMenuRequested, self, &CItemDelegate::OnEditorContextMenuRequested);
        connect(edit, &QLineEdit::textChanged, self, &CItemDelegate::editorTextChanged);
    }
    return editor;
}

void CItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The view hands every change of an edited item to its editor: a value
    // read while the user types would replace the typed text, and Return
    // would then write the old value, or a "not read" mark.
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && edit->isModified())
        return;
    // Filling a line edit through setText clears its modified flag and typing sets it, so
    // refreshes keep reaching the editor until the user's first change.
    QItemDelegate::setEditorData(editor, index);
}

// The caller owns the standard menu, and exec returns only when it has closed, so it can be
// deleted right after. An empty menu is not shown but still counts as handled.
bool CItemDelegate::ShowEditorContextMenu(QLineEdit* edit, const QPoint& pos)
{
    if (!edit)
        return false;
    QMenu* menu = edit->createStandardContextMenu();
    if (menu && !menu->isEmpty())
        menu->exec(edit->mapToGlobal(pos));
    delete menu;
    return true;
}

// sender() names the editor only when the slot runs through a signal. On a direct call edit is
// null, and the request is passed on with a null editor.
void CItemDelegate::OnEditorContextMenuRequested(const QPoint& pos)
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!ShowEditorContextMenu(edit, pos))
        emit editorContextMenuRequested(edit, pos);
}

void CItemDelegate::OnEditorClosed()
{
    itemEditorOpen = false;
}
