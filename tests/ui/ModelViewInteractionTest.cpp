// What the tree and table windows do for the user directly: the expand
// actions and their row limit, the header's column menu, column fitting,
// the keys with their scroll hints, double clicks in the branch area, and
// the per-item display format command.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "ui/Appearance.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

using namespace mv_test;

namespace {

// Records activations and does not call the base class, so nothing else follows from one in these
// tests. The entries are source indexes and must be used before the model changes.
class ActivatingWindow : public TestWindow {
public:
    using TestWindow::TestWindow;
    void OnItemActivated(const QModelIndex& sourceIndex) override { activated.append(sourceIndex); }
    QList<QModelIndex> activated;
};

struct InteractionFixture {
    explicit InteractionFixture(int rows, bool withChildren = true, QStringList headers = {"Name", "Value", "Type"})
        : window(nullptr, QStringLiteral("Watch"), std::move(headers))
        , model(*window.treeModel)
    {
        for (int i = 0; i < rows; ++i) {
            // The number is padded to three digits, 7 giving "r007", so order by name is order by
            // number up to 999.
            Node* node = model.root.Add({QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), "1", "int"});
            if (withChildren)
                node->Add({"child", "2", "char"});
        }
        model.Reset();
        // With this sorting, row n of the proxy is the node numbered n: Row(2) is "r002".
        window.SetSortIndicator(0, 1);
        window.resize(360, 240);
    }
    // Kept out of the constructor, where ASSERT macros cannot be used. A failed wait leaves this
    // function but not the calling test.
    void Show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QList<QAction*> ExpandMenu()
    {
        QMenu menu;
        window.AddExpandActions(&menu);
        return menu.actions();
    }
    // The index is one of the proxy, as the view uses it; what OnItemActivated records has to be
    // compared through MapToSource.
    QModelIndex Row(int row, int column = 0) { return window.GetProxy()->index(row, column); }
    // indexAt() gives the row within the parent, so this is a top-level row number only when the
    // item at the top edge is not a child. It is -1 when no item is there.
    int TopRow() { return window.GetView()->indexAt(QPoint(1, 1)).row(); }
    ActivatingWindow window;
    TreeModel& model;
};

} // namespace

TEST(ModelViewInteraction, ExpandActionsFollowTheRowLimit)
{
    {
        // 19 top-level rows are the most that get the actions; with 20 the menu stays empty and
        // ExpandAll() does nothing.
        InteractionFixture f(19);
        f.Show();
        EXPECT_EQ(f.ExpandMenu(), QList<QAction*>{f.window.actionExpandAll});
        f.window.GetView()->expand(f.Row(3));
        // With one row of 19 open both actions are offered; with none or all open, the one that
        // would change nothing is left out.
        EXPECT_EQ(f.ExpandMenu(), (QList<QAction*>{f.window.actionExpandAll, f.window.actionCollapseAll}));
        f.window.ExpandAll();
        EXPECT_TRUE(f.window.AreAllTopLevelItemsExpanded());
        EXPECT_EQ(f.ExpandMenu(), QList<QAction*>{f.window.actionCollapseAll});
        f.window.flat = true;
        EXPECT_TRUE(f.ExpandMenu().isEmpty());
    }
    {
        InteractionFixture f(20);
        f.Show();
        EXPECT_TRUE(f.ExpandMenu().isEmpty());
        f.window.ExpandAll();
        EXPECT_TRUE(f.window.AreAllTopLevelItemsCollapsed());
    }
}

TEST(ModelViewInteraction, HeaderMenuShowsAndHidesColumnsButKeepsTheLast)
{
    InteractionFixture f(3);
    f.Show();
    QHeaderView* header = f.window.GetHeader();
    f.window.SetColumnHideable(0, false);

    QStringList seen;
    QList<bool> checked;
    auto pick = [&](const QString& title) {
        // Queued first because the header menu blocks in its own event loop; the timer then fires
        // inside that loop, while the menu is the active popup.
        QTimer::singleShot(0, [&, title] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            seen.clear();
            checked.clear();
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                seen << a->text();
                checked << a->isChecked();
                if (a->text() == title)
                    chosen = a;
            }
            // The actions are read before the menu closes, and the chosen one is triggered by
            // hand. The menu's loop can return only after this lambda ends, so chosen is still
            // alive.
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        f.window.OnHeaderContextMenuRequested(QPoint(5, 5));
    };
    pick(QStringLiteral("Type"));
    EXPECT_EQ(seen, QStringList({"Value", "Type"})) << "a fixed column is not offered";
    EXPECT_EQ(checked, QList<bool>({true, true}));
    EXPECT_TRUE(header->isSectionHidden(2));
    pick(QStringLiteral("Value"));
    EXPECT_EQ(checked, QList<bool>({true, false}));
    EXPECT_TRUE(header->isSectionHidden(1));
    // Name is the last visible column: it stays.
    f.window.SetColumnVisible(0, false, true);
    EXPECT_FALSE(header->isSectionHidden(0));
    pick(QStringLiteral("Type"));
    EXPECT_FALSE(header->isSectionHidden(2));
}

TEST(ModelViewInteraction, FittingEstimatesFromCharacterCounts)
{
    InteractionFixture f(0, false, {"Name", "Value", "", "Last"});
    f.Show();
    QHeaderView* header = f.window.GetHeader();
    QStyle* style = f.window.GetView()->style();
    // pixelMetric() may give -1 here for a style without one uniform spacing, hence the lower
    // bound of 0.
    const int spacing = qMax(0, style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth);

    // Without rows: the header text's width, or 27 without header text.
    f.window.ResizeColumnToContents(1);
    EXPECT_EQ(header->sectionSize(1),
              header->fontMetrics().horizontalAdvance(QStringLiteral("Value")) + 2 * spacing + indicator);
    f.window.ResizeColumnToContents(2);
    EXPECT_EQ(header->sectionSize(2), 27);

    // A long cell: its characters times the column's character width.
    const QString text(40, QLatin1Char('w'));
    f.model.root.Add({"n", text, text, ""});
    f.model.Reset();
    f.window.ResizeColumnToContents(1);
    // The cell text is counted, not measured: with a character width of 7, for example, the column
    // gets 40 * 7 + 14 = 294 pixels.
    EXPECT_EQ(header->sectionSize(1), 40 * GetCharWidth() + 14) << "no flags: the name font's character width";
    // The flag switches the column to the value font, whose "0" is the width per character.
    f.window.SetColumnFlags(2, COLUMN_VALUE);
    f.window.ResizeColumnToContents(2);
    EXPECT_EQ(header->sectionSize(2), 40 * GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0")) + 14);
    EXPECT_EQ(f.window.GetHeaderSizeHint(2).width(), header->sectionSize(2));

    // Expanding fits the item's column unless the item says otherwise.
    Node* parent = f.model.root.Add({"parent with a longer name", "", "", ""});
    parent->Add({"a child with a much longer name than its parent", "", "", ""});
    Node* quiet = f.model.root.Add({"quiet", "", "", ""});
    quiet->Add({"another child with a much longer name", "", "", ""});
    // Extra roles are keyed by node and role, so this false applies to quiet alone and parent
    // keeps the default.
    f.model.extraRoles.insert(qMakePair(quiet, int(ResizeOnExpandRole)), false);
    f.model.Reset();
    f.window.SetFlag(WF_RESIZE_COLUMNS_ON_EXPAND, true);
    header->resizeSection(0, 30);
    f.window.GetView()->expand(f.window.MapFromSource(f.model.IndexOf(quiet)));
    EXPECT_EQ(header->sectionSize(0), 30);
    f.window.GetView()->expand(f.window.MapFromSource(f.model.IndexOf(parent)));
    // The child's name has 47 characters; the bound asks for more than 30 pixels plus 20 character
    // widths, well below a full fit.
    EXPECT_GT(header->sectionSize(0), 30 + 40 * GetCharWidth() / 2);
}

TEST(ModelViewInteraction, KeysAndClicks)
{
    InteractionFixture f(200);
    f.Show();
    CTreeView* view = f.window.GetView();
    QScrollBar* bar = view->verticalScrollBar();
    view->setFocus();
    const int capacity = f.window.GetVisibleRowCapacity();
    ASSERT_GT(capacity, 2);

    // Page Down scrolls by the visible rows, Page Up by one row more.
    f.window.SetCurrentIndex(f.Row(50));
    bar->setValue(50);
    QTest::keyClick(view, Qt::Key_PageDown);
    // The scroll bar counts in rows. With a capacity of 9 it goes from 50 to 59, and Page Up takes
    // 10 off, ending at 49.
    EXPECT_EQ(bar->value(), 50 + capacity);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 50 - 1);

    // A letter key, then a new current row: it scrolls to the top.
    bar->setValue(0);
    QTest::keyClick(view, Qt::Key_Z);
    f.window.SetCurrentIndex(f.Row(120));
    EXPECT_EQ(f.TopRow(), 120);
    // An arrow key scrolls only as far as needed.
    const int bottom = view->indexAt(QPoint(1, view->viewport()->height() - 1)).row();
    f.window.SetCurrentIndex(f.Row(bottom - 1));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    // Two steps down from bottom - 1 end one row past the old bottom row: with bottom at 130, on
    // 131. Scrolling that row to the top would make TopRow() 131, which the upper bound rules out.
    EXPECT_EQ(view->currentIndex().row(), bottom + 1);
    EXPECT_GT(f.TopRow(), 120);
    EXPECT_LT(f.TopRow(), bottom);
    // A click changes the current row without scrolling.
    QTest::keyClick(view, Qt::Key_Z);
    const int top = f.TopRow();
    // The letter key above would make the next current row scroll to the top; the click has to
    // override that.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(f.Row(top + 2)).center());
    EXPECT_EQ(view->currentIndex().row(), top + 2);
    EXPECT_EQ(f.TopRow(), top);

    // "+" expands the current item, "-" on its child collapses the parent
    // and makes it current; Return activates.
    f.window.SetCurrentIndex(f.Row(top + 2));
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_TRUE(view->isExpanded(f.Row(top + 2)));
    f.window.SetCurrentIndex(f.Row(top + 2).model()->index(0, 0, f.Row(top + 2)));
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_FALSE(view->isExpanded(f.Row(top + 2)));
    EXPECT_EQ(view->currentIndex(), f.Row(top + 2));
    f.window.activated.clear();
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(f.window.activated.size(), 1);
    EXPECT_EQ(f.window.activated.first(), f.window.MapToSource(f.Row(top + 2)));

    // A double click in the indentation of a child row does not activate
    // it; on its text it does.
    view->expand(f.Row(top + 2));
    const QModelIndex child = f.Row(top + 2).model()->index(0, 0, f.Row(top + 2));
    const QRect r = view->visualRect(child);
    // Makes sure that x = 2 lies in the indentation, left of the item's own rectangle.
    ASSERT_GT(r.left(), 4);
    f.window.activated.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, r.center().y()));
    EXPECT_TRUE(f.window.activated.isEmpty());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 4, r.center().y()));
    ASSERT_EQ(f.window.activated.size(), 1);
    const QModelIndex hit = f.window.activated.first();
    // The activated cell need not be in column 0, so its row is compared through the sibling in
    // that column.
    EXPECT_EQ(hit.sibling(hit.row(), 0), f.window.MapToSource(child));
}

TEST(ModelViewInteraction, DisplayAsMenuRunsTheDisplayFormatCommand)
{
    InteractionFixture f(3, false);
    f.Show();
    QMenu menu;
    f.window.AddItemDisplayFormatMenu(QPoint(), &menu);
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* sub = menu.actions().first()->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Displa&y As"));
    EXPECT_EQ(sub->actions(), (QList<QAction*>{f.window.actionDisplayAsDefault, f.window.actionDisplayAsHex,
                                                f.window.actionDisplayAsDec, f.window.actionDisplayAsBinary,
                                                f.window.actionDisplayAsChar}));

    // The command's own action records what it was asked to do.
    QWidget holder;
    auto* command = new QAction(&holder);
    // The action is named and added to the holder before LinkWidgetActions() is called on the
    // holder, which ties it to the command.
    command->setObjectName(QStringLiteral("actionEditDisplayFormat"));
    holder.addAction(command);
    LinkWidgetActions(&holder);
    QList<QStringList> runs;
    QObject::connect(command, &QAction::triggered, [&] { runs.append(GetCommandArguments(26)); });

    f.model.extraRoles.insert(qMakePair(f.model.root.children[1].get(), int(KeyTextRole)), QStringLiteral("g_state.x"));
    // Column 2 is current, yet the command gets the key text, which is stored for the node and not
    // for a column.
    f.window.SetCurrentIndex(f.Row(1, 2));
    const struct {
        QAction* action;
        const char* format;
    } cases[] = {{f.window.actionDisplayAsHex, "DISPLAY_FORMAT_HEX"},
                 {f.window.actionDisplayAsDec, "DISPLAY_FORMAT_DEC"},
                 {f.window.actionDisplayAsBinary, "DISPLAY_FORMAT_BINARY"},
                 {f.window.actionDisplayAsChar, "DISPLAY_FORMAT_CHAR"},
                 {f.window.actionDisplayAsDefault, "DISPLAY_FORMAT_DEFAULT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        runs.clear();
        c.action->trigger();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first(), QStringList({"g_state.x", c.format}));
    }
    // Without a key text the display text names the item.
    f.window.SetCurrentIndex(f.Row(2));
    runs.clear();
    f.window.actionDisplayAsHex->trigger();
    ASSERT_EQ(runs.size(), 1);
    // value(0) gives an empty string for an empty list, so a missing argument fails the check
    // instead of reading past the end.
    EXPECT_EQ(runs.first().value(0), QStringLiteral("r002"));
    // Done while holder and its action still exist, since both go at the end of the test.
    UnlinkWidgetActions(&holder);
}
