// The filter bar: cells under the visible columns, typing that filters at
// every keystroke, the cell texts shown from the proxy, keys between view
// and filter row, the Set Filter dialog, and the row's visibility clearing
// the filters; a screenshot.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"
#include "ui/CFilterHeaderDialog.h"
#include "ui/CFilterHeaderView.h"
#include "ui/CTableHeader.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>

#include <limits>

namespace {

using mv_test::TreeModel;

// Column 0 names (text), column 1 decimal numbers, column 2 hexadecimal
// numbers, column 3 notes (text).
class NumbersModel : public TreeModel {
public:
    // Each header label stands for one column, and the section numbers below rely on this order.
    explicit NumbersModel(QObject* owner)
        : TreeModel(owner, {"Name", "Value", "Address", "Note"})
    {
        valueColumn = 1;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Tells the filter how to read a column: 1 as decimal, 2 as hexadecimal, the others as
        // text. Roles not handled here fall through to TreeModel.
        if (orientation == Qt::Horizontal && role == ColumnFlagsRole)
            return section == 1 ? COLUMN_NUMERIC | COLUMN_DEC : section == 2 ? COLUMN_NUMERIC | COLUMN_HEX : COLUMN_TEXT;
        // The number base: 16 for the address column and 10 for the rest, text columns included.
        if (orientation == Qt::Horizontal && role == DisplayFormatRole)
            return section == 2 ? 16 : 10;
        return TreeModel::headerData(section, orientation, role);
    }
};

// A window over 30 rows whose contents give the row counts expected in the tests: values 1 to 30,
// with "odd" and "even" in 15 rows each.
class FilterWindow : public CModelViewWindow {
public:
    explicit FilterWindow(QWidget* parent = nullptr)
        : CModelViewWindow(parent, QStringLiteral("Filter Test"))
    {
        tree = new CTreeView(this, true);
        SetView(tree, true);
        numbers = new NumbersModel(this);
        // Row 30, for example, reads "item30", "30", "11e", "even", since 0x100 + 30 is 0x11e. The
        // rows are added before the model is handed to the window, so the view starts with all of
        // them.
        for (int i = 1; i <= 30; ++i)
            numbers->root.Add({QStringLiteral("item%1").arg(i), QString::number(i),
                               QStringLiteral("%1").arg(0x100 + i, 0, 16), i % 2 ? "odd" : "even"});
        SetDataModel(numbers, nullptr);
    }
    bool IsOpen() override { return true; }
    CTreeView* tree = nullptr;
    NumbersModel* numbers = nullptr;
};

// Shows an active window with the filter row visible and settled before each test. A failed
// assertion in SetUp keeps the test body from running, so the tests may use bar without checking
// it.
class FilterBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(520, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Several tests check the keyboard focus, which needs an active window, not just a visible
        // one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        bar = window.findChild<CFilterHeaderView*>();
        ASSERT_NE(bar, nullptr);
        window.SetFilterBarShown(true);
        Settle();
        ASSERT_FALSE(bar->ui.frameFilterBar->isHidden());
    }
    // Runs the bar's timer until it has nothing left to do.
    void Settle()
    {
        QCoreApplication::processEvents(); // queued editor commits first
        // An assertion in a helper leaves only the helper: after a timeout of 10 seconds the
        // failure is recorded, but the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->findChild<QTimer*>()->isActive(); }, 10000));
    }
    // The view's model is the filtering proxy, so this counts the rows that pass the filters, not
    // those of NumbersModel.
    int VisibleRows() const { return window.tree->model()->rowCount(); }
    QString Cell(int cell) const
    {
        // A cell without an item gives "(none)", which can't be confused with "*", the text of a
        // column without a filter.
        QTableWidgetItem* item = bar->ui.filterBarWidget->item(0, cell);
        return item ? item->text() : QStringLiteral("(none)");
    }
    CSortFilter* Proxy() const { return qobject_cast<CSortFilter*>(window.tree->model()); }
    // The open editor of the current filter cell, or null.
    QLineEdit* Editor() const
    {
        // The pointer is good only while that editor is open, so the tests fetch it again after
        // each EditFilterCell.
        QTableWidget* row = bar->ui.filterBarWidget;
        return qobject_cast<QLineEdit*>(row->indexWidget(row->model()->index(0, row->currentColumn())));
    }

    FilterWindow window;
    CFilterHeaderView* bar = nullptr;
};

TEST_F(FilterBarTest, CellsStandUnderTheVisibleColumns)
{
    QTableWidget* row = bar->ui.filterBarWidget;
    QHeaderView* header = window.tree->header();
    ASSERT_EQ(row->columnCount(), 4);
    for (int cell = 0; cell < 4; ++cell) {
        EXPECT_EQ(row->columnWidth(cell), header->sectionSize(cell)) << cell;
        EXPECT_EQ(Cell(cell), QStringLiteral("*"));
    }
    // The filter row sits right under the header and above the first row.
    const QPoint headerBottom = header->mapTo(&window, QPoint(0, header->height()));
    const QPoint rowTop = row->mapTo(&window, QPoint(0, 0));
    EXPECT_EQ(rowTop.y(), headerBottom.y());
    const QRect first = window.tree->visualRect(window.tree->model()->index(0, 0));
    // The first data row starts where the filter row ends, so the view must leave room for the row
    // below its header.
    EXPECT_EQ(window.tree->viewport()->mapTo(&window, first.topLeft()).y(), rowTop.y() + row->height());

    // A hidden column loses its cell; the other filters stay with their columns.
    bar->SetColumnFilter(3, QStringLiteral("odd"));
    auto* tableHeader = qobject_cast<CTableHeader*>(header);
    ASSERT_NE(tableHeader, nullptr);
    tableHeader->HideSection(1, true);
    Settle();
    // From here cell and column numbers differ: the cells 0, 1, 2 stand for the columns 0, 2, 3.
    // So the note filter is found in cell 2, and cell 1 has the width of section 2.
    ASSERT_EQ(row->columnCount(), 3);
    EXPECT_EQ(Cell(2), QStringLiteral("odd"));
    EXPECT_EQ(row->columnWidth(1), header->sectionSize(2));
    EXPECT_EQ(VisibleRows(), 15);
}

TEST_F(FilterBarTest, TypingFiltersAtEveryKeystroke)
{
    bar->EditFilterCell(1);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // The cell holds "*", so it is selected first and the first typed character replaces it.
    editor->selectAll();
    std::vector<int> counts;
    for (QChar c : QStringLiteral("10-20")) {
        QTest::keyClick(editor, c.toLatin1());
        // Counted right after each key, without Settle, so the filter has to act at once and not
        // at the next tick of the timer.
        counts.push_back(VisibleRows());
    }
    // "1": rows 1..30 whose value reads 1? The proxy decides; what matters
    // is that every keystroke re-filters and "10-" hides everything.
    EXPECT_EQ(counts[2], 0) << "10- is no range yet";
    // Both ends belong to the range: 10 to 20 are 11 rows.
    EXPECT_EQ(counts[4], 11);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    EXPECT_EQ(Cell(1), QStringLiteral("10-20"));
    EXPECT_TRUE(window.tree->hasFocus());

    // Cleared and left: "*" again and no filter.
    bar->EditFilterCell(1);
    editor = Editor();
    ASSERT_NE(editor, nullptr);
    // An empty text means no filter, and the cell shows it as "*" once the editor is left.
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    EXPECT_EQ(Cell(1), QStringLiteral("*"));
    EXPECT_EQ(VisibleRows(), 30);
}

TEST_F(FilterBarTest, RangeOperatorsShowAsSingleCharactersAndGoBackAsTyped)
{
    bar->SetColumnFilter(1, QStringLiteral(">=25"));
    bar->RefreshFilterTexts();
    // The cell shows U+2265, the single sign for "greater or equal", while the proxy keeps the two
    // typed characters. The values 25 to 30 leave 6 rows.
    EXPECT_EQ(Cell(1), QString(QChar(0x2265)) + "25");
    EXPECT_EQ(Proxy()->GetFilterText(1), QStringLiteral(">=25"));
    EXPECT_EQ(VisibleRows(), 6);
    // The other direction: the single sign U+2264 is turned into "<=" before it is stored. The
    // values 1 to 3 pass.
    bar->SetColumnFilter(1, QString(QChar(0x2264)) + "3");
    EXPECT_EQ(Proxy()->GetFilterText(1), QStringLiteral("<=3"));
    EXPECT_EQ(VisibleRows(), 3);
}

TEST_F(FilterBarTest, EscapeRestoresTheStoredFilterAndHandsTheFocusBack)
{
    bar->SetColumnFilter(3, QStringLiteral("even"));
    bar->RefreshFilterTexts();
    bar->EditFilterCell(3);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    // The typed text already filters although it was not committed, so Escape has to bring back
    // the rows as well as the text.
    EXPECT_EQ(VisibleRows(), 0);
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Proxy()->GetFilterText(3), QStringLiteral("even"));
    EXPECT_EQ(VisibleRows(), 15);
    EXPECT_TRUE(window.tree->hasFocus());
}

TEST_F(FilterBarTest, UpOnTheFirstRowEditsTheCellAndDownLeavesIt)
{
    window.tree->setFocus();
    // Row 0 has nothing above it, so Up moves into the filter row, and to the cell of the current
    // column, here 3.
    window.tree->setCurrentIndex(window.tree->model()->index(0, 3));
    QTest::keyClick(window.tree, Qt::Key_Up);
    // The editor may open after the key event has returned, so the test waits for it.
    UI_WAIT_FOR(Editor() != nullptr);
    EXPECT_EQ(bar->ui.filterBarWidget->currentColumn(), 3);

    QTest::keyClick(Editor(), Qt::Key_Down);
    Settle();
    // Down goes on from the row that was current before: from row 0 to row 1, not back to row 0.
    EXPECT_EQ(window.tree->currentIndex().row(), 1);
    EXPECT_TRUE(window.tree->hasFocus());
}

// Answers the Set Filter dialog: records its page and fields, then types
// into them and presses OK (or Cancel with a null min).
struct SetFilterAnswer {
    SetFilterAnswer(QString min, QString max, QString text = {})
    {
        // The strings are captured by value because the hook runs after the constructor's
        // parameters are gone. It also keeps this, so the object must outlive the dialogs, and its
        // destructor removes the hook.
        SetDialogAnswerHook([=, this](CDialog& dialog) {
            auto* d = qobject_cast<CFilterHeaderDialog*>(&dialog);
            if (!d)
                return;
            // Page and text are read before anything is typed, so they show what the dialog was
            // opened with. Page 0 takes the bounds, the other the substring.
            page = d->ui.stackedWidget->currentIndex();
            shownText = d->ui.lineEditFilterText->text();
            title = d->windowTitle();
            if (page == 0) {
                d->ui.lineEditMin->setText(min);
                d->ui.lineEditMax->setText(max);
            } else {
                d->ui.lineEditFilterText->setText(text);
            }
            okEnabled = d->ui.buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
            // When the input leaves OK disabled, Cancel is clicked instead, so the dialog is
            // closed in either case.
            d->ui.buttonBox->button(okEnabled ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    }
    ~SetFilterAnswer() { SetDialogAnswerHook({}); }
    int page = -1;
    bool okEnabled = false;
    QString shownText, title;
};

TEST_F(FilterBarTest, SetFilterDialogStoresRangesAndSubstrings)
{
    // The action works on the column in contextColumn, so that is set before the action is
    // triggered.
    bar->contextColumn = 1;
    {
        SetFilterAnswer answer(QStringLiteral("5"), QString());
        bar->OnActionSetFilterTriggered();
        Settle();
        EXPECT_EQ(answer.page, 0);
        EXPECT_EQ(answer.title, QStringLiteral("Set Filter"));
    }
    const FilterEntry stored = Proxy()->GetFilterEntry(1);
    EXPECT_TRUE(stored.valid);
    EXPECT_EQ(stored.text, QStringLiteral(">=5"));
    EXPECT_EQ(stored.minimum, 5.0);
    // A bound left blank is stored as the limit of double, so the test against the range needs no
    // special case for an open end.
    EXPECT_EQ(stored.maximum, std::numeric_limits<double>::max());
    EXPECT_EQ(Cell(1), QString(QChar(0x2265)) + "5");
    // The values 5 to 30 are 26 rows.
    EXPECT_EQ(VisibleRows(), 26);
    {
        // Two blank bounds are accepted by OK and take the filter away: the entry turns invalid
        // and all 30 rows return.
        SetFilterAnswer answer{QString(), QString()};
        bar->OnActionSetFilterTriggered();
        Settle();
    }
    EXPECT_FALSE(Proxy()->GetFilterEntry(1).valid);
    EXPECT_EQ(VisibleRows(), 30);

    // A text column: the substring page with the current text.
    bar->contextColumn = 3;
    {
        SetFilterAnswer answer(QString(), QString(), QStringLiteral("ODD"));
        bar->OnActionSetFilterTriggered();
        Settle();
        EXPECT_EQ(answer.page, 1);
        EXPECT_EQ(answer.shownText, QStringLiteral("*"));
    }
    // "ODD" finds the 15 rows with "odd", so case doesn't matter, but the cell below keeps the
    // text as typed.
    EXPECT_EQ(VisibleRows(), 15);
    EXPECT_EQ(Cell(3), QStringLiteral("ODD"));
}

TEST(FilterHeaderDialog, BoundsReadByTheColumnKind)
{
    // Input and expected entry for each kind of column. The 0x prefix is read in a decimal column
    // too, so "0x10" gives 16, and "ff" in a hexadecimal one gives 255. The text keeps the
    // spelling typed, while the bounds hold the numbers.
    const struct {
        int flags, base;
        const char* min;
        const char* max;
        bool valid;
        const char* text;
        double minimum, maximum;
    } cases[] = {
        {COLUMN_NUMERIC | COLUMN_DEC, 10, "0x10", "", true, ">=0x10", 16, std::numeric_limits<double>::max()},
        {COLUMN_NUMERIC | COLUMN_DEC, 10, "", "-3", true, "<=-3", std::numeric_limits<double>::lowest(), -3},
        {COLUMN_NUMERIC | COLUMN_HEX, 16, "ff", "FFFFFFFFFFFFFFFF", true, "ff-FFFFFFFFFFFFFFFF", 255,
         18446744073709551615.0},
        {COLUMN_NUMERIC | COLUMN_FLOAT, 10, "1.5", "2e3", true, "1.5-2e3", 1.5, 2000},
        {COLUMN_NUMERIC | COLUMN_DEC, 10, "", "", false, "", std::numeric_limits<double>::lowest(),
         std::numeric_limits<double>::max()},
    };
    // A fresh dialog for each case, so no text or bound carries over.
    for (const auto& c : cases) {
        CFilterHeaderDialog dialog;
        FilterEntry entry;
        entry.hasRange = 1;
        entry.columnFlags = c.flags;
        entry.base = c.base;
        dialog.SetEntry(entry);
        dialog.ui.lineEditMin->setText(QString::fromLatin1(c.min));
        dialog.ui.lineEditMax->setText(QString::fromLatin1(c.max));
        // Two empty fields pass here as well: the input is valid, and only the entry read back
        // says that there is no filter.
        ASSERT_TRUE(dialog.IsInputValid()) << c.min << " " << c.max;
        const FilterEntry read = dialog.GetEntry();
        EXPECT_EQ(read.valid, c.valid) << c.min << " " << c.max;
        EXPECT_EQ(read.text, QString::fromLatin1(c.text));
        EXPECT_EQ(read.minimum, c.minimum) << c.min;
        EXPECT_EQ(read.maximum, c.maximum) << c.max;
    }

    // A bound that does not read disables OK; an entry shows its bounds.
    CFilterHeaderDialog dialog;
    FilterEntry entry;
    entry.valid = true;
    entry.hasRange = 1;
    entry.columnFlags = COLUMN_NUMERIC | COLUMN_HEX;
    entry.base = 16;
    // The number is shown in the column's base, so 255 appears as "FF". The largest double means
    // an open end and leaves its field empty.
    entry.minimum = 255;
    entry.maximum = std::numeric_limits<double>::max();
    dialog.SetEntry(entry);
    EXPECT_EQ(dialog.ui.lineEditMin->text(), QStringLiteral("FF"));
    EXPECT_EQ(dialog.ui.lineEditMax->text(), QString());
    EXPECT_TRUE(dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    // Setting the text is enough to check it again; OK goes off without the field being left.
    dialog.ui.lineEditMax->setText(QStringLiteral("xyz"));
    EXPECT_FALSE(dialog.ui.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(FilterBarTest, HidingTheFilterRowRemovesAllFilters)
{
    bar->SetColumnFilter(3, QStringLiteral("odd"));
    EXPECT_EQ(VisibleRows(), 15);
    // Hiding drops the filters, so no rows stay hidden without a visible reason. Showing the row
    // again starts from "*", not from the old text.
    window.SetFilterBarShown(false);
    Settle();
    EXPECT_TRUE(bar->ui.frameFilterBar->isHidden());
    EXPECT_EQ(VisibleRows(), 30);
    window.SetFilterBarShown(true);
    Settle();
    EXPECT_FALSE(bar->ui.frameFilterBar->isHidden());
    EXPECT_EQ(Cell(3), QStringLiteral("*"));

    // The preference hides the bars of all windows while the flag stays.
    bar->SetColumnFilter(3, QStringLiteral("odd"));
    // The variable is set first and the window told afterwards, so both agree when the bar
    // updates.
    SysVarSetValue(SysVarAt(PREF_FILTER_BARS_DISABLED), 1, false);
    window.SetPreference(PREF_FILTER_BARS_DISABLED, 1);
    Settle();
    EXPECT_TRUE(bar->ui.frameFilterBar->isHidden());
    // The window's own flag is untouched, which is how the row can come back once the preference
    // is cleared.
    EXPECT_TRUE(window.IsFilterBarShown());
    EXPECT_EQ(VisibleRows(), 30);
    // The preference is global and must be put back, or the bars would stay hidden for the tests
    // that follow.
    SysVarSetValue(SysVarAt(PREF_FILTER_BARS_DISABLED), 0, false);
    window.SetPreference(PREF_FILTER_BARS_DISABLED, 0);
    Settle();
    EXPECT_FALSE(bar->ui.frameFilterBar->isHidden());

    // A hidden window: the next tick hides the row and drops the filters.
    bar->SetColumnFilter(3, QStringLiteral("odd"));
    window.hide();
    // Called directly in place of waiting for the timer, so that exactly one tick is tested.
    bar->OnTimerTimeout();
    EXPECT_TRUE(bar->ui.frameFilterBar->isHidden());
    EXPECT_EQ(Proxy()->GetFilterText(3), QStringLiteral("*"));
}

TEST_F(FilterBarTest, Screenshot)
{
    // A numeric and a text filter together, so the picture has both kinds of cell; only the saving
    // of the image is checked.
    bar->SetColumnFilter(1, QStringLiteral(">=5"));
    bar->SetColumnFilter(3, QStringLiteral("odd"));
    bar->RefreshFilterTexts();
    Settle();
    EXPECT_FALSE(qtest_support::saveScreenshot(&window, "filter_bar", "filtered_window").isEmpty());
}

} // namespace
