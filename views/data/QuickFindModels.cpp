// The quick find popup's filter and ranking proxy and its row delegate.
#include "views/data/CQuickFindWidget.h"

#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"

#include <QAbstractItemView>
#include <QPainter>

#include <climits>

// Filters and orders the candidate rows of the match list and paints the matched part of a row in
// another colour. Pattern, mode and row size come from the state shared with CQuickFindWidget, and
// matching goes through FindInRow throughout, so filtering, ranking and highlighting agree on what
// a match is. With an empty pattern, text mode shows no rows, while the other modes show all of
// them in ranked order.
bool CCompletionModel::filterAcceptsRow(int sourceRow, const QModelIndex& parent) const
{
    const CQuickFindWidget::Shared& state = CQuickFindWidget::State();
    if (state.pattern.pattern().isEmpty())
        return state.mode != QUICK_FIND_TEXT;
    const QString text = sourceModel()->index(sourceRow, 0, parent).data().toString();
    return FindInRow(state.pattern, text, 0, nullptr) >= 0;
}

bool CCompletionModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const CQuickFindWidget::Shared& state = CQuickFindWidget::State();
    if (state.mode == QUICK_FIND_TEXT)
        return left.row() < right.row();
    const QString a = left.data().toString();
    const QString b = right.data().toString();
    if (!state.caseSensitive) {
        // With case ignored, rows that match in the typed case rank first, by column, and INT_MAX
        // puts rows without such a match last. For the pattern "ab", "xab" gives 1 and "AB" gives
        // INT_MAX, so "xab" comes first.
        QRegularExpression exact = state.pattern;
        exact.setPatternOptions(exact.patternOptions() & ~QRegularExpression::CaseInsensitiveOption);
        const int pa = FindInRow(exact, a, 0, nullptr);
        const int pb = FindInRow(exact, b, 0, nullptr);
        const int ka = pa < 0 ? INT_MAX : pa;
        const int kb = pb < 0 ? INT_MAX : pb;
        if (ka != kb)
            return ka < kb;
    }
    return FindInRow(state.pattern, a, 0, nullptr) < FindInRow(state.pattern, b, 0, nullptr);
}

QSize CQuickFindWidgetItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return CQuickFindWidget::State().itemSize;
}

void CQuickFindWidgetItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QRect& rect, const QString& text) const
{
    QItemDelegate::drawDisplay(painter, option, rect, text);
    const CQuickFindWidget::Shared& state = CQuickFindWidget::State();
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view || state.pattern.pattern().isEmpty())
        return;
    const QModelIndex index = view->indexAt(rect.center());
    const bool current = view->visualRect(view->currentIndex()).intersects(rect);
    int start = 0;
    if (m_matchList) {
        if (current)
            return;
        const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model());
        // Filtering and sorting shift the proxy's rows, so the row is mapped back before
        // searchStarts is asked; without an entry the search starts at column 0.
        const int sourceRow = proxy && index.isValid() ? proxy->mapToSource(index).row() : -1;
        start = state.searchStarts.value(sourceRow, 0);
    } else {
        start = current ? std::max(0, state.currentMatchColumn) : 0;
    }
    int length = 0;
    // The start is capped at the text length, because a stored column may lie beyond the end of
    // this text.
    const int pos = FindInRow(state.pattern, text, std::min(start, int(text.size())), &length);
    if (pos < 0 || length <= 0)
        return;
    const QFontMetrics metrics(painter->font());
    QRect box = rect;
    // The match is painted over the text the base class drew, so its left edge is measured from
    // the text before it.
    box.setLeft(rect.left() + metrics.horizontalAdvance(text.left(pos)) + 3);
    box.setRight(box.left() + metrics.horizontalAdvance(text.mid(pos, length)) - 1);
    const bool selected = !m_matchList && current;
    painter->save();
    painter->fillRect(box, selected ? GetHighlightColor(true) : GetBaseColor());
    painter->setPen(selected ? GetHighlightedTextColor(true) : GetApplicationColor(COLOR_TABLE_FILTER_MATCH));
    painter->drawText(box, int(option.displayAlignment), text.mid(pos, length));
    painter->restore();
}
