// The tree view: vetoed expansions from every route, the Left, Right and
// Space keys, clicks in the branch area and on check boxes, the edit index,
// the drawn branch area, and the list view's size hint.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "tests/support/Screenshot.h"
#include "ui/CItemDelegate.h"
#include "ui/CListView.h"
#include "ui/CToolTip.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

using namespace mv_test;

namespace {

struct TreeFixture {
    TreeFixture()
        : window(nullptr, QStringLiteral("Locals"), {"Name", "Value", "Type"})
        , model(*window.treeModel)
        , view(window.GetView())
    {
        a = model.root.Add({"a", "1", "struct"});
        a1 = a->Add({"x", "5", "int"});
        a1->Add({"deep", "7", "int"});
        a->Add({"y", "6", "int"});
        b = model.root.Add({"b", "2", "int"});
        model.Reset();
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QObject::connect(view, &CTreeView::AboutToExpand, [this](const QModelIndex& index, bool& allow) {
            ++expandAsks;
            if (vetoExpand)
                allow = false;
            (void)index;
        });
        QObject::connect(view, &CTreeView::AboutToCollapse, [this](const QModelIndex&, bool& allow) {
            ++collapseAsks;
            if (vetoCollapse)
                allow = false;
        });
    }
    QModelIndex V(Node* node, int column = 0) { return window.MapFromSource(model.IndexOf(node, column)); }
    QPoint BranchPoint(Node* node) { return view->visualRect(V(node)).topLeft() + QPoint(-5, 3); }

    TestWindow window;
    TreeModel& model;
    CTreeView* view;
    Node* a = nullptr;
    Node* a1 = nullptr;
    Node* b = nullptr;
    bool vetoExpand = false;
    bool vetoCollapse = false;
    int expandAsks = 0;
    int collapseAsks = 0;
};

} // namespace

TEST(TreeView, VetoedExpansionFromEveryRoute)
{
    TreeFixture f;
    f.vetoExpand = true;
    const QModelIndex a = f.V(f.a);
    f.view->setCurrentIndex(a);
    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_Right);
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.BranchPoint(f.a));
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, {}, f.BranchPoint(f.a));
    f.view->ExpandTopLevel();
    f.view->expand(a);
    EXPECT_FALSE(f.view->isExpanded(a));
    EXPECT_GE(f.expandAsks, 6); // key, click, double click (press counted too), two top-level rows, call

    // Allowed: the window marks the item expanded, a collapse clears it.
    f.vetoExpand = false;
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.BranchPoint(f.a));
    EXPECT_TRUE(f.view->isExpanded(a));
    EXPECT_EQ(f.model.IndexOf(f.a).data(ExpandedRole).toInt(), 1);
    EXPECT_TRUE(f.window.AreAllTopLevelItemsExpanded());
    f.view->collapse(a);
    EXPECT_FALSE(f.view->isExpanded(a));
    EXPECT_EQ(f.model.IndexOf(f.a).data(ExpandedRole).toInt(), 0);
    EXPECT_TRUE(f.window.AreAllTopLevelItemsCollapsed());
    // A click in the branch area of a row without children is taken, but
    // changes nothing visible.
    const int asks = f.expandAsks;
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, f.BranchPoint(f.b));
    EXPECT_EQ(f.expandAsks, asks + 1);
    EXPECT_EQ(f.view->indexBelow(f.V(f.b)), QModelIndex());
}

TEST(TreeView, LeftKey)
{
    TreeFixture f;
    f.view->expand(f.V(f.a));
    const QModelIndex child = f.V(f.a1);
    ASSERT_TRUE(child.isValid());
    f.view->setFocus();

    // A collapsed child: its parent collapses and becomes current, even
    // when the collapse is vetoed.
    f.vetoCollapse = true;
    f.view->setCurrentIndex(child);
    QTest::keyClick(f.view, Qt::Key_Left);
    EXPECT_EQ(f.view->currentIndex(), f.V(f.a));
    EXPECT_TRUE(f.view->isExpanded(f.V(f.a)));
    f.vetoCollapse = false;
    f.view->setCurrentIndex(child);
    QTest::keyClick(f.view, Qt::Key_Left);
    EXPECT_EQ(f.view->currentIndex(), f.V(f.a));
    EXPECT_FALSE(f.view->isExpanded(f.V(f.a)));

    // A collapsed top-level item: nothing.
    const int asks = f.collapseAsks;
    QTest::keyClick(f.view, Qt::Key_Left);
    EXPECT_EQ(f.collapseAsks, asks);
    EXPECT_EQ(f.view->currentIndex(), f.V(f.a));

    // Scrolled sideways: Left only scrolls back one step.
    f.view->expand(f.V(f.a));
    f.view->header()->resizeSection(0, 900);
    f.view->header()->setStretchLastSection(false);
    QApplication::processEvents();
    QScrollBar* bar = f.view->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), bar->singleStep());
    bar->setValue(bar->maximum());
    const int value = bar->value();
    QTest::keyClick(f.view, Qt::Key_Left);
    EXPECT_EQ(bar->value(), value - bar->singleStep());
    EXPECT_TRUE(f.view->isExpanded(f.V(f.a)));
}

TEST(TreeView, SpaceChecksOrEditsAndReleaseToggles)
{
    TreeFixture f;
    f.window.SetColumnEditable(1, true);
    f.a->checkable = true;
    f.model.checkColumn = 2;
    f.view->setCurrentIndex(f.V(f.a));
    f.view->setFocus();

    // The checkable column is visible: Space toggles it.
    QTest::keyClick(f.view, Qt::Key_Space);
    EXPECT_EQ(f.a->check, 2);
    EXPECT_FALSE(f.view->GetEditIndex().isValid());

    // Hidden: the editable column opens its editor instead.
    f.view->setColumnHidden(2, true);
    QTest::keyClick(f.view, Qt::Key_Space);
    EXPECT_EQ(f.a->check, 2);
    EXPECT_EQ(f.view->GetEditIndex(), f.V(f.a, 1));
    EXPECT_TRUE(f.window.IsItemBeingEdited(f.V(f.a, 1)));
    EXPECT_TRUE(CItemDelegate::itemEditorOpen);
    QTest::keyClick(f.view->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(f.view->GetEditIndex().isValid());
    EXPECT_FALSE(CItemDelegate::itemEditorOpen);

    // A release inside the check indicator toggles once; one pixel left of
    // the item does not.
    f.view->setColumnHidden(2, false);
    f.model.checkColumn = 0;
    f.a->check = 0;
    const QRect item = f.view->visualRect(f.V(f.a));
    f.model.checkWrites = 0;
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, QPoint(item.left() + 3, item.center().y()));
    EXPECT_EQ(f.model.checkWrites, 1);
    EXPECT_EQ(f.a->check, 2);
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, {}, QPoint(item.left() - 1, item.center().y()));
    EXPECT_EQ(f.model.checkWrites, 1);
}

TEST(TreeView, BranchAreaAndScreenshot)
{
    TreeFixture f;
    f.view->expand(f.V(f.a));
    f.view->expand(f.V(f.a1));
    QPixmap star(12, 12);
    star.fill(Qt::magenta);
    f.model.extraRoles.insert({f.b, BranchIconRole}, star);
    f.view->header()->resizeSection(0, 150);
    f.view->header()->resizeSection(1, 80);
    f.view->setCurrentIndex(f.V(f.a1));
    f.view->setFocus();
    QApplication::processEvents();
    const QImage image = f.view->viewport()->grab().toImage();
    // The branch pixmap replaces the expand box even without children.
    const QRect bRow = f.view->visualRect(f.V(f.b));
    bool magenta = false;
    for (int x = 0; x < bRow.left(); ++x) {
        if (image.pixelColor(x * image.devicePixelRatio(), bRow.center().y() * image.devicePixelRatio())
            == QColor(Qt::magenta))
            magenta = true;
    }
    EXPECT_TRUE(magenta);
    EXPECT_FALSE(qtest_support::saveScreenshot(&f.window, "ui", "modelview_tree").isEmpty());
}

TEST(ListView, SizeHintFollowsTheRows)
{
    CListView view(nullptr);
    const int rowHeight = view.fontMetrics().lineSpacing();
    const int extra = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(view.sizeHint().height(), extra + 10 * rowHeight);

    QStringListModel three(QStringList({"a", "b", "c"}));
    view.setModel(&three);
    view.UpdateSizeHint();
    const int row = view.sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_EQ(view.sizeHint().height(), extra + 3 * row);

    QStringList many;
    for (int i = 0; i < 25; ++i)
        many.append(QString::number(i));
    QStringListModel twentyFive(many);
    view.setModel(&twentyFive);
    emit twentyFive.layoutChanged();
    EXPECT_EQ(view.sizeHint().height(), extra + 10 * row);

    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.UpdateSizeHint();
    EXPECT_EQ(view.sizeHint().height(), 10 * row);
}

TEST(TreeView, ToolTipsGoThroughTheSharedWindow)
{
    TreeFixture f;
    f.model.extraRoles.insert({f.a, ToolTipTitleColumnRole}, 0);
    CToolTip* tip = CToolTip::Instance();
    const auto ask = [&](Node* node, int dx) {
        const QRect r = f.view->visualRect(f.V(node));
        const QPoint pos(r.left() + dx, r.center().y());
        QHelpEvent event(QEvent::ToolTip, pos, f.view->viewport()->mapToGlobal(pos));
        return QApplication::sendEvent(f.view->viewport(), &event);
    };
    // Over the text of an item with a title: shown at once, rows filled.
    tip->Cancel();
    EXPECT_TRUE(ask(f.a, 5));
    EXPECT_TRUE(tip->IsShowPending());
    EXPECT_EQ(tip->title, QStringLiteral("a"));
    // Over an item without a title: cancelled.
    ask(f.b, 5);
    EXPECT_FALSE(tip->IsShowPending());
    // Over the indentation in front of an item: hidden, and taken.
    EXPECT_TRUE(ask(f.a, -3));
    EXPECT_FALSE(tip->isVisible());
}
