// The sort and filter proxy: filter texts on text, decimal, hexadecimal and
// floating-point columns, match highlights, entry and child rows, and the
// sort rules with their tie-breaks, entry rows and the call stack's fixed
// order, symbols in element and member order.
#include "ui/CItemDelegate.h"
#include "ui/CModelViewWindow.h"
#include "ui/CSortFilter.h"
#include "ui/CTableModel.h"
#include "ui/CTreeView.h"

#include "foundation/SysVars.h"
#include "symbols/CSymbol.h"
#include "symbols/CTypeDesc.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>

#include <limits>
#include <map>
#include <ostream>
#include <memory>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A model whose every cell answers the roles the test gives it; rows may
// have children.
struct Row {
    // Column -1 holds answers for the whole row. CellModel::data looks there after it finds
    // nothing under the real column.
    std::map<std::pair<int, int>, QVariant> cells; // (column, role)
    // Null for the model's root and for a row that was not made by Add().
    Row* parent = nullptr;
    // Held by pointer so that a Row keeps its address while the vector grows; model indexes store
    // that address.
    std::vector<std::unique_ptr<Row>> children;
    // Changes the tree without telling any model, so a caller has to follow up with Reset() before
    // views read the new rows.
    Row* Add()
    {
        children.push_back(std::make_unique<Row>());
        children.back()->parent = this;
        return children.back().get();
    }
    // Finds the position by searching the parent's list, so it stays right when siblings are
    // added. A row without a parent answers 0.
    int Index() const
    {
        for (size_t i = 0; parent && i < parent->children.size(); ++i) {
            if (parent->children[i].get() == this)
                return int(i);
        }
        return 0;
    }
};

// Presents a tree of Row objects. An index carries the address of its Row as internal pointer, and
// the invalid index stands for root. The column matters for the cell lookup but not for the Row,
// so all cells of a row share one pointer.
class CellModel : public CTableModel {
public:
    CellModel(QObject* owner, int columns)
        : CTableModel(owner)
        , columns(columns)
    {
    }
    // The const_cast is needed because root is a member and this method is const, while the
    // callers want one pointer type for both branches.
    Row* RowOf(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Row*>(index.internalPointer()) : const_cast<Row*>(&root);
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        // Children hang under column 0 alone. rowCount() follows the same rule, and the two have
        // to agree or the model tester complains.
        if (parent.isValid() && parent.column() != 0)
            return {};
        Row* p = RowOf(parent);
        if (row < 0 || column < 0 || row >= int(p->children.size()) || column >= columns)
            return {};
        return createIndex(row, column, p->children[size_t(row)].get());
    }
    // Top-level rows have root as their parent and must answer an invalid index, since root itself
    // has no index. For deeper rows the parent's own position is looked up, and column 0 is used
    // to match index().
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        Row* p = RowOf(child)->parent;
        return p == &root || !p ? QModelIndex() : createIndex(p->Index(), 0, p);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(RowOf(parent)->children.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return columns; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return rowCount(parent) > 0; }
    // Looks in four places in turn: the exact cell, the marks of the whole row, an empty text for
    // the display role, and last the base class, which also serves roles such as the update state.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return {};
        const Row* r = RowOf(index);
        auto it = r->cells.find({index.column(), role});
        if (it != r->cells.end())
            return it->second;
        // Entry and regular-row marks belong to the whole row.
        it = r->cells.find({-1, role});
        if (it != r->cells.end())
            return it->second;
        if (role == Qt::DisplayRole)
            return QString();
        return CTableModel::data(index, role);
    }
    // Records the request instead of fetching data, so a test can count who was asked and for
    // which cell.
    void UpdateItem(const QModelIndex& index) override { updated.append(index); }

    // The invisible top of the tree; its children are the top-level rows.
    Row root;
    int columns;
    QList<QModelIndex> updated;
};

// A window without a fixed form: the test picks the model's name and the flags of each column, and
// then adds rows. It is not shown by the tests in this program part; they read the proxy directly.
class Window : public CModelViewWindow {
public:
    Window(const QString& modelName, const QList<COLUMN_FLAGS>& flags, bool sorting = true)
        : CModelViewWindow(nullptr, QStringLiteral("Sort Test"))
    {
        tree = new CTreeView(this, sorting);
        setCentralWidget(tree);
        SetView(tree, false);
        // The flags are in place before the model is attached, so the proxy meets no column
        // without its type.
        for (int c = 0; c < flags.size(); ++c)
            SetColumnFlags(c, flags[c]);
        model = new CellModel(this, int(flags.size()));
        // The name is more than a label: the same class and rows sort by other rules under names
        // such as CallStackDataModel, so it is set before the model is attached.
        model->setObjectName(modelName);
        // Watches the model for breaches of Qt's index and parent rules. In this mode it logs a
        // warning and does not abort the run.
        tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        SetDataModel(model, nullptr);
    }
    // Answers for a window that is not on screen, so that code which asks for an open window still
    // runs.
    bool IsOpen() override { return true; }
    CSortFilter* Proxy() { return GetProxy(); }
    // The column's texts in the proxy's order, top-level rows only.
    QStringList Column(int column)
    {
        QStringList texts;
        for (int r = 0; r < Proxy()->rowCount(); ++r)
            texts << Proxy()->index(r, column).data().toString();
        return texts;
    }
    // Sets display texts only, one per column from 0 on. Values and marks are added through the
    // returned row, and Reset() comes after the last row.
    Row* AddRow(const QStringList& texts)
    {
        Row* row = model->root.Add();
        for (int c = 0; c < texts.size(); ++c)
            row->cells[{c, Qt::DisplayRole}] = texts[c];
        return row;
    }
    // The tree and the model belong to the window through Qt's parent links and are not deleted by
    // hand.
    CTreeView* tree = nullptr;
    CellModel* model = nullptr;
    // As a member it is destroyed before the base class deletes the model, its child, so it does
    // not outlive what it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Numeric columns need both flags here: one says that cells compare as numbers, the other how
// their texts are read.
constexpr COLUMN_FLAGS kDec = COLUMN_NUMERIC | COLUMN_DEC;
constexpr COLUMN_FLAGS kHex = COLUMN_NUMERIC | COLUMN_HEX;
constexpr COLUMN_FLAGS kFloat = COLUMN_NUMERIC | COLUMN_FLOAT;

} // namespace

TEST(SortFilter, FilterTextFunctions)
{
    // The position is that of the operator in the text. In "<=-3" the minus sign is found at 2 and
    // wins over "<=", so the text counts as a range. A plain number has no operator and gives -1
    // and 0.
    const struct {
        const char* text;
        int kind, position, length;
    } operators[] = {
        {"10-20", FILTER_OP_RANGE, 2, 1}, {">=5", FILTER_OP_GE, 0, 2}, {"<=5", FILTER_OP_LE, 0, 2},
        {">5", FILTER_OP_GT, 0, 1},       {"<5", FILTER_OP_LT, 0, 1},  {"7", FILTER_OP_NUMBER, -1, 0},
        // The first operator of the list that occurs wins, wherever it is.
        {"<=-3", FILTER_OP_RANGE, 2, 1},  {"5>=", FILTER_OP_GE, 1, 2},
    };
    for (const auto& c : operators) {
        SCOPED_TRACE(c.text);
        // Starts at a value that no case expects, so an output left unwritten is noticed.
        int position = 99;
        int length = 99;
        EXPECT_EQ(ParseFilterOperator(QString::fromLatin1(c.text), &position, &length), c.kind);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(length, c.length);
    }

    // A star at the end ties the match to the start of the cell, a star at the front ties it to
    // the end, and no star or one on both sides allows it anywhere. Inside the text a star is an
    // ordinary character. A single star matches with length 0 at the end, which is 8 for
    // "anything", so nothing gets highlighted. Case is ignored.
    const struct {
        const char* cell;
        const char* filter;
        int position, length;
    } matches[] = {
        {"xxABCx", "abc", 2, 3},  {"abcdef", "ABC*", 0, 3}, {"xxabc", "*abc", 2, 3},   {"xAbCx", "*abc*", 1, 3},
        {"xabcx", "abc*", -1, 0}, {"abcx", "*abc", -1, 0},  {"a*b", "a*b", 0, 3},      {"ab", "a*b", -1, 0},
        {"anything", "*", 8, 0},  {"abc", "**", 0, 0},      {"", "abc", -1, 0},
    };
    for (const auto& c : matches) {
        SCOPED_TRACE(std::string(c.cell) + " / " + c.filter);
        int length = 99;
        EXPECT_EQ(MatchFilterText(QString::fromLatin1(c.cell), QString::fromLatin1(c.filter), &length), c.position);
        // The length is compared for matches alone; on a miss the test leaves it open.
        if (c.position >= 0) {
            EXPECT_EQ(length, c.length);
        }
    }

    const double maxInt = double(std::numeric_limits<I64>::max());
    const double minInt = double(std::numeric_limits<I64>::min());
    const double maxDouble = std::numeric_limits<double>::max();
    const double lowest = std::numeric_limits<double>::lowest();
    // This is 2 to the power of -23, about 0.00000012. Strict comparisons on floating-point
    // columns move the bound by this much.
    const double step = 1.0 / 8388608.0;
    // Bounds are inclusive, so strict operators on integers shift by one: ">5" starts at 6 and
    // "<5" ends at 4. The base decides how digits read: "10-20" is 10 to 20 in base 10 and 16 to
    // 32 in base 16, while a 0x prefix makes "0x10" 16 even in a decimal column.
    const struct {
        const char* text;
        int flags, base;
        bool ok;
        double minimum, maximum;
    } ranges[] = {
        {"10-20", kDec, 10, true, 10, 20},
        {" 10 - 20 ", kDec, 10, true, 10, 20},
        {">=5", kDec, 10, true, 5, maxInt},
        {">5", kDec, 10, true, 6, maxInt},
        {"<5", kDec, 10, true, minInt, 4},
        {"<=5", kDec, 10, true, minInt, 5},
        {"7", kDec, 10, true, 7, 7},
        {"10-20", kHex, 16, true, 16, 32},
        {"1f", kHex, 16, true, 31, 31},
        {"0x10", kDec, 10, true, 16, 16},
        {">1.5", kFloat, 0, true, 1.5 + step, maxDouble},
        {"<1.5", kFloat, 0, true, lowest, 1.5 - step},
        {"<=2.5", kFloat, 0, true, lowest, 2.5},
        {"1.5", kFloat, 0, true, 1.5, 1.5},
        {"0.5-1.25", kFloat, 0, true, 0.5, 1.25},
        // Not a range: a negative single value, half-typed ranges, words.
        {"-5", kDec, 10, false, 0, 0},
        {"10-", kDec, 10, false, 0, 0},
        {"abc", kDec, 10, false, 0, 0},
        {">", kFloat, 0, false, 0, 0},
    };
    for (const auto& c : ranges) {
        SCOPED_TRACE(c.text);
        double minimum = -1;
        double maximum = -1;
        ASSERT_EQ(ParseFilterRange(QString::fromLatin1(c.text), c.flags, c.base, &minimum, &maximum), c.ok);
        // A text that is no range promises nothing about the two outputs, so they are compared
        // only on success.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(minimum, c.minimum);
            EXPECT_DOUBLE_EQ(maximum, c.maximum);
        }
    }
}

TEST(SortFilter, FiltersKeepTheRowsThatMatch)
{
    // Name (text), Dec (decimal with role 33), Hex and Float (display text only).
    // Unsorted, so that the rows keep the source order.
    Window w(QStringLiteral("TestDataModel"), {COLUMN_TEXT, kDec, kHex, kFloat}, false);
    // The "zz" and "x" cells are no numbers in their columns, which shows that such a row fails a
    // range filter.
    const struct {
        const char* name;
        qlonglong dec;
        const char* hex;
        const char* flt;
    } rows[] = {{"abc", 4, "F", "1.5"},       {"ABCdef", 5, "10", "1.5000002"}, {"xabc", 6, "1F", "2"},
                {"xxABCxx", 7, "20", "1.4"}, {"other", 10, "21", "-3"},      {"zz", 20, "zz", "x"},
                {"bc", 21, "0", "0"}};
    for (const auto& r : rows) {
        Row* row = w.AddRow({r.name, QString::number(r.dec), r.hex, r.flt});
        // Only the decimal column has a value of its own. For the other numeric columns the filter
        // has to read the text.
        row->cells[{1, ValueRole}] = r.dec;
    }
    // A child of the first row; it is never filtered itself.
    Row* child = w.model->root.children[0]->Add();
    child->cells[{0, Qt::DisplayRole}] = QStringLiteral("child-no-match");
    // The entry row passes every filter.
    Row* entry = w.AddRow({"<new>", "", "", ""});
    // Stored under column -1, so the mark is found from whichever column the proxy asks.
    entry->cells[{-1, EntryRowRole}] = true;
    w.model->Reset();
    CSortFilter* proxy = w.Proxy();
    ASSERT_NE(proxy, nullptr);
    // Seven named rows and the entry row. The child is not part of it, since Column() lists
    // top-level rows.
    ASSERT_EQ(w.Column(0).size(), 8);

    // In hexadecimal "10-20" means 16 to 32, so "10", "1F" and "20" pass, while "F" (15) and "21"
    // (33) fall outside. For ">1.5" the bound is about 1.50000012, which 1.5000002 just passes. A
    // text that is no range, such as "10-" in the decimal column, leaves the entry row alone.
    const struct {
        int column;
        const char* filter;
        QStringList expected; // names, in source order; the entry row always follows
    } cases[] = {
        {0, "abc", {"abc", "ABCdef", "xabc", "xxABCxx"}},
        {0, "abc*", {"abc", "ABCdef"}},
        {0, "*abc", {"abc", "xabc"}},
        {0, "*abc*", {"abc", "ABCdef", "xabc", "xxABCxx"}},
        {0, "*", {"abc", "ABCdef", "xabc", "xxABCxx", "other", "zz", "bc"}},
        {0, "", {"abc", "ABCdef", "xabc", "xxABCxx", "other", "zz", "bc"}},
        {1, "10-20", {"other", "zz"}},
        {1, ">=5", {"ABCdef", "xabc", "xxABCxx", "other", "zz", "bc"}},
        {1, ">5", {"xabc", "xxABCxx", "other", "zz", "bc"}},
        {1, "<5", {"abc"}},
        {1, "<=5", {"abc", "ABCdef"}},
        {1, "7", {"xxABCxx"}},
        {1, "abc", {}},
        {1, "10-", {}},
        // Hexadecimal: the filter and the cell texts read in base 16.
        {2, "10-20", {"ABCdef", "xabc", "xxABCxx"}},
        {2, "1F", {"xabc"}},
        {3, ">1.5", {"ABCdef", "xabc"}},
        {3, "1.5", {"abc"}},
        {3, "<1.5", {"xxABCxx", "other", "bc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + ": " + c.filter);
        proxy->SetFilterText(c.column, QString::fromLatin1(c.filter));
        QStringList expected = c.expected;
        expected << QStringLiteral("<new>");
        EXPECT_EQ(w.Column(0), expected);
        // Children of a row that passes stay.
        const QModelIndex first = proxy->index(0, 0);
        // The child's own text does not match "abc", so finding it here shows that it is kept for
        // its parent's sake. Cases that hide the parent skip the check.
        if (first.data().toString() == QLatin1String("abc")) {
            EXPECT_EQ(proxy->rowCount(first), 1);
        }
        // Filters of different columns add up, so each case takes its own away again and checks
        // that all 8 rows return.
        proxy->SetFilterText(c.column, QStringLiteral("*"));
        EXPECT_EQ(w.Column(0).size(), 8);
    }

    // Filters of two columns combine.
    proxy->SetFilterText(0, QStringLiteral("abc"));
    proxy->SetFilterText(1, QStringLiteral(">5"));
    EXPECT_EQ(w.Column(0), QStringList({"xabc", "xxABCxx", "<new>"}));
    EXPECT_EQ(proxy->GetFilterText(0), QStringLiteral("abc"));
    EXPECT_EQ(proxy->GetFilterText(2), QStringLiteral("*"));
    double minimum = 0;
    double maximum = 0;
    // The stored minimum is already shifted: ">5" on integers reads back as 6.
    EXPECT_TRUE(proxy->GetFilterRange(1, minimum, maximum));
    EXPECT_EQ(minimum, 6.0);
    // A text column has no range to give, even while a filter is set on it.
    EXPECT_FALSE(proxy->GetFilterRange(0, minimum, maximum));
    proxy->SetFilterText(0, QString());
    proxy->SetFilterText(1, QStringLiteral("*"));
    // Removing a filter takes its entry out of the map and does not leave a match-all entry
    // behind.
    EXPECT_TRUE(proxy->filters.isEmpty());
}

TEST(SortFilter, FilterEntriesAndMatchHighlights)
{
    Window w(QStringLiteral("TestDataModel"), {COLUMN_TEXT, kHex, kFloat});
    Row* a = w.AddRow({"xxABCxx", "10", "1.0"});
    w.AddRow({"other", "11", "2.0"});
    w.model->Reset();
    CSortFilter* proxy = w.Proxy();
    auto* delegate = qobject_cast<CItemDelegate*>(w.tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);

    // The default entry of a column without filter.
    FilterEntry none = proxy->GetFilterEntry(1);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.hasRange, 1);
    EXPECT_EQ(none.base, 16);
    EXPECT_EQ(none.columnFlags, int(kHex));
    EXPECT_EQ(none.text, QStringLiteral("*"));
    EXPECT_EQ(proxy->GetFilterEntry(0).hasRange, 0);

    // Both ends read in base 16, giving 16 to 31.
    proxy->SetFilterText(1, QStringLiteral("10-1F"));
    FilterEntry hex = proxy->GetFilterEntry(1);
    EXPECT_TRUE(hex.valid);
    EXPECT_EQ(hex.hasRange, 1);
    EXPECT_EQ(hex.minimum, 16.0);
    EXPECT_EQ(hex.maximum, 31.0);
    EXPECT_EQ(hex.text, QStringLiteral("10-1F"));
    // On a numeric column hasRange drops to 0 when the text cannot be read as a range, though it
    // is 1 by default there.
    proxy->SetFilterText(2, QStringLiteral("abc"));
    EXPECT_EQ(proxy->GetFilterEntry(2).hasRange, 0);
    EXPECT_EQ(proxy->rowCount(), 0) << "a numeric column's text that is no range hides every row";
    // Both numeric filters go before the text filter is tried, since either could hide the row
    // that is to be highlighted.
    proxy->SetFilterText(2, QStringLiteral("*"));
    proxy->SetFilterText(1, QStringLiteral("*"));

    // Where a text filter matched, the delegate highlights the cell.
    proxy->SetFilterText(0, QStringLiteral("*abc*"));
    // The highlights are looked up by the model's own index, not by the proxy's.
    const QModelIndex cell = w.model->index(a->Index(), 0);
    const QList<CellExtra> extras = delegate->CellExtrasOf(cell);
    ASSERT_FALSE(extras.isEmpty());
    // In "xxABCxx" the match begins at character 2 and is 3 long, whatever stars the filter has.
    EXPECT_EQ(extras.first().start, 2);
    EXPECT_EQ(extras.first().length, 3);
    // Changed data filters the row again; its highlight stays one.
    w.model->EmitDataChanged(QModelIndex(), QModelIndex());
    // Filtering twice would show highlights that pile up: the list must hold one entry, not two or
    // three.
    w.model->EmitDataChanged(QModelIndex(), QModelIndex());
    EXPECT_EQ(delegate->CellExtrasOf(cell).size(), 1);
    // A new filter drops the old highlights.
    proxy->SetFilterText(0, QStringLiteral("*"));
    EXPECT_TRUE(delegate->CellExtrasOf(cell).isEmpty());
}

TEST(SortFilter, SortRulesAndTieBreaks)
{
    struct Case {
        const char* what;
        COLUMN_FLAGS flags;
        // Per row: column-0 text, sorted cell's text, role 33 (invalid: none), role 34.
        QList<std::tuple<QString, QString, QVariant, QVariant>> rows;
        QStringList ascending; // column-0 texts
    };
    // An invalid value means that the role is left unset on the row, so the proxy has to fall back
    // on something else.
    const QVariant none;
    // As texts "10" comes before "9", and "Abc" before "abd" without regard to case; as numbers
    // 2.5, 8, 9 and 10 follow each other. Rows with the value 5 fall to their names: a, b, C. In
    // the last case d leads with 0.5, then c beats a and b by its secondary value 1.0 against 2.0,
    // and a and b are left to their names.
    const Case cases[] = {
        {"texts sort as texts", COLUMN_TEXT,
         {{"a", "9", none, none}, {"b", "10", none, none}, {"c", "Abc", none, none}, {"d", "abd", none, none}},
         {"b", "a", "c", "d"}},
        {"numbers without role 33 read from the text", kDec,
         {{"a", "9", none, none}, {"b", "10", none, none}, {"c", "8", none, none}, {"d", "2.5", none, none}},
         {"d", "c", "a", "b"}},
        {"equal integers fall to the column-0 texts", kDec,
         {{"b", "", 5, none}, {"C", "", 5, none}, {"a", "", 5, none}, {"z", "", 1, none}},
         {"z", "a", "b", "C"}},
        {"near-equal doubles fall to role 34, then the column-0 texts", kFloat,
         {{"b", "", 1.0, 2.0}, {"a", "", 1.0 + 1e-16, 2.0}, {"c", "", 1.0, 1.0}, {"d", "", 0.5, 9.0}},
         {"d", "c", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, because the column flags differ and no earlier sort may
        // shine through.
        Window w(QStringLiteral("TestDataModel"), {COLUMN_TEXT, c.flags});
        for (const auto& [name, text, value, secondary] : c.rows) {
            Row* row = w.AddRow({name, text});
            if (value.isValid())
                row->cells[{1, ValueRole}] = value;
            if (secondary.isValid())
                row->cells[{1, SecondaryValueRole}] = secondary;
        }
        // The entry row stays last in both orders.
        w.AddRow({"<new>", ""})->cells[{-1, EntryRowRole}] = true;
        w.model->Reset();
        // Sorts through the proxy directly, without the header.
        w.Proxy()->sort(1, Qt::AscendingOrder);
        QStringList expected = c.ascending;
        EXPECT_EQ(w.Column(0), expected << QStringLiteral("<new>"));
        w.Proxy()->sort(1, Qt::DescendingOrder);
        // Descending is the exact mirror of ascending, ties included: the equal integers come out
        // as C, b, a and then z. The entry row is the exception and is added after the reversal.
        QStringList reversed(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(w.Column(0), reversed << QStringLiteral("<new>"));
    }
}

TEST(SortFilter, SpecialModelsAndUnsortedViews)
{
    // The call stack keeps its frames in stack order, by any column, in
    // either order, as the layout preference sets it.
    SysVarEntry* layout = SysVarAt(PREF_CALLSTACK_LAYOUT);
    ASSERT_NE(layout, nullptr);
    // The preference is shared by the whole program, so the old value is put back after the loop.
    // The loop uses EXPECT and not ASSERT, because an early return would skip that step.
    const U64 saved = SysVarValue(layout);
    for (U64 bottomUp : {0u, 1u}) {
        SysVarSetValue(layout, bottomUp, false);
        // Built after the preference is set, so each layout is seen by a window of its own.
        Window w(QStringLiteral("CallStackDataModel"), {COLUMN_TEXT, kDec});
        for (const char* frame : {"main", "f", "g", "h"})
            w.AddRow({frame, QString::number(qstrlen(frame))});
        w.model->Reset();
        // Rows are added from "main" on. Layout 0 keeps that order and layout 1 turns it round.
        // Sorting by name would begin with "f", and sorting by length would tie f, g and h, so
        // neither could pass by chance.
        const QStringList stack = bottomUp ? QStringList{"h", "g", "f", "main"} : QStringList{"main", "f", "g", "h"};
        for (int column : {0, 1}) {
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                w.Proxy()->sort(column, order);
                EXPECT_EQ(w.Column(0), stack) << "layout " << bottomUp << " column " << column << " order " << order;
            }
        }
    }
    SysVarSetValue(layout, saved, false);

    // Source files and code profile: regular rows (role 37) first in both
    // orders.
    for (const char* name : {"SrcFilesDataModel", "CodeProfileDataModel"}) {
        SCOPED_TRACE(name);
        Window w(QString::fromLatin1(name), {COLUMN_TEXT});
        w.AddRow({"b"})->cells[{-1, RegularRowRole}] = true;
        w.AddRow({"special"})->cells[{-1, RegularRowRole}] = false;
        w.AddRow({"a"})->cells[{-1, RegularRowRole}] = true;
        w.model->Reset();
        w.Proxy()->sort(0, Qt::AscendingOrder);
        EXPECT_EQ(w.Column(0), QStringList({"a", "b", "special"}));
        // By text alone "special" would now come first; its mark keeps it last while the two
        // regular rows change places.
        w.Proxy()->sort(0, Qt::DescendingOrder);
        EXPECT_EQ(w.Column(0), QStringList({"b", "a", "special"}));
    }

    // A view with sorting off keeps the source order.
    Window unsorted(QStringLiteral("TestDataModel"), {COLUMN_TEXT}, false);
    for (const char* text : {"c", "a", "b"})
        unsorted.AddRow({text});
    unsorted.model->Reset();
    // Asks for a sort explicitly, so the unchanged order comes from the view's setting and not
    // from a missing call.
    unsorted.Proxy()->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(unsorted.Column(0), QStringList({"c", "a", "b"}));
}

TEST(SortFilter, PaintedItemsAskForData)
{
    Window w(QStringLiteral("TestDataModel"), {COLUMN_TEXT, kDec});
    Row* a = w.AddRow({"a", "1"});
    w.AddRow({"b", "2"});
    w.model->Reset();
    CSortFilter* proxy = w.Proxy();
    w.SetUpdateScope(1); // every outdated item, on screen or not
    // Attaching the model and changing the scope may already have asked for items, so the list
    // starts empty here.
    w.model->updated.clear();
    // The background of an outdated item asks the model for it once...
    proxy->index(0, 1).data(Qt::BackgroundRole);
    // ASSERT, because first() on an empty list below would not be valid.
    ASSERT_EQ(w.model->updated.size(), 1);
    // The request reaches the model with its own index, for the painted cell and not for the whole
    // row.
    EXPECT_EQ(w.model->updated.first(), w.model->index(a->Index(), 1));
    // ...other roles ask nothing, and a current item is not asked again.
    proxy->index(0, 1).data(Qt::DisplayRole);
    // Plays the part of data that has arrived; without it the next background query would ask
    // again.
    w.model->setData(w.model->index(a->Index(), 1), ITEM_DATA_CURRENT, UpdateStateRole);
    proxy->index(0, 1).data(Qt::BackgroundRole);
    EXPECT_EQ(w.model->updated.size(), 1);
}

namespace {

// A flat list of symbols as the symbols windows show them: the item's
// symbol is its internal pointer.
class SymbolRowsModel : public CTableModel {
public:
    using CTableModel::CTableModel;
    // The symbol is not owned: it belongs to its parent symbol or to a local variable of the test,
    // and has to live as long as the entry is in use. The other fields are what the model answers
    // for the row.
    struct Entry {
        CSymbol* symbol;
        QString name;
        qlonglong value;
        bool regular;
    };
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(entries.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        // The list is flat, so a valid parent has no rows, and there are exactly two columns, name
        // and value.
        if (parent.isValid() || row < 0 || row >= int(entries.size()) || column < 0 || column > 1)
            return {};
        // The proxy gets from a row to its symbol through this pointer, and through the symbol to
        // its index and its parent.
        return createIndex(row, column, entries[size_t(row)].symbol);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return {};
        // Looked up by row and not by the symbol, so after entries change, old indexes must not be
        // used until Reset() has run.
        const Entry& e = entries[size_t(index.row())];
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? e.name : QString::number(e.value);
        // Value for column 1 alone; the name column is left with its text.
        if (role == ValueRole && index.column() == 1)
            return e.value;
        if (role == RegularRowRole)
            return e.regular;
        return CTableModel::data(index, role);
    }
    // Filled directly by the test, which calls Reset() once the list is complete.
    std::vector<Entry> entries;
};

} // namespace

TEST(SortFilter, SymbolsKeepElementAndMemberOrder)
{
    const CTypeDesc intType = CTypeDesc::CTypeDescFromText(1, QStringLiteral("int"));
    CSymbol array = CSymbol::CSymbolSynthetic(QStringLiteral("arr"), CTypeDesc::CTypeDescFromText(1, QStringLiteral("int[4]")), {});
    // Tag 1 is what tells arrays from other parents here, and the element order checked below
    // depends on it.
    ASSERT_EQ(array.GetTypeTag(), 1) << "an array";
    // Any parent that is no array will do; a pointer hands out the children
    // it is given at any index.
    CSymbol record =
        CSymbol::CSymbolSynthetic(QStringLiteral("rec"), CTypeDesc::CTypeDescFromText(1, QStringLiteral("int*")), {});
    ASSERT_NE(record.GetTypeTag(), 1);
    // Gives the child its index within the parent and hands it over. The pointer returned is that
    // of the child held by the parent, since the local one ends with this function.
    auto addChild = [&](CSymbol& parent, int index, const QString& name) {
        CSymbol child = CSymbol::CSymbolSynthetic(name, intType, {});
        child.SetIndex(index);
        parent.SetOwnedChild(U32(index), child);
        return &parent.GetChild(U32(index));
    };

    CModelViewWindow window(nullptr, QStringLiteral("Watch"));
    auto* tree = new CTreeView(&window, true);
    window.setCentralWidget(tree);
    window.SetView(tree, false);
    window.SetColumnFlags(1, COLUMN_VALUE); // a value column is a text column too
    auto* model = new SymbolRowsModel(&window);
    // Set before the model is attached, as in the window class above, because the name takes part
    // in the choice of sort rules.
    model->setObjectName(QStringLiteral("SymbolsDataModel"));
    window.SetDataModel(model, nullptr);
    CSortFilter* proxy = window.GetProxy();
    // Reads the name column in the proxy's order, so each check below sees the result of the sort
    // before it.
    auto names = [&] {
        QStringList texts;
        for (int r = 0; r < proxy->rowCount(); ++r)
            texts << proxy->index(r, 0).data().toString();
        return texts;
    };

    // Array elements keep index order by any column, in both orders.
    const qlonglong values[] = {30, 10, 40, 20};
    // Added as 2, 0, 3, 1, so source order cannot pass for index order. Sorting by value would
    // give 1, 3, 0, 2, and a descending sort by name would give 3, 2, 1, 0; both are ruled out by
    // the one expected list.
    for (int i : {2, 0, 3, 1})
        model->entries.push_back({addChild(array, i, QStringLiteral("[%1]").arg(i)), QStringLiteral("[%1]").arg(i),
                                  values[i], true});
    model->Reset();
    for (int column : {0, 1}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            proxy->sort(column, order);
            EXPECT_EQ(names(), QStringList({"[0]", "[1]", "[2]", "[3]"})) << column << " " << order;
        }
    }

    // Members of other aggregates: declaration order unless the name column
    // is sorted; a row that is not regular goes after the regular ones.
    model->entries.clear();
    // Has no parent symbol and is marked as not regular, and it is put first in the source so that
    // the sort has to move it to the end.
    CSymbol loose = CSymbol::CSymbolSynthetic(QStringLiteral("<add>"), intType, {});
    model->entries.push_back({&loose, QStringLiteral("<add>"), 0, false});
    // Indexes 0 to 2 go to b, c and a with the values 5, 1 and 3. Value order would be c, a, b and
    // name order a, b, c, so the declaration order differs from both.
    model->entries.push_back({addChild(record, 0, QStringLiteral("b")), QStringLiteral("b"), 5, true});
    model->entries.push_back({addChild(record, 1, QStringLiteral("c")), QStringLiteral("c"), 1, true});
    model->entries.push_back({addChild(record, 2, QStringLiteral("a")), QStringLiteral("a"), 3, true});
    model->Reset();
    proxy->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(names(), QStringList({"b", "c", "a", "<add>"}));
    // The direction is ignored as well: descending by value still lists the members as declared.
    proxy->sort(1, Qt::DescendingOrder);
    EXPECT_EQ(names(), QStringList({"b", "c", "a", "<add>"}));
    proxy->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(names(), QStringList({"a", "b", "c", "<add>"}));
    // Sorting by name does follow the direction, but the row that is not regular stays at the end.
    proxy->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(names(), QStringList({"c", "b", "a", "<add>"}));

    // Roots sort by their values and texts like any row.
    model->entries.clear();
    CSymbol x = CSymbol::CSymbolSynthetic(QStringLiteral("x"), intType, {});
    CSymbol y = CSymbol::CSymbolSynthetic(QStringLiteral("y"), intType, {});
    // Marks y alone, so the comparison is between a root and a symbol that has no parent.
    y.MarkAsRoot();
    // The source order is y, x, so both sorts below have to swap the rows: by name x comes before
    // y, and by descending value 2 comes before 1.
    model->entries.push_back({&y, QStringLiteral("y"), 1, true});
    model->entries.push_back({&x, QStringLiteral("x"), 2, true});
    model->Reset();
    proxy->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(names(), QStringList({"x", "y"}));
    proxy->sort(1, Qt::DescendingOrder);
    EXPECT_EQ(names(), QStringList({"x", "y"}));
}
