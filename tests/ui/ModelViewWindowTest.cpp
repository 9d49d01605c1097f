// The model-view window: column settings, size hints, row counts, sorting,
// display formats, finding items, indentation, the rows the update cycle
// asks for, and screenshots of a tree and a sorted table.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/ColorFontTables.h"
#include "tests/support/Screenshot.h"
#include "ui/Appearance.h"
#include "ui/CTableHeader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/qtestsystem.h>

using namespace mv_test;

namespace {

// Drives a model-view window over an in-memory tree model and checks what the window, its view,
// its header and its sort proxy report back. Every test builds its own WindowFixture, so no window
// state passes from one test to the next. Rows are first added to the model's root node and
// Reset() follows, after which the window is queried. Tests that depend on the screen show the
// window and wait until it is exposed before they check anything. The model and the view use
// different indexes, so MapToSource and MapFromSource stand between the two.
struct WindowFixture {
    explicit WindowFixture(bool sorting = true)
        : window(nullptr, QStringLiteral("Registers"), {"Name", "Value", "Description"}, sorting)
        , model(*window.treeModel)
    {
    }
    // Appends to the rows already there. The value steps by 37 modulo 101, so it is scrambled but
    // repeatable: rows 0 to 4 give 0x0000, 0x0025, 0x004a, 0x000a and 0x002f. Values repeat from
    // row 101 on. Padding to four digits makes text order agree with numeric order.
    void Fill(int rows)
    {
        for (int i = 0; i < rows; ++i)
            model.root.Add({QStringLiteral("R%1").arg(i), QStringLiteral("0x%1").arg((i * 37) % 101, 4, 16, QLatin1Char('0')),
                            QStringLiteral("d")});
        model.Reset();
    }
    // Must stay declared before model: members are initialised in this order, and the reference is
    // taken from window.treeModel.
    TestWindow window;
    TreeModel& model;
};

} // namespace

TEST(ModelViewWindow, ColumnSettings)
{
    WindowFixture f;
    struct Case {
        // A value below zero skips SetColumnFlags, so that the case reads the defaults.
        int flags;
        int stored;
        int format;
        int font;
    };
    // A number format brings in COLUMN_NUMERIC, and COLUMN_VALUE brings in COLUMN_TEXT. The font
    // follows the flags as passed: COLUMN_VALUE alone is stored with COLUMN_TEXT yet keeps the
    // value font, while COLUMN_BIN passed together with COLUMN_TEXT gets the name font.
    const Case cases[] = {
        {-1, COLUMN_TEXT, 0, FONT_ITEM_NAME}, // never set
        {COLUMN_HEX, COLUMN_HEX | COLUMN_NUMERIC, 16, FONT_ITEM_VALUE},
        {COLUMN_VALUE, COLUMN_VALUE | COLUMN_TEXT, 0, FONT_ITEM_VALUE},
        {COLUMN_DEC, COLUMN_DEC | COLUMN_NUMERIC, 10, FONT_ITEM_VALUE},
        {COLUMN_BIN | COLUMN_TEXT, COLUMN_BIN | COLUMN_NUMERIC | COLUMN_TEXT, 2, FONT_ITEM_NAME},
        {COLUMN_FLOAT, COLUMN_FLOAT | COLUMN_NUMERIC, 0, FONT_ITEM_VALUE},
    };
    int column = 0;
    // Each case takes the next column, so columns 3 to 5 lie past the three titles and must still
    // hold their settings.
    for (const Case& c : cases) {
        if (c.flags >= 0)
            f.window.SetColumnFlags(column, COLUMN_FLAGS(c.flags));
        EXPECT_EQ(f.window.GetColumnFlags(column), c.stored) << c.flags;
        EXPECT_EQ(f.window.GetColumnDisplayFormat(column), c.format) << c.flags;
        EXPECT_EQ(f.window.GetColumnFont(column), GetApplicationFont(c.font)) << c.flags;
        ++column;
    }
    EXPECT_TRUE(f.window.IsColumnHideable(1));
    f.window.SetColumnHideable(1, false);
    EXPECT_FALSE(f.window.IsColumnHideable(1));
    f.window.SetColumnTitle(2, QStringLiteral("Notes"));
    EXPECT_EQ(f.window.GetColumnTitle(2), QStringLiteral("Notes"));
    EXPECT_EQ(f.window.GetColumnTitle(1), QStringLiteral("Value"));
}

TEST(ModelViewWindow, SizeHintsRowCountsAndClear)
{
    WindowFixture f;
    f.Fill(3);
    // The width is the same with rows and, further down, after Clear(), so it does not depend on
    // the content.
    EXPECT_EQ(f.window.GetHeaderSizeHint(1).width(), 27);
    EXPECT_GT(f.window.GetHeaderSizeHint(1).height(), 0);
    EXPECT_FALSE(f.window.GetItemSizeHint(f.model.index(0, 1), Qt::SizeHintRole).isValid());
    EXPECT_EQ(f.window.GetRowCount(true), 3);
    f.window.SetFlag(WF_ENTRY_ROW, true);
    // The entry row is not counted here: 3 rows less 1 gives 2.
    EXPECT_EQ(f.window.GetRowCount(false), 2);
    EXPECT_FALSE(f.window.IsEmpty());

    // Created after the rows are filled in, so that the count holds the signal from Clear() alone.
    QSignalSpy content(&f.window, &CWindow::ContentChanged);
    f.window.Clear();
    EXPECT_EQ(content.count(), 1);
    EXPECT_TRUE(f.window.IsEmpty());
    // The entry-row flag is still set, yet the count of an empty model stops at 0 and does not
    // become -1.
    EXPECT_EQ(f.window.GetRowCount(false), 0);
    EXPECT_EQ(f.window.GetHeaderSizeHint(1).width(), 27);
}

TEST(ModelViewWindow, SortIndicatorSortsAgain)
{
    WindowFixture f;
    f.window.resize(300, 200);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    // Empty: nothing happens.
    QHeaderView* header = f.window.GetHeader();
    // The second argument is not Qt's enum value: 0 asks for descending here, whereas
    // Qt::DescendingOrder is 1. GetSortOrder() below answers in Qt's values.
    f.window.SetSortIndicator(1, 0);
    EXPECT_EQ(header->sortIndicatorSection(), 0);

    f.Fill(5);
    f.window.SetSortIndicator(1, 0);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    f.window.SetSortIndicator(7, -1); // beyond the columns: same column and order
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The proxy holds the order: the largest value first.
    EXPECT_EQ(f.window.GetProxy()->index(0, 1).data().toString(), QStringLiteral("0x004a"));
    EXPECT_EQ(f.window.GetSortColumn(), 1);
    EXPECT_EQ(f.window.GetSortOrder(), 1);

    // A window that is not open ignores the request, so the header stays on column 1.
    f.window.open = false;
    f.window.SetSortIndicator(0, 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
}

TEST(ModelViewWindow, DisplayFormatsAndFinding)
{
    WindowFixture f;
    f.Fill(4);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    const QModelIndex r1 = f.model.index(1, 0);
    // A format set on one item applies to that item; its neighbour in row 2 still reports 0.
    f.model.setData(r1, 2, DisplayFormatRole);
    EXPECT_EQ(f.window.GetItemDisplayFormat(r1), 2);
    EXPECT_EQ(f.window.GetItemDisplayFormat(f.model.index(2, 0)), 0);
    // The window-wide format wins over the item's own 2, and items without a format take it too.
    f.window.SetDisplayFormat(16);
    EXPECT_EQ(f.window.GetItemDisplayFormat(r1), 16);
    EXPECT_EQ(f.window.GetItemDisplayFormat(f.model.index(2, 0)), 16);

    // By display text, by key text, and in any case when asked.
    f.model.extraRoles.insert({f.model.root.children[3].get(), KeyTextRole}, QStringLiteral("pc"));
    // Row 3 displays "R3" and carries "pc" as its key text, so finding "pc" proves that the key
    // text is searched as well.
    EXPECT_EQ(f.window.FindItem(QStringLiteral("R2"), Qt::CaseSensitive), f.model.index(2, 0));
    EXPECT_EQ(f.window.FindItem(QStringLiteral("pc"), Qt::CaseSensitive), f.model.index(3, 0));
    EXPECT_FALSE(f.window.FindItem(QStringLiteral("r2"), Qt::CaseSensitive).isValid());
    EXPECT_EQ(f.window.FindItem(QStringLiteral("r2"), Qt::CaseInsensitive), f.model.index(2, 0));
    // The visible item comes back as an index of the proxy and has to be mapped before it can
    // equal a source index.
    EXPECT_EQ(f.window.MapToSource(f.window.FindVisibleItemByName(0, QStringLiteral("R1"))), f.model.index(1, 0));
}

TEST(ModelViewWindow, FlatWindowsHaveNoIndentation)
{
    for (bool flat : {true, false}) {
        WindowFixture f;
        // Set before Clear(), because the indentation is checked after that call.
        f.window.flat = flat;
        f.Fill(2);
        f.window.Clear();
        EXPECT_EQ(f.window.GetView()->indentation(), flat ? 0 : 14) << flat;
    }
}

TEST(ModelViewWindow, ExpandAllAndActionsRunThroughTheCatalogue)
{
    WindowFixture f;
    f.Fill(3);
    // A row without children could not show whether it was expanded, so each of the three gets
    // one.
    for (auto& node : f.model.root.children)
        node->Add({"bit", "1", ""});
    f.model.Reset();
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.window.ExpandAll();
    EXPECT_TRUE(f.window.AreAllTopLevelItemsExpanded());
    f.window.CollapseAll();
    EXPECT_TRUE(f.window.AreAllTopLevelItemsCollapsed());
    // Collapsing must leave no expanded mark behind in the model.
    EXPECT_FALSE(f.model.index(0, 0).data(ExpandedRole).isValid());

    // With 20 rows or more, Expand All does nothing.
    for (int i = 0; i < 20; ++i)
        f.model.root.Add({"more", "0", ""})->Add({"child", "0", ""});
    // There are now 3 + 20 = 23 top-level rows, all with a child, so it is the row count that
    // holds Expand All back.
    f.model.Reset();
    f.window.ExpandAll();
    EXPECT_TRUE(f.window.AreAllTopLevelItemsCollapsed());

    // The form's actions with their texts and shortcuts.
    EXPECT_EQ(f.window.actionExpandAll->shortcut(), QKeySequence(QStringLiteral("Alt++")));
    EXPECT_EQ(f.window.actionDisplayAsChar->toolTip(), QStringLiteral("Show Value in Charachter Representation"));
    EXPECT_EQ(f.window.actionDisplayAsHex->data().toInt(), 16);
    EXPECT_TRUE(f.window.actions().contains(f.window.actionToggleFilterBar));
    EXPECT_FALSE(f.window.TestFlag(WF_CLEAR_WHEN_HIDDEN | WF_CLEAR_ON_DISCONNECT));
}

TEST(ModelViewWindow, UpdateCycleAsksOnlyForRowsOnScreen)
{
    WindowFixture f(false);
    // Sorting is off, so a row number in the proxy equals the one in the model. The comparisons of
    // index.row() with first below rely on that.
    f.Fill(500);
    f.window.resize(300, 200);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    CTreeView* view = f.window.GetView();
    view->verticalScrollBar()->setValue(200);
    QApplication::processEvents();
    // Painting asked for the rows on screen before and after the scroll;
    // from here on only the update cycle and the paints at 200 ask.
    f.model.ClearValueCache();
    f.model.updated.clear();

    // The requests may come later from the event loop, hence the wait before anything is measured.
    f.window.Update(0, 0);
    UI_WAIT_FOR(!f.model.updated.isEmpty());
    const int first = view->indexAt(QPoint(1, 0)).row();
    ASSERT_GE(first, 190);
    // The extra 1 stands for a row that is partly visible. With a viewport of 150 pixels and rows
    // of 20 this gives 7 + 1 = 8, and at most 9 requests pass, which leaves no room for one
    // request per cell.
    const int capacity = view->viewport()->height() / view->sizeHintForRow(0) + 1;
    EXPECT_LE(f.model.updated.size(), capacity + 1);
    for (const QModelIndex& index : f.model.updated) {
        EXPECT_GE(index.row(), first);
        EXPECT_LE(index.row(), first + capacity);
    }
    // Rows whose data is current are not asked again.
    for (const QModelIndex& index : f.model.updated)
        f.model.setData(index, ITEM_DATA_CURRENT, UpdateStateRole);
    f.model.updated.clear();
    f.window.UpdateVisibleItems();
    EXPECT_TRUE(f.model.updated.isEmpty());
    // A halt makes every row outdated again.
    f.window.OnDeviceHaltDone(0, HALT_REASONS(0));
    f.window.UpdateVisibleItems();
    EXPECT_FALSE(f.model.updated.isEmpty());
}

TEST(ModelViewWindow, Screenshots)
{
    // A tree with expanded items and a current row.
    {
        // Without sorting the registers stay in the order they are added.
        WindowFixture f(false);
        Node* core = f.model.root.Add({"Core", "", "Core registers"});
        for (const char* name : {"R0", "R1", "SP", "LR", "PC"})
            core->Add({name, "0x20000400", "General purpose"});
        Node* xpsr = core->Add({"xPSR", "0x61000000", "Program status"});
        xpsr->Add({"N", "0", "Negative"});
        xpsr->Add({"Z", "1", "Zero"});
        f.model.root.Add({"FPU", "", "Floating point"})->Add({"S0", "0.0", ""});
        f.model.Reset();
        f.window.resize(420, 300);
        f.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
        CTreeView* view = f.window.GetView();
        view->header()->resizeSection(0, 140);
        view->header()->resizeSection(1, 110);
        f.window.ExpandAll();
        // This node sits below a top-level row, so it is expanded on its own to bring N and Z into
        // the picture.
        view->expand(f.window.MapFromSource(f.model.IndexOf(xpsr)));
        view->setFocus();
        // Child 2 of the core node is SP.
        f.window.SetCurrentIndex(f.window.MapFromSource(f.model.IndexOf(core->children[2].get())));
        QApplication::processEvents();
        // A non-empty result is all that is checked; the picture is not compared with a reference
        // here.
        EXPECT_FALSE(qtest_support::saveScreenshot(&f.window, "ui", "modelview_tree_window").isEmpty());
    }
    // A flat table sorted by a numeric column, descending.
    {
        WindowFixture f(true);
        f.window.flat = true;
        // Of the twelve values the largest is 0x005e in R8 (8 * 37 = 296, less 202 is 94), which
        // belongs at the top of the sorted table.
        f.Fill(12);
        f.window.SetColumnFlags(1, COLUMN_HEX);
        f.window.resize(420, 300);
        f.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
        f.window.UpdateContent();
        CTreeView* view = f.window.GetView();
        view->header()->resizeSection(0, 120);
        view->header()->resizeSection(1, 100);
        f.window.SetSortIndicator(1, 0);
        EXPECT_EQ(f.window.GetHeader()->sortIndicatorSection(), 1);
        EXPECT_TRUE(f.window.GetHeader()->isSortIndicatorShown());
        QApplication::processEvents();
        EXPECT_FALSE(qtest_support::saveScreenshot(&f.window, "ui", "modelview_table_window").isEmpty());
    }
}
