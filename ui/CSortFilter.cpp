/*
 * Sits between a table model and its tree view, hiding top-level rows that fail a column filter
 * and ordering the rest. SetFilterText turns the typed text into a stored entry, with a number
 * range for numeric columns, and has the rows tested again; each test matches cell text or
 * compares cell values with the range, and text hits are left in the view's delegate as
 * highlights. Sorting picks a rule by the source model's object name, and the rules end in shared
 * text and number comparisons. Column flags and row roles supplied by the source model steer both
 * halves. Qt asks for a descending sort with the two operands swapped, which the rules with a
 * fixed order depend on.
 */
#include "ui/CSortFilter.h"

#include "foundation/ColorFontTables.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "symbols/CSymbol.h"
#include "ui/AppColors.h"
#include "ui/CItemDelegate.h"
#include "ui/CModelViewWindow.h"
#include "ui/CTableModel.h"
#include "ui/ItemDataRoles.h"

#include <QTreeView>

#include <cmath>
#include <limits>

namespace {

// Doubles closer than this count as equal (1e-15 in single precision).
constexpr double kDoubleTolerance = double(1e-15f);
// The step of "greater than" and "less than" in a floating-point column.
constexpr double kFloatStep = 1.0 / 8388608.0; // 2^-23
constexpr U32 kSymbolRootFlag = 0x400;
constexpr I32 kArrayTypeTag = 1;

bool IsFloatColumn(int flags)
{
    return (flags & COLUMN_FLOAT) != 0;
}

// Integers are carried as doubles too, exact up to 2^53. The value counts only when the result is
// true.
bool ReadFilterNumber(const QString& text, bool isFloat, int base, double* value)
{
    bool ok = false;
    if (isFloat)
        *value = ParseDoubleText(text, 0, &ok);
    else
        *value = double(ParseIntegerText(text, base, &ok));
    return ok;
}

bool IsDoubleVariant(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::Double || type == QMetaType::Float;
}

const CSymbol* SymbolOf(const QModelIndex& index)
{
    // Valid only for indexes of a model that stores CSymbol pointers in them; SymbolsRule is the
    // one user.
    return static_cast<const CSymbol*>(index.internalPointer());
}

} // namespace

// While no reader is set, FunctionsRule orders text columns by their text alone.
CSortFilter::FunctionRecordReader CSortFilter::functionRecordReader = nullptr;

// ---------------------------------------------------------------- Filter texts

int ParseFilterOperator(const QString& text, int* position, int* length)
{
    // The order of the table matters: "<=" and ">=" come before "<" and ">", or "<=5" would be
    // read as "<" with the operand "=5". The dash is tried first, so a text containing one
    // anywhere is taken as a range.
    static const struct {
        const char* text;
        int kind;
    } operators[] = {{"-", FILTER_OP_RANGE}, {"<=", FILTER_OP_LE}, {">=", FILTER_OP_GE},
                     {">", FILTER_OP_GT},    {"<", FILTER_OP_LT}};
    for (const auto& op : operators) {
        // Searches the whole text, not just its start: "10-20" gives position 2 and length 1, and
        // the caller cuts the operands out around them.
        const qsizetype at = text.indexOf(QLatin1String(op.text));
        if (at >= 0) {
            *position = int(at);
            *length = int(qstrlen(op.text));
            return op.kind;
        }
    }
    *position = -1;
    *length = 0;
    return FILTER_OP_NUMBER;
}

// Returns where the hit starts in the cell, or -1, with its length for the highlight. A star at
// both ends or at neither means "contains", a star in front means "ends with" and one behind means
// "starts with". "*.c" in "main.c" gives start 4 and length 2.
int MatchFilterText(const QString& cellText, const QString& filterText, int* length)
{
    const QLatin1Char star('*');
    const qsizetype n = filterText.size();
    const bool leading = filterText.startsWith(star);
    // A lone "*" counts as a leading star only; taken as both, it would make the length n - 2
    // negative.
    const bool trailing = n > 1 && filterText.endsWith(star);
    *length = 0;
    if (leading && trailing) {
        const qsizetype at = cellText.indexOf(filterText.mid(1, n - 2), 0, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        *length = int(n - 2);
        return int(at);
    }
    if (leading) {
        if (!cellText.endsWith(filterText.mid(1), Qt::CaseInsensitive))
            return -1;
        *length = int(n - 1);
        return int(cellText.size() - (n - 1));
    }
    if (trailing) {
        if (!cellText.startsWith(filterText.left(n - 1), Qt::CaseInsensitive))
            return -1;
        *length = int(n - 1);
        return 0;
    }
    // A star in the middle has no special meaning and is searched for as it stands.
    const qsizetype at = cellText.indexOf(filterText, 0, Qt::CaseInsensitive);
    if (at < 0)
        return -1;
    *length = int(n);
    return int(at);
}

// Turns a filter text into inclusive bounds, which are written only when the result is true. In an
// integer column ">10" gives 11 up to the largest value, and "10-20" gives 10 and 20.
bool ParseFilterRange(const QString& text, int columnFlags, int base, double* minimum, double* maximum)
{
    const bool isFloat = IsFloatColumn(columnFlags);
    int position = -1;
    int length = 0;
    const int kind = ParseFilterOperator(text, &position, &length);
    // For a range this is the upper bound, the part after the dash; the lower one is read in its
    // own case below.
    const QString operand = (kind == FILTER_OP_NUMBER ? text : text.mid(position + length)).trimmed();
    double v = 0;
    if (!ReadFilterNumber(operand, isFloat, base, &v))
        return false;

    const double largest = isFloat ? std::numeric_limits<double>::max() : double(std::numeric_limits<I64>::max());
    const double smallest = isFloat ? std::numeric_limits<double>::lowest() : double(std::numeric_limits<I64>::min());
    // Both bounds are inclusive in CellInRange, so the strict operators move theirs by one step: 1
    // for integers, 2^-23 for floating-point columns.
    const double step = isFloat ? kFloatStep : 1.0;
    switch (kind) {
    case FILTER_OP_NUMBER:
        *minimum = v;
        *maximum = v;
        return true;
    // The bounds are stored as typed, without swapping: "20-10" is accepted but no number lies in
    // it.
    case FILTER_OP_RANGE: {
        double low = 0;
        if (!ReadFilterNumber(text.left(position).trimmed(), isFloat, base, &low))
            return false;
        *minimum = low;
        *maximum = v;
        return true;
    }
    case FILTER_OP_GE:
        *minimum = v;
        *maximum = largest;
        return true;
    case FILTER_OP_LE:
        *minimum = smallest;
        *maximum = v;
        return true;
    case FILTER_OP_GT:
        *minimum = v + step;
        *maximum = largest;
        return true;
    case FILTER_OP_LT:
        *minimum = smallest;
        *maximum = v - step;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- Construction

CSortFilter::CSortFilter(QTreeView* treeView, CTableModel* model)
    : QSortFilterProxyModel(model)
    , view(treeView)
    , sourceTableModel(model)
{
}

QVariant CSortFilter::data(const QModelIndex& index, int role) const
{
    // The view asks every item it paints for its background: the cheapest
    // place to learn which items are on screen and need data.
    if (role == Qt::BackgroundRole && index.isValid()) {
        auto* source = qobject_cast<CTableModel*>(sourceModel());
        // Without a window to ask, items are painted without requesting data. The window and the
        // table model both work on source indexes, hence the mapping first.
        if (source && window) {
            const QModelIndex sourceIndex = mapToSource(index);
            if (window->IsItemUpdateRequired(sourceIndex))
                source->UpdateItem(sourceIndex);
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

// ---------------------------------------------------------------- Filters

QString CSortFilter::GetFilterText(int column) const
{
    const auto it = filters.constFind(column);
    // "*" stands for no filter everywhere in this class, so callers never get an empty text.
    if (it == filters.constEnd() || it->text.isEmpty())
        return QStringLiteral("*");
    return it->text;
}

FilterEntry CSortFilter::GetFilterEntry(int column) const
{
    const auto it = filters.constFind(column);
    if (it != filters.constEnd())
        return *it;
    // A column without a filter gets an entry built from its header data. hasRange says only that
    // the column is numeric here; GetFilterRange reads the stored filters itself and never reports
    // this entry.
    FilterEntry entry;
    entry.columnFlags = GetColumnFlags(column);
    entry.base = GetColumnDisplayFormat(column);
    entry.hasRange = (entry.columnFlags & COLUMN_NUMERIC) ? 1 : 0;
    entry.text = QStringLiteral("*");
    return entry;
}

bool CSortFilter::GetFilterRange(int column, double& minimum, double& maximum) const
{
    const auto it = filters.constFind(column);
    // Leaves the caller's two values untouched when the column has no usable range.
    if (it == filters.constEnd() || !it->valid || it->hasRange != 1)
        return false;
    minimum = it->minimum;
    maximum = it->maximum;
    return true;
}

void CSortFilter::SetFilterText(int column, QString text)
{
    if (text.isEmpty())
        text = QStringLiteral("*");
    // An unchanged text stops here, which saves testing and sorting all rows again.
    if (text == GetFilterText(column))
        return;
    // Only real filters are stored; going back to "*" removes the entry.
    if (text == QLatin1String("*")) {
        filters.remove(column);
    } else {
        FilterEntry entry;
        entry.valid = true;
        entry.text = text;
        // Flags and base are fixed at this moment; a later change of the column's header data does
        // not reach a stored filter.
        entry.columnFlags = GetColumnFlags(column);
        entry.base = GetColumnDisplayFormat(column);
        // Only a successful parse sets hasRange to 1 here, and CellInRange refuses cells without
        // it. An unreadable number in a numeric column therefore matches no value instead of all.
        if (entry.columnFlags & (COLUMN_FLOAT | COLUMN_NUMERIC)) {
            if (ParseFilterRange(text, entry.columnFlags, entry.base, &entry.minimum, &entry.maximum))
                entry.hasRange = 1;
            else
                entry.minimum = entry.maximum = 0;
        }
        filters.insert(column, entry);
    }
    ApplyFilters();
}

void CSortFilter::ApplyFilters()
{
    if (view) {
        // The old highlights have to go before the rows are tested again, because that test adds
        // the new ones.
        if (auto* delegate = qobject_cast<CItemDelegate*>(view->itemDelegate()))
            delegate->ClearCellExtras();
    }
    invalidateFilter();
    sort(sortColumn(), sortOrder());
}

bool CSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return RowMatchesFilters(sourceRow, sourceParent);
}

// Prefers the raw value of the cell and parses its shown text only when there is none. With bounds
// 16 and 32, a hex column showing "1F" reads as 31 and passes; a text that is no number fails.
bool CSortFilter::CellInRange(const QModelIndex& cell, const FilterEntry& entry, int flags) const
{
    if (entry.hasRange != 1)
        return false;
    const bool isFloat = IsFloatColumn(flags);
    double number = 0;
    const QVariant value = cell.data(ValueRole);
    if (value.isValid()) {
        number = isFloat ? value.toDouble() : double(value.toLongLong());
    } else {
        const QString text = cell.data(Qt::DisplayRole).toString();
        bool ok = false;
        if (isFloat)
            number = ParseDoubleText(text, 0, &ok);
        else
            number = double(ParseIntegerText(text, (flags & COLUMN_HEX) ? 16 : 10, &ok));
        if (!ok)
            return false;
    }
    return number >= entry.minimum && number <= entry.maximum;
}

// A row must pass the filter of every column that has one. Entry rows and columns that are neither
// text nor numeric are passed over.
bool CSortFilter::RowMatchesFilters(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    // Without a source model or view every row is hidden.
    if (!source || !view)
        return false;
    // Only top-level rows are tested; children are accepted and show or vanish with their parent.
    if (sourceParent.isValid())
        return true;
    auto* delegate = qobject_cast<CItemDelegate*>(view->itemDelegate());
    // A model may change its columns while it is asked: the count is read
    // again for every column.
    for (int column = 0; column < source->columnCount(QModelIndex()); ++column) {
        const QString filterText = GetFilterText(column);
        if (filterText.isEmpty() || filterText == QLatin1String("*"))
            continue;
        const QModelIndex cell = source->index(sourceRow, column, sourceParent);
        const QVariant entryRow = cell.data(EntryRowRole);
        // Rows that the model marks as entry rows stay visible whatever the filter says.
        if (entryRow.isValid() && entryRow.toBool())
            continue;
        const FilterEntry entry = filters.value(column);
        const int flags = entry.columnFlags;
        // The text flag is looked at first, so a column with both flags is matched as text and its
        // range is not used.
        if (flags & COLUMN_TEXT) {
            int length = 0;
            const int at = MatchFilterText(cell.data(Qt::DisplayRole).toString(), filterText, &length);
            if (at < 0)
                return false;
            // Testing a row has this side effect on the delegate, and the highlight stays even
            // when a later column turns the row down. It is stored under the source index, not the
            // proxy's.
            if (delegate) {
                CellExtra extra;
                extra.start = at;
                extra.length = length;
                extra.color = GetApplicationColor(COLOR_TABLE_FILTER_MATCH).rgba();
                // The row is tested again at every change of its data: the
                // highlight is kept once, not once per test.
                bool known = false;
                for (const CellExtra& e : delegate->CellExtrasOf(cell))
                    known = known || (e.start == extra.start && e.length == extra.length && e.color == extra.color);
                if (!known)
                    delegate->AddCellExtra(cell, extra);
            }
            continue;
        }
        if (!(flags & COLUMN_NUMERIC))
            continue;
        if (!CellInRange(cell, entry, flags))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- Column facts

int CSortFilter::GetColumnFlags(int column) const
{
    const QAbstractItemModel* source = sourceModel();
    // Without a source the columns count as text; a header that supplies no flags reads as 0,
    // which the rules also compare as text.
    if (!source)
        return COLUMN_TEXT;
    return source->headerData(column, Qt::Horizontal, ColumnFlagsRole).toInt();
}

int CSortFilter::GetColumnDisplayFormat(int column) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return 0;
    return source->headerData(column, Qt::Horizontal, DisplayFormatRole).toInt();
}

bool CSortFilter::IsEntryRow(const QModelIndex& index) const
{
    return index.isValid() && index.data(EntryRowRole).toBool();
}

// ---------------------------------------------------------------- Sorting

bool CSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!view)
        return QSortFilterProxyModel::lessThan(left, right);
    // With sorting switched off, the rows keep the order of the source model.
    if (!view->isSortingEnabled())
        return left.row() < right.row();

    const bool ascending = sortOrder() == Qt::AscendingOrder;
    const bool leftEntry = IsEntryRow(left);
    const bool rightEntry = IsEntryRow(right);
    // Keeps the entry row last in both orders. Ascending, an ordinary left row comes before an
    // entry row on the right; descending, the operands arrive swapped, so an entry row on the left
    // has to give true for the same result.
    if (leftEntry != rightEntry)
        return (rightEntry && ascending) || (leftEntry && !ascending);

    const QAbstractItemModel* source = sourceModel();
    // The object name is the only link between a model and its rule: a model with another name is
    // sorted by DefaultRule.
    const QString name = source ? source->objectName() : QString();
    if (name == QLatin1String("SymbolsDataModel"))
        return SymbolsRule(left, right);
    if (name == QLatin1String("FunctionsDataModel"))
        return FunctionsRule(left, right);
    if (name == QLatin1String("SrcFilesDataModel"))
        return SourceFilesRule(left, right);
    if (name == QLatin1String("CodeProfileDataModel"))
        return CodeProfileRule(left, right);
    if (name == QLatin1String("CallStackDataModel")) {
        // The frames keep stack order whatever the column and order: the
        // descending sort asks with its operands swapped, so the answer
        // follows the order to leave the rows where they are.
        const bool bottomUp = SysVarValue(SysVarAt(PREF_CALLSTACK_LAYOUT)) == 1;
        const bool before = bottomUp ? right.row() < left.row() : left.row() < right.row();
        // With rows 1 and 2 in a descending sort, left is 2 and right is 1: before is false, the
        // answer is true and row 1 stays first. The last test gives false for a row compared with
        // itself, as a sort requires.
        return ascending ? before : !before && left.row() != right.row();
    }
    return DefaultRule(left, right);
}

// Puts the marked row on top in both orders; callers use it when exactly one of the two is marked.
// Ascending, a marked left row gives true; descending, the operands are swapped, so a marked right
// row does.
bool CSortFilter::FirstInBothOrders(bool leftFirst, bool rightFirst) const
{
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    return (leftFirst && ascending) || (rightFirst && !ascending);
}

bool CSortFilter::CompareText(const QModelIndex& left, const QModelIndex& right) const
{
    const QString l = left.data(Qt::DisplayRole).toString();
    const QString r = right.data(Qt::DisplayRole).toString();
    // Asks whether the right text is greater, which is the same as left before right: "alpha"
    // comes before "Beta". Texts that differ only in case are equal and give false both ways.
    return r.compare(l, Qt::CaseInsensitive) > 0;
}

// Settles equal values by the first column of the same two rows.
bool CSortFilter::CompareTieBreak(const QModelIndex& left, const QModelIndex& right, bool symbolsMode) const
{
    const QModelIndex l0 = left.sibling(left.row(), 0);
    const QModelIndex r0 = right.sibling(right.row(), 0);
    // From column 0 the plain text decides. Calling SymbolsRule there as well could come back
    // through CompareNumbers with the same two cells and never end.
    if (symbolsMode && left.column() != 0)
        return SymbolsRule(l0, r0);
    return CompareText(l0, r0);
}

// Tries the most exact source first: raw values, then shown texts as integers, as floating-point
// numbers, then check states, and at last plain text. A step counts only when both cells supply
// it.
bool CSortFilter::CompareNumbers(const QModelIndex& left, const QModelIndex& right, bool symbolsMode) const
{
    const QVariant l = left.data(ValueRole);
    const QVariant r = right.data(ValueRole);
    if (l.isValid() && r.isValid()) {
        // The type of the left value decides for both; the right one is converted to it.
        if (IsDoubleVariant(l)) {
            const double a = l.toDouble();
            const double b = r.toDouble();
            // Values closer than the tolerance are not ordered by their rounding noise but by the
            // secondary value, and failing that by the first column.
            if (std::fabs(a - b) >= kDoubleTolerance)
                return a < b;
            const QVariant l2 = left.data(SecondaryValueRole);
            const QVariant r2 = right.data(SecondaryValueRole);
            if (l2.isValid() && r2.isValid()) {
                const double a2 = l2.toDouble();
                const double b2 = r2.toDouble();
                if (std::fabs(a2 - b2) > kDoubleTolerance)
                    return a2 < b2;
            }
            return CompareTieBreak(left, right, symbolsMode);
        }
        const qlonglong a = l.toLongLong();
        const qlonglong b = r.toLongLong();
        if (a != b)
            return a < b;
        return CompareTieBreak(left, right, symbolsMode);
    }

    const QString lt = left.data(Qt::DisplayRole).toString();
    const QString rt = right.data(Qt::DisplayRole).toString();
    // Two empty cells are equal, so neither comes first.
    if (lt.isEmpty() && rt.isEmpty())
        return false;
    bool okL = false;
    bool okR = false;
    const I64 li = ParseIntegerText(lt, 0, &okL);
    const I64 ri = ParseIntegerText(rt, 0, &okR);
    if (okL && okR)
        return li < ri;
    // Both texts are read again even if one of them was an integer, so that the two numbers
    // compared are of the same kind.
    const double ld = ParseDoubleText(lt, 0, &okL);
    const double rd = ParseDoubleText(rt, 0, &okR);
    if (okL && okR)
        return ld < rd;
    const QVariant lc = left.data(Qt::CheckStateRole);
    const QVariant rc = right.data(Qt::CheckStateRole);
    if (lc.isValid() && rc.isValid()) {
        okL = okR = false;
        const qlonglong lv = lc.toLongLong(&okL);
        const qlonglong rv = rc.toLongLong(&okR);
        if (okL && okR)
            return lv < rv;
    }
    return CompareText(left, right);
}

bool CSortFilter::DefaultRule(const QModelIndex& left, const QModelIndex& right) const
{
    const int flags = GetColumnFlags(left.column());
    // A column with both flags sorts as text, the same precedence as in RowMatchesFilters.
    if (flags & COLUMN_TEXT)
        return CompareText(left, right);
    if (flags & COLUMN_NUMERIC)
        return CompareNumbers(left, right, false);
    return CompareText(left, right);
}

bool CSortFilter::SymbolsRule(const QModelIndex& left, const QModelIndex& right) const
{
    const bool l = left.data(RegularRowRole).toBool();
    const bool r = right.data(RegularRowRole).toBool();
    // Two rows that are not regular compare by text in every column; if only one is regular, it
    // goes on top in both orders.
    if (!l && !r)
        return CompareText(left, right);
    if (l != r)
        return FirstInBothOrders(l, r);

    const int flags = GetColumnFlags(left.column());
    if (flags & COLUMN_TEXT) {
        const CSymbol* ls = SymbolOf(left);
        const CSymbol* rs = SymbolOf(right);
        // Only the left symbol's flag and parent are examined, which is enough because a proxy
        // sort compares rows under the same parent.
        if (ls && rs && !(ls->GetUserData().toUInt() & kSymbolRootFlag)) {
            const CSymbol* parent = ls->GetStructuralParent();
            // Children of an array, and of any symbol while another column than the first is
            // sorted, keep their index order, so element 2 stays ahead of element 10. sortColumn()
            // is asked and not the cell's column, because CompareTieBreak passes cells of column 0
            // while a number column is sorted.
            if (parent && parent != ls && (parent->GetTypeTag() == kArrayTypeTag || sortColumn() != 0)) {
                // The test is turned round for descending order, where the operands are swapped
                // too, so the lower index comes first either way.
                if (sortOrder() == Qt::AscendingOrder)
                    return ls->GetIndex() < rs->GetIndex();
                return rs->GetIndex() < ls->GetIndex();
            }
        }
        return CompareText(left, right);
    }
    if (flags & COLUMN_NUMERIC)
        return CompareNumbers(left, right, true);
    return CompareText(left, right);
}

bool CSortFilter::FunctionsRule(const QModelIndex& left, const QModelIndex& right) const
{
    const int flags = GetColumnFlags(left.column());
    if (flags & COLUMN_TEXT) {
        U64 leftStart = 0;
        U64 rightStart = 0;
        bool leftSub = false;
        bool rightSub = false;
        // Start addresses decide only if both records can be read and both carry the sub flag;
        // every other pair falls back to the text. This order does turn round in a descending
        // sort.
        if (functionRecordReader && functionRecordReader(left, &leftStart, &leftSub)
            && functionRecordReader(right, &rightStart, &rightSub) && leftSub && rightSub)
            return leftStart < rightStart;
        return CompareText(left, right);
    }
    if (flags & COLUMN_NUMERIC)
        return CompareNumbers(left, right, false);
    return CompareText(left, right);
}

bool CSortFilter::SourceFilesRule(const QModelIndex& left, const QModelIndex& right) const
{
    const int flags = GetColumnFlags(left.column());
    // Regular rows are kept on top only in text columns; a number column compares all rows alike
    // by value.
    if (flags & COLUMN_TEXT) {
        const bool l = left.data(RegularRowRole).toBool();
        const bool r = right.data(RegularRowRole).toBool();
        if (l == r)
            return CompareText(left, right);
        return FirstInBothOrders(l, r);
    }
    if (flags & COLUMN_NUMERIC)
        return CompareNumbers(left, right, false);
    return CompareText(left, right);
}

bool CSortFilter::CodeProfileRule(const QModelIndex& left, const QModelIndex& right) const
{
    const bool l = left.data(RegularRowRole).toBool();
    const bool r = right.data(RegularRowRole).toBool();
    if (!l && !r)
        return CompareText(left, right);
    if (l != r)
        return FirstInBothOrders(l, r);
    // Raw values come before the column flags here, so even a text column sorts by number when
    // both cells have a value.
    if (left.data(ValueRole).isValid() && right.data(ValueRole).isValid())
        return CompareNumbers(left, right, false);
    const int flags = GetColumnFlags(left.column());
    if (flags & COLUMN_TEXT)
        return CompareText(left, right);
    // Reached only when at least one raw value is missing, so CompareNumbers goes on to the shown
    // texts.
    if (flags & COLUMN_NUMERIC)
        return CompareNumbers(left, right, false);
    return CompareText(left, right);
}
